#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace engine {

using Json = nlohmann::json;
/// Keeps properties in insertion order: files and answers whose layout people read.
using OrderedJson = nlohmann::ordered_json;

/// The parsed document, or absent with the parser's message in `error` (never throws).
std::optional<Json> ParseJson(std::string_view text, std::string* error = nullptr);
std::optional<OrderedJson> ParseOrderedJson(std::string_view text, std::string* error = nullptr);

} // namespace engine
