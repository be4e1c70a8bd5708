#pragma once

#include "engine/canvas/element.h"

namespace engine::canvas {

/// An alpha that multiplies down the tree, and switches for taps and interaction below it.
class FadeGroup final : public Component {
public:
    float alpha = 1;
    /// When off, nothing below takes taps (taps pass through to what lies under).
    bool blocksTaps = true;
    /// When off, the controls below do not react.
    bool interactable = true;

    /// The product of the alphas of the enabled groups on and above `element`.
    static float AlphaOf(const Element& element);
    static bool BlocksTaps(const Element& element);
    static bool Interactable(const Element& element);
};

/// Clips the graphics below to its element's rectangle, with an optional soft edge (in units)
/// over which they fade out. Taps outside the rectangle miss what it clips.
class RectMask final : public Component {
public:
    Vec2 softness{};
};

} // namespace engine::canvas
