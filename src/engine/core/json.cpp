#include "engine/core/json.h"

#include <string>

namespace engine {
namespace {

template <typename J>
std::optional<J> Parse(std::string_view text, std::string* error)
{
    try {
        return J::parse(text.begin(), text.end());
    } catch (const std::exception& e) {
        if (error) {
            *error = e.what();
        }
        return std::nullopt;
    }
}

} // namespace

std::optional<Json> ParseJson(std::string_view text, std::string* error) { return Parse<Json>(text, error); }

std::optional<OrderedJson> ParseOrderedJson(std::string_view text, std::string* error)
{
    return Parse<OrderedJson>(text, error);
}

} // namespace engine
