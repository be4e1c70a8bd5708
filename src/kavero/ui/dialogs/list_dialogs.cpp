/*
 * Builds the dialogs in which the user picks from or edits a list: packages found by name, recent
 * scans to compare with, the basket, portions for the diary, today's entries and demo products.
 * Rows that open a product fetch the controller, close the dialog and then hand over the barcode,
 * skipping the last step when there is no controller. Removing a row changes the store and builds
 * the same dialog again. Package search draws local matches at once and replaces them when the
 * search answers, so its callbacks first check that their dialog is still the open one.
 */
#include "kavero/ui/dialogs/list_dialogs.h"

#include "engine/canvas/input_field.h"
#include "engine/core/resources.h"
#include "engine/core/text.h"
#include "engine/net/web_image.h"
#include "kavero/app/basket.h"
#include "kavero/app/diary.h"
#include "kavero/app/loc.h"
#include "kavero/products/open_food_facts.h"
#include "kavero/products/scan_history.h"
#include "kavero/ui/dialogs/form_dialogs.h"

#include <algorithm>

namespace kavero {

using namespace engine::canvas;

namespace {

// A picture inside a frame, `inset` from its edges, keeping its aspect.
Image* Picture(Element* frame, float inset)
{
    // The picture takes no raycasts, so a press on it reaches the row's button.
    Element* e = UIFactory::Stretch(UIFactory::Rect("Picture", frame), inset, inset, inset, inset);
    auto& image = e->Add<Image>();
    image.preserveAspect = true;
    image.raycastTarget = false;
    return &image;
}

// A list row that is one button over a panel surface.
Button* PanelButton(Element* parent, const char* name, float radius, float height, std::function<void()> onClick)
{
    Button* b = Kit::Tap(parent, name, Theme::Panel(), radius, std::move(onClick));
    Kit::Size(&b->Owner(), -1, height, -1);
    return b;
}

// Lays out a row's content inside its button, inset by the four margins; callers add the tile,
// words and chevron to the returned element.
Element* InnerRow(Element* button, float gap, float left, float right, float top, float bottom)
{
    return UIFactory::Stretch(Kit::HBox(button, "Row", gap, Alignment::MiddleLeft), left, right, top, bottom);
}

// Keeps long names and brands on a single line, since the rows that use it have a fixed height and
// a wrapped second line would not fit.
Text* OneLine(Text* t)
{
    t->settings.wrap = false;
    t->settings.verticalOverflow = false;
    return t;
}

Button* RemoveButton(Element* row, float size, float iconSize, std::function<void()> onClick)
{
    Button* b = Kit::Tap(row, "Remove", Theme::Card(), 30, std::move(onClick));
    Kit::Size(&b->Owner(), size, size, -1);
    Kit::CenterIcon(&b->Owner(), kavero::Icon::Close, Theme::Ink(), iconSize);
    return b;
}

// The handler keeps a reference to `ui`, so `ui` has to outlive the dialog it closes.
void ClosingPill(AppUI& ui, Element* card, const char* key, float height, Color bg = Theme::Panel())
{
    Kit::Pill(card, Loc::T(key), 30, [&ui] { ui.CloseDialog(); }, bg, Theme::Ink(), height);
}

} // namespace

// Looks for a bundled picture named after the barcode, PNG before JPEG. A file that loads but does
// not decode is passed over and the next extension is tried; null means the caller has to show
// something else.
std::shared_ptr<Sprite> ListDialogs::PackagePicture(const std::string& code)
{
    if (code.empty()) {
        return nullptr;
    }
    for (const char* extension : {".png", ".jpg"}) {
        if (const auto bytes = engine::Resources::LoadBytes("Targets/" + code + extension)) {
            if (const auto picture = engine::DecodeImage(*bytes)) {
                return UIFactory::PhotoSprite(*picture);
            }
        }
    }
    return nullptr;
}

// Replaces all rows in `results` with the given matches, or with one line of text when there are
// none. A search calls it twice, first with the local matches and then with the final ones, so it
// starts by clearing the list.
void ListDialogs::DrawMatches(AppUI& ui, Element* results, const PackageSearch::Matches& matches)
{
    ui.Clear(results);
    for (const PackageSearch::MatchRef& match : matches) {
        // The handler below runs long after this call, so it gets its own copy of the code instead
        // of reaching into `matches`.
        const std::string code = match->code;
        Element* product = Kit::SurfaceBox(results, "Product", Theme::Panel(), 20, 18, 8, 40);
        Button* button = Kit::Clickable(product, [&ui, code] {
            UiController* app = ui.Controller();
            ui.CloseDialog();
            if (app) {
                app->OpenBarcode(code);
            }
        });
        // Relies on SurfaceBox having made a child named "Bg" with an Image; the result of Find is
        // used without a check.
        button->targetGraphic = product->Find("Bg")->Get<Image>();
        Element* details = Kit::HBox(product, "Details", 22, Alignment::MiddleLeft);
        Image* photo = Kit::Img(details, "Photo", AppUI::White, 24);
        photo->raycastTarget = false;
        Kit::Size(&photo->Owner(), 92, 104, -1);
        Image* picture = Picture(&photo->Owner(), 6);
        // The frame holds both a picture and a logo, and exactly one is active: the logo stays
        // visible until a picture has arrived. Changing one without the other would show both or
        // leave the frame blank.
        Image* logo = Kit::CenterIcon(&photo->Owner(), kavero::Icon::Logo, AppUI::White, 64);
        if (auto builtIn = PackagePicture(code)) {
            picture->sprite = std::move(builtIn);
            logo->Owner().SetActive(false);
        } else {
            picture->Owner().SetActive(false);
            if (match->image && !match->image->empty()) {
                // The download may finish after the dialog has closed or a new search has redrawn
                // the rows. Weak references let the callback detect that without keeping the
                // elements alive; with no dialog open, the reference is empty and the picture is
                // dropped.
                std::weak_ptr<Element> dialog = ui.OpenDialog() ? ui.OpenDialog()->Weak() : std::weak_ptr<Element>();
                std::weak_ptr<Element> row = product->Weak();
                OpenFoodFacts::LoadImage(*match->image, [&ui, dialog, row, picture, logo](std::optional<engine::WebImage> got) {
                    // A late picture for a dialog or a row that is gone is dropped with its pixels.
                    const auto open = dialog.lock();
                    const auto shown = row.lock();
                    // `picture` and `logo` are raw pointers into the row, so they may be touched
                    // only after the row has been locked and found active. The comparison with
                    // OpenDialog also catches another dialog having taken this one's place.
                    if (!got || !open || open.get() != ui.OpenDialog() || !shown || !shown->ActiveInHierarchy()) {
                        return;
                    }
                    picture->sprite = UIFactory::PhotoSprite(*got);
                    picture->Owner().SetActive(true);
                    logo->Owner().SetActive(false);
                });
            }
        }
        Element* names = Kit::VBox(details, "Name", 0, 0, 4);
        Kit::Size(names, -1, -1, 1);
        // Rich text is off because the name is product data; characters that look like markup
        // appear as they are.
        Kit::Label(names, match->name, 30, Theme::Ink(), FontStyle::Bold)->settings.richText = false;
        std::string brand = match->brand;
        if (!match->quantity.empty()) {
            // Brand "A" with quantity "400 g" gives "A · 400 g"; without a brand the quantity
            // stands alone, with no leading separator.
            brand += (brand.empty() ? "" : " · ") + match->quantity;
        }
        if (!brand.empty()) {
            Kit::Label(names, brand, 25, Theme::Muted())->settings.richText = false;
        }
        Kit::Label(names, code, 23, Theme::Muted());
        Kit::Icon(details, kavero::Icon::Chevron, Theme::Muted(), 36);
    }
    if (matches.empty()) {
        Kit::Label(results, Loc::T("package.no_matches"), 29, Theme::Muted());
    }
}

// Opens the search form in one of two ways. With `cameraResults` it lists what the camera matched
// and leaves the field unfocused; otherwise it lists local matches for `query` and focuses the
// field. An empty `message` falls back to the standard prompt.
void ListDialogs::PackageSearchDialog(AppUI& ui, const std::string& query, const std::string& message,
                                      bool cameraResults)
{
    UiController* app = ui.Controller();
    PackageSearch::Matches matches;
    if (cameraResults && app) {
        matches = app->CameraMatches();
    }
    Element* card = ui.DialogCard(Loc::T("package.find_title"), message.empty() ? Loc::T("package.confirm") : message,
                                  "PackageSearchDialog");
    // EntryField makes a numeric field limited to 9 characters, so the content type and limit are
    // changed before the query is set. Passing the query as the initial text would subject it to
    // the short limit.
    InputField* field = FormDialogs::EntryField(card, Loc::T("package.query"), "", true);
    field->content = InputField::Content::Standard;
    field->characterLimit = 64;
    field->SetText(query);
    // The cast assumes that the field's placeholder is a Text; another element type would give
    // null here.
    dynamic_cast<Text*>(field->placeholder)->text = Loc::T("package.query_placeholder");
    Text* status = Kit::Label(card, "", 26, Theme::Muted());
    status->Owner().SetName("Status");
    Element* results = Kit::ListBox(card, "Results", 520, 12);
    std::weak_ptr<Element> owned = ui.OpenDialog()->Weak();
    // Created without a handler because the handler has to capture the button itself, which exists
    // only after this call.
    Button* search = Kit::Pill(card, Loc::T("package.search"), 33, nullptr, Theme::Ink(), Theme::OnAccent(), 112);
    search->onClick = [&ui, field, status, results, owned, search] {
        const std::string text = field->Value();
        // The length is counted after normalizing, so text that normalizes to fewer than 2
        // characters is turned away. Returning before the button is disabled lets the user try
        // again at once.
        if (engine::Text::Characters(PackageSearch::Normalize(text)) < 2) {
            status->text = Loc::T("package.enter_name");
            return;
        }
        // Stays off until the search callback turns it on again, so a second search cannot start
        // from this dialog meanwhile.
        search->interactable = false;
        status->text = Loc::T("package.searching");
        // Up to 8 local matches fill the list while the search runs; the callback replaces them
        // with its own result.
        DrawMatches(ui, results, PackageSearch::Local(text, 8));
        const engine::RoutineId id = PackageSearch::Search(text, [&ui, owned, status, results, search](
                                                           PackageSearch::Matches found, PackageSearch::SearchState state) {
            // The captured pointers belong to the dialog, so this check comes before any use of
            // them. An answer for a closed or replaced dialog leaves `ui` untouched too, including
            // a search that a newer dialog may hold.
            const auto open = owned.lock();
            if (!open || open.get() != ui.OpenDialog()) {
                return;
            }
            ui.packageSearch.reset();
            search->interactable = true;
            DrawMatches(ui, results, found);
            using State = PackageSearch::SearchState;
            // States other than offline and rate limited show the usual prompt, even when nothing
            // was found; the list itself then carries the "no matches" line.
            status->text = Loc::T(state == State::Offline       ? "package.offline"
                                  : state == State::RateLimited ? "package.wait"
                                                                : "package.confirm");
        });
        // An answer at once (offline) has already been drawn; only a search still under way is held.
        if (engine::Scheduler::Main().IsRunning(id)) {
            ui.packageSearch = id;
        }
    };
    // Enter searches, as the button does.
    field->onSubmit = [search] {
        // Calling onClick directly bypasses the button's own handling of presses, so the
        // interactable flag is tested here. Enter does nothing while a search is running.
        if (search->interactable && search->onClick) {
            search->onClick();
        }
    };
    if (!cameraResults) {
        matches = PackageSearch::Local(query, 8);
        // Opened to type a name; with the camera's matches the list is what the user looks at.
        field->Focus();
    }
    // Nothing asked yet: no "no matches" before the user has typed a name.
    if (cameraResults || !matches.empty() || !engine::Text::IsBlank(query)) {
        DrawMatches(ui, results, matches);
    }
    Element* actions = Kit::EqualRow(card, "Actions", 14);
    // Both buttons close the dialog and differ only in their label.
    for (const char* key : {"camera.back", "dialog.cancel"}) {
        Button* b = Kit::Pill(actions, Loc::T(key), 28, [&ui] { ui.CloseDialog(); }, Theme::Panel(), Theme::Ink(), 100);
        Kit::Size(&b->Owner(), 0, -1, 1);
    }
}

// Works as a toggle: while a comparison is on, the call ends it and opens nothing. Otherwise it
// lists recent scans, and picking one compares it with the open product.
void ListDialogs::CompareDialog(AppUI& ui)
{
    UiController* app = ui.Controller();
    if (app && app->Comparing()) {
        app->ClearCompare();
        return;
    }
    Element* card = ui.DialogCard(Loc::T("compare.title"), Loc::T("compare.hint"), "CompareDialog");
    Kit::Label(card, Loc::T("compare.recent"), 28, Theme::Muted());
    Element* recent = Kit::ListBox(card, "Recent", 560, 12);
    const Product open = app ? app->OpenProduct() : nullptr;
    int rows = 0;
    for (const ScanHistory::Entry& entry : ScanHistory::Entries()) {
        // The limit counts rows shown, not entries visited. If the open product is among the first
        // 12 of 20 entries, it is skipped and the 13th takes the free place.
        if (rows >= 12) {
            break;
        }
        if (open && entry.barcode == open->Barcode) {
            continue;
        }
        ++rows;
        const std::string barcode = entry.barcode;
        Button* b = PanelButton(recent, "Recent", 40, 128, [&ui, barcode] {
            UiController* c = ui.Controller();
            ui.CloseDialog();
            if (c) {
                c->CompareWith(barcode);
            }
        });
        Element* row = InnerRow(&b->Owner(), 22, 20, 28, 14, 14);
        Kit::ScoreTile(row, entry.score, ProductScore::RatingFor(entry.score), 96, 36);
        Element* words = Kit::VBox(row, "Words", 0, 0, 2);
        Kit::Size(words, -1, -1, 1);
        OneLine(Kit::Label(words, entry.name, 31, Theme::Ink(), FontStyle::Bold));
        OneLine(Kit::Label(words, entry.brand, 25, Theme::Muted()));
        Kit::Icon(row, kavero::Icon::Chevron, Theme::Muted(), 36);
    }
    // Also true when the history holds nothing but the open product.
    if (rows == 0) {
        Kit::Label(recent, Loc::T("compare.empty"), 29, Theme::Muted());
    }
    Kit::Pill(card, Loc::T("dialog.cancel"), 30, [&ui] { ui.CloseDialog(); }, Theme::Panel(), Theme::Ink(), 104);
}

void ListDialogs::BasketDialog(AppUI& ui)
{
    Element* card = ui.DialogCard(Loc::T("basket.list_title"), Loc::T("basket.list_hint"), "BasketDialog");
    Element* items = Kit::ListBox(card, "Items", 640, 10);
    // Sorting works on a copy, so the basket keeps its own order. The lowest scores come first,
    // and the stable sort leaves items with equal scores in basket order: scores 70, 20, 70 become
    // 20, 70, 70.
    std::vector<Basket::ItemRef> sorted = Basket::Items();
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a->Score < b->Score; });
    for (const Basket::ItemRef& item : sorted) {
        Element* row = Kit::HBox(items, "Item", 18, Alignment::MiddleLeft);
        Kit::Pad(row, 18, 14, 14, 14);
        Kit::Fill(row, Theme::Panel(), 36);
        Kit::ScoreTile(row, item->Score, item->Rating, 84, 32);
        Element* words = Kit::VBox(row, "Words", 0, 0, 2);
        Kit::Size(words, -1, -1, 1);
        Kit::Label(words, item->Name, 29, Theme::Ink(), FontStyle::Bold);
        // A negative sugar value means it is unknown. Items known only per hundred get a different
        // text from those with an amount for the whole pack.
        const std::string sugar =
            item->Sugar >= 0
                ? Loc::T(item->PerHundred ? "basket.sugar_100_excluded" : "basket.sugar_pack", Loc::Number(item->Sugar, 1))
                : Loc::T("basket.sugar_none");
        Kit::Label(words, sugar, 24, Theme::Muted());
        const std::string code = item->Code;
        // Only the column of words opens the product, which keeps it apart from the remove button
        // in the same row.
        Kit::Clickable(words, [&ui, code] {
            UiController* app = ui.Controller();
            ui.CloseDialog();
            if (app) {
                app->OpenBarcode(code);
            }
        });
        // The row's item is captured by value because `sorted` is gone by the time of the press.
        // The dialog is built anew after the removal, so its rows come from the changed basket.
        RemoveButton(row, 80, 38, [&ui, item] {
            Basket::Remove(item);
            BasketDialog(ui);
        });
    }
    ClosingPill(ui, card, "dialog.close", 100);
}

