#pragma once

namespace engine {

/// How the screen is held, for the window and the AR kit alike; a camera sensor always delivers
/// landscape frames, so the recognisers turn them by this.
enum class ScreenOrientation {
    Unknown,
    Portrait,
    PortraitUpsideDown,
    LandscapeLeft,
    LandscapeRight,
    AutoRotation
};

} // namespace engine
