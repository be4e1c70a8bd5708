#pragma once

#include <optional>
#include <string>

namespace engine::Platform {

/// Whether the desktop asks for a dark look, read cheaply: `KAVERO_NIGHT` ("1" dark, "0" light)
/// wins; then a `GTK_THEME` ending in ":dark"; then the GTK 3 settings file
/// (`gtk-application-prefer-dark-theme`, or a theme whose name says "dark"). Light when none tells.
bool NightMode();

/// The same decision from given sources (for tests): the variables' values and the settings file text.
bool NightModeFrom(const std::optional<std::string>& kaveroNight, const std::optional<std::string>& gtkTheme,
                   const std::optional<std::string>& gtkSettings);

} // namespace engine::Platform
