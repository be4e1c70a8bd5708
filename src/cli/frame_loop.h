#pragma once

#include <functional>

namespace kavero::cli {

/// Runs the app's frames without a window, by real time, until `done` holds or `timeoutSeconds` of
/// real time have passed. Returns whether `done` held.
bool RunFramesUntil(const std::function<bool()>& done, double timeoutSeconds);

} // namespace kavero::cli
