#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace engine::Text {

// Unicode helpers (ICU). Every function takes and returns UTF-8; invalid bytes read as U+FFFD.

/// Canonical decomposition (NFD).
std::string Decompose(std::string_view text);
/// The text without its non-spacing marks ("ā" decomposed → "a").
std::string DropMarks(std::string_view text);
/// The comparison form of the recognisers: NFD, marks dropped, lower case under invariant rules.
std::string ComparisonForm(std::string_view text);
std::string ToLowerInvariant(std::string_view text);
std::string ToUpperInvariant(std::string_view text);
/// Upper case under a culture's rules ("lv-LV", "en-GB", "ru-RU").
std::string ToUpper(std::string_view text, std::string_view culture);
/// Without leading and trailing Unicode white space.
std::string Trim(std::string_view text);
/// The number of characters (code points) of UTF-8 text: its bytes that do not continue a character.
std::size_t Characters(std::string_view text);
/// The first `count` characters (code points) of a text, never half of one.
std::string_view Leading(std::string_view text, std::size_t count);
/// Empty or only Unicode white space.
bool IsBlank(std::string_view text);
/// Decodes HTML character references: named ones (&amp;, &eacute;, ...) and numeric ones (&#233;,
/// &#xE9;). Anything that is not a complete reference stays as it is.
std::string HtmlDecode(std::string_view text);

/// A number under a culture with a format of the composite convention: a custom pattern ("0.##",
/// "#,##0", "0.0") or a standard one (N0, F1, D3, P0, G). Absent when the format is malformed.
std::optional<std::string> FormatNumber(double value, std::string_view format, std::string_view culture);
std::optional<std::string> FormatInteger(std::int64_t value, std::string_view format, std::string_view culture);
/// The shortest text that reads back as the same float, with the culture's decimal separator.
std::string ShortestNumber(double value, bool singlePrecision, std::string_view culture);
/// The shortest invariant decimal that reads back as the same float, in the form `std::to_chars`
/// picks: "0.1", "5e-04".
std::string ShortestInvariant(float value);
/// The same in digits and a point only, never an exponent: "0.0005", "100000".
std::string ShortestPlain(float value);
/// That decimal as a double, for JSON writers: 0.1f is written as 0.1, not 0.10000000149011612.
double ShortestDouble(float value);

/// The plural category ("zero", "one", "two", "few", "many" or "other") that a culture's grammar gives
/// a number as it is shown ("1", "21", "1,5", "2 000"): its visible fraction digits count, so "1" is
/// "one" and "1,0" is not. Text without digits is "other".
std::string PluralCategory(std::string_view shownNumber, std::string_view culture);

/// A moment given as 100-ns ticks of wall-clock time (see ticks.h), written with a date pattern of
/// the composite convention ("HH:mm", "d MMMM", "ddd", "yyyyMMddHHmmss") under a culture.
std::string FormatDate(std::int64_t ticks, std::string_view pattern, std::string_view culture);

/// One argument of a composite format.
using FormatArg = std::variant<std::string, std::int64_t, double, float>;

template <typename T>
FormatArg ToFormatArg(const T& value)
{
    using V = std::decay_t<T>;
    if constexpr (std::is_same_v<V, bool>) {
        return std::string(value ? "True" : "False");
    } else if constexpr (std::is_same_v<V, float>) {
        return value;
    } else if constexpr (std::is_floating_point_v<V>) {
        return static_cast<double>(value);
    } else if constexpr (std::is_integral_v<V> || std::is_enum_v<V>) {
        return static_cast<std::int64_t>(value);
    } else {
        return std::string(std::string_view(value));
    }
}

/// The composite formatter: "{0}", "{1}", "{0:0.#}", "{0,5}", "{{" and "}}". Numbers are written
/// under the culture, anything else as text. A malformed format (an unclosed brace, an index
/// without an argument, an unknown number format) gives the format back unformatted.
std::string Format(std::string_view format, std::span<const FormatArg> args, std::string_view culture);

} // namespace engine::Text
