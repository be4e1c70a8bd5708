/*
 * Tests the kit of ready-made UI parts by building them on a canvas of 1080 by 1920 and checking
 * the sizes, colours and fonts that come out. A test adds parts to the page column, or to a holder
 * of its own under the root, calls Layout and then reads the measures, which are written as sums
 * of insets, gaps and contents. Taps are made by calling a button's handler directly. Some parts
 * report through static hooks of Kit; a test that sets one clears it again, because its lambda
 * refers to local variables.
 */
#include "engine/canvas/canvas.h"
#include "engine/canvas/fade_group.h"
#include "engine/canvas/scroll_area.h"
#include "kavero/ui/kit/kit.h"
#include "support/test_env.h"

#include <string>
#include <gtest/gtest.h>

namespace kavero {
namespace {

using namespace engine::canvas;

struct KitLayout : ::testing::Test {
    // Members are built in this order and destroyed in reverse, so the app state is there before
    // the canvas and outlives it.
    testing::FreshApp app;
    Canvas canvas;
    Element* page = nullptr;

    void SetUp() override
    {
        // The theme is static state shared by the tests, so it is reset here and again in
        // TearDown.
        Theme::ResetForTests();
        // A fixed answer keeps the theme from depending on the system the tests run on.
        Theme::SetSystemQueryForTests([] { return false; });
        canvas.SetScreenSize(1080, 1920);
        page = Kit::VBox(&canvas.Root(), "Page", 0, 0, 0);
        // Stretched to the root with no margins, so a part that fills the page is 1080 wide.
        UIFactory::Stretch(page, 0, 0, 0, 0);
    }
    void TearDown() override { Theme::ResetForTests(); }

