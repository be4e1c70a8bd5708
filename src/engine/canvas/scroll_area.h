#pragma once

#include "engine/canvas/element.h"

namespace engine::canvas {

/// A vertical scroll area: drags anywhere inside move the content, which springs back when pulled
/// past its ends (elastic) and glides on after a fling (inertia). The viewport should clip (give it
/// a `RectMask`) and take taps (an image) so that drags anywhere in it scroll.
class ScrollArea final : public Component {
public:
    Element* content = nullptr;
    Element* viewport = nullptr; // the scroll area's own element when null
    bool elastic = true;
    float elasticity = 0.1f;
    bool inertia = true;
    float decelerationRate = 0.135f;

    /// 1 at the top of the content, 0 at its bottom.
    float VerticalNormalizedPosition();
    void SetVerticalNormalizedPosition(float value);
    float Velocity() const { return _velocity; }
    void StopMovement() { _velocity = 0; }
    /// Moves the content up by `units` (a mouse wheel), kept inside its limits.
    void ScrollBy(float units);

    bool HandlesDrag() const override { return content != nullptr; }
    void OnBeginDrag(const PointerEvent& event) override;
    void OnDrag(const PointerEvent& event) override;
    void OnEndDrag(const PointerEvent& event) override;
    void Update(float deltaSeconds) override;

    /// How far the content must move up (positive) or down to stand inside its limits.
    float OutOfBounds();

private:
    Element& View() { return viewport ? *viewport : Owner(); }
    // Content and view edges in the view's space.
    void Bounds(float& contentTop, float& contentBottom, float& viewTop, float& viewBottom);
    void MoveContent(float y);

    bool _dragging = false;
    float _velocity = 0; // units per second, upwards
    float _dragStartContent = 0;
    float _dragStartPointer = 0;
    float _springVelocity = 0;
    float _lastY = 0;
    bool _hasLast = false;
};

} // namespace engine::canvas
