/*
 * Turns pointer positions into a value within a range and shows it through the anchors of the fill
 * and handle. Presses and drags go through MoveTo, which maps the pointer into the sliding area
 * and calls SetValue. Both public setters end in Set, which stores the value and updates the
 * visuals before it notifies.
 */
#include "engine/canvas/slider.h"

#include "engine/canvas/canvas.h"

#include <cmath>

namespace engine::canvas {

float Slider::NormalizedValue() const
{
    // An empty range would divide by zero. A reversed one works: 7 between a minimum of 10 and a
    // maximum of 0 gives 0.3.
    if (maxValue == minValue) {
        return 0;
    }
    return Clamp01((_value - minValue) / (maxValue - minValue));
}

void Slider::SetValue(float value)
{
    Set(value, true);
}

void Slider::SetValueWithoutNotify(float value)
{
    Set(value, false);
}

void Slider::Set(float value, bool notify)
{
    // std::clamp needs its bounds in order, so they are sorted for reversed ranges.
    value = std::clamp(value, std::min(minValue, maxValue), std::max(minValue, maxValue));
    if (wholeNumbers) {
        value = std::round(value);
    }
    const bool changed = value != _value;
    _value = value;
    // Runs even for an unchanged value, so a new minimum or maximum shows after the next set.
    UpdateVisuals();
    if (changed && notify && onValueChanged) {
        // The copy lets the callback replace or clear onValueChanged while it is running.
        auto action = onValueChanged;
        action(value);
    }
}

void Slider::UpdateVisuals()
{
    const float t = NormalizedValue();
    if (fillRect) {
        fillRect->SetAnchors({0, 0}, {t, 1});
    }
    if (handleRect) {
        handleRect->SetAnchors({t, 0}, {t, 1});
    }
}

void Slider::MoveTo(const PointerEvent& event)
{
    if (!IsInteractable() || !event.canvas) {
        return;
    }
    // The value follows the pointer across the area the handle slides in (or the fill's, or the
    // slider's own).
    Element* area = handleRect && handleRect->Parent() ? handleRect->Parent()
                    : fillRect && fillRect->Parent()   ? fillRect->Parent()
                                                       : &Owner();
    const auto rootPoint = event.canvas->ScreenToRoot(event.screenPosition);
    if (!rootPoint) {
        return;
    }
    const Vec2 local = area->LocalToRoot().Inverse().Apply(*rootPoint);
    const Rect r = area->LocalRect();
    if (r.width <= 0) {
        return;
    }
    // A pointer 50 along an area of 200, with a range of 0 to 10, gives 2.5, which Set rounds to 3
    // for whole numbers.
    SetValue(minValue + Clamp01((local.x - r.x) / r.width) * (maxValue - minValue));
}

void Slider::OnPointerDown(const PointerEvent& event)
{
    Selectable::OnPointerDown(event);
    MoveTo(event);
}

void Slider::OnDrag(const PointerEvent& event)
{
    MoveTo(event);
}

} // namespace engine::canvas
