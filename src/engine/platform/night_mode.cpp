/*
 * Decides between a dark and a light look from two environment variables and the GTK settings
 * file. NightMode gathers all three, the file included even when a variable settles the matter,
 * and NightModeFrom decides from those texts alone. A missing source travels as nullopt.
 */
#include "engine/platform/night_mode.h"

#include "engine/core/files.h"
#include "engine/core/text.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace engine::Platform {

namespace {

std::optional<std::string> Variable(const char* name)
{
    const char* value = std::getenv(name);
    // getenv gives null for an unset variable, from which no string may be built.
    return value ? std::optional<std::string>(value) : std::nullopt;
}

std::optional<std::string> GtkSettingsText()
{
    std::filesystem::path folder;
    // An empty variable counts as unset. With only HOME=/root the path is
    // /root/.config/gtk-3.0/settings.ini.
    if (auto config = Variable("XDG_CONFIG_HOME"); config && !config->empty()) {
        folder = *config;
    } else if (auto home = Variable("HOME"); home && !home->empty()) {
        folder = std::filesystem::path(*home) / ".config";
    } else {
        return std::nullopt;
    }
    return Files::ReadAll(folder / "gtk-3.0" / "settings.ini");
}

} // namespace

bool NightModeFrom(const std::optional<std::string>& kaveroNight, const std::optional<std::string>& gtkTheme,
                   const std::optional<std::string>& gtkSettings)
{
    // Any other value, such as "yes", is passed over and the next source decides.
    if (kaveroNight && (*kaveroNight == "1" || *kaveroNight == "0")) {
        return *kaveroNight == "1";
    }
    if (gtkTheme && !gtkTheme->empty()) {
        // A non-empty theme settles it either way: "Adwaita:dark" is dark, "Adwaita" is light
        // whatever the file says.
        return Text::ToLowerInvariant(*gtkTheme).ends_with(":dark");
    }
    if (!gtkSettings) {
        return false;
    }
    std::istringstream lines(*gtkSettings);
    std::string line;
    bool dark = false;
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        // Section headings and blank lines have no equals sign.
        if (equals == std::string::npos) {
            continue;
        }
        const std::string key = Text::Trim(line.substr(0, equals));
        const std::string value = Text::ToLowerInvariant(Text::Trim(line.substr(equals + 1)));
        if (key == "gtk-application-prefer-dark-theme") {
            // Only a yes ends the search; a "0" leaves a dark theme name, before or after it, to
            // decide.
            if (value == "1" || value == "true") {
                return true;
            }
        } else if (key == "gtk-theme-name" && value.find("dark") != std::string::npos) {
            dark = true;
        }
    }
    return dark;
}

bool NightMode()
{
    return NightModeFrom(Variable("KAVERO_NIGHT"), Variable("GTK_THEME"), GtkSettingsText());
}

} // namespace engine::Platform
