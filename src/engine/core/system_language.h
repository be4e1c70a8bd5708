#pragma once

#include <optional>
#include <string>

namespace engine {

/// The language of the desktop's locale (`LC_ALL`, else `LC_MESSAGES`, else `LANG`) as the bare code
/// it names ("lv" for "lv_LV.UTF-8"); empty for the "C" and "POSIX" locales or when none is set.
/// Absent, with the reason in `error`, when the setting cannot be read as a locale.
std::optional<std::string> LocaleLanguage(std::string* error = nullptr);

/// The engine's own idea of the system language: the language of ICU's default locale, in lower case.
std::string SystemLanguage();

} // namespace engine
