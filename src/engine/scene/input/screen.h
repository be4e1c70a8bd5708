#pragma once

#include "engine/core/screen_orientation.h"
#include "engine/scene/vector_math.h"

namespace engine {

/// The size of what the app draws into, in pixels. The window sets it; headless runs set the size
/// they render at.
class Screen {
public:
    static int Width() { return _width; }
    static int Height() { return _height; }
    /// The part of the screen not covered by notches or system bars: the whole window on the desktop.
    static Rect SafeArea() { return {0, 0, static_cast<float>(_width), static_cast<float>(_height)}; }
    /// Portrait when the screen is taller than wide, else landscape as a phone turned to the left.
    static ScreenOrientation Orientation()
    {
        return _height > _width ? ScreenOrientation::Portrait : ScreenOrientation::LandscapeLeft;
    }
    /// Pixels per window point (2 on a high-density display that SDL scales).
    static float PixelsPerPoint() { return _pixelsPerPoint; }

    static void SetSize(int width, int height, float pixelsPerPoint = 1)
    {
        _width = width;
        _height = height;
        _pixelsPerPoint = pixelsPerPoint;
    }
    static void ResetForTests() { SetSize(540, 960, 1); }

private:
    static inline int _width = 540;
    static inline int _height = 960;
    static inline float _pixelsPerPoint = 1;
};

} // namespace engine
