#pragma once

namespace engine::Platform {

/// The device's short default vibration. A desktop has no vibrator: this only logs that it would
/// have vibrated, so the call can be seen in a log.
void Vibrate();

/// How many times `Vibrate` was called in this process.
int VibrationCount();

} // namespace engine::Platform
