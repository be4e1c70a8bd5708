/*
 * Finds the user's language as a lower-case code from two independent sources, the locale
 * variables of the environment and ICU's default locale. Neither function consults the other, so
 * choosing between them is up to the caller.
 */
#include "engine/core/system_language.h"

#include <cstdlib>

#include <unicode/locid.h>

#include "engine/core/regex.h"
#include "engine/core/text.h"

namespace engine {

std::optional<std::string> LocaleLanguage(std::string* error)
{
    const char* value = nullptr;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* candidate = std::getenv(name);
        // A variable that is set but empty counts as unset, and the next one decides.
        if (candidate && *candidate) {
            value = candidate;
            break;
        }
    }
    if (!value) {
        return std::string();
    }
    const std::string locale = value;
    if (locale == "C" || locale == "POSIX" || locale.starts_with("C.")) {
        return std::string();
    }
    // language[_territory][.codeset][@modifier]
    static const Regex form(R"(^([A-Za-z]{2,3})(?:[_-][A-Za-z0-9]+)?(?:\.[A-Za-z0-9_-]+)?(?:@[A-Za-z0-9_-]+)?$)");
    // "sr_RS@latin" yields "sr"; "english" fails, having more than three letters before any
    // separator.
    const auto match = form.Search(locale);
    if (!match) {
        if (error) {
            *error = "unreadable locale '" + locale + "'";
        }
        return std::nullopt;
    }
    return Text::ToLowerInvariant(match->Group(1));
}

std::string SystemLanguage()
{
    return Text::ToLowerInvariant(icu::Locale::getDefault().getLanguage());
}

} // namespace engine