// Offers a button for each portion the product has, in the order serving, package, per 100, and
// writes the chosen one to the diary. A null product opens nothing.
void ListDialogs::AddToDiaryDialog(AppUI& ui, const Product& p)
{
    if (!p) {
        return;
    }
    Element* card = ui.DialogCard(Loc::T("diary.add_title"), Loc::T("diary.add_hint"), "AddToDiaryDialog");
    const std::string unit = Loc::Unit(p->Unit());
    for (const Portion portion : {Portion::Serving, Portion::Package, Portion::Per100}) {
        if (!p->HasPortion(portion)) {
            continue;
        }
        // The product is captured by value, since the reference parameter may not outlive this
        // call.
        Button* b = PanelButton(card, "Portion", 40, 120, [&ui, p, portion] {
            UiController* app = ui.Controller();
            ui.CloseDialog();
            // The entry is added even without a controller; only the message depends on one.
            // LastSaveWritten has to be asked right after Add, before another save can change its
            // answer.
            const Diary::Entry entry = Diary::Add(*p, portion);
            if (app && !Diary::LastSaveWritten()) {
                app->Toast(Loc::T("diary.not_saved"));
            } else if (app) {
                app->Toast(Loc::T("diary.added", p->Name, entry.sugar >= 0 ? Loc::Number(entry.sugar, 1) : "?"));
            }
        });
        Element* row = InnerRow(&b->Owner(), 16, 32, 32, 10, 10);
        const std::string text = portion == Portion::Per100
                                     ? Loc::T("portion.per", unit)
                                     : Loc::T(Kit::PortionKey(portion)) + " · " +
                                           Loc::Number(p->PortionGrams(portion), 0) + " " + unit;
        Text* label = Kit::Label(row, text, 32, Theme::Ink(), FontStyle::Bold, Alignment::MiddleLeft);
        Kit::Size(&label->Owner(), -1, -1, 1);
        if (p->Sugars >= 0) {
            // Sugars are stored per 100, so the portion scales them: 10.6 in a package of 330
            // gives 34.98, shown with one decimal as 35.0. Unknown sugars are negative and get no
            // label.
            const float sugar = p->Sugars * p->PortionGrams(portion) / 100;
            OneLine(Kit::Label(row, Loc::T("diary.sugar_short", Loc::Number(sugar, 1)), 28, Theme::Muted(),
                               FontStyle::Normal, Alignment::MiddleRight));
        }
    }
    ClosingPill(ui, card, "dialog.cancel", 100, Theme::Card());
}

