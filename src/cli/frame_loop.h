#pragma once

#include <functional>

namespace kavero::cli {

/// Runs frames without a window — the frame clock advanced by real time, the routines ticked — until
/// `done` holds or `timeoutSeconds` of real time have passed. Returns whether `done` held.
bool RunFramesUntil(const std::function<bool()>& done, double timeoutSeconds);

} // namespace kavero::cli
