#pragma once

namespace engine::Platform {

/// Keeps the screen from dimming and locking while the app runs (on the desktop: the screen saver
/// is switched off while a window is open). Safe to call before the window exists: the wish is kept
/// and applied when the video system starts.
void KeepScreenOn(bool on);

/// Whether the app last asked to keep the screen on.
bool KeepingScreenOn();

} // namespace engine::Platform
