#pragma once

#include "engine/canvas/ui_math.h"
#include "engine/core/event.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace kavero {

using Color = engine::canvas::Color;

/// The single source of colour: the user's choice of palette (stored under "theme"), whether the
/// dark palette is in force, the twelve colour roles and the colour functions built on them.
class Theme {
public:
    enum class Mode { System = 0, Light = 1, Dark = 2 };

    /// The stored choice, clamped to 0..2.
    static Mode Current();
    /// Stores and saves the choice, forgets the decision and raises `Changed`, even when unchanged.
    static void SetCurrent(Mode mode);
    static bool IsDark();
    /// Asks the desktop again when following it; raises `Changed` only when the answer flipped.
    static void RefreshSystem();

    static Color Bg();
    static Color Card();
    static Color Panel();
    static Color Soft();
    static Color Ink();
    static Color Muted();
    static Color Line();
    static Color Accent();
    static Color AccentText();
    static Color OnAccent();
    static Color Danger();
    static Color Glass();

    /// A wash of `c` over the card base.
    static Color Tint(Color c, float amount);
    /// A legible text colour of the hue of `c`.
    static Color Deep(Color c);
    /// A slightly stronger `c`.
    static Color Strong(Color c);
    /// The colour of 0xRRGGBB, opaque.
    static Color Hex(std::uint32_t rgb);

    static engine::Event<>& Changed();

    /// A palette for this run only (the `--theme` option), stored nowhere; empty restores the choice.
    static void OverrideForRun(std::optional<Mode> mode);

    /// Replaces the night-setting query (tests); an empty function restores the desktop's.
    static void SetSystemQueryForTests(std::function<bool()> query);
    static void ResetForTests();

private:
    static bool AskSystem();
    static inline std::optional<bool> _dark;
    static inline std::optional<Mode> _override;
};

} // namespace kavero
