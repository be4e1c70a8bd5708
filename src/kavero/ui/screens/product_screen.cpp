/*
 * Shows the open product as one scroll column and rebuilds that column only when a short signature
 * of its inputs changes. Build makes the lasting frame: the page, the scroll area, the coloured
 * band and the back button. Refresh takes the product and its score from the controller, updates
 * the status line, compares the signature and, if it differs, has BuildContent clear the column
 * and fill it with the hero and then the sheet. The sheet and status pointers lead into the
 * cleared part, so they are reset before it is filled again. LevelsOf and MarkerFraction work out
 * what is drawn and touch no elements.
 */
#include "kavero/ui/screens/product_screen.h"

#include "engine/canvas/button.h"
#include "engine/canvas/fade_group.h"
#include "engine/canvas/layout.h"
#include "engine/core/text.h"
#include "kavero/app/loc.h"
#include "kavero/assessment/additives.h"
#include "kavero/assessment/alternatives.h"
#include "kavero/assessment/nutri_score.h"
#include "kavero/assessment/profile.h"
#include "kavero/ui/dialogs/form_dialogs.h"
#include "kavero/ui/dialogs/list_dialogs.h"
#include "kavero/ui/kit/kit.h"
#include "kavero/ui/share_card.h"
#include "kavero/ui/theme.h"
#include "kavero/voice/voice.h"

#include <algorithm>
#include <cmath>