// Lists today's entries with time, amount and, where known, sugar. The time follows the culture of
// the chosen language.
void ListDialogs::DiaryEntriesDialog(AppUI& ui)
{
    Element* card = ui.DialogCard(Loc::T("diary.entries"), "", "DiaryEntriesDialog");
    Element* entries = Kit::ListBox(card, "Entries", 620, 10);
    for (const Diary::Entry& entry : Diary::Today()) {
        Element* row = Kit::HBox(entries, "Entry", 16, Alignment::MiddleLeft);
        Kit::Pad(row, 26, 14, 16, 16);
        Kit::Fill(row, Theme::Panel(), 36);
        Element* words = Kit::VBox(row, "Words", 0, 0, 2);
        Kit::Size(words, -1, -1, 1);
        Kit::Label(words, entry.name, 30, Theme::Ink(), FontStyle::Bold);
        std::string line = engine::Text::FormatDate(entry.ticks, "HH:mm", Loc::Culture()) + " · " +
                           Loc::Amount(entry.amount, 0, entry.unit);
        if (entry.sugar >= 0) {
            line += " · " + Loc::T("diary.sugar_short", Loc::Number(entry.sugar, 1));
        }
        Kit::Label(words, line, 25, Theme::Muted());
        // The entry is copied into the handler because the loop variable is gone when the button
        // is pressed. The removal comes first so that both the rebuilt dialog and the history
        // update see the diary without it.
        RemoveButton(row, 84, 40, [&ui, entry] {
            Diary::Remove(entry);
            DiaryEntriesDialog(ui);
            ui.OnHistoryChanged();
        });
    }
    ClosingPill(ui, card, "dialog.close", 100);
}

