/*
 * Checks the scan screen by driving the whole interface against a recording controller. A test
 * calls Start(), edits the controller's fields in app, calls Changed() to let the interface catch
 * up, and then reads elements by path or presses their buttons through onClick. Positions are
 * compared on a canvas of 1080 × 1920 units, and time comes from a manual clock, so fades can be
 * checked at exact moments. The static helpers for the scan line and the label boxes are tested
 * directly with tables of numbers.
 */
#include "engine/canvas/canvas.h"
#include "engine/canvas/fade_group.h"
#include "engine/core/clock.h"
#include "engine/scene/input/input.h"
#include "engine/scene/input/screen.h"
#include "kavero/app/basket.h"
#include "kavero/app/loc.h"
#include "kavero/app/settings.h"
#include "kavero/assessment/profile.h"
#include "kavero/ui/app_ui.h"
#include "kavero/ui/ui_fixture.h"
#include "kavero/ui/screens/scan_screen.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kavero {
namespace {

using namespace engine::canvas;
using S = AppUI::Screen;
using Mode = UiController::ScanMode;

// Only the sugar varies; the 250 g package is what the basket test relies on, where 20 g per 100 g
// makes 50 g. A negative sugar stands for an unknown value there.
Product MakeProduct(const std::string& code, const std::string& name, const std::string& brand, float sugar)
{
    auto p = std::make_shared<ProductData>();
    p->Barcode = code;
    p->Name = name;
    p->Brand = brand;
    p->Sugars = sugar;
    p->Salt = 0.5f;
    p->Fat = 3;
    p->PackageGrams = 250;
    return p;
}

// The index ends the code, so match 0 has the code 4000000000000 and each row can be told apart
// when opened. Only the first match has a quantity, which leaves the others without one. Each call
// makes new objects, even for the same n.
PackageSearch::Matches Matches(int n)
{
    PackageSearch::Matches matches;
    for (int i = 0; i < n; ++i) {
        auto m = std::make_shared<PackageSearch::Match>();
        m->code = "400000000000" + std::to_string(i);
        m->name = "Product " + std::to_string(i);
        m->brand = "Brand";
        m->quantity = i == 0 ? "500 g" : "";
        matches.push_back(m);
    }
    return matches;
}

// Shared ground for the tests: it starts the interface on the scan screen, passes on changes of
// the controller and measures elements in screen-like coordinates. The manual clock is a member,
// so its address may be used only during the fixture's lifetime.
struct ScanScreenTest : testing::UiFixture {
    engine::ManualClock clock;

