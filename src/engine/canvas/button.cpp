/*
 * Turns pointer events into one visible state per control and fades the target graphic to that
 * state's tint. The events only set flags; `Update` reads them through `CurrentState` and starts a
 * fade when the state has changed, so several events between two updates cause one fade at most.
 */
#include "engine/canvas/button.h"

#include "engine/canvas/fade_group.h"

namespace engine::canvas {

void Selectable::OnAttached()
{
    if (!targetGraphic) {
        targetGraphic = Owner().Get<Graphic>();
    }
}

bool Selectable::IsInteractable() const
{
    return interactable && FadeGroup::Interactable(Owner());
}

Selectable::State Selectable::CurrentState() const
{
    if (shownState) {
        return *shownState;
    }
    // Checked in order of rank: a control that is both pressed and hovered shows as pressed, and a
    // disabled one ignores its flags.
    if (!IsInteractable()) {
        return State::Disabled;
    }
    if (_pointerDown) {
        return State::Pressed;
    }
    if (_hovered) {
        return State::Highlighted;
    }
    if (_selected) {
        return State::Selected;
    }
    return State::Normal;
}

void Selectable::OnPointerDown(const PointerEvent&)
{
    if (IsInteractable()) {
        _pointerDown = true;
        _selected = true;
    }
}

void Selectable::Update(float /*deltaSeconds*/)
{
    const State state = CurrentState();
    // Colours are read only when the state changes, so an edit to `colors` shows at the next
    // change of state.
    if (_tinted && state == _shown) {
        return;
    }
    Color tint = state == State::Disabled      ? colors.disabled
                 : state == State::Pressed     ? colors.pressed
                 : state == State::Highlighted ? colors.highlighted
                 : state == State::Selected    ? colors.selected
                                               : colors.normal;
    tint = {tint.r * colors.colorMultiplier, tint.g * colors.colorMultiplier, tint.b * colors.colorMultiplier,
            tint.a * colors.colorMultiplier};
    if (targetGraphic) {
        // The first tint is instant; later changes fade.
        targetGraphic->CrossFadeTint(tint, _tinted ? colors.fadeDuration : 0);
    }
    _tinted = true;
    _shown = state;
}

void Button::OnTap(const PointerEvent&)
{
    if (IsInteractable() && onClick) {
        auto action = onClick; // the action may destroy this button
        action();
    }
}

} // namespace engine::canvas
