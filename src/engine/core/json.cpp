#include "engine/core/json.h"

#include <cmath>
#include <limits>
#include <stdexcept>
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

// The value under `key`, or null when the key is missing; throws when `object` is not an object.
const Json& Member(const Json& object, std::string_view key)
{
    static const Json null;
    if (!object.is_object()) {
        throw std::runtime_error("not an object");
    }
    const auto it = object.find(key);
    return it == object.end() ? null : *it;
}

[[noreturn]] void WrongKind(std::string_view key, const Json& value)
{
    throw std::runtime_error(std::string(key) + " is " + value.type_name() + ", not a number");
}

} // namespace

std::int64_t IntegerIn(const Json& object, std::string_view key, std::int64_t fallback, std::int64_t min,
                       std::int64_t max)
{
    const Json& value = Member(object, key);
    if (value.is_null()) {
        return fallback;
    }
    std::int64_t result = 0;
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        result = u > static_cast<std::uint64_t>(max) ? max : static_cast<std::int64_t>(u);
    } else if (value.is_number_integer()) {
        result = value.get<std::int64_t>();
    } else if (value.is_number_float()) {
        const double d = value.get<double>();
        // 2^63 is exactly representable; anything at or above it is beyond the range.
        constexpr double Limit = 9223372036854775808.0;
        result = d >= Limit ? std::numeric_limits<std::int64_t>::max()
                 : d <= -Limit ? std::numeric_limits<std::int64_t>::min()
                               : static_cast<std::int64_t>(d);
    } else {
        WrongKind(key, value);
    }
    return result < min ? min : result > max ? max : result;
}

float FloatIn(const Json& object, std::string_view key, float fallback)
{
    const Json& value = Member(object, key);
    if (value.is_null()) {
        return fallback;
    }
    if (!value.is_number()) {
        WrongKind(key, value);
    }
    constexpr double Max = std::numeric_limits<float>::max();
    const double d = value.get<double>();
    return static_cast<float>(d > Max ? Max : d < -Max ? -Max : d);
}

std::optional<Json> ParseJson(std::string_view text, std::string* error) { return Parse<Json>(text, error); }

std::optional<OrderedJson> ParseOrderedJson(std::string_view text, std::string* error)
{
    return Parse<OrderedJson>(text, error);
}

} // namespace engine
