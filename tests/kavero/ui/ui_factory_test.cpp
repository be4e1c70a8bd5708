#include "engine/canvas/canvas.h"
#include "engine/canvas/event_system.h"
#include "engine/core/resources.h"
#include "engine/scene/input/screen.h"
#include "kavero/ui/ui_factory.h"
#include "support/test_env.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace kavero {
namespace {

using namespace engine::canvas;

struct Factory : ::testing::Test {
    testing::FreshApp app;
    Canvas canvas;

    void SetUp() override
    {
        UIFactory::ResetForTests();
        Theme::ResetForTests();
        Theme::SetSystemQueryForTests([] { return false; });
    }
    void TearDown() override
    {
        UIFactory::ResetForTests();
        Theme::ResetForTests();
    }

    static Rect InRoot(const Element& e)
    {
        const Rect r = e.LocalRect();
        const Vec2 min = e.LocalToRoot().Apply(r.Min());
        return {min.x, min.y, r.width, r.height};
    }
};

TEST_F(Factory, RadiusSetsTheSliceMultiplier)
{
    struct Case {
        float radius;
        float multiplier;
    };
    const Case cases[] = {{0, 80}, {0.5f, 80}, {1, 80}, {40, 2}, {20, 4}, {48, 80.0f / 48}};
    for (const Case& c : cases) {
        Image* plain = UIFactory::Image(&canvas.Root(), "plain", Theme::Card(), false);
        EXPECT_FALSE(plain->sprite);
        UIFactory::Radius(plain, c.radius);
        EXPECT_EQ(plain->sprite, UIFactory::Rounded());
        EXPECT_EQ(plain->type, Image::Type::Sliced);
        EXPECT_FLOAT_EQ(plain->pixelsPerUnitMultiplier, c.multiplier) << c.radius;
    }
    Image* rounded = UIFactory::Image(&canvas.Root(), "rounded", Theme::Card(), true);
    EXPECT_FLOAT_EQ(rounded->pixelsPerUnitMultiplier, 2);
    EXPECT_TRUE(rounded->raycastTarget);
    rounded->Owner().SetSizeDelta({300, 200});
    EXPECT_EQ(rounded->SliceBordersInUnits(), (Rect{40, 40, 40, 40}));
    // Corners larger than half the rectangle shrink to fit.
    rounded->Owner().SetSizeDelta({300, 60});
    EXPECT_EQ(rounded->SliceBordersInUnits(), (Rect{40, 30, 40, 30}));
}

TEST_F(Factory, RoundedSpritePixels)
{
    auto filled = UIFactory::Rounded();
    ASSERT_EQ(filled->texture->Width(), 200);
    EXPECT_FLOAT_EQ(filled->borderLeft, 80);
    EXPECT_FLOAT_EQ(filled->borderTop, 80);
    EXPECT_FLOAT_EQ(filled->pixelsPerUnit, 100);
    EXPECT_EQ(filled->texture->Pixel(0, 0)[3], 0);
    EXPECT_EQ(filled->texture->Pixel(199, 199)[3], 0);
    EXPECT_EQ(filled->texture->Pixel(100, 100)[3], 255);
    EXPECT_EQ(filled->texture->Pixel(100, 100)[0], 255);
    EXPECT_EQ(filled->texture->Pixel(0, 100)[3], 255); // straight edge: d = 0.5, full coverage
    // On the corner arc the coverage is partial.
    const float c = 80 - 80 / std::sqrt(2.0f);
    const std::uint8_t arc = filled->texture->Pixel(int(c), int(c))[3];
    EXPECT_GT(arc, 0);
    EXPECT_LT(arc, 255);

    auto outline = UIFactory::RoundedOutline();
    EXPECT_NE(outline, filled);
    EXPECT_EQ(outline->texture->Pixel(100, 100)[3], 0);
    EXPECT_EQ(outline->texture->Pixel(2, 100)[3], 255);
    EXPECT_EQ(outline->texture->Pixel(10, 100)[3], 0);
    EXPECT_EQ(UIFactory::Rounded(), filled);
}

TEST_F(Factory, TextStylesPickTheFace)
{
    struct Case {
        FontStyle style;
        std::shared_ptr<Font> face;
        bool italic;
    };
    const Case cases[] = {
        {FontStyle::Normal, UIFactory::Font(), false},
        {FontStyle::Italic, UIFactory::Font(), true},
        {FontStyle::Bold, UIFactory::FontSemiBold(), false},
        {FontStyle::BoldAndItalic, UIFactory::FontSemiBold(), true},
    };
    for (const Case& c : cases) {
        Text* t = UIFactory::Text(&canvas.Root(), "t", "Sveiki", 40, Alignment::MiddleCenter, c.style);
        EXPECT_EQ(t->settings.font, c.face);
        EXPECT_EQ(t->settings.italic, c.italic);
        EXPECT_EQ(t->color, UIFactory::TextColor);
        EXPECT_FALSE(t->raycastTarget);
        EXPECT_TRUE(t->settings.richText);
        EXPECT_TRUE(t->settings.wrap);
        EXPECT_FALSE(t->settings.verticalOverflow);
    }
    EXPECT_NE(UIFactory::Font(), UIFactory::FontSemiBold());
    EXPECT_EQ(UIFactory::Font()->Name(), "Fonts/Onest-Regular");
    Text* t = UIFactory::Text(&canvas.Root(), "t", "x", 40, Alignment::MiddleCenter, FontStyle::Italic);
    UIFactory::AsDisplay(t, true);
    EXPECT_EQ(t->settings.font, UIFactory::Display());
    EXPECT_FALSE(t->settings.italic);
    UIFactory::AsDisplay(t, false);
    EXPECT_EQ(t->settings.font, UIFactory::DisplayMedium());
}

TEST_F(Factory, MissingFacesFallBackToNotoSans)
{
    testing::TempDir resources;
    std::filesystem::create_directories(resources / "Fonts");
    const auto original = engine::Resources::Root();
    std::filesystem::copy_file(original / "Fonts/NotoSans-Regular.ttf",
                               resources / "Fonts/NotoSans-Regular.ttf");
    engine::Resources::SetRoot(resources.Path());
    UIFactory::ResetForTests();
    const auto medium = UIFactory::FontMedium();
    engine::Resources::SetRoot(original);
    ASSERT_TRUE(medium);
    EXPECT_EQ(medium->Name(), "Fonts/NotoSans-Regular");
    // It stays the fallback for the run.
    EXPECT_EQ(UIFactory::FontMedium(), medium);
}

TEST_F(Factory, StretchAndBand)
{
    canvas.SetScreenSize(1080, 1920);
    Element* panel = UIFactory::Stretch(UIFactory::Rect("panel", &canvas.Root()), 10, 20, 30, 40);
    EXPECT_EQ(InRoot(*panel), (Rect{-540 + 10, -960 + 40, 1050, 1850}));
    Element* top = UIFactory::Band(UIFactory::Rect("top", &canvas.Root()), true, 176, 12, 40);
    EXPECT_EQ(InRoot(*top), (Rect{-500, 960 - 12 - 176, 1000, 176}));
    Element* bottom = UIFactory::Band(UIFactory::Rect("bottom", panel), false, 100, 20, 0);
    EXPECT_EQ(InRoot(*bottom), (Rect{-530, -920 + 20, 1050, 100}));
}

TEST_F(Factory, ButtonHasALabelAndTintsAndTaps)
{
    int taps = 0;
    Button* button = UIFactory::Button(&canvas.Root(), "OK", "Labi", 36, [&] { ++taps; });
    Element& e = button->Owner();
    e.SetSizeDelta({400, 120});
    EXPECT_EQ(e.Name(), "OK");
    EXPECT_EQ(e.Get<Image>()->color, UIFactory::ButtonBg);
    EXPECT_EQ(button->colors.pressed, (Color{0.82f, 0.83f, 0.86f, 1}));
    EXPECT_EQ(button->colors.disabled, (Color{1, 1, 1, 0.4f}));
    Element* label = e.Find("Label");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->Get<Text>()->text, "Labi");
    EXPECT_EQ(label->Get<Text>()->settings.alignment, Alignment::MiddleCenter);
    EXPECT_EQ(label->Size(), (Vec2{384, 112}));

