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
    /// What a window `pointsWidth` wide as the desktop counts it, with a drawable of `pixelsWidth` ×
    /// `pixelsHeight`, makes of the screen: the drawable, and pixels per point from the two widths
    /// (2 on a phone that scales by 2).
    static void SetFromWindow(int pointsWidth, int pixelsWidth, int pixelsHeight)
    {
        const bool known = pointsWidth > 0 && pixelsWidth > 0;
        SetSize(pixelsWidth > 0 ? pixelsWidth : 1, pixelsHeight > 0 ? pixelsHeight : 1,
                known ? static_cast<float>(pixelsWidth) / static_cast<float>(pointsWidth) : 1.0f);
    }
    static void ResetForTests() { SetSize(540, 960, 1); }

private:
    static inline int _width = 540;
    static inline int _height = 960;
    static inline float _pixelsPerPoint = 1;
};

} // namespace engine