namespace kavero {

using namespace engine::canvas;
using S = AppUI::Screen;

namespace {

// A fixed colour for the back arrow: the button under it is white at 0.82 opacity and not a theme
// colour, so a theme ink could lose its contrast there.
constexpr Color Navy{0.0902f, 0.1255f, 0.2588f, 1};
// The back button's band at the top: the content scrolls below it, so the button never covers a row.
constexpr float BackBand = 152;

// Works on its own copy, so the palette colour passed in stays as it was.
Color WithAlpha(Color c, float a)
{
    c.a = a;
    return c;
}

// Decides the colours of the hero. HasRating alone is not enough: a score may have a total while
// its rating is Unknown, and then the number is shown but in the neutral theme colours.
bool Rated(const ProductScore& sc)
{
    return sc.HasRating && sc.Rating != Rating::Unknown;
}

// Does not look for the negative value that marks missing data; callers test for it or throw the
// text away.
std::string Grams(float value, int decimals)
{
    return Loc::Amount(value, decimals, "g");
}

std::string LowerName(std::string_view name)
{
    // The result becomes part of text keys such as "risk." plus the name, so the lowering must not
    // follow the user's language, or a key could fail to match.
    return engine::Text::ToLowerInvariant(name);
}

// How much a risk weighs, for finding the highest among additives.
int Weight(Risk r)
{
    switch (r) {
    case Risk::Limited:
        return 1;
    case Risk::Moderate:
        return 2;
    case Risk::High:
        return 3;
    default:
        // None and Unknown weigh nothing, so neither can replace a real risk as the highest.
        return 0;
    }
}

// The first line over the name: brand, then the quantity as printed or as known.
std::string QuantityLine(const ProductData& p)
{
    std::string quantity = p.QuantityText;
    if (quantity.empty()) {
        // Reached only when no printed quantity exists. Zero and negative sizes both count as
        // unknown.
        quantity = p.PackageGrams > 0 ? Loc::Amount(p.PackageGrams, 1, p.Unit()) : Loc::T("amount.unknown");
    }
    // Without a brand the separator goes too, so the line never starts with a lone dot.
    return p.Brand.empty() ? quantity : p.Brand + " · " + quantity;
}

// One of the three tiles at the top of the sheet. `level` comes from ProductScore::NutrientLevel,
// where a negative number means that no level could be given.
void TrafficTile(Element* parent, const std::string& key, float value, int level)
{
    const Color c = Kit::Of(ProductScore::LevelColor(level));
    // Both are needed for colour. An amount without a level still prints its number, but on a
    // plain card in muted ink with the "data.short" text below.
    const bool known = level >= 0 && value >= 0;
    Element* tile = Kit::SurfaceBox(parent, key, known ? Theme::Tint(c, 0.22f) : Theme::Card(), 28, 26, 2, 40);
    Kit::Pad(tile, 28, 28, 26, 26);
    Kit::Size(tile, 0, -1, 1);
    const Color text = known ? Theme::Deep(c) : Theme::Muted();
    Kit::Label(tile, Loc::T(key), 27, text);
    // The dash stands for missing data only; a measured 0 is printed as an amount.
    Kit::Label(tile, value < 0 ? "—" : Grams(value, 1), 44, text, FontStyle::Bold);
    Kit::Label(tile, known ? Loc::T(ProductScore::LevelKey(level)) : Loc::T("data.short"), 26, text);
}

// Draws one group of rows, or calls `none` in its place when there are no rows, so that the
// caption above is never followed by an empty card.
void LevelGroup(Element* sheet, const std::vector<ProductScreen::Level>& rows, const std::function<void()>& none)
{
    if (rows.empty()) {
        none();
        return;
    }
    Element* group = Kit::Group(sheet, "Group");
    for (const auto& row : rows) {
        Kit::GroupRow(group, row.Title, row.Subtitle, row.Value, row.Dot, false, std::nullopt, true);
    }
}

} // namespace

Element* ProductScreen::Build(AppUI& ui, Element* parent)
{
    Element* root = Kit::Screen0(parent, "Product", Theme::Bg());
    _content = Kit::Scroll(root, BackBand, 0, 0);
    auto* stack = _content->Get<LayoutStack>();
    // No padding and no spacing here: the hero has to reach both edges of the page and meet the
    // sheet without a gap. Each of the two sets its own margins.
    stack->padding = {0, 0, 0, 0};
    stack->spacing = 0;
    // The column starts empty, so both pointers are null until BuildSheet runs. The key that
    // Refresh compares lives in AppUI and not here: whoever builds this frame anew must clear it,
    // or Refresh finds it equal and leaves the new column empty.
    _sheet = nullptr;
    _status = nullptr;
    // Starts in the tint AppUI holds at this moment; BuildHero recolours it with each product.
    _band = UIFactory::Image(root, "BackBand", ui.productTint, false);
    UIFactory::Band(&_band->Owner(), true, BackBand, 0, 0);

    Button* back = Kit::Tap(root, "Back", WithAlpha(Kit::White, 0.82f), 50, [&ui] { ui.Back(); });
    Element& b = back->Owner();
    // Held to the top left corner. With 28 units above it and a height of 100 the button ends at
    // 128, which leaves 24 units of the 152 unit band below it.
    b.SetAnchors({0, 1}, {0, 1});
    b.SetPivot({0, 1});
    b.SetSizeDelta({100, 100});
    b.SetAnchoredPosition({36, -28});
    Kit::CenterIcon(&b, Icon::Back, Navy, 46);
    return root;
}

// Joins the barcode, whether a picture is there, whether a load is running, the package size and
// the language. The nutrient values are not part of it, so new values reach the page when one of
// these changes as well, such as the loading flag going from 1 to 0. Anything new that the page
// shows and that can change on its own belongs in here.
std::string ProductScreen::Signature(const UiController& app)
{
    const Product p = app.OpenProduct();
    if (!p) {
        return {};
    }
    return p->Barcode + "|" + (app.ProductPicture() ? "1" : "0") + "|" + (app.Loading() ? "1" : "0") + "|" +
           engine::Text::ShortestNumber(p->PackageGrams, true, "") + "|" + Loc::Code();
}

void ProductScreen::Refresh(AppUI& ui)
{
    UiController* app = ui.Controller();
    // Holds the product for the whole call, since the content is built from a reference to it.
    const Product p = app ? app->OpenProduct() : nullptr;
    // A diary entry is not shown on this page. Like a missing controller or product it leads back
    // to scanning, before anything is read from it.
    if (!p || p->IsDiary) {
        ui.Show(S::Scan);
        return;
    }
    // Done ahead of the signature check, so a new message appears without a rebuild, which would
    // replace every element of the column. The pointer is null until the first sheet is built.
    if (_status) {
        _status->text = app->StatusMessage();
    }
    const std::string signature = Signature(*app);
    if (signature == ui.productBuiltFor) {
        return;
    }
    // Stored before the build, so that a Refresh set off from inside it would stop at the check
    // above.
    ui.productBuiltFor = signature;
    const ProductScore* score = app->OpenScore();
    // A copy, so the page is built from one state of the score. Without a stored score it is
    // computed from the product.
    const ProductScore sc = score ? *score : ProductScore::Compute(*p);
    BuildContent(ui, *p, sc);
}

float ProductScreen::MarkerFraction(int total)
{
    // A total of 73 gives 0.73; totals under 0 or over 100 stop at the ends, so the marker stays
    // on the scale.
    return std::clamp(float(total) / 100.0f, 0.0f, 1.0f);
}

void ProductScreen::BuildContent(AppUI& ui, const ProductData& p, const ProductScore& sc)
{
    // Removes what the hero and sheet were made of. The two pointers below led into it and must
    // not outlive it, because Refresh and Note test them for null.
    ui.Clear(_content);
    _sheet = nullptr;
    _status = nullptr;
    // The column stacks its children in the order they are made, so the hero has to come first.
    BuildHero(ui, p, sc);
    BuildSheet(ui, ui.Controller()->OpenProduct(), sc);
}

void ProductScreen::BuildHero(AppUI& ui, const ProductData& p, const ProductScore& sc)
{
    // The whole palette follows from this: tints of the rating's colour when there is one,
    // otherwise neutral theme colours.
    const bool rated = Rated(sc);
    const Color c = Kit::Of(ProductScore::ColorFor(sc.Rating));
    const Color heroColor = rated ? Theme::Tint(c, 0.2f) : Theme::Panel();
    const Color ink = rated ? Theme::Deep(c) : Theme::Ink();
    const Color scoreColor = rated ? Theme::Strong(c) : Theme::Muted();
    const Color pill = rated ? c : Theme::Line();
    ui.SetProductTint(heroColor);
    // The band above the scroll area takes the hero's colour, so that the two read as one surface.
    _band->color = heroColor;

    Element* hero = Kit::VBox(_content, "Hero", 44, 0, 30);
    // The 104 units at the bottom make room for the lip, which reaches 64 units up into the hero.
    // That leaves 40 units between the note and the sheet's rounded top.
    Kit::Pad(hero, 44, 44, 0, 104);
    Kit::Fill(hero, heroColor, 0)->raycastTarget = false;

    // Head: the picture and the names.
    Element* head = Kit::HBox(hero, "Head", 32, Alignment::MiddleLeft);
    Image* photo = Kit::Img(head, "Photo", Kit::White, 46);
    photo->raycastTarget = false;
    Kit::Size(&photo->Owner(), 200, 200, -1);
    const engine::WebImage* picture = ui.Controller()->ProductPicture();
    // Two things can leave this null, no picture yet or one that gives no sprite, and both end in
    // the logo placeholder. When the picture arrives later, the signature changes and the hero is
    // built again.
    if (auto sprite = picture ? UIFactory::PhotoSprite(*picture) : nullptr) {
        Image* image = UIFactory::Image(&photo->Owner(), "Image", Kit::White, false);
        image->sprite = std::move(sprite);
        image->preserveAspect = true;
        image->raycastTarget = false;
        UIFactory::Stretch(&image->Owner(), 16, 16, 16, 16);
    } else {
        Kit::CenterIcon(&photo->Owner(), Icon::Logo, Kit::White, 110);
    }
    Element* names = Kit::VBox(head, "Names", 0, 0, 8);
    Kit::Size(names, -1, -1, 1);
    Kit::Label(names, QuantityLine(p), 29, WithAlpha(ink, 0.78f));
    Kit::Label(names, p.Name, 50, ink, FontStyle::Bold);

    // The score with its verdict.
    Element* scoreRow = Kit::HBox(hero, "Score", 14, Alignment::LowerLeft);
    // Follows HasRating and not `rated`, so a total is printed even when its rating is Unknown.
    // Wrapping is off, because a large three-digit total must not break over two lines.
    Kit::Display(scoreRow, sc.HasRating ? std::to_string(sc.Total) : "?", 196, scoreColor, Alignment::LowerLeft, true)
        ->settings.wrap = false;
    Element* of = Kit::VBox(scoreRow, "Of", 0, 0, 0);
    Kit::Pad(of, 0, 0, 0, 30);
    Kit::Label(of, "/100", 36, ink);
    // An empty stretch that takes up the free width and pushes the verdict to the right edge.
    Kit::Size(Kit::Rect(scoreRow, "Spacer"), 0, 1, 1);
    Element* verdictBox = Kit::VBox(scoreRow, "VerdictBox", 0, 0, 0);
    Kit::Pad(verdictBox, 0, 0, 0, 34);
    Element* verdict = Kit::HBox(verdictBox, "Verdict", 0, Alignment::MiddleCenter);
    Kit::Pad(verdict, 32, 32, 14, 14);
    Kit::Fill(verdict, pill, 40)->raycastTarget = false;
    Text* verdictText = Kit::Label(verdict, Loc::T(sc.VerdictKey()), 31, rated ? Kit::OnScore(sc.Rating) : Theme::Ink(),
                                   FontStyle::Bold, Alignment::MiddleCenter);
    verdictText->settings.wrap = false;

    if (sc.HasRating) {
        Element* scale = Kit::Rect(hero, "Scale");
        Kit::Size(scale, -1, 50, -1);
        // The bars get equal shares of the width. The row is 50 high with 16 cut off above and
        // below, which leaves exactly the 18 units of a bar.
        Element* segments = UIFactory::Stretch(Kit::EqualRow(scale, "Segments", 10), 0, 0, 16, 16);
        for (Rating r : {Rating::Bad, Rating::Poor, Rating::Good, Rating::Excellent}) {
            Image* bar = Kit::Img(segments, "Segment", Kit::Of(ProductScore::ColorFor(r)), 9);
            bar->raycastTarget = false;
            Kit::Size(&bar->Owner(), 0, 18, 1);
        }
        Image* marker = UIFactory::Image(scale, "Marker", scoreColor, false);
        marker->sprite = IconFactory::Get(Icon::Circle, 96);
        marker->raycastTarget = false;
        Element& m = marker->Owner();
        const float at = MarkerFraction(sc.Total);
        // Both anchors sit on the same fraction, so the marker follows the width of the scale
        // without being told it: a total of 50 lies in the middle on any screen.
        m.SetAnchors({at, 0.5f}, {at, 0.5f});
        m.SetSizeDelta({50, 50});
        Image* dot = UIFactory::Image(&m, "Dot", Kit::White, false);
        dot->sprite = IconFactory::Get(Icon::Circle, 96);
        dot->raycastTarget = false;
        dot->Owner().SetSizeDelta({30, 30});
    }

    // The starting value holds for a product without a rating. NotApplicable is tested first and
    // wins over a rating, and a rating from incomplete data is called an estimate.
    std::string note = "score.insufficient";
    if (sc.NotApplicable) {
        note = "score.not_applicable";
    } else if (sc.HasRating) {
        note = sc.IsEstimate() ? "score.estimate" : "score.index";
    }
    Kit::Label(hero, Loc::T(note), 27, WithAlpha(ink, 0.75f));

    // The rounded top of the sheet, drawn over the hero's lower edge.
    Image* lip = Kit::Img(hero, "Lip", Theme::Bg(), 64);
    lip->raycastTarget = false;
    Element& l = lip->Owner();
    // Takes the lip out of the column's stacking; otherwise it would become one more row under the
    // note rather than lie on the hero's lower edge.
    l.Add<SizeWishes>().ignoreLayout = true;
    l.SetAnchors({0, 0}, {1, 0});
    l.SetPivot({0.5f, 0.5f});
    l.SetAnchoredPosition({0, 0});
    // Centred on that edge, 64 units lie above it and 64 below. The corner radius is 64 too, so
    // the upper half is all curve and the lower half runs into the page colour.
    l.SetSizeDelta({0, 128});
}

void ProductScreen::Note(const std::string& text)
{
    // Falls back to the column itself while there is no sheet.
    Element* note = Kit::VBox(_sheet ? _sheet : _content, "Note", 40, 4, 0);
    Kit::Label(note, text, 29, Theme::Muted());
}

ProductScreen::Levels ProductScreen::LevelsOf(const ProductData& p, const ProductScore& sc)
{
    // Rows are added in display order: energy, sugar, saturated fat and salt, then sweeteners,
    // fibre, protein, fruit, organic and additives. Each is sorted into one of the two lists, and
    // what is unknown is mostly left out; unknown additives get a row of their own.
    Levels out;
    const Color excellent = Kit::Of(ProductScore::ColorFor(Rating::Excellent));
    const auto& n = sc.Nutri;
    // Turns points into a level against their maximum. Level 0 puts the nutrient among the
    // positives as "low"; a higher level makes it a negative in that level's colour. An unknown
    // nutrient gives no row at all, since silence is not the same as a low amount.
    const auto addLevel = [&](bool known, const char* key, int pts, int max, std::string value) {
        if (!known) {
            return;
        }
        const int level = NutriScore::Level(pts, max);
        if (level > 0) {
            out.Negatives.push_back({Loc::T(key), Loc::T(ProductScore::LevelKey(level)), std::move(value),
                                     Kit::Of(ProductScore::LevelColor(level))});
        } else {
            out.Positives.push_back({Loc::T(key), Loc::T("level.low"), std::move(value), excellent});
        }
    };
    // Either unit will do, as one is worked out from the other.
    const bool energyKnown = n.Valid && (p.EnergyKj >= 0 || p.EnergyKcal >= 0);
    // 4.184 kJ make one kcal, so 1046 kJ are shown as 250 kcal. With both unknown the result is
    // meaningless, but `energyKnown` keeps it from being used.
    const float kcal = p.EnergyKcal >= 0 ? p.EnergyKcal : p.EnergyKj / 4.184f;
    addLevel(energyKnown, "nutrient.energy", n.EnergyPts, n.EnergyMax, energyKnown ? Loc::Amount(kcal, 0, "kcal") : "");
    addLevel(n.Valid && p.Sugars >= 0, "nutrient.sugar", n.SugarPts, n.SugarMax, Grams(p.Sugars, 1));
    addLevel(n.Valid && p.SaturatedFat >= 0, "nutrient.satfat", n.SatFatPts, n.SatFatMax, Grams(p.SaturatedFat, 1));
    // Two decimals, where sugar and fat have one: salt amounts are small, and 0.04 g would
    // otherwise read as 0.0 g.
    addLevel(n.Valid && p.Salt >= 0, "nutrient.salt", n.SodiumPts, n.SaltMax, Grams(p.Salt, 2));
    if (n.Valid && n.SweetenerPts > 0) {
        out.Negatives.push_back({Loc::T("nutrient.sweeteners"), Loc::T("level.sweeteners"), "",
                                 Kit::Of(ProductScore::ColorFor(Risk::Moderate))});
    }
    // One point is not enough to be called a good source of fibre, nor of protein below; fruit
    // needs only a single point.
    if (p.Fiber >= 0 && n.FiberPts > 1) {
        out.Positives.push_back({Loc::T("nutrient.fiber"), Loc::T("level.good_source"), Grams(p.Fiber, 1), excellent});
    }
    if (p.Protein >= 0 && n.ProteinPts > 1) {
        out.Positives.push_back(
            {Loc::T("nutrient.protein"), Loc::T("level.good_source"), Grams(p.Protein, 1), excellent});
    }
    if (n.FruitPts > 0) {
        out.Positives.push_back({Loc::T("nutrient.fruit"), Loc::T("level.good_source"),
                                 Loc::Number(p.FruitVegPercent, 0) + " %", excellent});
    }
    if (p.IsOrganic) {
        out.Positives.push_back({Loc::T("score.organic"), Loc::T("level.organic"), "", excellent});
    }
    // Counts additives with a limited, moderate or high risk and finds the heaviest. Limited,
    // High, Moderate gives 3 and High; the row then shows the 3 in the colour of High.
    int concerning = 0;
    Risk highest = Risk::None;
    for (const auto& a : sc.AdditiveList) {
        if (a.Risk == Risk::Limited || a.Risk == Risk::Moderate || a.Risk == Risk::High) {
            ++concerning;
            if (Weight(a.Risk) > Weight(highest)) {
                highest = a.Risk;
            }
        }
    }
    // Must be tested before the count. With unknown additives the list can be empty, and the next
    // branch would praise the product for having none.
    if (sc.AdditivesUnknown) {
        out.Negatives.push_back({Loc::T("nutrient.additives"), Loc::T("level.no_data"), "?",
                                 Kit::Of(ProductScore::ColorFor(Risk::Unknown))});
    } else if (concerning == 0) {
        out.Positives.push_back({Loc::T("nutrient.additives"),
                                 Loc::T(sc.AdditiveList.empty() ? "level.no_additives" : "level.safe_additives"), "",
                                 excellent});
    } else {
        out.Negatives.push_back({Loc::T("nutrient.additives"),
                                 Loc::T("level.risk_" + LowerName(RiskName(highest))), std::to_string(concerning),
                                 Kit::Of(ProductScore::ColorFor(highest))});
    }
    return out;
}

// Makes the sheet from top to bottom, so the order of the calls is the order on the page. It takes
// the product handle rather than the plain data because the diary row keeps a copy of it for
// later.
void ProductScreen::BuildSheet(AppUI& ui, const Product& product, const ProductScore& sc)
{
    const ProductData& p = *product;
    UiController* app = ui.Controller();
    // Set before anything else, because Note writes into `_sheet` and would otherwise put its text
    // straight into the column.
    _sheet = Kit::VBox(_content, "Sheet", 40, 0, 20);
    Kit::Pad(_sheet, 40, 40, 0, 90);

    Kit::Caption(_sheet, Loc::T("nutrition.per", Loc::Unit(p.Unit())), 22);
    Element* traffic = Kit::EqualRow(_sheet, "Traffic", 16);
    // The last argument picks the nutrient, 0 for sugar, 1 for salt and 2 for fat, and has to
    // match the value passed beside it.
    TrafficTile(traffic, "nutrient.sugar", p.Sugars, ProductScore::NutrientLevel(p, &sc, 0));
    TrafficTile(traffic, "nutrient.salt", p.Salt, ProductScore::NutrientLevel(p, &sc, 1));
    TrafficTile(traffic, "nutrient.fat", p.Fat, ProductScore::NutrientLevel(p, &sc, 2));
    if (!p.HasCompleteNutrition() || sc.AdditivesUnknown) {
        Note(Loc::T("data.partial"));
    }
    Kit::Size(Kit::Rect(_sheet, "Gap"), -1, 6, -1);

    Button* table = Kit::IconButton(
        _sheet, Icon::Cube, Loc::T("sheet.table"),
        [&ui, app] {
            // The controller is told first, so the table is already chosen when the screen
            // changes.
            app->OpenTable();
            ui.Show(S::Table);
        },
        Theme::Ink(), Theme::OnAccent(), 116);
    table->Owner().SetName("Table");
    // One known value is enough to keep the table. The button is locked and dimmed only when
    // sugar, salt and fat are all missing.
    if (p.Sugars < 0 && p.Salt < 0 && p.Fat < 0) {
        table->interactable = false;
        table->Owner().Add<FadeGroup>().alpha = 0.45f;
    }

    Button* pin = Kit::IconButton(
        _sheet, Icon::Pin, Loc::T("ar.pin_title"),
        [&ui, app] {
            app->PreparePin();
            ui.Show(S::Scan);
        },
        Theme::Card(), Theme::Ink(), 116);
    pin->Owner().SetName("Pin");
    Image* outline = UIFactory::Image(&pin->Owner(), "Outline", WithAlpha(Theme::Ink(), 0.9f), false);
    outline->sprite = UIFactory::RoundedOutline();
    outline->type = Image::Type::Sliced;
    // Scales the baked corners of the outline down to the button's radius, so that the line
    // follows its edge.
    outline->pixelsPerUnitMultiplier = UIFactory::BakedRadius / Kit::ButtonRadius;
    // The outline covers the whole button and would otherwise take its taps.
    outline->raycastTarget = false;
    UIFactory::Stretch(&outline->Owner(), 0, 0, 0, 0);

    // The profile banner: a prompt until a profile is set, then the verdict with its warnings.
    const auto check = Profile::Check(&p, &sc);
    // Passes this screen along as the place the profile was opened from. The prompt and the banner
    // share it.
    const auto openProfile = [&ui] { ui.OpenProfile(S::Product); };
    if (check.Verdict == Profile::Verdict::NotSet) {
        Element* group = Kit::Group(_sheet, "ProfilePrompt");
        Kit::Clickable(Kit::GroupRow(group, Loc::T("profile.prompt"), Loc::T("profile.prompt_sub"), {}, std::nullopt, true),
                       openProfile);
    } else {
        const Color c = check.Verdict == Profile::Verdict::Unsuitable ? Kit::Of(ProductScore::ColorFor(Rating::Bad))
                        : check.Verdict == Profile::Verdict::Check   ? Kit::Of(ProductScore::ColorFor(Risk::Limited))
                                                                     : Kit::Of(ProductScore::ColorFor(Rating::Excellent));
        const Color d = Theme::Deep(c);
        Element* banner = Kit::SurfaceBox(_sheet, "Profile", Theme::Tint(c, 0.2f), 40, 30, 8, 48);
        Element* bannerHead = Kit::HBox(banner, "Head", 18, Alignment::MiddleLeft);
        // Only a suitable product gets the tick. "Check" shares the cross with "unsuitable" and
        // differs from it by colour and title.
        Kit::Icon(bannerHead, check.Verdict == Profile::Verdict::Suitable ? Icon::Check : Icon::Close, d, 46);
        Text* title = Kit::Label(bannerHead, Loc::T("profile.verdict_" + LowerName(Profile::VerdictName(check.Verdict))),
                                 36, d, FontStyle::Bold, Alignment::MiddleLeft);
        Kit::Size(&title->Owner(), -1, -1, 1);
        Kit::Icon(bannerHead, Icon::Chevron, d, 40);
        for (const auto& w : check.Warnings) {
            // Real conflicts stand out in full ink, while mere hints are a little paler.
            Kit::Label(banner, w.Text, 29, WithAlpha(d, w.Conflict ? 1.0f : 0.8f));
        }
        auto* button = Kit::Clickable(banner, openProfile);
        // Lets a press show on the banner's own background where it has one, and otherwise keeps
        // what Clickable chose.
        button->targetGraphic = banner->Find("Bg") ? banner->Find("Bg")->Get<Image>() : button->targetGraphic;
    }

    Element* actions = Kit::Group(_sheet, "Actions");
    // Keeps the product handle itself, so the dialog is given the product this page was built for.
    // The two rows below ask the controller at the time of the tap instead.
    Kit::IconRow(actions, Icon::Plus, Loc::T("diary.add"), [&ui, product] { ListDialogs::AddToDiaryDialog(ui, product); });
    Kit::IconRow(actions, Icon::Speaker, Loc::T("voice.listen"), [app] {
        // Held in a local variable because only the bare pointer is handed on.
        const Product open = app->OpenProduct();
        Voice::Speak(open.get(), app->OpenScore());
    });
    Kit::IconRow(actions, Icon::Share, Loc::T("share.title"), [app] {
        const Product open = app->OpenProduct();
        if (const ProductScore* s = app->OpenScore(); open && s) {
            std::optional<std::string> copy;
            // An empty result means the image was not written. Where it is also handed to the
            // desktop, `copy` must have been filled as well for the sharing to count as done.
            const auto written = ShareCard::Share(open.get(), s, app->ProductPicture(), &copy);
            // Nothing opens when sharing fails: only a status line tells the user.
            if (!written || (ShareCard::handToDesktop && !copy)) {
                app->Toast(Loc::T("share.failed"));
            }
        }
    });

    // Made even when the message is empty, because Refresh needs a label to write later messages
    // into without rebuilding.
    _status = Kit::Label(_sheet, app->StatusMessage(), 27, Theme::Muted());
    _status->Owner().SetName("Status");

    // Asks for three at most. With none, the caption is left out as well.
    const auto alternatives = Alternatives::For(&p, &sc, 3);
    if (!alternatives.empty()) {
        Kit::Caption(_sheet, Loc::T("alt.title"), 26);
        Element* group = Kit::Group(_sheet, "Alternatives");
        for (std::size_t i = 0; i < alternatives.size(); ++i) {
            const auto& alt = alternatives[i];
            // The line goes above each row but the first, so three rows have two lines between
            // them.
            if (i > 0) {
                Image* line = Kit::Img(group, "Line", Theme::Line(), 0);
                line->raycastTarget = false;
                Kit::Size(&line->Owner(), -1, 2, -1);
            }
            Element* row = Kit::HBox(group, "Alternative", 24, Alignment::MiddleLeft);
            Kit::Pad(row, 0, 0, 22, 22);
            Kit::ScoreTile(row, alt.Score, ProductScore::RatingFor(alt.Score), 92, 36);
            Element* texts = Kit::VBox(row, "Texts", 0, 0, 2);
            Kit::Size(texts, -1, -1, 1);
            Kit::Label(texts, alt.Name, 33, Theme::Ink(), FontStyle::Bold);
            if (!alt.Brand.empty()) {
                Kit::Label(texts, alt.Brand, 27, Theme::Muted());
            }
            Kit::Icon(row, Icon::Chevron, Theme::Muted(), 40);
            // Copies the code, because the list of alternatives is local and gone by the time of a
            // tap.
            Kit::Clickable(row, [app, code = alt.Code] { app->OpenBarcode(code); });
        }
    }

    const auto levels = LevelsOf(p, sc);
    Kit::Caption(_sheet, Loc::T("section.negatives") + Loc::T(p.IsBeverage ? "section.per100ml" : "section.per100g"), 26);
    LevelGroup(_sheet, levels.Negatives, [this] { Note(Loc::T("section.none")); });
    Kit::Caption(_sheet, Loc::T("section.positives"), 26);
    LevelGroup(_sheet, levels.Positives, [this] { Note(Loc::T("section.none")); });

    Kit::Caption(_sheet, Loc::T("section.additives", int(sc.AdditiveList.size())), 26);
    // Unknown is told apart from empty here as well: "none" may be stated only when the data says
    // so.
    if (sc.AdditivesUnknown) {
        Note(Loc::T("additive.unknown"));
    } else if (!sc.AdditiveList.empty()) {
        Element* group = Kit::Group(_sheet, "Additives");
        for (const auto& a : sc.AdditiveList) {
            std::string title = Additives::Pretty(a.Code);
            // Without a name in this language the title is the code alone.
            if (const std::string name = Additives::LocalName(a); !name.empty()) {
                title += " · " + name;
            }
            const std::string sub = Additives::LocalRole(a) + " · " + Loc::T("risk." + LowerName(RiskName(a.Risk)));
            Element* row = Kit::GroupRow(group, title, sub, {}, Kit::Of(ProductScore::ColorFor(a.Risk)), true);
            // The callback owns a copy of the additive, since a rebuild can replace the score it
            // came from.
            Kit::Clickable(row, [&ui, a] { ui.OpenAdditive(a, S::Product); });
        }
    } else {
        Note(Loc::T("additive.none"));
    }

    Kit::Caption(_sheet, Loc::T("ingredients.title"), 26);
    Element* ingredients = Kit::SurfaceBox(_sheet, "Ingredients", Theme::Card(), 40, 34, 14, 48);
    const std::string text = p.IngredientText();
    // Trimming serves only the test, so a text of nothing but spaces counts as missing; a real one
    // is shown as it is.
    Text* ingredientText =
        Kit::Label(ingredients, engine::Text::Trim(text).empty() ? Loc::T("ingredients.missing") : text, 30, Theme::Ink());
    // The text comes from product data, so characters that look like markup must be shown as
    // written.
    ingredientText->settings.richText = false;
    Kit::Label(ingredients, Loc::T("ingredients.source"), 24, Theme::Muted());

    Kit::Caption(_sheet, Loc::T("section.how"), 26);
    Element* how = Kit::SurfaceBox(_sheet, "How", Theme::Card(), 40, 34, 16, 48);
    Kit::Label(how, Loc::T("score.explanation"), 30, Theme::Ink());
    if (sc.HasRating) {
        // Names the grade that came with the product data when there is one, and otherwise says
        // that the app's own model was used.
        const std::string grade = p.HasSourceGrade() ? engine::Text::ToUpperInvariant(p.OffNutriscoreGrade)
                                                     : Loc::T("score.local_model");
        // The two parts are rounded to whole numbers; under the default rounding mode a half goes
        // to the even one, so 62.5 reads as 62.
        Kit::Label(how,
                   Loc::T("score.how", int(std::nearbyint(sc.NutritionPart)), int(std::nearbyint(sc.AdditivesPart)),
                          Loc::T(p.IsOrganic ? "score.yes" : "score.no"), grade),
                   29, Theme::Muted());
    } else {
        Kit::Label(how, Loc::T("score.insufficient"), 29, Theme::Muted());
    }
    if (sc.CappedByAdditive) {
        Kit::Label(how, Loc::T("score.capped"), 29, Theme::Danger());
    }
    Element* more = Kit::HBox(how, "More", 8, Alignment::MiddleLeft);
    Kit::Label(more, Loc::T("product.more"), 32, Theme::Ink(), FontStyle::Bold, Alignment::MiddleLeft);
    Kit::Icon(more, Icon::Chevron, Theme::Ink(), 42);
    Kit::Clickable(more, [&ui] {
        // Set before Show, so the value is in place when the screen changes.
        ui.howReturn = S::Product;
        ui.Show(S::How);
    });

    Kit::Caption(_sheet, Loc::T("section.data"), 26);
    Element* data = Kit::Group(_sheet, "Data");
    Kit::Clickable(Kit::GroupRow(data, Loc::T("amount.edit"), {}, {}, std::nullopt, true),
                   [&ui] { FormDialogs::AmountDialog(ui); });
    // Read at build time and used for the colour alone. A load that starts or ends changes the
    // signature, which redraws the row.
    const bool loading = app->Loading();
    Kit::Clickable(Kit::GroupRow(data, Loc::T("data.refresh"), {}, {}, std::nullopt, true,
                                 loading ? Theme::Muted() : Theme::Ink()),
                   [app] {
                       // Asked again at the tap, because the row stays tappable while it is muted
                       // and a second load must not start on top of the first.
                       if (!app->Loading()) {
                           app->RefreshOnline();
                       }
                   });

    Element* sources = Kit::VBox(_sheet, "Sources", 40, 16, 6);
    // Source names are looked up as texts, so a new one needs a "source." entry.
    if (!p.Source.empty()) {
        Kit::Label(sources, Loc::T("source." + p.Source), 26, Theme::Muted());
    }
    Kit::Label(sources, Loc::T("score.source"), 25, Theme::Muted());
}

} // namespace kavero