    EventSystem events;
    events.PointerDown({540, 960});
    events.PointerUp({540, 960});
    EXPECT_EQ(taps, 1);
    Button* red = UIFactory::Button(&canvas.Root(), "Delete", "Dzēst", 36, nullptr, Theme::Danger());
    EXPECT_EQ(red->Owner().Get<Image>()->color, Theme::Danger());
}

TEST_F(Factory, SliderParts)
{
    std::vector<float> values;
    Slider* slider =
        UIFactory::Slider(&canvas.Root(), "Portion", 0, 200, [&](float v) { values.push_back(v); });
    Element& e = slider->Owner();
    e.SetSizeDelta({600, 100});
    EXPECT_EQ(e.Find("Background")->Get<Image>()->color, Theme::Panel());
    EXPECT_EQ(e.Find("Fill Area/Fill")->Get<Image>()->color, Theme::Ink());
    Element* handle = e.Find("Handle Slide Area/Handle");
    ASSERT_TRUE(handle);
    EXPECT_EQ(slider->targetGraphic, handle->Get<Image>());
    EXPECT_FALSE(slider->wholeNumbers);

    slider->SetValue(50);
    EXPECT_EQ(values, (std::vector<float>{50}));
    // The fill reaches from 14 units left of the fill area to a quarter of it.
    const Rect fill = InRoot(*e.Find("Fill Area/Fill"));
    EXPECT_FLOAT_EQ(fill.x, -300 + 14 - 14);
    EXPECT_FLOAT_EQ(fill.width, 14 + 572 * 0.25f);
    EXPECT_FLOAT_EQ(fill.height, 56);
    const Rect h = InRoot(*handle);
    EXPECT_FLOAT_EQ(h.width, 48);
    EXPECT_FLOAT_EQ(h.height, 100);
    EXPECT_FLOAT_EQ(h.x + 24, -300 + 24 + 552 * 0.25f);
}

