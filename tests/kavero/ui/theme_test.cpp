#include "engine/core/prefs.h"
#include "engine/platform/night_mode.h"
#include "kavero/ui/theme.h"
#include "support/test_env.h"

#include <cmath>
#include <gtest/gtest.h>

namespace kavero {
namespace {

struct ThemeTest : ::testing::Test {
    testing::FreshApp app;
    bool night = false;
    int changes = 0;
    engine::Subscription subscription;

    void SetUp() override
    {
        Theme::ResetForTests();
        Theme::SetSystemQueryForTests([this] { return night; });
        subscription = Theme::Changed().Subscribe([this] { ++changes; });
    }
    void TearDown() override { Theme::ResetForTests(); }
};

void ExpectNear(Color a, Color b)
{
    EXPECT_NEAR(a.r, b.r, 1e-6);
    EXPECT_NEAR(a.g, b.g, 1e-6);
    EXPECT_NEAR(a.b, b.b, 1e-6);
    EXPECT_NEAR(a.a, b.a, 1e-6);
}

std::uint32_t HexOf(Color c)
{
    auto byte = [](float v) {
        return std::uint32_t(std::lround(v * 255));
    };
    return (byte(c.r) << 16) | (byte(c.g) << 8) | byte(c.b);
}

TEST_F(ThemeTest, RolesInBothPalettes)
{
    struct Case {
        const char* role;
        Color (*get)();
        std::uint32_t light, dark;
    };
    const Case cases[] = {
        {"Bg", Theme::Bg, 0xF3F4F7, 0x0E1222},
        {"Card", Theme::Card, 0xFFFFFF, 0x181E33},
        {"Panel", Theme::Panel, 0xECEEF3, 0x232A42},
        {"Soft", Theme::Soft, 0xECEEF3, 0x232A42},
        {"Ink", Theme::Ink, 0x172042, 0xEDF0F8},
        {"Muted", Theme::Muted, 0x69708A, 0x99A1BA},
        {"Line", Theme::Line, 0xE4E7EE, 0x283049},
        {"Accent", Theme::Accent, 0x172042, 0xEDF0F8},
        {"AccentText", Theme::AccentText, 0x172042, 0xEDF0F8},
        {"OnAccent", Theme::OnAccent, 0xFFFFFF, 0x0E1222},
        {"Danger", Theme::Danger, 0xD23A2F, 0xFF7A6E},
    };
    for (const Theme::Mode mode : {Theme::Mode::Light, Theme::Mode::Dark}) {
        Theme::SetCurrent(mode);
        for (const Case& c : cases) {
            const Color color = c.get();
            EXPECT_EQ(HexOf(color), mode == Theme::Mode::Dark ? c.dark : c.light) << c.role;
            EXPECT_EQ(color.a, 1) << c.role;
        }
        EXPECT_FLOAT_EQ(Theme::Glass().a, 0.66f);
        EXPECT_FLOAT_EQ(Theme::Glass().r, 0.055f);
    }
}

TEST_F(ThemeTest, StoredChoiceIsClampedAndFollowsTheSystem)
{
    EXPECT_EQ(Theme::Current(), Theme::Mode::System);
    EXPECT_FALSE(Theme::IsDark());
    Theme::ResetForTests();
    Theme::SetSystemQueryForTests([] { return true; });
    EXPECT_TRUE(Theme::IsDark());

    engine::Prefs::SetInt("theme", 7);
    EXPECT_EQ(Theme::Current(), Theme::Mode::Dark);
    engine::Prefs::SetInt("theme", -1);
    EXPECT_EQ(Theme::Current(), Theme::Mode::System);
}

TEST_F(ThemeTest, SettingTheChoiceSavesAndAlwaysAnnounces)
{
    Theme::SetCurrent(Theme::Mode::Dark);
    EXPECT_TRUE(Theme::IsDark());
    EXPECT_EQ(changes, 1);
    Theme::SetCurrent(Theme::Mode::Dark);
    EXPECT_EQ(changes, 2);
    engine::Prefs::ResetForTests(); // read back from the file
    EXPECT_EQ(engine::Prefs::GetInt("theme", 0), 2);
    Theme::SetCurrent(Theme::Mode::Light);
    EXPECT_FALSE(Theme::IsDark());
}

TEST_F(ThemeTest, RefreshSystemAnnouncesOnlyAFlipWhileFollowingIt)
{
    Theme::SetCurrent(Theme::Mode::Light);
    changes = 0;
    night = true;
    Theme::RefreshSystem();
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(Theme::IsDark());

    Theme::SetCurrent(Theme::Mode::System);
    changes = 0;
    EXPECT_TRUE(Theme::IsDark());
    Theme::RefreshSystem();
    EXPECT_EQ(changes, 0);
    night = false;
    Theme::RefreshSystem();
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(Theme::IsDark());
}

TEST_F(ThemeTest, ColourFunctions)
{
    const Color danger = Theme::Hex(0xD23A2F);
    EXPECT_FLOAT_EQ(danger.r, 0.8235294f);
    EXPECT_FLOAT_EQ(danger.g, 0.22745098f);
    EXPECT_FLOAT_EQ(danger.b, 0.18431373f);
    EXPECT_FLOAT_EQ(danger.a, 1);

    const Color green = Theme::Hex(0x34BF6A);
    Theme::SetCurrent(Theme::Mode::Light);
    EXPECT_EQ(Theme::Tint(green, 0), (Color{1, 1, 1, 1}));
    ExpectNear(Theme::Tint(green, 1), green);
    const Color deep = Theme::Deep(green);
    EXPECT_NEAR(deep.r, green.r + (0.101960786f - green.r) * 0.5f, 1e-6);
    EXPECT_NEAR(deep.b, green.b * 0.5f, 1e-6);
    EXPECT_NEAR(Theme::Strong(green).g, green.g * 0.78f, 1e-6);
    EXPECT_NEAR(Theme::Strong(Color{1, 0, 0, 0.5f}).a, 0.5f + 0.5f * 0.22f, 1e-6);

    Theme::SetCurrent(Theme::Mode::Dark);
    EXPECT_EQ(HexOf(Theme::Tint(green, 0)), 0x0E1222u);
    ExpectNear(Theme::Tint(green, 0.9f), green);
    EXPECT_NEAR(Theme::Deep(green).g, green.g + (1 - green.g) * 0.45f, 1e-6);
    EXPECT_NEAR(Theme::Strong(green).r, green.r + (1 - green.r) * 0.12f, 1e-6);
}

TEST(NightMode, DesktopSettingsDecide)
{
    using engine::Platform::NightModeFrom;
    EXPECT_TRUE(NightModeFrom("1", std::nullopt, std::nullopt));
    EXPECT_FALSE(NightModeFrom("0", "Adwaita:dark", std::nullopt));
    EXPECT_TRUE(NightModeFrom(std::nullopt, "Adwaita:dark", std::nullopt));
    EXPECT_FALSE(NightModeFrom(std::nullopt, "Adwaita", "[Settings]\ngtk-application-prefer-dark-theme=1\n"));
    EXPECT_TRUE(
        NightModeFrom(std::nullopt, std::nullopt, "[Settings]\ngtk-application-prefer-dark-theme = true\n"));
    EXPECT_TRUE(NightModeFrom(std::nullopt, std::nullopt, "[Settings]\ngtk-theme-name=Yaru-dark\n"));
    EXPECT_FALSE(NightModeFrom(std::nullopt, std::nullopt, "[Settings]\ngtk-theme-name=Yaru\n"));
    EXPECT_FALSE(NightModeFrom(std::nullopt, std::nullopt, std::nullopt));
}

} // namespace
} // namespace kavero
