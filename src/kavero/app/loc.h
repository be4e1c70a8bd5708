#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/text.h"

namespace kavero {

/// The interface language, the three-language string table ("Strings") and culture formatting.
class Loc {
public:
    static constexpr std::array<std::string_view, 3> Codes = {"lv", "en", "ru"};

    /// Raised after `Select` has changed the language.
    static engine::Event<>& Changed();

    /// The current language; settled by `Detect` on first read.
    static const std::string& Code();
    /// The stored language if it is supported, else the phone's, else "en". Stores nothing.
    static std::string Detect();
    /// The phone's language as a lower-case code, or empty.
    static std::string PhoneLanguage();

    /// The text for `key` in the current language with the arguments filled in under `Culture`;
    /// without arguments the text comes back as it stands. An unknown key comes back as the key.
    /// A text may hold plural blocks, "{0, plural, one {кусочек} few {кусочка} other {кусочков}}": the
    /// branch named by `PluralCategory` of that argument stands in its place ("other" when it has none).
    /// Branches are plain words; the number itself is written by a placeholder of its own.
    template <typename... Args>
    static std::string T(std::string_view key, const Args&... args)
    {
        if constexpr (sizeof...(Args) == 0) {
            return Text(Code(), key);
        } else {
            const std::vector<engine::Text::FormatArg> formatArgs = {engine::Text::ToFormatArg(args)...};
            return TWith(key, formatArgs);
        }
    }
    static std::string TWith(std::string_view key, std::span<const engine::Text::FormatArg> args);
    /// The text for `key` in the language `code`, never formatted.
    static std::string TIn(std::string_view code, std::string_view key);
    /// Runs `compose` with `code` as the current language, then puts the previous one back (also when
    /// `compose` throws). Stores nothing and raises nothing.
    static std::string In(std::string_view code, const std::function<std::string()>& compose);
    static bool Has(std::string_view key);

    /// "lv-LV", "ru-RU", or "en-GB" for any other code.
    static std::string_view Culture();
    static void Select(std::string_view code);
    /// Selects the language after the current one, cyclically (lv → en → ru → lv).
    static void Next();
    /// `value` with at most `decimals` digits after the separator and no trailing zeros.
    static std::string Number(float value, int decimals);

    /// The plural category of the current language for a number as shown ("1", "21", "1,5"): "zero",
    /// "one", "two", "few", "many" or "other".
    static std::string PluralCategory(std::string_view shownNumber);
    /// A unit of measure ("g", "ml", "kcal", "kJ") as the current language writes it.
    static std::string Unit(std::string_view unit);
    /// `Number(value, decimals)`, a no-break space and the unit as the current language writes it: "56,3 г".
    static std::string Amount(float value, int decimals, std::string_view unit);

    static bool IsSupported(std::string_view code);
    static void ResetForTests();

private:
    static std::string Text(std::string_view code, std::string_view key);
};

} // namespace kavero