TEST_F(Factory, SafeAreaFollowsTheScreen)
{
    engine::Screen::SetSize(1080, 2400);
    Rect safe{0, 100, 1080, 2200};
    SafeArea::screenSafeArea = [&](Vec2) {
        return safe;
    };
    Element* area = UIFactory::Rect("Safe", &canvas.Root());
    auto& component = area->Add<SafeArea>();
    canvas.Update(0.016f);
    EXPECT_EQ(component.Last(), safe);
    EXPECT_FLOAT_EQ(area->AnchorMin().y, 100.0f / 2400);
    EXPECT_FLOAT_EQ(area->AnchorMax().y, 2300.0f / 2400);
    EXPECT_EQ(area->OffsetMin(), (Vec2{0, 0}));
    // Turned to landscape: the next frame re-anchors.
    engine::Screen::SetSize(2400, 1080);
    safe = {120, 0, 2160, 1080};
    canvas.Update(0.016f);
    EXPECT_FLOAT_EQ(area->AnchorMin().x, 120.0f / 2400);
    EXPECT_FLOAT_EQ(area->AnchorMax().x, 2280.0f / 2400);
    SafeArea::screenSafeArea = nullptr;
    // Without a replacement the screen's own safe area (the whole window on the desktop) applies.
    canvas.Update(0.016f);
    EXPECT_EQ(area->AnchorMin(), (Vec2{0, 0}));
    EXPECT_EQ(area->AnchorMax(), (Vec2{1, 1}));
    engine::Screen::ResetForTests();
}

} // namespace
} // namespace kavero
