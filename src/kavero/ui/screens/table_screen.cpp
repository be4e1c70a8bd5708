/*
 * Shows how much sugar, salt or fat the open product holds while its model stands on the table,
 * and runs the guessing game that can come before the answer. Build creates a hint and two bottom
 * sheets, both hidden at first; RefreshTable then reads the controller's state and decides which
 * of them is visible. Taps go the other way: the buttons call the controller or open a dialog, and
 * the labels change at the next refresh. An unknown amount arrives as NaN, and the static rule
 * functions turn numbers, NaN included, into texts, bar lengths, colours and verdicts.
 */
#include "kavero/ui/screens/table_screen.h"

#include "engine/canvas/layout.h"
#include "engine/core/text.h"
#include "kavero/app/basket.h"
#include "kavero/app/loc.h"
#include "kavero/assessment/profile.h"
#include "kavero/ui/dialogs/form_dialogs.h"
#include "kavero/ui/dialogs/list_dialogs.h"

#include <algorithm>
#include <cmath>

namespace kavero {

using namespace engine::canvas;

namespace {

constexpr Color Transparent{0, 0, 0, 0};

// Used to build a text key, so the lowering must not depend on the language of the device.
std::string Lower(std::string_view s)
{
    return engine::Text::ToLowerInvariant(std::string(s));
}

// The name is a part of text keys such as "nutrient.salt" or "guess.unit.salt", never shown as it
// is. Any value other than Salt and Fat counts as sugar.
std::string NutrientName(Nutrient n)
{
    switch (n) {
    case Nutrient::Salt:
        return "salt";
    case Nutrient::Fat:
        return "fat";
    default:
        return "sugar";
    }
}

// A sheet along the bottom, its lower corners tucked 64 below the safe area, as high as its content.
Element* BottomSheet(Element* parent, std::string name, float spacing)
{
    // The sheet hangs 64 below its parent's edge, so of the 94 units of bottom padding 30 remain
    // visible under the content.
    Element* sheet = Kit::SurfaceBox(parent, std::move(name), Theme::Bg(), 44, 0, spacing, 64);
    Kit::Pad(sheet, 44, 44, 20, 94);
    sheet->SetAnchors({0, 0}, {1, 0});
    // With the pivot on the lower edge the sheet grows upwards when its content gets taller. The
    // anchors give the width and the fitter the height, so the size delta stays zero.
    sheet->SetPivot({0.5f, 0});
    sheet->SetAnchoredPosition({0, -64});
    sheet->SetSizeDelta({0, 0});
    sheet->Add<ContentSizeFitter>().verticalFit = ContentSizeFitter::Fit::PreferredSize;
    return sheet;
}

void Handle(Element* sheet)
{
    Element* handle = Kit::Rect(sheet, "Handle");
    Kit::Size(handle, -1, 10, -1);
    Image* bar = Kit::Img(handle, "Bar", Theme::Line(), 5);
    bar->raycastTarget = false;
    bar->Owner().SetAnchors({0.5f, 0.5f}, {0.5f, 0.5f});
    bar->Owner().SetSizeDelta({110, 10});
}

void Show(Element* e, bool on)
{
    if (e) {
        e->SetActive(on);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Rules

std::string TableScreen::GramsText(float grams)
{
    // NaN means the amount isn't known and gives a dash, not a zero. Amounts under 10 keep one
    // decimal, where it still matters: 4.25 is shown with one, 42.5 with none.
    if (std::isnan(grams)) {
        return "—";
    }
    return Loc::Amount(grams, grams < 10 ? 1 : 0, "g");
}

// Gives the filled share of a bar, from 0.02 to 1: 50 percent gives 0.5, 250 percent gives a full
// bar, and 0 percent or NaN leaves a sliver of 0.02, so that the bar never looks empty.
float TableScreen::BarFraction(float percent)
{
    if (std::isnan(percent)) {
        return 0.02f;
    }
    return std::max(0.02f, std::clamp(percent / 100, 0.0f, 1.0f));
}

Color TableScreen::BarColor(float percent)
{
    // Up to 5 percent is Excellent, above 5 and up to 25 is Poor, and more is Bad. The first test
    // is written as a negation so that NaN, for which every comparison is false, lands in the
    // first case.
    const Rating r = !(percent > 5) ? Rating::Excellent : percent <= 25 ? Rating::Poor : Rating::Bad;
    return Kit::Of(ProductScore::ColorFor(r));
}

// The slider ends at twice the true number, rounded up to a multiple of 5, and at 10 or more. For
// 12 units, 24 / 5 is rounded up to 5, which gives 25; for 3 units the 10 holds, as it does for
// NaN.
float TableScreen::GuessMaximum(float units)
{
    const float twice = std::isnan(units) ? 0 : 2 * units;
    return std::max(10.0f, std::ceil(twice / 5) * 5);
}

// A guess within a fifth of the true number, limits included, is close: for 10 units that is 8 to
// 12. For 0 units only a guess of 0 is close. The caller must rule out NaN units first, since both
// comparisons would fail and the verdict would be "close".
std::string TableScreen::GuessVerdictKey(float guess, float units)
{
    if (guess < 0.8f * units) {
        return "guess.low";
    }
    if (guess > 1.2f * units) {
        return "guess.high";
    }
    return "guess.close";
}

std::string TableScreen::BasketScope(Nutrient n)
{
    int included = 0;
    int missing = 0;
    // Total is called here for the two counts it fills in; its result isn't used. With 3 products
    // included and 2 missing, the text gets 3 and 5, so the reader sees that the sum is partial.
    Basket::Total(n, included, missing);
    if (missing == 0) {
        return Loc::T("basket.total");
    }
    return Loc::T("basket.total_partial", included, included + missing);
}

// ---------------------------------------------------------------------------------------------
// Build

Element* TableScreen::Build(AppUI& ui, Element* parent)
{
    // The screen can be built again, and the refresh takes a button's index as its enum value, so
    // buttons of an earlier build must not stay in these lists. Clearing _guessFor makes the next
    // RefreshGuess fill the new guess sheet even for the same product.
    _nutrientButtons.clear();
    _portionButtons.clear();
    _guessFor.clear();
    _guessUnitKey.clear();
    Element* root = Kit::Screen0(parent, "Table", std::nullopt);

    Image* top = UIFactory::Image(root, "TopBar", Theme::Bg(), false);
    Element* bar = UIFactory::Band(&top->Owner(), true, 150, 0, 0);
    Element* row = UIFactory::Stretch(Kit::HBox(bar, "Row", 18, Alignment::MiddleLeft), 24, 40, 16, 14);
    Button* back = Kit::Tap(row, "Back", Transparent, 48, [&ui] { ui.Back(); });
    Kit::Size(&back->Owner(), 96, 96, -1);
    Kit::CenterIcon(&back->Owner(), kavero::Icon::Back, Theme::Ink(), 50);
    Element* titles = Kit::VBox(row, "Titles", 0, 0, 2);
    Kit::Size(titles, -1, -1, 1);
    Kit::Label(titles, Loc::T("ar.table_title"), 40, Theme::Ink(), FontStyle::Bold);
    _tableTitle = Kit::Label(titles, "", 27, Theme::Muted());
    // The subtitle has a fixed height of 36, and text that doesn't fit is cut off instead of
    // running out of the bar.
    _tableTitle->settings.wrap = true;
    _tableTitle->settings.verticalOverflow = false;
    Kit::Size(&_tableTitle->Owner(), -1, 36, -1);

    _tableHintBox = Kit::VBox(root, "Hint", 38, 22, 0);
    // The hint takes no touches, so a tap on it isn't caught by its background.
    Kit::Fill(_tableHintBox, Theme::Glass(), 44)->raycastTarget = false;
    _tableHintBox->SetAnchors({0.5f, 1}, {0.5f, 1});
    _tableHintBox->SetPivot({0.5f, 1});
    _tableHintBox->SetAnchoredPosition({0, -180});
    _tableHintBox->SetSizeDelta({900, 0});
    _tableHintBox->Add<ContentSizeFitter>().verticalFit = ContentSizeFitter::Fit::PreferredSize;
    _tableHint = Kit::Label(_tableHintBox, "", 30, AppUI::White, FontStyle::Normal, Alignment::UpperCenter);

    BuildSheet(ui, root);
    BuildGuessSheet(ui, root);
    return root;
}

// Returns the fill, not the whole bar, because that is what PaintBar changes; the owner's parent
// is the element to show or hide. The fill's length is set by its right anchor as a share of the
// bar's width, so it stays right when the sheet changes width.
Image* TableScreen::Bar(Element* parent, std::string name)
{
    Element* bar = Kit::Rect(parent, std::move(name));
    Kit::Size(bar, -1, 16, -1);
    Image* track = Kit::Img(bar, "Track", Theme::Panel(), 8);
    track->raycastTarget = false;
    UIFactory::Stretch(&track->Owner(), 0, 0, 0, 0);
    Image* fill = Kit::Img(bar, "Fill", Kit::Of(ProductScore::ColorFor(Rating::Excellent)), 8);
    fill->raycastTarget = false;
    Element& f = fill->Owner();
    f.SetPivot({0, 0.5f});
    f.SetAnchors({0, 0}, {0.02f, 1});
    f.SetOffsetMin({0, 0});
    f.SetOffsetMax({0, 0});
    return fill;
}

void TableScreen::PaintBar(Image* fill, float percent)
{
    fill->Owner().SetAnchors({0, 0}, {BarFraction(percent), 1});
    // Zero offsets put the edges exactly on the anchors just set, so the anchors alone decide the
    // length.
    fill->Owner().SetOffsetMin({0, 0});
    fill->Owner().SetOffsetMax({0, 0});
    fill->color = BarColor(std::isnan(percent) ? 0 : percent);
}

// The order of the calls is the order of the rows from top to bottom. Texts are left empty here
// and filled by RefreshTable, which also decides when the sheet appears. The handlers ask for the
// controller at each tap, as there may be none.
void TableScreen::BuildSheet(AppUI& ui, Element* root)
{
    _tablePanel = BottomSheet(root, "Sheet", 20);
    Handle(_tablePanel);

    Element* info = Kit::HBox(_tablePanel, "Info", 20, Alignment::LowerLeft);
    _tableInfo = Kit::Display(info, "—", 88, Theme::Ink(), Alignment::LowerLeft, true);
    _tableInfo->settings.wrap = false;
    Element* unit = Kit::VBox(info, "Unit", 0, 0, 0);
    Kit::Pad(unit, 0, 0, 0, 18);
    Kit::Size(unit, -1, -1, 1);
    _tableUnit = Kit::Label(unit, "", 31, Theme::Muted());

    _tableSub = Kit::Label(_tablePanel, "", 29, Theme::Muted());
    _tableGuess = Kit::Label(_tablePanel, "", 29, Theme::Ink(), FontStyle::Bold);
    _tableGuess->Owner().SetName("GuessResult");
    _tableGuess->Owner().SetActive(false);

    _tableBarFill = Bar(_tablePanel, "Daily");
    // The whole bar with its track, so that an unknown amount hides both and not just the fill.
    _tableBar = _tableBarFill->Owner().Parent();

    _compareBox = Kit::VBox(_tablePanel, "Compare", 0, 0, 8);
    _tableCompare = Kit::Label(_compareBox, "", 29, Theme::Ink(), FontStyle::Bold);
    _compareFill = Bar(_compareBox, "CompareBar");

    // The index of the tapped button is cast to Nutrient, so the labels must stand in the order of
    // that enum. The same holds for the portions below.
    Kit::Segmented(
        _tablePanel, {Loc::T("nutrient.sugar"), Loc::T("nutrient.salt"), Loc::T("nutrient.fat")},
        [&ui](int i) {
            if (ui.Controller()) {
                ui.Controller()->SetNutrient(static_cast<Nutrient>(i));
            }
        },
        &_nutrientButtons);
    Kit::Segmented(
        _tablePanel, {Loc::T("portion.100"), Loc::T("portion.serving"), Loc::T("portion.package")},
        [&ui](int i) {
            if (ui.Controller()) {
                ui.Controller()->SetPortion(static_cast<Portion>(i));
            }
        },
        &_portionButtons);
    // Both rows are reached through their first button, which needs Segmented to have filled the
    // lists by now.
    _portionRow = _portionButtons.front()->Owner().Parent();
    _portionRow->SetName("Portions");
    _nutrientButtons.front()->Owner().Parent()->SetName("Nutrients");

    _actions = Kit::HBox(_tablePanel, "Actions", 16, Alignment::MiddleLeft);
    Button* compare = Kit::IconButton(_actions, kavero::Icon::Layers, Loc::T("compare.button"),
                                      [&ui] { ListDialogs::CompareDialog(ui); }, Theme::Card(), Theme::Ink(), 104);
    compare->Owner().SetName("CompareButton");
    Kit::Size(&compare->Owner(), -1, -1, 1);
    // RefreshTable switches this text between adding and removing a comparison, so the path must
    // match the elements that IconButton creates.
    _compareLabel2 = compare->Owner().Find("Row/Text")->Get<Text>();
    Button* move = Kit::IconButton(_actions, kavero::Icon::Move, Loc::T("table.move"),
                                   [&ui] {
                                       if (ui.Controller()) {
                                           ui.Controller()->MovePile();
                                       }
                                   },
                                   Theme::Card(), Theme::Ink(), 104);
    move->Owner().SetName("MoveButton");
    Kit::Size(&move->Owner(), -1, -1, 1);
    Button* amount = Kit::Tap(_actions, "Amount", Theme::Card(), 36, [&ui] { FormDialogs::AmountDialog(ui); });
    Kit::Size(&amount->Owner(), 104, 104, -1);
    Kit::CenterIcon(&amount->Owner(), kavero::Icon::Sliders, Theme::Ink(), 46);

    _tableModelNote = Kit::Label(_tablePanel, "", 25, Theme::Muted());
    _tablePanel->SetActive(false);
}

void TableScreen::BuildGuessSheet(AppUI& ui, Element* root)
{
    _guessSheet = BottomSheet(root, "GuessSheet", 18);
    Handle(_guessSheet);
    Kit::Display(_guessSheet, Loc::T("guess.title"), 40, Theme::Ink(), Alignment::UpperLeft, true);
    _guessQuestion = Kit::Label(_guessSheet, "", 31, Theme::Muted());

    Element* value = Kit::HBox(_guessSheet, "Value", 18, Alignment::LowerCenter);
    _guessValue = Kit::Display(value, "0", 120, Theme::Ink(), Alignment::LowerCenter, true);
    _guessValue->settings.wrap = false;
    Element* unit = Kit::VBox(value, "Unit", 0, 0, 0);
    Kit::Pad(unit, 0, 0, 0, 26);
    _guessUnit = Kit::Label(unit, "", 32, Theme::Muted());
    _guessUnit->settings.wrap = false;

    // The callback writes to the value and unit labels, which is why they are created before the
    // slider. It runs on changes of the slider, while RefreshGuess sets the same labels by hand
    // when a question starts.
    _guessSlider = UIFactory::Slider(_guessSheet, "Guess", 0, 20, [this](float v) {
        _guessValue->text = Loc::Number(v, 0);
        // The unit agrees with the number beside it: 1 кусочек, 2 кусочка, 5 кусочков.
        if (!_guessUnitKey.empty()) {
            _guessUnit->text = Loc::T(_guessUnitKey, _guessValue->text);
        }
    });
    _guessSlider->wholeNumbers = true;
    Kit::Size(&_guessSlider->Owner(), -1, 90, -1);
    // The graphic is restyled only if it is an Image; a slider with another kind of handle keeps
    // its look.
    if (auto* handle = dynamic_cast<Image*>(_guessSlider->targetGraphic)) {
        handle->color = Theme::Ink();
        UIFactory::Radius(handle, 30);
        handle->Owner().SetSizeDelta({60, 0});
    }

    Element* buttons = Kit::HBox(_guessSheet, "Buttons", 14, Alignment::MiddleLeft);
    Button* show = Kit::IconButton(buttons, kavero::Icon::Cube, Loc::T("guess.show"),
                                   [this, &ui] {
                                       if (ui.Controller()) {
                                           // The slider is limited to whole numbers, so the guess
                                           // handed over is one too.
                                           ui.Controller()->SubmitGuess(_guessSlider->Value());
                                       }
                                   },
                                   Theme::Ink(), Theme::OnAccent(), 108);
    show->Owner().SetName("Show");
    Kit::Size(&show->Owner(), -1, -1, 1);
    Button* skip = Kit::Pill(buttons, Loc::T("guess.skip"), 30,
                             [&ui] {
                                 if (ui.Controller()) {
                                     ui.Controller()->SkipGuess();
                                 }
                             },
                             Theme::Panel(), Theme::Ink(), 108);
    skip->Owner().SetName("Skip");
    Kit::Size(&skip->Owner(), 240, 108, -1);
    _guessSheet->SetActive(false);
}

// ---------------------------------------------------------------------------------------------
// Refresh

void TableScreen::Refresh(AppUI& ui)
{
    RefreshTable(ui);
}

// Fills the whole table view from the controller's state. Without an open product or before Build
// it returns at once and leaves what is shown as it was.
void TableScreen::RefreshTable(AppUI& ui)
{
    UiController* app = ui.Controller();
    const Product p = app ? app->OpenProduct() : nullptr;
    if (!p || !_tablePanel) {
        return;
    }
    _tableTitle->text = p->Name;

    const bool placed = app->TablePlaced();
    // Before the model is placed, the hint asks for a tap once a surface is found and for a search
    // until then; afterwards it is empty, which hides its box.
    const std::string hint = placed ? "" : Loc::T(app->SurfaceFound() ? "table.tap" : "table.search");
    Show(_tableHintBox, !hint.empty());
    // The box is measured again only when its text has changed, not at each refresh.
    if (!hint.empty() && _tableHint->text != hint) {
        _tableHint->text = hint;
        Kit::FitWidth(_tableHintBox, _tableHint, 940, 90);
    }

    // The two sheets exclude each other: once the model is placed, a pending guess shows the guess
    // sheet and hides this one, so that the answer isn't given away. Before that neither is shown.
    Show(_tablePanel, placed && !app->GuessPending());
    RefreshGuess(ui);
    // The strip under the sheets takes their background colour while the model is placed and is
    // clear before that.
    ui.SetBottomStrip(placed ? Theme::Bg() : Transparent);

    const Nutrient n = app->TableNutrient();
    const float grams = app->TableGrams();
    const bool known = !std::isnan(grams);
    _tableInfo->text = GramsText(grams);

    std::string scope;
    // The basket is tested first, so its own wording wins over that of the diary. An ordinary
    // product names the size of the chosen portion instead.
    if (p->AggregateKind == "basket") {
        scope = BasketScope(n);
    } else if (p->IsDiary) {
        scope = Loc::T("diary.today_total");
    } else {
        scope = Loc::T("portion.label", Loc::Number(p->PortionGrams(app->TablePortion()), 0), Loc::Unit(p->Unit()));
    }
    _tableUnit->text = Loc::T("nutrient." + NutrientName(n)) + "\n" + scope;

    // A diary total has no portion to choose and nothing to compare, move or adjust, so both rows
    // go.
    Show(_portionRow, !p->IsDiary);
    Show(_actions, !p->IsDiary);

    if (!known) {
        _tableSub->text = Loc::T("data.nutrient_missing");
    } else {
        std::string sub = app->UnitsText() + " · " + Loc::T("table.daily", Loc::Number(app->TableDailyPercent(), 0));
        const int limit = app->VisibleLimit(n);
        // The note appears only when there are more units than the limit for this nutrient; a
        // number equal to the limit is shown without it.
        if (app->TableUnits() > float(limit)) {
            sub += "\n" + Loc::T("table.limit", limit);
        }
        _tableSub->text = sub;
    }

    Show(_tableBar, known);
    if (known) {
        PaintBar(_tableBarFill, app->TableDailyPercent());
    }

    // The daily amounts are read from the profile at each refresh, so the note follows a changed
    // norm. Salt gets one decimal, sugar and fat none.
    _tableModelNote->text =
        Loc::T("table.model_" + NutrientName(n)) + "\n" +
        Loc::T("table.reference_dynamic", Loc::Number(Profile::Daily(Nutrient::Sugar), 0),
               Loc::Number(Profile::Daily(Nutrient::Salt), 1), Loc::Number(Profile::Daily(Nutrient::Fat), 0),
               Loc::T("norm." + Lower(Profile::NormName(Profile::DailyNorm()))));

    const Product other = app->CompareProduct();
    Show(_compareBox, other != nullptr);
    _compareLabel2->text = Loc::T(other ? "compare.remove" : "compare.button");
    if (other) {
        const float cg = app->CompareGrams();
        // The other product may lack this nutrient. Its line then has a dash and the missing-data
        // text, and its bar keeps the shortest length.
        const std::string detail =
            std::isnan(cg) ? Loc::T("data.nutrient_missing")
                           : Loc::T("table.daily", Loc::Number(app->CompareDailyPercent(), 0)) + " · " +
                                 app->ComparePortionText();
        _tableCompare->text = Loc::T("compare.line", other->Name, GramsText(cg), detail);
        PaintBar(_compareFill, app->CompareDailyPercent());
    }

    for (std::size_t i = 0; i < _nutrientButtons.size(); ++i) {
        const Nutrient ni = static_cast<Nutrient>(i);
        // A nutrient the product has no value for, negative or NaN, can't be chosen, but its
        // button stays in place.
        _nutrientButtons[i]->interactable = p->Per100(ni) >= 0;
        Kit::Highlight(_nutrientButtons[i], ni == n);
    }
    for (std::size_t i = 0; i < _portionButtons.size(); ++i) {
        const Portion pi = static_cast<Portion>(i);
        _portionButtons[i]->interactable = p->HasPortion(pi);
        Text* label = _portionButtons[i]->Owner().Find("Text")->Get<Text>();
        // The first label depends on the product's unit, so it is written at each refresh; Build
        // couldn't know it.
        label->text = i == 0 ? Loc::T("portion.per", Loc::Unit(p->Unit())) : Loc::T(Kit::PortionKey(pi));
        Kit::Highlight(_portionButtons[i], pi == app->TablePortion());
    }
}

void TableScreen::RefreshGuess(AppUI& ui)
{
    UiController* app = ui.Controller();
    const Product p = app ? app->OpenProduct() : nullptr;
    if (!p || !_guessSheet) {
        return;
    }
    const bool asking = app->GuessPending() && app->TablePlaced();
    Show(_guessSheet, asking);
    const Nutrient n = app->TableNutrient();
    const std::string name = NutrientName(n);
    // A question is set up once for each barcode and nutrient. Later refreshes with the same pair
    // skip this block, so the slider stays where the user has moved it.
    if (asking && p->Barcode + name != _guessFor) {
        _guessFor = p->Barcode + name;
        _guessSlider->maxValue = GuessMaximum(app->TableUnits());
        // Set without notifying, so the slider's callback doesn't run; the number and its unit are
        // therefore written by hand below. The new maximum comes first, so the value is set within
        // the new range.
        _guessSlider->SetValueWithoutNotify(0);
        _guessValue->text = "0";
        _guessQuestion->text =
            Loc::T("guess.question." + name,
                   Loc::T("portion.label", Loc::Number(p->PortionGrams(app->TablePortion()), 0), Loc::Unit(p->Unit())));
        _guessUnitKey = "guess.unit." + name;
        _guessUnit->text = Loc::T(_guessUnitKey, _guessValue->text);
    }

    const float guess = app->Guess();
    const float units = app->TableUnits();
    // A result needs a finished question, a guess that isn't negative and a known number of units.
    // The NaN test also keeps GuessVerdictKey from calling an unknown amount close.
    const bool result = !asking && guess >= 0 && !std::isnan(units);
    Show(&_tableGuess->Owner(), result);
    if (result) {
        const std::string key = GuessVerdictKey(guess, units);
        // The unit word is chosen from the rounded text that is printed, not from the raw number,
        // so that the two agree in grammar.
        const std::string shownUnits = Loc::Number(units, 1);
        _tableGuess->text = Loc::T("guess.result", Loc::Number(guess, 0), shownUnits,
                                   Loc::T("guess.unit." + name, shownUnits)) +
                            " " + Loc::T(key);
        // Only a close guess gets the colour of the Excellent rating, in its deep shade; low and
        // high ones keep the normal ink.
        _tableGuess->color =
            key == "guess.close" ? Theme::Deep(Kit::Of(ProductScore::ColorFor(Rating::Excellent))) : Theme::Ink();
    }
}

} // namespace kavero
