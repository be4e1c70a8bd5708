#pragma once

#include "engine/canvas/graphic.h"

#include <functional>
#include <optional>

namespace engine::canvas {

/// Tints for the five states of a control, applied to its target graphic with a short fade.
struct ColorBlock {
    Color normal = Color::White();
    Color highlighted{0.96f, 0.96f, 0.96f, 1};
    Color pressed{0.78f, 0.78f, 0.78f, 1};
    Color selected{0.96f, 0.96f, 0.96f, 1};
    Color disabled{0.78f, 0.78f, 0.78f, 0.5f};
    float colorMultiplier = 1;
    float fadeDuration = 0.1f;
};

/// The common part of the controls: an "interactable" switch, a target graphic and state tints.
class Selectable : public Component {
public:
    enum class State { Normal, Highlighted, Pressed, Selected, Disabled };

    bool interactable = true;
    Graphic* targetGraphic = nullptr;
    ColorBlock colors;
    /// Shows this state whatever the pointer does (galleries and screenshots).
    std::optional<State> shownState;

    /// Interactable itself and under no fade group that switches interaction off.
    bool IsInteractable() const;
    State CurrentState() const;

    bool HandlesPress() const override { return IsInteractable(); }
    void OnPointerDown(const PointerEvent&) override;
    void OnPointerUp(const PointerEvent&) override { _pointerDown = false; }
    void OnPointerEnter() override { _hovered = true; }
    void OnPointerExit() override { _hovered = false; }
    void OnDeselect() override { _selected = false; }
    void Update(float deltaSeconds) override;

protected:
    void OnAttached() override;

private:
    bool _pointerDown = false;
    bool _hovered = false;
    bool _selected = false;
    bool _tinted = false;
    State _shown = State::Normal;
};

/// Calls `onClick` on a tap.
class Button final : public Selectable {
public:
    std::function<void()> onClick;
    void OnTap(const PointerEvent&) override;
};

} // namespace engine::canvas
