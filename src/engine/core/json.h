#pragma once

#include <cstdint>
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

/// The integer under `key` of an object, clamped into [min, max] (a fraction is cut towards zero);
/// `fallback` when the key is missing or null. A value of another kind throws, as `Json::value` does.
std::int64_t IntegerIn(const Json& object, std::string_view key, std::int64_t fallback, std::int64_t min,
                       std::int64_t max);
/// The number under `key` as a float, clamped into the range of a float; otherwise as `IntegerIn`.
float FloatIn(const Json& object, std::string_view key, float fallback);

} // namespace engine
