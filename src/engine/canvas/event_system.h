#pragma once

#include "engine/canvas/canvas.h"
#include "engine/canvas/graphic.h"

#include <functional>
#include <memory>
#include <optional>

namespace engine::canvas {

/// What lies under a screen point: the topmost graphic that takes taps.
struct RaycastHit {
    Graphic* graphic = nullptr;
    Canvas* canvas = nullptr;
    Vec2 rootPoint; // in the canvas root's space
};

/// Routes one pointer to the canvases: presses and taps to the nearest element that handles them,
/// drags to the nearest element that scrolls or slides, and focus to the last pressed control.
/// A tap is a press and a release on the same element with no movement beyond `dragThreshold`.
class EventSystem {
public:
    /// How far the pointer may move before a press becomes a drag, in window points: on a
    /// double-density screen twice as many pixels, so that a finger's wobble stays a tap.
    float dragThreshold = 10;

    /// The topmost graphic that takes taps at a screen pixel, across canvases by sorting order;
    /// masks, fade groups and inactive parts are respected.
    static std::optional<RaycastHit> Raycast(Vec2 screenPixel);

    void PointerDown(Vec2 screenPixel);
    void PointerMove(Vec2 screenPixel);
    void PointerUp(Vec2 screenPixel);
    /// Ends a press where the pointer is, as a release that taps nothing.
    void PointerCancel();
    /// No pointer over the screen any more (a finger lifted): nothing stays hovered.
    void PointerLeave();
    /// A mouse wheel over a scroll area: `clicks` up (positive) or down.
    void Wheel(Vec2 screenPixel, float clicks);
    /// Whether the pointer (where it last was) is over an element that takes taps.
    bool IsPointerOverElement() const;
    bool IsPointerDown() const { return _down; }
    bool IsDragging() const { return _dragging; }
    Vec2 PointerPosition() const { return _position; }

    /// The control that has the keyboard focus (an input field after a tap), or null.
    Element* Focused() const { return _focused.lock().get(); }
    void SetFocused(Element* element);
    Element* Pressed() const { return _press.lock().get(); }
    Element* Hovered() const { return _hover.lock().get(); }

    /// The app's event system (tests may make their own).
    static EventSystem& Main();

private:
    PointerEvent MakeEvent(Vec2 pixel, Canvas* canvas) const;

    bool _down = false;
    bool _dragging = false;
    bool _tapEligible = false;
    Vec2 _pressPosition{};
    Vec2 _position{-1e9f, -1e9f};
    Canvas* _pressCanvas = nullptr;
    std::weak_ptr<Element> _press;
    std::weak_ptr<Element> _drag;
    std::weak_ptr<Element> _hover;
    std::weak_ptr<Element> _focused;
};

} // namespace engine::canvas