    void SetUp() override
    {
        UiFixture::SetUp();
        // The part of the path common to the screen's elements, so that tests can write
        // Find("Hint"). Elements outside it, such as LabelLens, are looked up from the canvas root
        // instead.
        screenPath = "Safe/Scan/";
        // Installed before Start() builds the interface, so the interface runs on the manual time
        // from its first frame.
        engine::Time::UseRealClock(&clock);
    }
    void TearDown() override
    {
        // The base is torn down while the manual clock is still installed. The clock must then be
        // let go before the fixture is destroyed, or Time would keep a pointer to a dead member.
        UiFixture::TearDown();
        engine::Time::UseRealClock(nullptr);
    }
    void Start()
    {
        // Has to be set before the interface starts; the tests count on the scan screen being the
        // first one shown.
        Settings::SetOnboardingDone(true);
        StartUi();
        Layout();
    }
    // The controller changed: the shell refreshes, then a frame runs.
    void Changed()
    {
        // The order matters: the event updates contents, the first layout gives them sizes,
        // Update() places what depends on those sizes, such as the mode bar above the sheet, and
        // the second layout settles the result before a test measures it.
        app.changed.Raise();
        Layout();
        ui->Update();
        Layout();
    }
    ScanScreen& View() { return *screen; }
    ScanScreen* screen = nullptr;
    // In canvas units from the screen's lower-left corner (the root's origin is its centre).
    static Rect InRoot(const Element& e)
    {
        // Only the lower-left corner is transformed; width and height are taken as they are, so
        // the result holds for elements that are neither scaled nor rotated against the root. A
        // corner at x = -504 from the root's centre becomes 36. The offsets are half of 1080 and
        // half of 1920.
        const Rect r = e.LocalRect();
        const Vec2 min = e.LocalToRoot().Apply(r.Min());
        return {min.x + 540, min.y + 960, r.width, r.height};
    }
    // Looks at direct children only and keeps their order, which lets tests match boxes to hits by
    // index. A hidden child is skipped, so elements kept for later use do not count. ActiveSelf()
    // is the child's own flag: a hidden parent does not shorten the list.
    std::vector<Element*> Shown(Element* parent, std::string_view name)
    {
        std::vector<Element*> found;
        for (const auto& c : parent->Children()) {
            if (c->Name() == name && c->ActiveSelf()) {
                found.push_back(c.get());
            }
        }
        return found;
    }
};

TEST_F(ScanScreenTest, LayoutOverTheCamera)
{
    Start();
    ASSERT_EQ(ui->Current(), S::Scan);
    // The camera shows through: no background on the screen root.
    ASSERT_NE(ui->CanvasRoot()->Find("Safe/Scan"), nullptr);
    // Guarded by the ASSERT before it, since a missing element would otherwise be dereferenced.
    EXPECT_EQ(ui->CanvasRoot()->Find("Safe/Scan")->Get<Image>(), nullptr);
    const Rect brand = InRoot(*Find("Brand"));
    EXPECT_FLOAT_EQ(brand.x, 36);
    // Measured upwards from the bottom, so the top edge lies 28 below the top of the screen, at
    // 1892.
    EXPECT_FLOAT_EQ(brand.y + brand.height, 1920 - 28);
    EXPECT_FLOAT_EQ(brand.height, 112);
    const Rect chip = InRoot(*Find("PinMode"));
    EXPECT_FLOAT_EQ(chip.x + chip.width, 1080 - 36);
    EXPECT_FLOAT_EQ(chip.height, 112);

    const Rect vf = InRoot(*Find("Viewfinder"));
    EXPECT_FLOAT_EQ(vf.width, 760);
    EXPECT_FLOAT_EQ(vf.height, 480);
    EXPECT_FLOAT_EQ(vf.x + vf.width / 2, 540);
    // The centre is at 1248, which puts the viewfinder's edges at 1008 and 1488. The hint and the
    // status bubble are checked against the same centre.
    EXPECT_FLOAT_EQ(vf.y + vf.height / 2, 0.65f * 1920);
    int brackets = 0;
    const Element* edge = nullptr;
    // Relies on child order: a rim is remembered until the next bar uses it and is then forgotten,
    // so two bars cannot share one rim and a bar drawn before its rim fails.
    for (const auto& c : Find("Viewfinder")->Children()) {
        if (c->Name() == "BracketEdge") {
            edge = c.get();
        } else if (c->Name() == "BracketH" || c->Name() == "BracketV") {
            ++brackets;
            // Each white corner bar lies on a dark rim drawn before it, so that it shows on white paper too.
            ASSERT_NE(edge, nullptr);
            const Rect bar = InRoot(*c), rim = InRoot(*edge);
            EXPECT_LT(rim.x, bar.x);
            EXPECT_LT(rim.y, bar.y);
            EXPECT_GT(rim.x + rim.width, bar.x + bar.width);
            EXPECT_GT(rim.y + rim.height, bar.y + bar.height);
            const Color dark = edge->Get<Image>()->color;
            // Over white, the rim's blend is at least 3:1 darker than the bar (relative luminance).
            const auto lin = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
            // Blends a channel with white by the rim's alpha before making it linear: a black rim
            // with alpha 0.6 gives 0.4 over white.
            const auto over = [&](float v) { return lin(v * dark.a + (1 - dark.a)); };
            const float l = 0.2126f * over(dark.r) + 0.7152f * over(dark.g) + 0.0722f * over(dark.b);
            // The bar counts as pure white, luminance 1, hence 1.05 on top. The check passes while
            // the rim's luminance is at most 0.3, as 1.05 / 0.35 = 3.
            EXPECT_GE(1.05f / (l + 0.05f), 3.0f);
            edge = nullptr;
        }
    }
    // Four corners with one horizontal and one vertical bar each.
    EXPECT_EQ(brackets, 8);

    const Rect hint = InRoot(*Find("Hint"));
    // The top of the hint is at 972, 36 below the viewfinder's lower edge at 1008.
    EXPECT_FLOAT_EQ(hint.y + hint.height, 0.65f * 1920 - 276);
    EXPECT_FALSE(Visible("Status"));

    // With nothing seen yet the sheet holds the tool links only, the demo link among them.
    EXPECT_TRUE(Visible("ScanSheet"));
    EXPECT_FALSE(Visible("ScanSheet/Found"));
    EXPECT_FALSE(Visible("ScanSheet/Line"));
    EXPECT_TRUE(Visible("ScanSheet/Actions"));
    // Each link is found by its own name (as a script taps it) and opens its own dialog.
    const struct {
        const char* link;
        const char* dialog;
    } links[] = {{"Link_name", "PackageSearchDialog"}, {"Link_code", "BarcodeDialog"}, {"Link_demo", "DemoDialog"}};
    // Counts hidden children too, so a link added to the row must also be added to the table
    // above.
    EXPECT_EQ(Find("ScanSheet/Actions")->Children().size(), std::size(links));
    for (const auto& l : links) {
        SCOPED_TRACE(l.link);
        ASSERT_TRUE(Visible(std::string("ScanSheet/Actions/") + l.link));
        Find(std::string("ScanSheet/Actions/") + l.link)->Get<Button>()->onClick();
        EXPECT_EQ(ui->OpenDialogName(), l.dialog);
        // Closed before the next round, so that each link is tried with no dialog open and the
        // name read belongs to it.
        ui->CloseDialog();
    }
    const Rect sheet = InRoot(*Find("ScanSheet"));
    EXPECT_FLOAT_EQ(sheet.y, 226);
    EXPECT_FLOAT_EQ(sheet.x, 32);
    EXPECT_FLOAT_EQ(sheet.width, 1080 - 64);

    // The mode bar floats 18 above the sheet (placed by the per-frame work).
    ui->Update();
    Layout();
    const Rect modes = InRoot(*Find("Modes"));
    EXPECT_FLOAT_EQ(modes.y, sheet.y + sheet.height + 18);
    EXPECT_FLOAT_EQ(modes.height, 84);
    EXPECT_NEAR(modes.x + modes.width / 2, 540, 0.01);

    // Built anew for another palette, the bar is over the sheet before any per-frame work: a tap on it
    // in the first frame after the change does not land on the sheet's links.
    Theme::OverrideForRun(Theme::Mode::Dark);
    // There is deliberately no Update() between the palette change and the check: calling it would
    // place the bar and hide the very case tested here.
    Layout();
    EXPECT_FLOAT_EQ(InRoot(*Find("Modes")).y, InRoot(*Find("ScanSheet")).y + InRoot(*Find("ScanSheet")).height + 18);
    // The override is static and would outlast this test. The check before it is an EXPECT, so a
    // failure there still reaches this line.
    Theme::OverrideForRun(std::nullopt);
}

TEST_F(ScanScreenTest, LastProductCardAfterTheFirstProduct)
{
    Start();
    app.lastSeen = MakeProduct("4000000000001", "Oat biscuits", "Crumb", 20);
    // Total, HasRating and Rating feed separate parts of the card: the number in the badge and the
    // rating word before the brand.
    ProductScore score;
    score.Total = 64;
    score.HasRating = true;
    score.Rating = Rating::Good;
    app.lastSeenScore = score;
    Changed();
    EXPECT_TRUE(Visible("ScanSheet/Found"));
    EXPECT_TRUE(Visible("ScanSheet/Line"));
    EXPECT_EQ(TextOf("ScanSheet/Found/Row/Texts/Text"), "Oat biscuits");
    EXPECT_EQ(TextOf("ScanSheet/Found/Row/Texts/Sub/Score/Text"), "64");
    EXPECT_EQ(TextOf("ScanSheet/Found/Row/Texts/Sub/Text"), Loc::T("rating.good") + " · Crumb");
    // The demo link goes once a product was seen.
    EXPECT_TRUE(Visible("ScanSheet/Actions/Link_name"));
    EXPECT_TRUE(Visible("ScanSheet/Actions/Link_code"));
    EXPECT_FALSE(Visible("ScanSheet/Actions/Link_demo"));
    // Without a picture of the package the logo stands in.
    EXPECT_TRUE(Visible("ScanSheet/Found/Row/Photo/Logo"));
    EXPECT_FALSE(Visible("ScanSheet/Found/Row/Photo/Picture"));

    // Matches or an unknown code take the card's place.
    app.cameraMatches = Matches(1);
    Changed();
    EXPECT_FALSE(Visible("ScanSheet/Found"));
    EXPECT_TRUE(Visible("ScanSheet/CameraMatches"));
    // The matches are emptied before the unknown code is set, so each of the two is seen replacing
    // the card on its own. The last product stays set throughout.
    app.cameraMatches.clear();
    app.missing = "4750000000001";
    Changed();
    EXPECT_FALSE(Visible("ScanSheet/Found"));
    EXPECT_TRUE(Visible("ScanSheet/Missing"));
    EXPECT_EQ(TextOf("ScanSheet/Missing/Text"), Loc::T("missing.title", "4750000000001"));
}

TEST_F(ScanScreenTest, CameraMatchRowsAndTheAllPill)
{
    Start();
    struct Case {
        int matches;
        std::size_t rows;
        bool pill;
    };
    // Four matches are the first count that needs the pill, three the last that fits without it.
    // Going from more to fewer also checks that rows left over from the previous case disappear.
    for (const Case c : {Case{4, 3, true}, Case{3, 3, false}, Case{1, 1, false}}) {
        app.cameraMatches = Matches(c.matches);
        app.cameraHint = "camera.choose";
        Changed();
        SCOPED_TRACE(c.matches);
        EXPECT_EQ(Shown(Find("ScanSheet/CameraMatches/Matches"), "Match").size(), c.rows);
        EXPECT_EQ(Visible("ScanSheet/CameraMatches/Head/Button"), c.pill);
        EXPECT_EQ(TextOf("ScanSheet/CameraMatches/Head/Text"), Loc::T("camera.choose"));
        EXPECT_EQ(TextOf("Hint/Text"), Loc::T("camera.choose"));
    }
    app.cameraMatches = Matches(2);
    Changed();
    // Kept to compare addresses further down: the same pointer after another refresh shows that
    // the row was not rebuilt.
    Element* first = Find("ScanSheet/CameraMatches/Matches/Match");
    // Match 0 is the one with a quantity, so the second text joins brand and quantity.
    EXPECT_EQ(first->Find("Row/Texts")->Child(1)->Get<Text>()->text, "Brand · 500 g");
    EXPECT_FLOAT_EQ(first->Size().y, 142);
    first->Get<Button>()->onClick();
    ASSERT_EQ(app.openedCodes.size(), 1u);
    EXPECT_EQ(app.openedCodes[0], "4000000000000");

    // The same matches again keep their rows; another language draws them anew.
    Changed();
    // app.cameraMatches still holds the same match objects here, as Matches() was not called
    // again.
    EXPECT_EQ(Find("ScanSheet/CameraMatches/Matches/Match"), first);
    Loc::Select("lv");
    Layout();
    app.changed.Raise();
    // The row is looked up afresh, because the old pointer in first may belong to a row that the
    // language change removed.
    EXPECT_NE(Find("ScanSheet/CameraMatches/Matches/Match"), nullptr);
    EXPECT_EQ(TextOf("ScanSheet/CameraMatches/Head/Text"), Loc::T("camera.choose"));
}

// Runs through the modes in one session, so each case also checks that the parts of the previous
// mode are put away again.
TEST_F(ScanScreenTest, WhatEachModeShows)
{
    Start();
    struct Case {
        Mode mode;
        bool viewfinder, actions, label, readTable, basket;
        std::string hintKey;
    };
    const Case cases[] = {
        {Mode::Scan, true, true, false, false, false, "camera.aim"},
        {Mode::Label, false, false, true, false, false, "label.hint"},
        {Mode::Nutrition, true, false, false, true, false, "nutrition.hint"},
        {Mode::Basket, true, true, false, false, true, "basket.hint"},
    };
    for (const Case& c : cases) {
        app.mode = c.mode;
        Changed();
        SCOPED_TRACE(int(c.mode));
        EXPECT_EQ(Visible("Viewfinder"), c.viewfinder);
        EXPECT_EQ(Visible("ScanSheet/Actions"), c.actions);
        EXPECT_EQ(Visible("ScanSheet/LabelSummary"), c.label);
        EXPECT_EQ(Visible("ScanSheet/ReadTable"), c.readTable);
        EXPECT_EQ(Visible("ScanSheet/Basket"), c.basket);
        EXPECT_EQ(TextOf("Hint/Text"), Loc::T(c.hintKey));
        const Rect hint = InRoot(*Find("Hint"));
        // In label mode the hint hangs from the top of the screen.
        EXPECT_FLOAT_EQ(hint.y + hint.height, c.mode == Mode::Label ? 1920 - 170 : 0.65f * 1920 - 276);
        // The selected mode button is white with navy text.
        for (std::size_t i = 0; i < 4; ++i) {
            // Child 0 of the bar is not a mode button, so the button for Modes[i] is child i + 1.
            // The colours are checked on all four, which also catches a button left highlighted
            // from the mode before.
            Element* b = Find("Modes")->Child(i + 1);
            const bool on = ScanScreen::Modes[i] == c.mode;
            const Color bg = on ? AppUI::White : Color{0, 0, 0, 0};
            const Color fg = on ? Theme::Hex(ScanScreen::Navy) : Color{1, 1, 1, 0.82f};
            EXPECT_EQ(b->Get<Image>()->color, bg);
            EXPECT_EQ(b->Find("Text")->Get<Text>()->color, fg);
        }
    }
    // The hint names an unknown code in nutrition mode; the read button follows the reading.
    app.mode = Mode::Nutrition;
    // Both fields are set together because they show in different places: the code in the hint,
    // the running reading on the button.
    app.missing = "4750000000001";
    app.readingTable = true;
    Changed();
    EXPECT_EQ(TextOf("Hint/Text"), Loc::T("nutrition.hint_code", "4750000000001"));
    EXPECT_FALSE(Find("ScanSheet/ReadTable")->Get<Button>()->interactable);
    EXPECT_EQ(TextOf("ScanSheet/ReadTable/Row/Text"), Loc::T("nutrition.reading"));

    // By the same offset, child 2 is the button for Modes[1], the label mode.
    Find("Modes")->Child(2)->Get<Button>()->onClick();
    // An ASSERT, since back() on an empty vector is undefined.
    ASSERT_FALSE(app.modes.empty());
    EXPECT_EQ(app.modes.back(), Mode::Label);
}

TEST_F(ScanScreenTest, PinModeShowsThePinPanelInsteadOfTheSheet)
{
    Start();
    app.pinMode = true;
    app.pinned = 2;
    Changed();
    EXPECT_FALSE(Visible("Modes"));
    EXPECT_FALSE(Visible("Hint"));
    EXPECT_FALSE(Visible("ScanSheet"));
    EXPECT_TRUE(Visible("PinPanel"));
    EXPECT_EQ(TextOf("PinPanel/Head/Text") == Loc::T("pin.mode_title"), true);
    // The 2 is app.pinned; the 6 is the upper number the panel is expected to show.
    EXPECT_EQ(Find("PinPanel/Head")->Child(1)->Get<Text>()->text, Loc::T("pin.count", 2, 6));
    EXPECT_EQ(TextOf("PinMode/Text"), Loc::T("pin.mode_done"));
    EXPECT_EQ(Find("PinMode/Bg")->Get<Image>()->color, AppUI::White);
    // Without a product, nothing can be pinned.
    EXPECT_EQ(TextOf("PinPanel/Candidate/Texts/Text"), Loc::T("pin.none"));
    EXPECT_EQ(TextOf("PinPanel/Candidate/Score/Text"), "?");
    // The pointer is used again after the next Changed(), so the panel has to update this button
    // in place and not replace it.
    Button* pin = Find("PinPanel/Buttons")->Child(0)->Get<Button>();
    EXPECT_FALSE(pin->interactable);

    app.lastSeen = MakeProduct("4000000000001", "Oat biscuits", "Crumb", 20);
    Changed();
    EXPECT_TRUE(pin->interactable);
    EXPECT_EQ(TextOf("PinPanel/Candidate/Texts/Text"), "Oat biscuits");
    pin->onClick();
    ASSERT_EQ(app.pins.size(), 1u);
    // The viewfinder's rectangle in pixels: 760 × 480 centred at (540, 65 % of 1920).
    EXPECT_NEAR(app.pins[0].x, 540 - 380, 0.5);
    EXPECT_NEAR(app.pins[0].y, 0.65 * 1920 - 240, 0.5);
    EXPECT_NEAR(app.pins[0].width, 760, 0.5);
    EXPECT_NEAR(app.pins[0].height, 480, 0.5);

    // The chip turns pin mode off again.
    Find("PinMode")->Get<Button>()->onClick();
    EXPECT_FALSE(app.pinMode);
}

TEST_F(ScanScreenTest, BasketPanelTexts)
{
    Start();
    app.mode = Mode::Basket;
    Changed();
    EXPECT_EQ(TextOf("ScanSheet/Basket/Head/Texts/Text"), Loc::T("basket.empty_title"));
    EXPECT_FALSE(Visible("ScanSheet/Basket/Buttons"));

    // Items without a sugar value: the total is not known.
    Basket::Add(*MakeProduct("4000000000001", "A", "", -1), nullptr);
    Basket::Add(*MakeProduct("4000000000002", "B", "", -1), nullptr);
    EXPECT_EQ(ScanScreen::BasketSubtitle(), Loc::T("basket.sugar_unknown"));
    EXPECT_EQ(Find("ScanSheet/Basket/Head/Texts")->Child(1)->Get<Text>()->text, Loc::T("basket.sugar_unknown"));
    EXPECT_EQ(TextOf("ScanSheet/Basket/Head/Texts/Text"), Loc::T("basket.title", 2));
    EXPECT_TRUE(Visible("ScanSheet/Basket/Buttons"));
    EXPECT_EQ(TextOf("ScanSheet/Basket/Head/Score/Text"), "?");

    // One item with sugar: 250 g of 20 g per 100 = 50 g, and one still missing.
    Basket::Add(*MakeProduct("4000000000003", "C", "", 20), nullptr);
    int included = 0, missing = 0;
    // Fills included and missing as well as returning the total. Here the total is 50 and missing
    // is 2, for the two items with -1.
    const float total = Basket::Total(Nutrient::Sugar, included, missing);
    // Built from the same translations, number format and daily amount as the screen, so the check
    // does not depend on the language or the profile. The second line appears because items
    // without a value remain.
    const std::string expected =
        Loc::T("basket.sugar_total", Loc::Number(total, 0), Loc::Number(total / Profile::Daily(Nutrient::Sugar) * 100, 0)) +
        "\n" + Loc::T("basket.sugar_missing", 2);
    EXPECT_EQ(ScanScreen::BasketSubtitle(), expected);
}

TEST_F(ScanScreenTest, ScanLineSweepsUpAndDown)
{
    struct Case {
        float t, y;
    };
    // One sweep from bottom to top takes about 1.82, and the way back as long, so the line is at
    // -225 again after about 3.64. The cases take both ends and the middle of each direction.
    const float unit = 1 / 0.55f;
    for (const Case c : {Case{0, -225}, Case{unit / 2, 0}, Case{unit, 225}, Case{1.5f * unit, 0}, Case{2 * unit, -225}}) {
        EXPECT_NEAR(ScanScreen::ScanLineY(c.t), c.y, 0.01) << c.t;
    }
}

TEST_F(ScanScreenTest, LabelBoxesFromTheRecognisersFractions)
{
    // The box is in fractions of the frame with y counted from the top, while the result is
    // relative to the layer's centre with y upwards. In the first case the box's middle is 0.3
    // from the top, so its centre is (0.5 - 0.3) × 1920 = 384 above the middle. The 18 and 14 are
    // added around the scaled box.
    struct Case {
        const char* what;
        Vec2 frame, layer;
        Rect box;
        Vec2 center, size;
    };
    // A 720 × 1280 frame over a 1080 × 1920 layer: k = 1.5.
    const Case cases[] = {
        {"centre", {720, 1280}, {1080, 1920}, {0.25f, 0.25f, 0.5f, 0.1f}, {0, 1920 * 0.2f}, {540 + 18, 192 + 14}},
        {"tiny box keeps a minimum", {720, 1280}, {1080, 1920}, {0.5f, 0.5f, 0.001f, 0.001f}, {0.54f, -0.96f}, {78, 54}},
        {"no frame size yet", {0, 0}, {1080, 1920}, {0, 0, 0.5f, 0.5f}, {-270, 480}, {558, 974}},
        // A landscape-wide frame covers the layer by its height, cropped at the sides.
        {"cropped frame", {1000, 1000}, {1080, 1920}, {0, 0, 1, 1}, {0, 0}, {1938, 1934}},
    };
    for (const Case& c : cases) {
        const auto place = ScanScreen::PlaceLabelBox(c.frame, c.layer, c.box);
        EXPECT_NEAR(place.center.x, c.center.x, 0.05) << c.what;
        EXPECT_NEAR(place.center.y, c.center.y, 0.05) << c.what;
        EXPECT_NEAR(place.size.x, c.size.x, 0.05) << c.what;
        EXPECT_NEAR(place.size.y, c.size.y, 0.05) << c.what;
    }
}

TEST_F(ScanScreenTest, LabelLensDrawsBoxesAndFades)
{
    Start();
    // Fetched from the canvas root, because the layer is not below the path the fixture puts
    // before names.
    Element* layer = ui->CanvasRoot()->Find("LabelLens");
    app.mode = Mode::Label;
    app.uprightSize = {720, 1280};
    AdditiveInfo high;
    high.Code = "e102";
    high.Risk = Risk::High;
    AdditiveInfo moderate;
    moderate.Code = "e150d";
    moderate.Risk = Risk::Moderate;
    // Two different risks, so that tag text, text colour and box colour are each seen to follow
    // their own hit.
    app.labelHits = {{"E102", high, {0.1f, 0.1f, 0.2f, 0.05f}}, {"E150d", moderate, {0.5f, 0.6f, 0.2f, 0.05f}}};
    app.labelVersion = 1;
    // The clock and the reading time share one scale; both at 10 means the reading has just
    // happened and the layer is fully visible.
    clock.Set(10);
    app.labelTime = 10;
    Changed();
    ASSERT_TRUE(layer->ActiveSelf());
    EXPECT_EQ(TextOf("ScanSheet/LabelSummary/Text"), Loc::T("label.summary", 2, 2));
    std::vector<Element*> boxes = Shown(layer, "Additive");
    ASSERT_EQ(boxes.size(), 2u);
    const Text* tag = boxes[1]->Find("Tag/Text")->Get<Text>();
    EXPECT_EQ(tag->text, "E150d · " + Loc::T("risk.moderate"));
    EXPECT_EQ(tag->color, Kit::OnRisk(Risk::Moderate));
    const Color risk = Kit::Of(ProductScore::ColorFor(Risk::High));
    EXPECT_EQ(boxes[0]->Get<Image>()->color, risk);
    EXPECT_FLOAT_EQ(boxes[0]->Find("Fill")->Get<Image>()->color.a, 0.18f);
    // The expected place comes from the helper tested above, applied to the layer's real size, so
    // this checks only that the drawing uses it.
    const auto place = ScanScreen::PlaceLabelBox({720, 1280}, layer->Size(), {0.1f, 0.1f, 0.2f, 0.05f});
    EXPECT_NEAR(boxes[0]->AnchoredPosition().x, place.center.x, 0.01);
    EXPECT_NEAR(boxes[0]->SizeDelta().y, place.size.y, 0.01);

    // Fully visible for 1.2 s after the reading, gone 2.4 s after it.
    struct Fade {
        float at, alpha;
    };
    // At 11.8 the reading is 1.8 old, halfway through the fade from 1.2 to 2.4, hence 0.5. Only
    // Update() runs here: the fade has to advance by the clock alone, with no change from the
    // controller.
    for (const Fade f : {Fade{11.2f, 1}, Fade{11.8f, 0.5f}, Fade{12.4f, 0}}) {
        clock.Set(f.at);
        ui->Update();
        EXPECT_NEAR(layer->Get<FadeGroup>()->alpha, f.alpha, 1e-4) << f.at;
    }

    // A tap on a box opens the additive, with the way back to the scan screen.
    boxes[0]->Get<Button>()->onClick();
    EXPECT_EQ(ui->Current(), S::Additive);
    EXPECT_EQ(ui->additiveReturn, S::Scan);
    ui->Back();
    EXPECT_EQ(ui->Current(), S::Scan);

    // Fewer hits hide the boxes beyond them; another mode hides the layer.
    app.labelHits.resize(1);
    app.labelVersion = 2;
    Changed();
    EXPECT_EQ(Shown(layer, "Additive").size(), 1u);
    app.labelHits.clear();
    app.labelVersion = 3;
    Changed();
    EXPECT_EQ(TextOf("ScanSheet/LabelSummary/Text"), Loc::T("label.none"));
    app.mode = Mode::Scan;
    Changed();
    EXPECT_FALSE(layer->ActiveSelf());
}

TEST_F(ScanScreenTest, CloseTagsDoNotCoverEachOther)
{
    Start();
    Element* layer = ui->CanvasRoot()->Find("LabelLens");
    app.mode = Mode::Label;
    app.uprightSize = {720, 1280};
    AdditiveInfo info;
    info.Code = "e330";
    info.Risk = Risk::None;
    // Two codes side by side on one line, and one far below.
    app.labelHits = {{"E330", info, {0.1f, 0.4f, 0.08f, 0.02f}},
                     {"E331", info, {0.2f, 0.4f, 0.08f, 0.02f}},
                     {"E332", info, {0.1f, 0.8f, 0.08f, 0.02f}}};
    app.labelVersion = 1;
    app.labelTime = 0;
    Changed();
    const std::vector<Element*> boxes = Shown(layer, "Additive");
    ASSERT_EQ(boxes.size(), 3u);
    // The first and the lone one hang above their boxes; the second steps under its box.
    EXPECT_EQ(boxes[0]->Find("Tag")->AnchoredPosition(), (Vec2{-4, 50}));
    EXPECT_EQ(boxes[2]->Find("Tag")->AnchoredPosition(), (Vec2{-4, 50}));
    const Vec2 second = boxes[1]->Find("Tag")->AnchoredPosition();
    EXPECT_FLOAT_EQ(second.x, -4);
    // The text is 38.4 high, and with its margin it falls below the minimum, so the box is 54 high
    // and the tag sits at -60.
    EXPECT_FLOAT_EQ(second.y, -boxes[1]->SizeDelta().y - 6);
}

// Checks the rules of tag placement on crowded layouts instead of exact positions: a change in how
// places are chosen passes as long as tags stay on screen, apart from each other and near their
// boxes.
TEST_F(ScanScreenTest, TagsCoverNoOtherTagNorBoxAndStayByTheirHits)
{
    Start();
    Element* layer = ui->CanvasRoot()->Find("LabelLens");
    app.mode = Mode::Label;
    app.uprightSize = {720, 1280};
    AdditiveInfo moderate;
    moderate.Code = "e150d";
    moderate.Risk = Risk::Moderate;
    struct Case {
        const char* what;
        std::vector<Rect> boxes;
    };
    // Six boxes run from 0.02 to 0.92 of the width with gaps of 0.06, far less room than a tag
    // with its risk word needs.
    const auto row = [](int n, float y) {
        std::vector<Rect> boxes;
        for (int i = 0; i < n; ++i) {
            boxes.push_back({0.02f + 0.16f * float(i), y, 0.1f, 0.015f});
        }
        return boxes;
    };
    std::vector<Rect> dense;
    for (int line = 0; line < 4; ++line) {
        for (const Rect& r : row(3, 0.45f + 0.033f * float(line))) {
            dense.push_back({r.x + 0.05f * float(line % 2), r.y, r.width, r.height});
        }
    }
    // The list mixes crowding along a line, crowding between lines and boxes touching the frame's
    // edges. In the case of five equal boxes a tag has to keep clear of its own box too, since the
    // others lie in the same place.
    const Case cases[] = {
        // The simulated phone's ingredient list: three lines, codes a word apart.
        {"ingredient list",
         {{0.128f, 0.509f, 0.121f, 0.015f},
          {0.426f, 0.508f, 0.094f, 0.015f},
          {0.538f, 0.507f, 0.121f, 0.015f},
          {0.329f, 0.542f, 0.096f, 0.015f},
          {0.385f, 0.574f, 0.096f, 0.015f}}},
        {"a row of codes across the frame", row(6, 0.4f)},
        {"lines of codes close together", dense},
        {"codes at the frame's edges",
         {{0, 0, 0.08f, 0.015f}, {0.92f, 0.3f, 0.08f, 0.015f}, {0.9f, 0.985f, 0.1f, 0.015f}}},
        {"one code read again and again", std::vector<Rect>(5, {0.45f, 0.5f, 0.1f, 0.015f})},
        {"two codes side by side on one line", {{0.1f, 0.4f, 0.08f, 0.02f}, {0.2f, 0.4f, 0.08f, 0.02f}}},
        // A code under a code on the line above, and another under that one: neither above nor under is free.
        {"codes on three lines, taller boxes",
         {{0.117f, 0.504f, 0.121f, 0.02f},
          {0.414f, 0.503f, 0.096f, 0.02f},
          {0.526f, 0.504f, 0.119f, 0.02f},
          {0.318f, 0.537f, 0.094f, 0.02f},
          {0.372f, 0.570f, 0.096f, 0.02f}}},
        {"codes stacked at the right edge",
         {{0.85f, 0.5f, 0.12f, 0.02f}, {0.85f, 0.53f, 0.12f, 0.02f}, {0.85f, 0.56f, 0.12f, 0.02f}}},
    };
    int version = 0;
    for (const Case& c : cases) {
        app.labelHits.clear();
        for (const Rect& r : c.boxes) {
            app.labelHits.push_back({"E150d", moderate, r});
        }
        // The version counts on across the cases and is not restarted, so each case reaches the
        // screen as a new reading.
        app.labelVersion = ++version;
        app.labelTime = 0;
        Changed();
        const std::vector<Element*> shown = Shown(layer, "Additive");
        // Stops the test on a mismatch, because the loops below use the same index for the hit,
        // its box and its tag.
        ASSERT_EQ(shown.size(), c.boxes.size()) << c.what;
        std::vector<Rect> boxes;
        std::vector<Rect> tags;
        for (Element* e : shown) {
            boxes.push_back(InRoot(*e));
            tags.push_back(InRoot(*e->Find("Tag")));
        }
        // The comparisons are strict, so rectangles that share an edge do not count as meeting.
        const auto meet = [](const Rect& a, const Rect& b) {
            return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
        };
        for (std::size_t i = 0; i < tags.size(); ++i) {
            const Rect& t = tags[i];
            EXPECT_TRUE(t.x >= 0 && t.y >= 0 && t.x + t.width <= 1080 && t.y + t.height <= 1920)
                << c.what << ": tag " << i << " leaves the screen";
            for (std::size_t j = 0; j < tags.size(); ++j) {
                // A tag is compared with the other boxes only; how it lies to its own box is
                // judged by the distances below.
                if (j != i) {
                    EXPECT_FALSE(meet(t, tags[j])) << c.what << ": tag " << i << " covers tag " << j;
                    EXPECT_FALSE(meet(t, boxes[j])) << c.what << ": tag " << i << " covers box " << j;
                }
            }
            // By its own box: at most three tag rows out, and not further aside than a tag's width.
            const Rect& b = boxes[i];
            // The empty distance between tag and box along one axis, or 0 where they overlap on
            // it. A box from 100 to 154 with a tag starting at 160 gives 6.
            const float dy = std::max({0.0f, b.y - (t.y + t.height), t.y - (b.y + b.height)});
            const float dx = std::max({0.0f, b.x - (t.x + t.width), t.x - (b.x + b.width)});
            EXPECT_LE(dy, 3 * (ScanScreen::TagHeight + ScanScreen::TagGap) + ScanScreen::TagGap)
                << c.what << ": tag " << i;
            EXPECT_LE(dx, t.width) << c.what << ": tag " << i;
        }
    }
}

TEST_F(ScanScreenTest, StatusBubbleFitsItsText)
{
    Start();
    app.status = "Loading…";
    Changed();
    EXPECT_TRUE(Visible("Status"));
    Element* status = Find("Status");
    const float width = status->SizeDelta().x;
    EXPECT_LT(width, 940);
    // The bubble is the text's natural width plus 90; the bound of 940 above shows that the short
    // text is not at the widest size.
    EXPECT_NEAR(width, status->Find("Text")->Get<Text>()->PreferredWidth() + 90, 0.5);
    const Rect r = InRoot(*status);
    // The lower edge is at 1524, 36 above the viewfinder's top at 1488, matching the hint's
    // distance below it.
    EXPECT_FLOAT_EQ(r.y, 0.65f * 1920 + 276);
    // One long word without spaces, which would make the bubble wider than the screen; the width
    // has to stop at 960.
    app.status = std::string(400, 'x');
    Changed();
    EXPECT_FLOAT_EQ(status->SizeDelta().x, 960);
    app.status.clear();
    Changed();
    EXPECT_FALSE(Visible("Status"));
}

TEST_F(ScanScreenTest, NutritionReadingOpensTheEntryDialog)
{
    Start();
    app.mode = Mode::Nutrition;
    Changed();
    Find("ScanSheet/ReadTable")->Get<Button>()->onClick();
    // The press has only asked for a reading so far. The dialog opens when the stored callback is
    // run below, and the ASSERT keeps the index valid.
    ASSERT_EQ(app.tableReads.size(), 1u);
    // Default values are enough: the dialog has to open for whatever the reading brings, so that
    // the entry can be completed by hand.
    NutritionValues read;
    app.tableReads[0](read);
    EXPECT_EQ(ui->OpenDialogName(), "NutritionDialog");
}

} // namespace
} // namespace kavero
