#pragma once

#include "engine/canvas/button.h"

#include <functional>

namespace engine::canvas {

/// A horizontal slider, left to right: the fill stretches from the left to the value and the handle
/// sits at it; a press or a drag anywhere on the slider moves the value under the pointer.
class Slider final : public Selectable {
public:
    Element* fillRect = nullptr;
    Element* handleRect = nullptr;
    float minValue = 0;
    float maxValue = 1;
    bool wholeNumbers = false;
    std::function<void(float)> onValueChanged;

    float Value() const { return _value; }
    /// Clamps (and rounds for whole numbers); calls `onValueChanged` when the value changes.
    void SetValue(float value);
    void SetValueWithoutNotify(float value);
    float NormalizedValue() const;

    bool HandlesDrag() const override { return IsInteractable(); }
    void OnPointerDown(const PointerEvent& event) override;
    void OnDrag(const PointerEvent& event) override;
    void OnBeginDrag(const PointerEvent& event) override { OnDrag(event); }

private:
    void Set(float value, bool notify);
    void UpdateVisuals();
    void MoveTo(const PointerEvent& event);

    float _value = 0;
};

} // namespace engine::canvas