// Lets the user try the app without scanning: each row opens a fixed barcode by the same path as a
// search result.
void ListDialogs::DemoDialog(AppUI& ui)
{
    Element* card = ui.DialogCard(Loc::T("scan.demo"), Loc::T("scan.demo_hint"), "DemoDialog");
    struct Demo {
        const char* label;
        const char* code;
    };
    for (const Demo demo : {Demo{"Coca-Cola · 330 ml", "5449000000996"}, Demo{"Nutella · 400 g", "3017620422003"}}) {
        const std::string code = demo.code;
        Button* b = PanelButton(card, "Demo", 40, 140, [&ui, code] {
            UiController* app = ui.Controller();
            ui.CloseDialog();
            if (app) {
                app->OpenBarcode(code);
            }
        });
        Element* row = InnerRow(&b->Owner(), 24, 20, 30, 14, 14);
        Image* photo = Kit::Img(row, "Photo", AppUI::White, 26);
        photo->raycastTarget = false;
        Kit::Size(&photo->Owner(), 104, 112, -1);
        // Only bundled pictures are used here; unlike the search results, no download follows when
        // there is none.
        if (auto sprite = PackagePicture(code)) {
            Picture(&photo->Owner(), 8)->sprite = std::move(sprite);
        } else {
            // Without a picture of the package, the app's mark keeps the frame from looking empty.
            Kit::CenterIcon(&photo->Owner(), kavero::Icon::Logo, AppUI::White, 64);
        }
        Text* label = Kit::Label(row, demo.label, 34, Theme::Ink(), FontStyle::Bold, Alignment::MiddleLeft);
        Kit::Size(&label->Owner(), -1, -1, 1);
        Kit::Icon(row, kavero::Icon::Chevron, Theme::Muted(), 40);
    }
    Kit::Pill(card, Loc::T("dialog.cancel"), 30, [&ui] { ui.CloseDialog(); }, Theme::Panel(), Theme::Ink(), 104);
}

} // namespace kavero
