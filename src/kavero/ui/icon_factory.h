#pragma once

#include "engine/canvas/bitmap.h"

#include <cstdint>
#include <memory>

namespace kavero {

enum class Icon : std::int32_t {
    Scan = 0,
    History = 1,
    Settings = 2,
    Back = 3,
    Chevron = 4,
    Close = 5,
    Ring = 6,
    Circle = 7,
    Logo = 8,
    Pin = 9,
    Cube = 10,
    Layers = 11,
    Search = 12,
    Barcode = 13,
    Sparkle = 14,
    Move = 15,
    Sliders = 16,
    Check = 17,
    Leaf = 18,
    Plus = 19,
    Speaker = 20,
    Share = 21,
    LogoRing = 22
};

/// Every icon drawn in code from a signed distance over the unit square, as an anti-aliased white
/// sprite the caller tints; the logo alone is drawn in colour. Sprites are cached by (icon, size).
class IconFactory {
public:
    /// The cached sprite, or a new one covering the whole texture (pivot at the centre, 100 pixels per unit).
    static std::shared_ptr<engine::canvas::Sprite> Get(Icon icon, int size);
    /// A new size × size texture of the icon (row 0 at the bottom).
    static std::shared_ptr<engine::canvas::Bitmap> Render(Icon icon, int size);
    /// The icon's distance at a point of the unit square (negative inside).
    static float Distance(Icon icon, float x, float y);
    static void ResetForTests();
};

} // namespace kavero