    void Layout() { canvas.UpdateLayout(); }
    // The corner radius as shown. The sprite has its corners baked in at one radius and the
    // multiplier shrinks them, so a multiplier of 2 halves the radius.
    static float Radius(const Image* img) { return UIFactory::BakedRadius / img->pixelsPerUnitMultiplier; }
};

TEST_F(KitLayout, PillRadiusIsHalfTheHeightUpToTheButtonRadius)
{
    struct Case {
        float height;
        float radius;
    };
    // The radius is the smaller of half the height and 36: a height of 56 gives 28, 72 gives
    // exactly 36, and 96 would give 48 but stays at 36.
    for (const Case c : {Case{56, 28}, Case{72, 36}, Case{96, 36}, Case{112, 36}}) {
        Button* pill = Kit::Pill(page, "OK", 31, nullptr, Theme::Ink(), Theme::OnAccent(), c.height);
        Layout();
        EXPECT_FLOAT_EQ(Radius(dynamic_cast<Image*>(pill->targetGraphic)), c.radius) << c.height;
        EXPECT_FLOAT_EQ(pill->Owner().Size().y, c.height);
        EXPECT_FLOAT_EQ(pill->Owner().Size().x, 1080);
        EXPECT_EQ(pill->Owner().Name(), "Button");
    }
}

TEST_F(KitLayout, GroupRowsAreSeparatedAndPaddedBySubtitle)
{
    Element* group = Kit::Group(page, "Group");
    Element* plain = Kit::GroupRow(group, "Vibration");
    Element* withSub = Kit::GroupRow(group, "Profile", "Not set");
    Layout();
    // A new group already holds its background, so HasRows has to look past that child. Otherwise
    // the first row would get a line above it.
    EXPECT_FALSE(Kit::HasRows(Kit::Group(page, "Empty")));
    ASSERT_EQ(group->ChildCount(), 4u); // Bg, Row, Line, Row
    EXPECT_EQ(group->Child(0)->Name(), "Bg");
    EXPECT_EQ(group->Child(1), plain);
    EXPECT_EQ(group->Child(2)->Name(), "Line");
    EXPECT_FLOAT_EQ(group->Child(2)->Size().y, 2);
    // The line is 80 narrower than the group, and it takes no pointer hits.
    EXPECT_FLOAT_EQ(group->Child(2)->Size().x, 1080 - 80);
    EXPECT_FALSE(group->Child(2)->Get<Image>()->raycastTarget);
    const float titleHeight = plain->Find("Texts")->Size().y;
    // A row is as high as its texts plus a fixed amount, 68 for a title alone and 52 with a
    // subtitle, so a change of font does not upset these checks.
    EXPECT_FLOAT_EQ(plain->Size().y, titleHeight + 68);
    EXPECT_FLOAT_EQ(withSub->Size().y, withSub->Find("Texts")->Size().y + 52);
    // The background follows the group and is left out of its layout.
    EXPECT_FLOAT_EQ(group->Child(0)->Size().y, group->Size().y);
    EXPECT_FLOAT_EQ(Radius(group->Child(0)->Get<Image>()), 48);
}

TEST_F(KitLayout, GroupRowValueIsCutToItsBox)
{
    Element* group = Kit::Group(page, "Group");
    Element* row = Kit::GroupRow(group, "Name", {}, std::string(120, 'W'));
    Element* shortRow = Kit::GroupRow(group, "Name", {}, "12 g", std::nullopt, true, std::nullopt, true);
    Layout();
    // The long value would be far wider than 560 and is held at that width, while the short one
    // below takes its own text width plus 4.
    EXPECT_FLOAT_EQ(row->Find("Value")->Size().x, 560);
    Text* shortValue = shortRow->Find("Value")->Get<Text>();
    EXPECT_FLOAT_EQ(shortRow->Find("Value")->Size().x, shortValue->PreferredWidth() + 4);
    EXPECT_EQ(shortValue->settings.font, UIFactory::FontSemiBold());
    EXPECT_FLOAT_EQ(shortValue->settings.size, 35);
    ASSERT_NE(shortRow->Find("Chevron"), nullptr);
    EXPECT_FLOAT_EQ(shortRow->Find("Chevron")->Size().x, 42);
}

TEST_F(KitLayout, SwitchKnobSitsSevenUnitsFromTheEndItIsOn)
{
    Element* group = Kit::Group(page, "Group");
    bool state = false;
    Element* row = Kit::LiveToggle(group, "Guess", [&] { return state; }, [&](bool on) { state = on; }, "sub");
    Layout();
    Element* track = row->Find("Toggle");
    Element* knob = track->Find("Knob");
    // The left edge of the knob measured from the left edge of the track. The position is that of
    // the knob's pivot relative to the middle of the track, so the part left of the pivot is taken
    // off and half the track is added.
    auto knobLeft = [&] { return knob->LocalPosition().x - knob->Size().x * knob->Pivot().x + track->Size().x / 2; };
    EXPECT_FLOAT_EQ(track->Size().x, 104);
    EXPECT_FLOAT_EQ(track->Size().y, 62);
    EXPECT_FLOAT_EQ(knobLeft(), 7);
    EXPECT_EQ(track->Get<Image>()->color, Theme::Line());
    int changed = 0;
    // The hook is static and its lambda refers to a local counter, so it is cleared right after
    // the click.
    Kit::onLiveSettingChanged = [&] { ++changed; };
    row->Get<Button>()->onClick();
    Kit::onLiveSettingChanged = nullptr;
    EXPECT_TRUE(state);
    EXPECT_EQ(changed, 1);
    // The track is 104 wide and the knob 48, so with 7 left free at the right the knob starts at
    // 49. No further Layout call comes between the click and this check.
    EXPECT_FLOAT_EQ(knobLeft(), 104 - 7 - 48);
    EXPECT_EQ(track->Get<Image>()->color, Theme::Ink());
    EXPECT_EQ(knob->Get<Image>()->color, Theme::OnAccent());
}

TEST_F(KitLayout, ScoreTileShowsQuestionMarkWithoutScore)
{
    struct Case {
        int score;
        Rating rating;
        std::string shown;
        Color ink;
    };
    // A score of -1 stands for none and shows as a question mark. The ink follows the rating:
    // white on Unknown and Excellent, other inks on Good and Poor.
    const Case cases[] = {{-1, Rating::Unknown, "?", Kit::White},
                          {87, Rating::Excellent, "87", Kit::White},
                          {55, Rating::Good, "55", Kit::OnScore(Rating::Good)},
                          {30, Rating::Poor, "30", Color{0.2706f, 0.1451f, 0.0392f, 1}}};
    for (const Case& c : cases) {
        Image* tile = Kit::ScoreTile(page, c.score, c.rating, 96, 36);
        Text* text = tile->Owner().Find("Text")->Get<Text>();
        EXPECT_EQ(text->text, c.shown);
        EXPECT_EQ(text->color, c.ink) << c.shown;
        EXPECT_EQ(tile->color, Kit::Of(ProductScore::ColorFor(c.rating)));
        // The radius grows with the tile, at 0.3 of its side: 28.8 for a tile of 96.
        EXPECT_FLOAT_EQ(Radius(tile), 0.3f * 96);
        EXPECT_EQ(text->settings.font, UIFactory::Display());
    }
}

TEST_F(KitLayout, TextOnRiskColours)
{
    struct Case {
        Risk risk;
        Color ink;
    };
    // Moderate has the same dark ink as the Poor score tile above, while None and High carry
    // white.
    const Case cases[] = {{Risk::None, Kit::White},
                          {Risk::Limited, {0.2706f, 0.2118f, 0.0392f, 1}},
                          {Risk::Moderate, {0.2706f, 0.1451f, 0.0392f, 1}},
                          {Risk::High, Kit::White},
                          {Risk::Unknown, Theme::Hex(0x172042)}};
    for (const Case& c : cases) {
        const Color got = Kit::OnRisk(c.risk);
        // The expected inks are rounded to four decimals, so they are compared with a tolerance.
        EXPECT_NEAR(got.r, c.ink.r, 0.001f) << RiskName(c.risk);
        EXPECT_NEAR(got.g, c.ink.g, 0.001f) << RiskName(c.risk);
        EXPECT_NEAR(got.b, c.ink.b, 0.001f) << RiskName(c.risk);
    }
}

TEST_F(KitLayout, ClickableKeepsAColourAndAddsAnInvisibleHitArea)
{
    Image* coloured = UIFactory::Image(page, "Coloured", Theme::Danger(), false);
    // An element that already has an image keeps it and its colour; only one without an image is
    // given a hit area.
    Kit::Clickable(&coloured->Owner(), nullptr);
    EXPECT_EQ(coloured->color, Theme::Danger());
    Element* bare = Kit::Rect(page, "Bare");
    Button* button = Kit::Clickable(bare, nullptr);
    ASSERT_NE(bare->Get<Image>(), nullptr);
    // The added image is all but transparent, yet it is a raycast target and so receives taps over
    // the whole element.
    EXPECT_FLOAT_EQ(bare->Get<Image>()->color.a, 0.001f);
    EXPECT_TRUE(bare->Get<Image>()->raycastTarget);
    EXPECT_EQ(button->colors.pressed, (Color{0.86f, 0.87f, 0.90f, 1}));
}

TEST_F(KitLayout, SizeChangesOnlyTheWishesGiven)
{
    Element* e = Kit::Rect(page, "E");
    Kit::Size(e, 120, 40, 2);
    // A -1 leaves a wish as it was: the width of 120 and the flexible 2 survive, and only the
    // height goes from 40 to 80. A given size sets the minimum as well as the preferred value.
    SizeWishes& w = Kit::Size(e, -1, 80, -1);
    EXPECT_FLOAT_EQ(w.preferredWidth, 120);
    EXPECT_FLOAT_EQ(w.minWidth, 120);
    EXPECT_FLOAT_EQ(w.preferredHeight, 80);
    EXPECT_FLOAT_EQ(w.minHeight, 80);
    EXPECT_FLOAT_EQ(w.flexibleWidth, 2);
}

TEST_F(KitLayout, SegmentedSharesTheWidthAndHighlightsOne)
{
    int tapped = -1;
    auto segments = Kit::Segmented(page, {"100 g", "Serving", "Package"}, [&](int i) { tapped = i; });
    Layout();
    ASSERT_EQ(segments.size(), 3u);
    // What is left for the three segments after 14 of padding and two gaps of 6: 1054, or about
    // 351.33 each, hence the tolerance below.
    const float inner = 1080 - 14 - 2 * 6;
    for (Button* s : segments) {
        EXPECT_NEAR(s->Owner().Size().x, inner / 3, 0.01f);
        EXPECT_FLOAT_EQ(s->Owner().Size().y, 92);
    }
    segments[2]->onClick();
    EXPECT_EQ(tapped, 2);
    Kit::Highlight(segments[1], true);
    // Disabled before Highlight is called; the text is then expected at an alpha of 0.4 and its
    // background fully transparent.
    segments[0]->interactable = false;
    Kit::Highlight(segments[0], false);
    Text* on = segments[1]->Owner().Find("Text")->Get<Text>();
    Text* off = segments[0]->Owner().Find("Text")->Get<Text>();
    EXPECT_EQ(on->settings.font, UIFactory::FontSemiBold());
    EXPECT_EQ(on->color, Theme::Ink());
    EXPECT_EQ(dynamic_cast<Image*>(segments[1]->targetGraphic)->color, Theme::Card());
    EXPECT_EQ(off->settings.font, UIFactory::FontMedium());
    EXPECT_FLOAT_EQ(off->color.a, 0.4f);
    EXPECT_FLOAT_EQ(dynamic_cast<Image*>(segments[0]->targetGraphic)->color.a, 0);
}

TEST_F(KitLayout, TopBarWithAndWithoutBack)
{
    // A holder of its own under the root, so the bars are not arranged by the page column.
    Element* holder = UIFactory::Stretch(Kit::Rect(&canvas.Root(), "Holder"), 0, 0, 0, 0);
    Element* bar = Kit::TopBar(holder, "History", true);
    Element* plain = Kit::TopBar(holder, "Settings", false);
    Layout();
    EXPECT_FLOAT_EQ(bar->Size().y, 176);
    EXPECT_FLOAT_EQ(bar->Size().x, 1080);
    Element* back = bar->Find("Row/Back");
    ASSERT_NE(back, nullptr);
    EXPECT_FLOAT_EQ(back->Size().x, 100);
    // The disc sits 40 in from the left, centred in the row between the 30 and 18 insets.
    const Vec2 centre = back->LocalToRoot().Apply({0, 0});
    // The root's origin is the middle of the screen with y pointing up, so the left edge is -540
    // and the top 960. The centre comes to -450 and 866.
    EXPECT_FLOAT_EQ(centre.x, -540 + 40 + 50);
    EXPECT_FLOAT_EQ(centre.y, 960 - 30 - (176 - 48) / 2.0f);
    int backs = 0;
    Kit::onBack = [&] { ++backs; };
    back->Get<Button>()->onClick();
    Kit::onBack = nullptr;
    EXPECT_EQ(backs, 1);
    Text* title = plain->Find("Row/Text")->Get<Text>();
    EXPECT_EQ(title->settings.font, UIFactory::Display());
    EXPECT_FLOAT_EQ(title->settings.size, 60);
    // Without a back button the title takes the full row, less 40 on each side.
    EXPECT_FLOAT_EQ(title->Owner().Size().x, 1080 - 80);
}

TEST_F(KitLayout, ChipsIconButtonsLinksAndCaptions)
{
    Element* row = Kit::HBox(page, "Row", 0, Alignment::MiddleLeft);
    // Filled in by GlassChip through the pointer passed to it, which may be null, as in the next
    // chip.
    Text* chipLabel = nullptr;
    Element* withIcon = Kit::GlassChip(row, kavero::Icon::Search, "All matches", [] {}, &chipLabel, 88);
    Element* plain = Kit::GlassChip(row, std::nullopt, "Hint", nullptr, nullptr, 72);
    Button* iconButton = Kit::IconButton(page, kavero::Icon::Plus, "Add", nullptr, Theme::Panel(), Theme::Ink(), 104);
    Button* link = Kit::LinkButton(Kit::HBox(page, "Links", 0, Alignment::MiddleLeft), kavero::Icon::Barcode, "Type",
                                   nullptr);
    Text* caption = Kit::Caption(page, "Facts", 26);
    Layout();
    EXPECT_FLOAT_EQ(withIcon->Size().y, 88);
    // The left padding is 28 beside an icon and 36 beside bare text; the right one is 36 in both
    // chips.
    EXPECT_EQ(withIcon->Get<LayoutStack>()->padding.left, 28);
    EXPECT_EQ(plain->Get<LayoutStack>()->padding.left, 36);
    EXPECT_EQ(plain->Get<LayoutStack>()->padding.right, 36);
    EXPECT_FLOAT_EQ(Radius(withIcon->Find("Bg")->Get<Image>()), 44);
    EXPECT_EQ(withIcon->Find("Bg")->Get<Image>()->color, Theme::Glass());
    ASSERT_NE(chipLabel, nullptr);
    EXPECT_EQ(chipLabel->text, "All matches");
    EXPECT_EQ(chipLabel->color, Kit::White);
    EXPECT_NE(withIcon->Get<Button>(), nullptr);
    // A chip without an action gets no button at all, so it is only a label.
    EXPECT_EQ(plain->Get<Button>(), nullptr);
    // The chip is as wide as its parts.
    EXPECT_NEAR(withIcon->Size().x, 28 + 44 + 14 + chipLabel->PreferredWidth() + 36, 0.5f);
    EXPECT_FLOAT_EQ(iconButton->Owner().Size().y, 104);
    // Half of 104 would be 52, so the button radius of 36 applies, as with the pills.
    EXPECT_FLOAT_EQ(Radius(dynamic_cast<Image*>(iconButton->targetGraphic)), 36);
    EXPECT_FLOAT_EQ(iconButton->Owner().Find("Row/Plus")->Size().x, 44);
    EXPECT_FLOAT_EQ(link->Owner().Size().y, 80);
    // The background of a link cannot be seen but still serves as the button's target graphic.
    EXPECT_FLOAT_EQ(dynamic_cast<Image*>(link->targetGraphic)->color.a, 0);
    EXPECT_FLOAT_EQ(link->Owner().Find("Row/Barcode")->Size().x, 40);
    EXPECT_EQ(caption->color, Theme::Muted());
    // The caption sits in a wrapper with 26 above the text and 2 below, and the space asked for is
    // part of the wrapper's height.
    EXPECT_FLOAT_EQ(caption->Owner().Parent()->Size().y, 26 + caption->Owner().Size().y + 2);
    EXPECT_FLOAT_EQ(caption->Owner().Size().x, 1080 - 80);
}

TEST_F(KitLayout, LinkRowOpensItsAddress)
{
    std::string opened;
    // Takes the place of the real opener, so no browser starts; returning true reports the address
    // as opened.
    Kit::openUrl = [&](const std::string& url) {
        opened = url;
        return true;
    };
    Element* row = Kit::LinkRow(Kit::Group(page, "Links"), "Open Food Facts", "sub", "https://example.org/x");
    row->Get<Button>()->onClick();
    Kit::openUrl = nullptr;
    EXPECT_EQ(opened, "https://example.org/x");
}

TEST_F(KitLayout, ScrollContentFollowsItsRows)
{
    Element* column = Kit::Scroll(&canvas.Root(), 176, 0, 40);
    for (int i = 0; i < 30; ++i) {
        Kit::Pill(column, "Row", 30, nullptr, Theme::Panel(), Theme::Ink(), 100);
    }
    Layout();
    // The top inset of 24, 30 rows of 100 and 29 gaps of 20 make 3604. That is more than the 1744
    // visible, so the content really has to scroll.
    EXPECT_FLOAT_EQ(column->Size().y, 24 + 30 * 100 + 29 * 20);
    EXPECT_FLOAT_EQ(column->Child(0)->Size().x, 1080 - 80);
    // The column lies in a viewport that clips it, and the viewport in the scroll area, hence two
    // steps up.
    Element* area = column->Parent()->Parent();
    EXPECT_FLOAT_EQ(area->Size().y, 1920 - 176);
    ASSERT_NE(area->Get<ScrollArea>(), nullptr);
    EXPECT_NE(column->Parent()->Get<RectMask>(), nullptr);
}

} // namespace
} // namespace kavero
