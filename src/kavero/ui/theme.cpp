/*
 * Decides whether the dark palette is in force and answers every colour request from that
 * decision. The mode comes from the run's override or else the stored preference; in System mode
 * the night-setting query settles it, and the answer is cached until something resets it. Role
 * colours are plain values computed on request, so whoever keeps one must ask again when the
 * change event is raised.
 */
#include "kavero/ui/theme.h"

#include "engine/core/prefs.h"
#include "engine/platform/night_mode.h"

#include <algorithm>

namespace kavero {

namespace {

constexpr const char* Key = "theme";

std::function<bool()>& SystemQuery()
{
    // Built on the first call, so the order of static initialisation between source files does not
    // matter.
    static std::function<bool()> query;
    return query;
}

Color Pick(const Color& light, const Color& dark)
{
    return Theme::IsDark() ? dark : light;
}

// Colour moves toward the target, but alpha moves toward 1 whatever the target's alpha: 0.4 with
// factor 0.5 becomes 0.7.
Color Toward(Color c, Color target, float factor)
{
    return {c.r + (target.r - c.r) * factor, c.g + (target.g - c.g) * factor, c.b + (target.b - c.b) * factor,
            c.a + (1 - c.a) * factor};
}

constexpr Color DarkBase{0.05490196f, 0.07058824f, 0.13333334f, 1};

} // namespace

Theme::Mode Theme::Current()
{
    if (_override) {
        return *_override;
    }
    // A key never stored reads as 0, System. A stored 7 is clamped to 2, Dark.
    return static_cast<Mode>(std::clamp(engine::Prefs::GetInt(Key, 0), 0, 2));
}

void Theme::SetCurrent(Mode mode)
{
    engine::Prefs::SetInt(Key, static_cast<int>(mode));
    engine::Prefs::Save();
    // The cache must go before the event is raised, or handlers would redraw with the old palette.
    _dark.reset();
    Changed().Raise();
}

bool Theme::AskSystem()
{
    if (SystemQuery()) {
        return SystemQuery()();
    }
    return engine::Platform::NightMode();
}

bool Theme::IsDark()
{
    if (!_dark) {
        const Mode mode = Current();
        // The system is asked only in System mode, and once per cached decision.
        _dark = mode == Mode::Dark || (mode == Mode::System && AskSystem());
    }
    return *_dark;
}

void Theme::RefreshSystem()
{
    if (Current() != Mode::System) {
        return;
    }
    // Takes the cached answer when there is one; the reset after it forces a fresh query to
    // compare against.
    const bool before = IsDark();
    _dark.reset();
    if (IsDark() != before) {
        Changed().Raise();
    }
}

Color Theme::Bg()
{
    return Pick({0.9529412f, 0.95686275f, 0.96862745f, 1}, DarkBase);
}
Color Theme::Card()
{
    return Pick({1, 1, 1, 1}, {0.09411765f, 0.11764706f, 0.2f, 1});
}
Color Theme::Panel()
{
    return Pick({0.9254902f, 0.93333334f, 0.9529412f, 1}, {0.13725491f, 0.16470589f, 0.25882354f, 1});
}
Color Theme::Soft()
{
    return Panel();
}
Color Theme::Ink()
{
    return Pick({0.09019608f, 0.1254902f, 0.25882354f, 1}, {0.92941177f, 0.9411765f, 0.972549f, 1});
}
Color Theme::Muted()
{
    return Pick({0.4117647f, 0.4392157f, 0.5411765f, 1}, {0.6f, 0.6313726f, 0.7294118f, 1});
}
Color Theme::Line()
{
    return Pick({0.89411765f, 0.90588236f, 0.93333334f, 1}, {0.15686275f, 0.1882353f, 0.28627452f, 1});
}
Color Theme::Accent()
{
    return Ink();
}
Color Theme::AccentText()
{
    return Ink();
}
Color Theme::OnAccent()
{
    return Pick({1, 1, 1, 1}, DarkBase);
}
Color Theme::Danger()
{
    return Pick({0.8235294f, 0.22745098f, 0.18431373f, 1}, {1, 0.47843137f, 0.43137255f, 1});
}
Color Theme::Glass()
{
    return {0.055f, 0.07f, 0.133f, 0.66f};
}

Color Theme::Tint(Color c, float amount)
{
    // The boost comes before the clamp: in the dark palette 0.9 becomes 1.035 and is cut to 1.
    if (IsDark()) {
        amount *= 1.15f;
    }
    amount = std::clamp(amount, 0.0f, 1.0f);
    const Color base = IsDark() ? DarkBase : Color{1, 1, 1, 1};
    return {base.r + (c.r - base.r) * amount, base.g + (c.g - base.g) * amount,
            base.b + (c.b - base.b) * amount, 1 + (c.a - 1) * amount};
}

Color Theme::Deep(Color c)
{
    return IsDark() ? Toward(c, {1, 1, 1, 1}, 0.45f) : Toward(c, {0.101960786f, 0.050980393f, 0, 1}, 0.5f);
}

Color Theme::Strong(Color c)
{
    return IsDark() ? Toward(c, {1, 1, 1, 1}, 0.12f) : Toward(c, {0, 0, 0, 1}, 0.22f);
}

Color Theme::Hex(std::uint32_t rgb)
{
    // Bits above the lowest 24 are ignored; 0xFF8000 gives red 1, green about 0.502 and blue 0.
    return {float((rgb >> 16) & 0xFF) / 255, float((rgb >> 8) & 0xFF) / 255, float(rgb & 0xFF) / 255, 1};
}

engine::Event<>& Theme::Changed()
{
    static engine::Event<> changed;
    return changed;
}

void Theme::OverrideForRun(std::optional<Mode> mode)
{
    _override = mode;
    _dark.reset();
    Changed().Raise();
}

void Theme::SetSystemQueryForTests(std::function<bool()> query)
{
    // The cached decision stays, so the new query is first asked after the next reset, for
    // instance by `RefreshSystem`.
    SystemQuery() = std::move(query);
}

void Theme::ResetForTests()
{
    // Raises no event and leaves the stored preference as it is.
    _dark.reset();
    _override.reset();
    SystemQuery() = nullptr;
}

} // namespace kavero
