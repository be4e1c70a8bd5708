#pragma once

#include <string_view>

namespace engine::Platform {

/// Opens an https address in the desktop's browser (`xdg-open`, or the program named by
/// `KAVERO_URL_OPENER`), started with an argument vector, never through a shell. Any other scheme,
/// an address with spaces or control characters, or a failed start is refused and logged; returns
/// whether the opener was started.
bool OpenUrl(std::string_view url);

/// Whether `OpenUrl` would accept the address.
bool IsOpenableUrl(std::string_view url);

} // namespace engine::Platform
