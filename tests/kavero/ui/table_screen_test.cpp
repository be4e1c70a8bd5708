/*
 * Checks the table screen, where a pile of sugar, salt or fat is shown with its amount, daily
 * share, comparison and guessing game. Most tests put state into the fixture's app, raise its
 * change signal, lay the screen out again and read the resulting elements. Clicks go the other
 * way: a button's handler runs and the app keeps the request for the test to inspect. The rules
 * for bars, amounts and guesses are static functions and are tested directly with numbers.
 */
#include "engine/canvas/canvas.h"
#include "engine/scene/input/input.h"
#include "engine/scene/input/screen.h"
#include "kavero/app/basket.h"
#include "kavero/app/loc.h"
#include "kavero/app/settings.h"
#include "kavero/assessment/profile.h"
#include "kavero/ui/app_ui.h"
#include "kavero/ui/ui_fixture.h"
#include "kavero/ui/screens/table_screen.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kavero {
namespace {

using namespace engine::canvas;
using S = AppUI::Screen;
// Stands for an unknown amount in the table state, whereas product data marks an unknown nutrient
// with a negative number. NaN never equals itself, so tests compare the text or size it leads to,
// not the value.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Nutrients are per 100 g and the package holds 400 g, which is where the "400 g" portion label
// comes from. No serving size is set, so the serving button is expected to be disabled. The result
// can still be changed, which the aggregate and comparison tests rely on.
Product MakeProduct(const std::string& code, float sugar, float salt, float fat)
{
    auto p = std::make_shared<ProductData>();
    p->Barcode = code;
    p->Name = "Cocoa spread";
    p->Sugars = sugar;
    p->Salt = salt;
    p->Fat = fat;
    p->PackageGrams = 400;
    return p;
}

struct TableScreenTest : testing::UiFixture {
    // The prefix lets tests name elements relative to the table screen. Elements outside it, such
    // as the bottom strip, have to be found from the canvas root.
    TableScreenTest() { screenPath = "Safe/Table/"; }
    // The table open on a placed pile of 22.4 g of sugar in the package.
    void Start()
    {
        Settings::SetOnboardingDone(true);
        app.product = MakeProduct("4000000000001", 5.6f, 0.1f, 30);
        app.tablePlaced = true;
        app.tableGrams = 22.4f;
        app.tableUnits = 5.6f;
        app.tableDaily = 44.8f;
        app.unitsText = "5.6 cubes";
        StartUi();
        ui->Show(S::Table);
        Layout();
    }
    // Call this after editing the app's fields. The signal makes the screen take in the new state,
    // and the layout pass then brings the sizes up to date before they are read.
    void Changed()
    {
        app.changed.Raise();
        Layout();
    }
    // Returns the buttons of a row in child order and skips children that are not buttons, so
    // index 0 is the first segment.
    std::vector<Button*> Segments(std::string_view row)
    {
        std::vector<Button*> found;
        for (const auto& c : Find(std::string("Sheet/") + std::string(row))->Children()) {
            if (auto* b = c->Get<Button>()) {
                found.push_back(b);
            }
        }
        return found;
    }
};

TEST_F(TableScreenTest, AmountsAndBars)
{
    struct Grams {
        float grams;
        const char* text;
    };
    // Below ten the text keeps a decimal when there is one, zero has none, and an unknown amount
    // is a dash without a unit.
    for (const Grams c : {Grams{9.5f, "9.5\u00a0g"}, Grams{10, "10\u00a0g"}, Grams{0, "0\u00a0g"}, Grams{NaN, "—"}}) {
        EXPECT_EQ(TableScreen::GramsText(c.grams), c.text) << c.grams;
    }
    struct Share {
        float percent, fraction;
        Rating rating;
    };
    // The fraction is the percentage over 100, kept between 0.02 and 1: 0 % still leaves a sliver,
    // and 120 % fills the track without running over. The colour follows the percentage itself, so
    // 25 % is Poor and 30 % is already Bad.
    for (const Share c : {Share{0, 0.02f, Rating::Excellent}, Share{5, 0.05f, Rating::Excellent},
                          Share{25, 0.25f, Rating::Poor}, Share{30, 0.3f, Rating::Bad}, Share{120, 1, Rating::Bad}}) {
        EXPECT_FLOAT_EQ(TableScreen::BarFraction(c.percent), c.fraction) << c.percent;
        EXPECT_EQ(TableScreen::BarColor(c.percent), Kit::Of(ProductScore::ColorFor(c.rating))) << c.percent;
    }
    // NaN needs its own handling, since std::clamp would hand it back unchanged and the bar would
    // get an undefined width.
    EXPECT_FLOAT_EQ(TableScreen::BarFraction(NaN), 0.02f);
}

TEST_F(TableScreenTest, GuessRules)
{
    struct Range {
        float units, max;
    };
    // The expected limits match doubling the true count, rounding up to a multiple of five and
    // allowing no less than ten: 7.2 gives 14.4 and then 15, while 3 gives 6 and then 10. The true
    // count thus stays within the slider's range, and an unknown count still gives a usable
    // slider.
    for (const Range c : {Range{7.2f, 15}, Range{3, 10}, Range{0, 10}, Range{10, 20}, Range{NaN, 10}}) {
        EXPECT_FLOAT_EQ(TableScreen::GuessMaximum(c.units), c.max) << c.units;
    }
    struct Verdict {
        float guess;
        const char* key;
    };
    // A guess is close when it is off by at most a fifth of the true count, limits included. For
    // 10 that means 8 to 12, so 7 is low and 13 is high.
    for (const Verdict c : {Verdict{8, "guess.close"}, Verdict{12, "guess.close"}, Verdict{10, "guess.close"},
                            Verdict{7, "guess.low"}, Verdict{13, "guess.high"}}) {
        EXPECT_EQ(TableScreen::GuessVerdictKey(c.guess, 10), c.key) << c.guess;
    }
}

TEST_F(TableScreenTest, BasketScopeCountsTheItemsWithAValue)
{
    for (int i = 0; i < 5; ++i) {
        // The first three items have sugar and the last two do not, while all five have salt.
        // Sugar therefore reads as a partial total of 3 out of 5, and salt as a plain total.
        Basket::Add(*MakeProduct("400000000000" + std::to_string(i), i < 3 ? 10.0f : -1.0f, 1, 1), nullptr);
    }
    EXPECT_EQ(TableScreen::BasketScope(Nutrient::Sugar), Loc::T("basket.total_partial", 3, 5));
    EXPECT_EQ(TableScreen::BasketScope(Nutrient::Salt), Loc::T("basket.total"));
}

TEST_F(TableScreenTest, SheetOfAPlacedPile)
{
    Start();
    EXPECT_FALSE(Visible("Hint"));
    ASSERT_TRUE(Visible("Sheet"));
    EXPECT_FALSE(Visible("GuessSheet"));
    // Titles and some sheet lines are reached by child index, so adding or moving a child in front
    // of them changes what these checks read.
    EXPECT_EQ(Find("TopBar/Row/Titles")->Child(1)->Get<Text>()->text, "Cocoa spread");
    EXPECT_EQ(TextOf("Sheet/Info/Text"), "22\u00a0g");
    EXPECT_EQ(TextOf("Sheet/Info/Unit/Text"), Loc::T("nutrient.sugar") + "\n" + Loc::T("portion.label", "400", "g"));
    const Text* sub = Find("Sheet")->Child(3)->Get<Text>();
    // The line joins the count in units with the daily share, and 44.8 is shown rounded to 45.
    EXPECT_EQ(sub->text, "5.6 cubes · " + Loc::T("table.daily", "45"));
    EXPECT_FALSE(Visible("Sheet/GuessResult"));
    EXPECT_FALSE(Visible("Sheet/Compare"));
    EXPECT_EQ(TextOf("Sheet/Actions/CompareButton/Row/Text"), Loc::T("compare.button"));

    // The daily bar: 44.8 % of the track in the "bad" colour.
    Element* fill = Find("Sheet/Daily/Fill");
    EXPECT_NEAR(fill->Size().x, 0.448f * Find("Sheet/Daily")->Size().x, 0.01);
    EXPECT_EQ(fill->Get<Image>()->color, Kit::Of(ProductScore::ColorFor(Rating::Bad)));
    EXPECT_FLOAT_EQ(Find("Sheet/Daily")->Size().y, 16);

    // The sheet's lower corners are tucked away below the safe area.
    Element* sheet = Find("Sheet");
    EXPECT_FLOAT_EQ(sheet->AnchoredPosition().y, -64);
    EXPECT_FLOAT_EQ(sheet->Size().x, 1080);

    // The model note names the unit and the norms of the profile.
    const std::string note = Find("Sheet")->Child(Find("Sheet")->ChildCount() - 1)->Get<Text>()->text;
    // Only the beginning is compared, because the norms follow the model text in the same element.
    EXPECT_EQ(note.substr(0, Loc::T("table.model_sugar").size()), Loc::T("table.model_sugar"));

    // The segments follow the product: the portion highlighted, its unit on the first one.
    const auto portions = Segments("Portions");
    ASSERT_EQ(portions.size(), 3u);
    EXPECT_EQ(portions[0]->Owner().Find("Text")->Get<Text>()->text, Loc::T("portion.per", "g"));
    EXPECT_FALSE(portions[1]->interactable); // no serving size
    EXPECT_TRUE(portions[2]->interactable);
    // The package portion is the selected one, and the semi-bold font is what marks it.
    EXPECT_EQ(portions[2]->Owner().Find("Text")->Get<Text>()->settings.font, UIFactory::FontSemiBold());
    // Calls the handler directly, without simulating a tap. The app must receive exactly one
    // request, for the amount per 100.
    portions[0]->onClick();
    ASSERT_EQ(app.portionsSet.size(), 1u);
    EXPECT_EQ(app.portionsSet[0], Portion::Per100);
}

TEST_F(TableScreenTest, HintWhileSearchingAndThePileLimit)
{
    Start();
    // The placement alone decides between hint and sheet; whether a surface has been found only
    // changes the hint's wording.
    app.tablePlaced = false;
    Changed();
    EXPECT_TRUE(Visible("Hint"));
    EXPECT_EQ(TextOf("Hint/Text"), Loc::T("table.search"));
    EXPECT_FALSE(Visible("Sheet"));
    app.surfaceFound = true;
    Changed();
    EXPECT_EQ(TextOf("Hint/Text"), Loc::T("table.tap"));

    // A pile of 20 units is over the limit of 16 named in the text, so a second line is added. The
    // daily share is 2000 %, yet the bar below stops at the full width of its track.
    app.tablePlaced = true;
    app.tableNutrient = Nutrient::Salt;
    app.tableGrams = 120;
    app.tableUnits = 20;
    app.unitsText = "20 teaspoons";
    app.tableDaily = 2000;
    Changed();
    EXPECT_FALSE(Visible("Hint"));
    EXPECT_EQ(Find("Sheet")->Child(3)->Get<Text>()->text,
              "20 teaspoons · " + Loc::T("table.daily", Loc::Number(2000, 0)) + "\n" + Loc::T("table.limit", 16));
    EXPECT_NEAR(Find("Sheet/Daily/Fill")->Size().x, Find("Sheet/Daily")->Size().x, 0.01);

    // Unknown grams: no bar, the missing-value line.
    app.tableGrams = NaN;
    app.tableUnits = NaN;
    Changed();
    EXPECT_EQ(TextOf("Sheet/Info/Text"), "—");
    EXPECT_FALSE(Visible("Sheet/Daily"));
    EXPECT_EQ(Find("Sheet")->Child(3)->Get<Text>()->text, Loc::T("data.nutrient_missing"));
}

TEST_F(TableScreenTest, NutrientsWithoutAValueAreDisabled)
{
    Start();
    // Salt is negative, so only the middle button is disabled. The third still works and asks the
    // app for fat.
    app.product = MakeProduct("4000000000002", 10, -1, 2);
    Changed();
    const auto nutrients = Segments("Nutrients");
    ASSERT_EQ(nutrients.size(), 3u);
    EXPECT_TRUE(nutrients[0]->interactable);
    EXPECT_FALSE(nutrients[1]->interactable);
    EXPECT_TRUE(nutrients[2]->interactable);
    nutrients[2]->onClick();
    ASSERT_EQ(app.nutrientsSet.size(), 1u);
    EXPECT_EQ(app.nutrientsSet[0], Nutrient::Fat);
}

TEST_F(TableScreenTest, AggregatesChangeTheScopeAndTheControls)
{
    Start();
    auto diary = MakeProduct("diary", 40, 3, 50);
    // IsDiary is set for the diary and the basket alike; AggregateKind is what selects the wording
    // of the total. The portion buttons and the actions are hidden for the diary total.
    diary->IsDiary = true;
    diary->AggregateKind = "diary";
    app.product = diary;
    Changed();
    EXPECT_FALSE(Visible("Sheet/Portions"));
    EXPECT_FALSE(Visible("Sheet/Actions"));
    EXPECT_EQ(TextOf("Sheet/Info/Unit/Text"), Loc::T("nutrient.sugar") + "\n" + Loc::T("diary.today_total"));

    auto basket = MakeProduct("basket", 40, 3, 50);
    basket->IsDiary = true;
    basket->AggregateKind = "basket";
    app.product = basket;
    Changed();
    EXPECT_EQ(TextOf("Sheet/Info/Unit/Text"), Loc::T("nutrient.sugar") + "\n" + Loc::T("basket.total"));
}

TEST_F(TableScreenTest, ComparisonLineAndBar)
{
    Start();
    auto other = MakeProduct("4000000000009", 50, 0.2f, 20);
    other->Name = "Hazelnut cream";
    // The comparison appears once the app holds a second product. Its amount, share and portion
    // text are separate fields, entered here by hand, and 100 % fills its bar completely.
    app.compareProduct = other;
    app.compareGrams = 50;
    app.compareDaily = 100;
    app.comparePortionText = "100 g";
    Changed();
    ASSERT_TRUE(Visible("Sheet/Compare"));
    EXPECT_EQ(TextOf("Sheet/Compare/Text"),
              Loc::T("compare.line", "Hazelnut cream", "50\u00a0g", Loc::T("table.daily", "100") + " · 100 g"));
    EXPECT_EQ(TextOf("Sheet/Actions/CompareButton/Row/Text"), Loc::T("compare.remove"));
    EXPECT_NEAR(Find("Sheet/Compare/CompareBar/Fill")->Size().x, Find("Sheet/Compare/CompareBar")->Size().x, 0.01);

    // When the other product's amount is unknown, the comparison stays visible with a dash, and
    // its bar shrinks to the minimum of 2 %. The main daily bar behaves differently and is hidden
    // in that case.
    app.compareGrams = NaN;
    app.compareDaily = NaN;
    Changed();
    EXPECT_EQ(TextOf("Sheet/Compare/Text"), Loc::T("compare.line", "Hazelnut cream", "—", Loc::T("data.nutrient_missing")));
    EXPECT_NEAR(Find("Sheet/Compare/CompareBar/Fill")->Size().x, 0.02f * Find("Sheet/Compare/CompareBar")->Size().x,
                0.01);
}

TEST_F(TableScreenTest, GuessingGameFlow)
{
    Start();
    // With 7.2 units the slider should end at 15, as doubling gives 14.4.
    app.tableUnits = 7.2f;
    app.guessPending = true;
    Changed();
    // While asking: the guess sheet instead of the table sheet.
    EXPECT_FALSE(Visible("Sheet"));
    ASSERT_TRUE(Visible("GuessSheet"));
    auto* slider = Find("GuessSheet/Guess")->Get<Slider>();
    EXPECT_FLOAT_EQ(slider->maxValue, 15);
    EXPECT_FLOAT_EQ(slider->minValue, 0);
    EXPECT_EQ(TextOf("GuessSheet/Value/Text"), "0");
    EXPECT_EQ(TextOf("GuessSheet/Value/Unit/Text"), "sugar cubes");
    EXPECT_EQ(Find("GuessSheet")->Child(3)->Get<Text>()->text,
              Loc::T("guess.question.sugar", Loc::T("portion.label", "400", "g")));

    // The number beside the slider has to follow at once, without a change signal from the app.
    slider->SetValue(6);
    EXPECT_EQ(TextOf("GuessSheet/Value/Text"), "6");
    // A refresh for the same product and nutrient keeps the slider where the user put it.
    Changed();
    EXPECT_FLOAT_EQ(slider->Value(), 6);

    // No field is set by hand between this click and the refresh, so the click itself has to end
    // the pending question and store the guess that the result line shows.
    Find("GuessSheet/Buttons/Show")->Get<Button>()->onClick();
    ASSERT_EQ(app.guesses.size(), 1u);
    EXPECT_FLOAT_EQ(app.guesses[0], 6);
    Changed();
    EXPECT_FALSE(Visible("GuessSheet"));
    ASSERT_TRUE(Visible("Sheet/GuessResult"));
    // 6 against 7.2: within a fifth, a close guess in the deep green.
    EXPECT_EQ(TextOf("Sheet/GuessResult"),
              Loc::T("guess.result", "6", "7.2", "sugar cubes") + " " + Loc::T("guess.close"));
    EXPECT_EQ(Find("Sheet/GuessResult")->Get<Text>()->color,
              Theme::Deep(Kit::Of(ProductScore::ColorFor(Rating::Excellent))));

    // A skipped guess leaves no result line.
    app.guessPending = true;
    // The nutrient is changed together with the new question, because a refresh for the same one
    // would keep the slider at 6.
    app.tableNutrient = Nutrient::Salt;
    Changed();
    EXPECT_FLOAT_EQ(slider->Value(), 0); // another nutrient: the slider starts again
    // Skipping is counted separately and ends the question without a guess, so there is nothing to
    // compare in the sheet.
    Find("GuessSheet/Buttons/Skip")->Get<Button>()->onClick();
    EXPECT_EQ(app.guessesSkipped, 1);
    Changed();
    EXPECT_FALSE(Visible("Sheet/GuessResult"));
}

// The unit's noun changes with the number in front of it, and the rules differ by language. In
// Russian 1, 3 and 5 take three different forms, and 11 goes with 5, not with 1. Latvian has a
// form of its own for 0 and 10. English only tells one from many.
TEST_F(TableScreenTest, TheGuessUnitAgreesWithTheNumberBesideIt)
{
    struct Case {
        const char* code;
        float value;
        const char* unit;
    };
    const Case cases[] = {
        {"ru", 0, "кусочков сахара"}, {"ru", 1, "кусочек сахара"},  {"ru", 3, "кусочка сахара"},
        {"ru", 5, "кусочков сахара"}, {"ru", 11, "кусочков сахара"}, {"lv", 0, "cukura gabaliņu"},
        {"lv", 1, "cukura gabaliņš"}, {"lv", 2, "cukura gabaliņi"}, {"lv", 10, "cukura gabaliņu"},
        {"en", 1, "sugar cube"},      {"en", 2, "sugar cubes"},
    };
    for (const Case& c : cases) {
        Loc::Select(c.code);
        // Drops the previous screen so that Start builds a new one in the language just selected.
        // Elements of the old screen are gone after this, which is why the slider is looked up
        // again in each round.
        ui.reset();
        app.guessPending = true;
        Start();
        auto* slider = Find("GuessSheet/Guess")->Get<Slider>();
        // The largest value tried is 11. Start sets the pile to 5.6 units, and doubling that and
        // rounding up to five gives a slider that ends at 15, so no value is cut off.
        slider->SetValue(c.value);
        EXPECT_EQ(TextOf("GuessSheet/Value/Unit/Text"), c.unit) << c.code << " " << c.value;
    }
    // The result speaks of the pile's own count: 7,2 in Russian takes the form of a fraction.
    Loc::Select("ru");
    // The answer is put straight into the app instead of being given through the slider. The
    // screen was last built in English, so the refresh must also compose the line in the newly
    // selected language, with a decimal comma.
    app.guessPending = false;
    app.guess = 6;
    app.tableUnits = 7.2f;
    Changed();
    EXPECT_EQ(TextOf("Sheet/GuessResult"), "Ваш ответ: 6, на самом деле: 7,2 кусочка сахара. " + Loc::T("guess.close"));
}

TEST_F(TableScreenTest, BottomStripFollowsThePlacement)
{
    Start();
    // The strip lies outside the table screen's own path. It takes the background colour while the
    // sheet is shown and turns fully transparent when nothing is placed.
    Element* strip = ui->CanvasRoot()->Find("BottomInset");
    EXPECT_EQ(strip->Get<Image>()->color, Theme::Bg());
    app.tablePlaced = false;
    Changed();
    EXPECT_EQ(strip->Get<Image>()->color, (Color{0, 0, 0, 0}));
}

} // namespace
} // namespace kavero
