/*
 * Lays the scan controls over the camera image and keeps them in step with the controller's mode,
 * last product and camera matches. Build makes the panels of all modes at once and keeps pointers
 * to their parts. Refresh then fills these parts and switches them on or off, with FinishSheet
 * last, because it reads those switches to decide whether the shared card shows. Frame handles
 * what depends on time or on finished layout: the scan line, the boxes over recognised additives
 * and the height of the mode bar. Pictures and table readings that arrive late are checked against
 * the shared build counter before they are used.
 */
#include "kavero/ui/screens/scan_screen.h"

#include "engine/canvas/bitmap.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/fade_group.h"
#include "engine/canvas/layout.h"
#include "engine/core/clock.h"
#include "engine/core/event_log.h"
#include "engine/core/text.h"
#include "engine/scene/input/screen.h"
#include "kavero/app/basket.h"
#include "kavero/app/loc.h"
#include "kavero/assessment/profile.h"
#include "kavero/products/open_food_facts.h"
#include "kavero/ui/dialogs/form_dialogs.h"
#include "kavero/ui/dialogs/list_dialogs.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace kavero {

using namespace engine::canvas;

namespace {

constexpr Color Transparent{0, 0, 0, 0};

// Puts `e` at `pos` from the point `anchor` of its parent, by its own point `pivot`.
Element* Place(Element* e, Vec2 anchor, Vec2 pivot, Vec2 pos)
{
    // Both anchors are the same point, so the element does not stretch with its parent; its size
    // comes from SetSizeDelta or from a fitter.
    e->SetAnchors(anchor, anchor);
    e->SetPivot(pivot);
    e->SetAnchoredPosition(pos);
    return e;
}

void FitContent(Element* e, bool horizontal, bool vertical)
{
    // Only switches axes on. An axis that is not asked for keeps the size it was given, and a
    // second call reuses the same fitter.
    auto& fitter = e->GetOrAdd<ContentSizeFitter>();
    if (horizontal) {
        fitter.horizontalFit = ContentSizeFitter::Fit::PreferredSize;
    }
    if (vertical) {
        fitter.verticalFit = ContentSizeFitter::Fit::PreferredSize;
    }
}

// A text kept to the lines that fit `height` units: what wraps beyond them is cut.
Text* OneLine(Text* t, float height)
{
    // Wrapping stays on by intent: a long text breaks at the edge and the second line is cut off
    // by the height. Without wrapping it would run on sideways.
    t->settings.wrap = true;
    t->settings.verticalOverflow = false;
    Kit::Size(&t->Owner(), -1, height, -1);
    return t;
}

// A bubble over the camera image: a padded column on a glass fill that takes no taps.
Element* Bubble(Element* parent, std::string name, float padV, float width, Text** text, const std::string& initial)
{
    Element* box = Kit::VBox(parent, std::move(name), 38, padV, 0);
    Kit::Fill(box, Theme::Glass(), 44)->raycastTarget = false;
    FitContent(box, false, true);
    // The width is fixed here, and the height of 0 is replaced by the fitter. SetHint and
    // RefreshScan later narrow the bubble to its text.
    box->SetSizeDelta({width, 0});
    *text = Kit::Label(box, initial, 30, AppUI::White, FontStyle::Normal, Alignment::UpperCenter);
    return box;
}

// A card column along the bottom of the safe area, lifted over the tab bar, as high as its content.
Element* BottomCard(Element* parent, std::string name, float padV, float spacing, float radius)
{
    Element* card = Kit::SurfaceBox(parent, std::move(name), Theme::Card(), 30, padV, spacing, radius);
    card->SetAnchors({0, 0}, {1, 0});
    // The pivot is on the lower edge, so a card grows upwards as its content gets taller.
    card->SetPivot({0.5f, 0});
    card->SetAnchoredPosition({0, ScanScreen::SheetLift});
    // Relative to the full width: 64 units less leaves a margin of 32 on each side.
    card->SetSizeDelta({-64, 0});
    FitContent(card, false, true);
    return card;
}

// Accepts null, so callers need not test parts that may not be built.
void Show(Element* e, bool on)
{
    if (e) {
        e->SetActive(on);
    }
}

bool Shown(const Element* e)
{
    // Asks for the element's own switch and not whether it can be seen. FinishSheet depends on
    // this: the parts lie inside the card it hides, so judged by visibility a hidden card would
    // count as empty and never come back.
    return e && e->ActiveSelf();
}

std::string Lower(std::string_view s)
{
    // Used to build text keys, so it must not depend on the user's language.
    return engine::Text::ToLowerInvariant(std::string(s));
}

// The short names go into the element names, such as "Mode_label", and into the text keys, such as
// "mode.label". Changing one here means changing the texts too.
std::string_view ModeKeyName(UiController::ScanMode m)
{
    switch (m) {
    case UiController::ScanMode::Label:
        return "label";
    case UiController::ScanMode::Nutrition:
        return "nutrition";
    case UiController::ScanMode::Basket:
        return "basket";
    default:
        return "scan";
    }
}

} // namespace

// The counter is shared so that callbacks can hold it weakly. If it is gone, the screen is gone;
// if its number has moved on, the elements they were meant for have been replaced.
ScanScreen::ScanScreen() : _build(std::make_shared<int>(0)) {}

ScanScreen::~ScanScreen() = default;

// ---------------------------------------------------------------------------------------------
// Build

Element* ScanScreen::Build(AppUI& ui, Element* parent)
{
    // Outdates every picture load still under way for the previous elements.
    ++*_build;
    // These remember what the old elements showed. If they were kept, the refresh methods would
    // take the new, empty elements for up to date and leave them blank.
    _cameraSignature.clear();
    _lastPhotoFor.clear();
    _lastPhotoTex.reset();
    _labelBoxes.clear();
    // Differs from any version counted from 0 up, so the next visible frame draws the label boxes.
    _labelShown = -1;
    _modeButtons.clear();
    // Belongs to the canvas and not to this screen, so it is found by name. Without it
    // UpdateLabelLens does nothing.
    _labelLayer = ui.CanvasRoot()->Find("LabelLens");

    _root = Kit::Screen0(parent, "Scan", std::nullopt);
    BuildTop(_root);
    BuildViewfinder(_root);
    BuildBubbles(_root);
    BuildSheet(ui, _root);
    BuildPinPanel(ui, _root);
    BuildModeBar(ui, _root);
    return _root;
}

void ScanScreen::BuildTop(Element* root)
{
    Element* brand = Kit::HBox(root, "Brand", 16, Alignment::MiddleCenter);
    Kit::Pad(brand, 12, 36, 0, 0);
    Kit::Fill(brand, Theme::Glass(), 56)->raycastTarget = false;
    Place(brand, {0, 1}, {0, 1}, {36, -28});
    brand->SetSizeDelta({0, 112});
    FitContent(brand, true, false);
    Kit::Icon(brand, kavero::Icon::Logo, AppUI::White, 86);
    Kit::Display(brand, "Kavero", 32, AppUI::White, Alignment::MiddleLeft, false)->settings.wrap = false;

    Element* chip = Kit::GlassChip(
        root, kavero::Icon::Layers, Loc::T("pin.mode"),
        [] {
            // This method is not given the AppUI, so the callback asks for the active one when it
            // is tapped.
            if (AppUI* ui = AppUI::Active(); ui && ui->Controller()) {
                ui->Controller()->SetPinMode(!ui->Controller()->PinMode());
            }
        },
        &_compareLabel, 112);
    chip->SetName("PinMode");
    _compareLabel->settings.wrap = false;
    // The parts are found by the names the chip gives them; the icon's is that of the icon it was
    // made with, so another icon above needs another name here. RefreshPinPanel recolours all
    // three parts when pin mode changes.
    _compareBg = chip->Find("Bg")->Get<Image>();
    _compareIcon = chip->Find("Layers")->Get<Image>();
    Place(chip, {1, 1}, {1, 1}, {-36, -28});
    FitContent(chip, true, false);
}

void ScanScreen::BuildViewfinder(Element* root)
{
    // Centred at 65 percent of the height, which keeps the lower part free for the cards. The hint
    // and status bubbles use the same point.
    _viewfinder = Place(Kit::Rect(root, "Viewfinder"), {0.5f, 0.65f}, {0.5f, 0.5f}, {0, 0});
    _viewfinder->SetSizeDelta({760, 480});
    for (const Vec2 corner : {Vec2{0, 0}, Vec2{1, 0}, Vec2{0, 1}, Vec2{1, 1}}) {
        // Each corner is made of a flat and an upright bar that overlap at the corner itself.
        for (const bool horizontal : {true, false}) {
            // A dark rim under the white bar keeps the corner in sight over white print and paper.
            Image* edge = Kit::Img(_viewfinder, "BracketEdge", BracketEdge, 8);
            edge->raycastTarget = false;
            // Pushes the rim outwards by its own width: the factor is -1 at a left or lower corner
            // and +1 at a right or upper one. With twice that width added to its size below, the
            // rim shows equally on all sides of the bar.
            Place(&edge->Owner(), corner, corner,
                  {(corner.x * 2 - 1) * BracketEdgeWidth, (corner.y * 2 - 1) * BracketEdgeWidth});
            edge->Owner().SetSizeDelta(Vec2{horizontal ? 112.0f : 12.0f, horizontal ? 12.0f : 112.0f} +
                                       Vec2{2 * BracketEdgeWidth, 2 * BracketEdgeWidth});
            Image* bar = Kit::Img(_viewfinder, horizontal ? "BracketH" : "BracketV", AppUI::White, 6);
            bar->raycastTarget = false;
            Place(&bar->Owner(), corner, corner, {0, 0});
            bar->Owner().SetSizeDelta(horizontal ? Vec2{112, 12} : Vec2{12, 112});
        }
    }
    Image* line = Kit::Img(_viewfinder, "ScanLine", {1, 1, 1, 0.5f}, 3);
    line->raycastTarget = false;
    _scanLine = Place(&line->Owner(), {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0});
    // 120 units narrower than the viewfinder, so 60 stay free on each side. Frame moves it up and
    // down.
    _scanLine->SetSizeDelta({640, 5});
}

void ScanScreen::BuildBubbles(Element* root)
{
    _hintBox = Bubble(root, "Hint", 20, 900, &_cameraInstruction, Loc::T("scan.hint"));
    // The viewfinder reaches 240 units from this point, so an offset of 276 leaves 36 between it
    // and the hint below. The status bubble has the same gap above and grows upwards.
    Place(_hintBox, {0.5f, 0.65f}, {0.5f, 1}, {0, -276});
    _status = _statusBox = Bubble(root, "Status", 22, 940, &_statusText, "");
    Place(_statusBox, {0.5f, 0.65f}, {0.5f, 0}, {0, 276});
    // Hidden until RefreshScan finds a message.
    _statusBox->SetActive(false);
}

void ScanScreen::BuildSheet(AppUI& ui, Element* root)
{
    // One card serves all modes. Everything is made here in display order, and the refresh methods
    // show what the current mode needs.
    _scanSheet = BottomCard(root, "ScanSheet", 26, 16, 56);
    BuildFound(ui, _scanSheet);
    BuildMatchPanel(ui, _scanSheet);
    BuildModePanels(ui, _scanSheet);

    Image* line = UIFactory::Image(_scanSheet, "Line", Theme::Line(), false);
    line->raycastTarget = false;
    // Kept because the line makes sense only between content and links; FinishSheet hides it when
    // either is absent.
    _sheetLine = &line->Owner();
    Kit::Size(_sheetLine, -1, 2, -1);

    _scanActions = Kit::EqualRow(_scanSheet, "Actions", 0);
    // Each link has a name of its own, so that a script can tap one of them.
    Kit::LinkButton(_scanActions, kavero::Icon::Search, Loc::T("tool.name"),
                    [&ui] { ListDialogs::PackageSearchDialog(ui, "", "", false); })
        ->Owner()
        .SetName("Link_name");
    Kit::LinkButton(_scanActions, kavero::Icon::Barcode, Loc::T("tool.code"), [&ui] { FormDialogs::BarcodeDialog(ui); })
        ->Owner()
        .SetName("Link_code");
    // Kept apart from the other two links, since RefreshModes hides it once a product has been
    // seen.
    _demoLink = &Kit::LinkButton(_scanActions, kavero::Icon::Sparkle, Loc::T("tool.demo"),
                                 [&ui] { ListDialogs::DemoDialog(ui); })
                     ->Owner();
    _demoLink->SetName("Link_demo");
}

void ScanScreen::BuildFound(AppUI& ui, Element* sheet)
{
    _lastCard = Kit::VBox(sheet, "Found", 0, 0, 14);

    Element* head = Kit::HBox(_lastCard, "Head", 12, Alignment::MiddleLeft);
    Text* title = Kit::Label(head, Loc::T("scan.found"), 30, Theme::Ink(), FontStyle::Bold, Alignment::MiddleLeft);
    Kit::Size(&title->Owner(), -1, -1, 1);
    Button* pin = Kit::Tap(head, "Pin", Transparent, 30, [this, &ui] {
        if (ui.Controller()) {
            // The viewfinder's place is worked out at the tap, as it depends on the screen size at
            // that time.
            ui.Controller()->PinLastSeen(ViewfinderScreenRect(ui));
        }
    });
    Element* pinRow = UIFactory::Stretch(Kit::HBox(&pin->Owner(), "Row", 8, Alignment::MiddleCenter), 0, 0, 0, 0);
    Kit::Icon(pinRow, kavero::Icon::Pin, Theme::Ink(), 36);
    Text* pinLabel = Kit::Medium(pinRow, Loc::T("pin.button"), 27, Theme::Ink(), Alignment::MiddleLeft);
    pinLabel->settings.wrap = false;
    // The 64 units hold the 36 unit icon, the gap of 8 and 20 to spare, so the width follows the
    // length of the translated label.
    Kit::Size(&pin->Owner(), pinLabel->PreferredWidth() + 64, 60, -1);

    Element* row = Kit::HBox(_lastCard, "Row", 22, Alignment::MiddleLeft);
    Image* frame = Kit::Img(row, "Photo", Theme::IsDark() ? AppUI::White : Theme::Panel(), 30);
    frame->raycastTarget = false;
    Kit::Size(&frame->Owner(), 112, 112, -1);
    // The picture lies 10 units inside its frame in an element of its own, so that ShowLastPhoto
    // can switch it against the placeholder icon.
    _lastPhotoFit = UIFactory::Stretch(UIFactory::Rect("Picture", &frame->Owner()), 10, 10, 10, 10);
    _lastPhoto = &_lastPhotoFit->Add<Image>();
    _lastPhoto->preserveAspect = true;
    _lastPhoto->raycastTarget = false;
    _lastPhotoFit->SetActive(false);
    // White on the light panel could not be seen; the placeholder takes the muted ink there.
    _lastPhotoIcon = Kit::CenterIcon(&frame->Owner(), kavero::Icon::Logo,
                                     Theme::IsDark() ? Theme::Hex(Navy) : Theme::Muted(), 72);

    Element* texts = Kit::VBox(row, "Texts", 0, 0, 8);
    Kit::Size(texts, -1, -1, 1);
    // Name and subtitle open the product just as the button beside them does, which gives a larger
    // target.
    Kit::Clickable(texts, [&ui] {
        if (ui.Controller()) {
            ui.Controller()->OpenLastSeen();
        }
    });
    _lastName = OneLine(Kit::Label(texts, "", 36, Theme::Ink(), FontStyle::Bold), 48);
    Element* sub = Kit::HBox(texts, "Sub", 12, Alignment::MiddleLeft);
    // A score of -1 with an Unknown rating is only a start; RefreshScan sets the real one before
    // the card is shown.
    _lastDot = Kit::ScoreTile(sub, -1, Rating::Unknown, 52, 22);
    _lastScore = _lastDot->Owner().Find("Text")->Get<Text>();
    _lastSub = OneLine(Kit::Label(sub, "", 28, Theme::Muted(), FontStyle::Normal, Alignment::MiddleLeft), 40);
    Kit::Size(&_lastSub->Owner(), -1, -1, 1);

    Button* open = Kit::Pill(row, Loc::T("scan.open_short"), 30,
                             [&ui] {
                                 if (ui.Controller()) {
                                     ui.Controller()->OpenLastSeen();
                                 }
                             },
                             Theme::Ink(), Theme::OnAccent(), 100);
    Kit::Size(&open->Owner(), 190, 100, -1);
}

void ScanScreen::BuildMatchPanel(AppUI& ui, Element* sheet)
{
    // The heading stays, while the rows below it are cleared and refilled whenever the matches
    // change.
    _cameraPanel = Kit::VBox(sheet, "CameraMatches", 0, 0, 12);
    Element* head = Kit::HBox(_cameraPanel, "Head", 12, Alignment::MiddleLeft);
    _cameraHint = Kit::Label(head, "", 27, Theme::Muted(), FontStyle::Normal, Alignment::MiddleLeft);
    Kit::Size(&_cameraHint->Owner(), -1, -1, 1);
    Button* all = Kit::Pill(head, Loc::T("camera.all"), 26,
                            [&ui] {
                                if (ui.Controller()) {
                                    // The query is read at the tap, so the dialog starts from what
                                    // the camera has read by then.
                                    ListDialogs::PackageSearchDialog(ui, ui.Controller()->CameraQueryText(), "", true);
                                }
                            },
                            Theme::Panel(), Theme::Ink(), 64);
    _moreCameraMatches = &all->Owner();
    Kit::Size(_moreCameraMatches, 230, 64, -1);
    _cameraRows = Kit::VBox(_cameraPanel, "Matches", 0, 0, 10);
    _cameraPanel->SetActive(false);
}

void ScanScreen::BuildModePanels(AppUI& ui, Element* sheet)
{
    _labelSummary = Kit::VBox(sheet, "LabelSummary", 0, 6, 0);
    _labelSummaryText = Kit::Label(_labelSummary, Loc::T("label.none"), 30, Theme::Ink(), FontStyle::Normal,
                                   Alignment::UpperCenter);

    _readTable = Kit::IconButton(sheet, kavero::Icon::Scan, Loc::T("nutrition.read"), [this, &ui] { ReadTable(ui); },
                                 Theme::Ink(), Theme::OnAccent(), 108);
    _readTable->Owner().SetName("ReadTable");
    // The label lies in an inner row of the button. It is kept because RefreshModes changes it
    // while a table is being read.
    _readTableLabel = _readTable->Owner().Find("Row/Text")->Get<Text>();

    _missingCard = Kit::VBox(sheet, "Missing", 0, 0, 12);
    _missingText = Kit::Label(_missingCard, "", 31, Theme::Ink(), FontStyle::Bold);
    Kit::Label(_missingCard, Loc::T("missing.text"), 27, Theme::Muted());
    Kit::IconButton(_missingCard, kavero::Icon::Sliders, Loc::T("missing.button"),
                    [&ui] {
                        if (ui.Controller()) {
                            // Leads from an unknown product to reading its table. The missing
                            // barcode then appears in the hint of that mode.
                            ui.Controller()->SetMode(ScanMode::Nutrition);
                        }
                    },
                    Theme::Ink(), Theme::OnAccent(), 100);

    BuildBasketPanel(ui, sheet);
}

void ScanScreen::BuildBasketPanel(AppUI& ui, Element* sheet)
{
    _basketPanel = Kit::VBox(sheet, "Basket", 0, 0, 16);
    Element* head = Kit::HBox(_basketPanel, "Head", 22, Alignment::MiddleLeft);
    _basketTile = Kit::ScoreTile(head, -1, Rating::Unknown, 112, 42);
    _basketScore = _basketTile->Owner().Find("Text")->Get<Text>();
    Element* texts = Kit::VBox(head, "Texts", 0, 0, 4);
    Kit::Size(texts, -1, -1, 1);
    _basketTitle = Kit::Label(texts, "", 34, Theme::Ink(), FontStyle::Bold);
    _basketSub = Kit::Label(texts, "", 27, Theme::Muted());

    _basketButtons = Kit::HBox(_basketPanel, "Buttons", 14, Alignment::MiddleLeft);
    _basketTableButton = Kit::IconButton(_basketButtons, kavero::Icon::Cube, Loc::T("basket.table"),
                                         [&ui] {
                                             // RefreshBasketPanel also locks the button without a
                                             // total, but the state at the tap is what counts. The
                                             // table is chosen before the screen changes.
                                             if (Basket::HasTotal() && ui.Controller()) {
                                                 ui.Controller()->OpenBasketTable();
                                                 ui.Show(AppUI::Screen::Table);
                                             }
                                         },
                                         Theme::Ink(), Theme::OnAccent(), 100);
    Kit::Size(&_basketTableButton->Owner(), -1, -1, 1);
    Button* list = Kit::Pill(_basketButtons, Loc::T("basket.list"), 28, [&ui] { ListDialogs::BasketDialog(ui); },
                             Theme::Panel(), Theme::Ink(), 100);
    Kit::Size(&list->Owner(), 230, 100, -1);
    Button* clear = Kit::Tap(_basketButtons, "Clear", Theme::Panel(), 36, [&ui] {
        // Emptying the basket happens only after the question has been confirmed.
        FormDialogs::Confirm(ui, Loc::T("basket.clear_confirm"), Loc::T("basket.clear"), [] { Basket::Clear(); });
    });
    Kit::Size(&clear->Owner(), 100, 100, -1);
    Kit::CenterIcon(&clear->Owner(), kavero::Icon::Close, Theme::Ink(), 40);

    // One subscription however often the screen is built.
    _basketChanged = Basket::Changed().Subscribe([this] { RefreshBasketPanel(); });
}

void ScanScreen::BuildPinPanel(AppUI& ui, Element* root)
{
    // Lies in the same place as the scan card. The two never show together: this one appears in
    // pin mode, when FinishSheet hides the other.
    _pinPanel = BottomCard(root, "PinPanel", 28, 18, 60);
    Element* head = Kit::HBox(_pinPanel, "Head", 12, Alignment::MiddleLeft);
    Text* title = Kit::Label(head, Loc::T("pin.mode_title"), 36, Theme::Ink(), FontStyle::Bold, Alignment::MiddleLeft);
    Kit::Size(&title->Owner(), -1, -1, 1);
    _pinCount = Kit::Label(head, "", 28, Theme::Muted(), FontStyle::Normal, Alignment::MiddleRight);
    _pinCount->settings.wrap = false;
    Kit::Label(_pinPanel, Loc::T("pin.steps"), 27, Theme::Muted());

    Element* candidate = Kit::HBox(_pinPanel, "Candidate", 22, Alignment::MiddleLeft);
    Kit::Pad(candidate, 20, 24, 20, 20);
    Image* fill = Kit::Fill(candidate, Theme::Panel(), 44);
    // The whole candidate row opens the product, and a press shows on its fill.
    Kit::Clickable(candidate, [&ui] {
        if (ui.Controller()) {
            ui.Controller()->OpenLastSeen();
        }
    })->targetGraphic = fill;
    _pinDot = Kit::ScoreTile(candidate, -1, Rating::Unknown, 96, 38);
    _pinScore = _pinDot->Owner().Find("Text")->Get<Text>();
    Element* texts = Kit::VBox(candidate, "Texts", 0, 0, 2);
    Kit::Size(texts, -1, -1, 1);
    _pinName = Kit::Label(texts, "", 31, Theme::Ink(), FontStyle::Bold);
    _pinSub = Kit::Label(texts, "", 25, Theme::Muted());
    Kit::Icon(candidate, kavero::Icon::Chevron, Theme::Muted(), 40);

    Element* buttons = Kit::EqualRow(_pinPanel, "Buttons", 14);
    _pinButton = Kit::IconButton(buttons, kavero::Icon::Pin, Loc::T("pin.button"),
                                 [this, &ui] {
                                     if (ui.Controller()) {
                                         ui.Controller()->PinLastSeen(ViewfinderScreenRect(ui));
                                     }
                                 },
                                 Theme::Ink(), Theme::OnAccent(), 112);
    // Replaces the equal shares of the row by 2 to 1 to 1, so pinning gets half of the width that
    // the gaps leave.
    Kit::Size(&_pinButton->Owner(), 0, -1, 2);
    Button* search = Kit::Pill(buttons, Loc::T("tool.name"), 28,
                               [&ui] { ListDialogs::PackageSearchDialog(ui, "", "", false); }, Theme::Panel(),
                               Theme::Ink(), 112);
    Kit::Size(&search->Owner(), 0, -1, 1);
    Button* clear = Kit::Pill(buttons, Loc::T("pin.clear_short"), 28,
                              [&ui] {
                                  if (ui.Controller()) {
                                      ui.Controller()->ClearPins();
                                  }
                              },
                              Theme::Panel(), Theme::Ink(), 112);
    Kit::Size(&clear->Owner(), 0, -1, 1);
    _pinPanel->SetActive(false);
}

void ScanScreen::BuildModeBar(AppUI& ui, Element* root)
{
    _modeBar = Kit::HBox(root, "Modes", 4, Alignment::MiddleCenter);
    Kit::Pad(_modeBar, 6, 6, 6, 6);
    Kit::Fill(_modeBar, Theme::Glass(), 42)->raycastTarget = false;
    // A starting place only; LayoutModeBar lifts the bar above the card once the card's height is
    // known.
    Place(_modeBar, {0.5f, 0}, {0.5f, 0}, {0, SheetLift});
    _modeBar->SetSizeDelta({0, 84});
    FitContent(_modeBar, true, false);
    // The buttons are stored in the order of Modes, and RefreshModes matches them to it by index.
    for (const ScanMode mode : Modes) {
        Button* b = Kit::Tap(_modeBar, "Mode_" + std::string(ModeKeyName(mode)), Transparent, 36, [&ui, mode] {
            if (ui.Controller()) {
                ui.Controller()->SetMode(mode);
            }
        });
        Text* label = Kit::Medium(&b->Owner(), Loc::T("mode." + std::string(ModeKeyName(mode))), 28, AppUI::White,
                                  Alignment::MiddleCenter);
        label->settings.wrap = false;
        UIFactory::Stretch(&label->Owner(), 10, 10, 0, 0);
        // Measured in the semibold face, so that the selected label fits too.
        label->settings.font = UIFactory::FontSemiBold();
        // The 52 units are 26 on each side of the widest form of the label, more than the 10 it is
        // inset by, so it has room to spare.
        const float width = label->PreferredWidth() + 52;
        // Back to the face of an unselected button; the semibold one was needed only for
        // measuring.
        label->settings.font = UIFactory::FontMedium();
        Kit::Size(&b->Owner(), width, 72, -1);
        _modeButtons.push_back(b);
    }
}

// ---------------------------------------------------------------------------------------------
// Refresh

void ScanScreen::Refresh(AppUI& ui)
{
    RefreshScan(ui);
    // Has to come after RefreshScan, even when that returns early, because it reads which parts
    // were left switched on.
    FinishSheet();
}

void ScanScreen::SetHint(const std::string& text, bool force)
{
    if (!_cameraInstruction) {
        return;
    }
    // Measuring and resizing are skipped for an unchanged text. `force` is for a bubble that still
    // has the width it was built with and has never been fitted.
    if (_cameraInstruction->text != text || force) {
        _cameraInstruction->text = text;
        Kit::FitWidth(_hintBox, _cameraInstruction, 940, 90);
    }
}

void ScanScreen::RefreshScan(AppUI& ui)
{
    UiController* app = ui.Controller();
    // Nothing can be filled before Build has run or without a controller.
    if (!_root || !app) {
        return;
    }
    const std::string status = app->StatusMessage();
    if (status.empty()) {
        _statusBox->SetActive(false);
    } else {
        _statusBox->SetActive(true);
        // The bubble is fitted only when the message changes, not at every refresh.
        if (_statusText->text != status) {
            _statusText->text = status;
            Kit::FitWidth(_statusBox, _statusText, 960, 90);
        }
    }

    // These three run for every mode, ahead of the early returns below. The order matters:
    // RefreshCameraMatches shows its panel whenever there are matches, and the code below then
    // hides it in modes that have no use for it.
    RefreshPinPanel(ui);
    RefreshCameraMatches(ui);
    RefreshModes(ui);

    const bool pin = app->PinMode();
    const ScanMode mode = app->Mode();
    // Remembers the wish apart from the bubble's own switch, because LayoutModeBar may hide the
    // hint for lack of room and must know whether it may bring it back.
    _hintWanted = !pin;
    Show(_hintBox, !pin);
    if (pin || mode == ScanMode::Label || mode == ScanMode::Nutrition) {
        Show(_cameraPanel, false);
        Show(_lastCard, false);
        return;
    }
    if (mode == ScanMode::Basket) {
        // Basket mode shows its own panel in place of the last product, but camera matches may
        // stay, so that a package without a scanned code can still be picked.
        Show(_lastCard, false);
        return;
    }
    const Product last = app->LastSeen();
    if (!last) {
        Show(_lastCard, false);
        return;
    }
    // The last product gives way to camera matches and to the card for a missing barcode, as those
    // concern what is in front of the camera now.
    Show(_lastCard, app->CameraMatches().empty() && app->MissingBarcode().empty());
    const std::optional<ProductScore> score = app->LastSeenScore();
    // Without a score an empty one is used, so the tile is reset and does not keep the number of
    // the product before.
    Kit::SetScore(_lastDot, _lastScore, score.value_or(ProductScore{}));
    _lastName->text = last->Name;
    UpdateLastPhoto(*last);
    const Profile::Result check = Profile::Check(last.get(), score ? &*score : nullptr);
    // A conflict with the user's profile matters more than the score, so its short text takes the
    // place of verdict and brand, in the warning colour.
    if (check.Verdict == Profile::Verdict::Unsuitable) {
        _lastSub->text = check.Short();
        _lastSub->color = Theme::Danger();
    } else {
        std::string sub = Loc::T(score.value_or(ProductScore{}).VerdictKey());
        if (!last->Brand.empty()) {
            sub += " · " + last->Brand;
        }
        _lastSub->text = sub;
        _lastSub->color = Theme::Muted();
    }
}

void ScanScreen::RefreshPinPanel(AppUI& ui)
{
    UiController* app = ui.Controller();
    // Undoes everything the branch below sets, since either may run after the other. The scan
    // links are switched on here only for now; RefreshModes then decides by mode.
    if (!app->PinMode()) {
        Show(_pinPanel, false);
        Show(_scanActions, true);
        _compareLabel->text = Loc::T("pin.mode");
        _compareBg->color = Theme::Glass();
        _compareLabel->color = AppUI::White;
        _compareIcon->color = AppUI::White;
        _compareIcon->sprite = IconFactory::Get(kavero::Icon::Layers, 96);
        return;
    }
    Show(_pinPanel, true);
    Show(_scanActions, false);
    _compareLabel->text = Loc::T("pin.mode_done");
    _compareBg->color = AppUI::White;
    _compareLabel->color = Theme::Hex(Navy);
    _compareIcon->color = Theme::Hex(Navy);
    // Swaps the picture but not the element, so the pointer found in BuildTop stays valid.
    _compareIcon->sprite = IconFactory::Get(kavero::Icon::Check, 96);
    _pinCount->text = Loc::T("pin.count", app->PinnedCount(), MaxPins);
    const Product last = app->LastSeen();
    // Without a product seen there is nothing to pin, so the button is locked and the row explains
    // why.
    _pinButton->interactable = last != nullptr;
    if (last) {
        Kit::SetScore(_pinDot, _pinScore, app->LastSeenScore().value_or(ProductScore{}));
        _pinName->text = last->Name;
        _pinSub->text = Loc::T("pin.candidate");
    } else {
        // Sets the tile by hand to the unknown colour and a question mark, so that nothing of an
        // earlier candidate remains.
        _pinDot->color = Kit::Of(ProductScore::ColorFor(Rating::Unknown));
        _pinScore->text = "?";
        _pinScore->color = AppUI::White;
        _pinName->text = Loc::T("pin.none");
        _pinSub->text = Loc::T("pin.none_sub");
    }
}

void ScanScreen::RefreshCameraMatches(AppUI& ui)
{
    UiController* app = ui.Controller();
    const PackageSearch::Matches matches = app->CameraMatches();
    Show(_cameraPanel, !matches.empty());
    const std::string hint = Loc::T(app->CameraHint());
    _cameraHint->text = hint;
    // BuildBubbles makes the hint 900 units wide. While it is still about that wide the fitting is
    // forced, because the first hint may equal the text it was built with and would then never be
    // fitted.
    const bool atBuildWidth = _hintBox->SizeDelta().x >= 899;
    SetHint(hint, atBuildWidth);

    // Made of the language code and the code of each match in order. While it stays the same the
    // rows are kept, so buttons are not destroyed and made again at every refresh.
    std::string signature = Loc::Code();
    for (const auto& m : matches) {
        signature += "|" + m->code;
    }
    if (signature == _cameraSignature) {
        return;
    }
    _cameraSignature = signature;
    ui.Clear(_cameraRows);
    // Three rows fit the card; with a fourth match the button to the full list appears.
    Show(_moreCameraMatches, matches.size() > 3);
    for (std::size_t i = 0; i < std::min<std::size_t>(3, matches.size()); ++i) {
        const auto& m = matches[i];
        // The code is copied into the callback, as the list of matches ends with this call.
        Button* b = Kit::Tap(_cameraRows, "Match", Theme::Panel(), 38, [&ui, code = m->code] {
            if (ui.Controller()) {
                ui.Controller()->OpenBarcode(code);
            }
        });
        Kit::Size(&b->Owner(), -1, 142, -1);
        Element* row = UIFactory::Stretch(Kit::HBox(&b->Owner(), "Row", 12, Alignment::MiddleLeft), 28, 22, 12, 12);
        Element* texts = Kit::VBox(row, "Texts", 0, 0, 2);
        Kit::Size(texts, -1, -1, 1);
        Text* name = Kit::Label(texts, m->name, 28, Theme::Ink(), FontStyle::Bold);
        // Names come from product data, so markup characters in them are shown as plain text. The
        // height set below cuts off what runs longer than the row.
        name->settings.richText = false;
        name->settings.verticalOverflow = false;
        Kit::Size(&name->Owner(), -1, 76, -1);
        std::string sub = m->brand;
        if (!m->quantity.empty()) {
            // The separator is added only after a brand, so a quantity on its own stands without a
            // leading dot.
            sub += (sub.empty() ? "" : " · ") + m->quantity;
        }
        Text* brand = OneLine(Kit::Label(texts, sub, 23, Theme::Muted()), 34);
        brand->settings.richText = false;
        Kit::Icon(row, kavero::Icon::Chevron, Theme::Muted(), 34);
    }
}

void ScanScreen::RefreshModes(AppUI& ui)
{
    if (!_modeBar) {
        return;
    }
    UiController* app = ui.Controller();
    const bool pin = app->PinMode();
    const ScanMode mode = app->Mode();
    Show(_modeBar, !pin);
    // Relies on the buttons having been made in the order of Modes.
    for (std::size_t i = 0; i < _modeButtons.size(); ++i) {
        const bool on = Modes[i] == mode;
        // The cast relies on Kit::Tap giving the button an Image as its target.
        auto* bg = dynamic_cast<Image*>(_modeButtons[i]->targetGraphic);
        bg->color = on ? AppUI::White : Transparent;
        Text* label = _modeButtons[i]->Owner().Find("Text")->Get<Text>();
        label->color = on ? Theme::Hex(Navy) : Color{1, 1, 1, 0.82f};
        // The selected label is heavier and wider. BuildModeBar measured it in this face, so the
        // bar keeps its width when the mode changes.
        label->settings.font = on ? UIFactory::FontSemiBold() : UIFactory::FontMedium();
    }
    const Product last = app->LastSeen();
    // Searching by name or code makes sense for scanning and for the basket; the label and
    // nutrition modes show their own controls instead.
    Show(_scanActions, !pin && (mode == ScanMode::Scan || mode == ScanMode::Basket));
    Show(_demoLink, !last);
    Show(_labelSummary, !pin && mode == ScanMode::Label);
    Show(&_readTable->Owner(), !pin && mode == ScanMode::Nutrition);
    Show(_basketPanel, !pin && mode == ScanMode::Basket);

    // Label mode searches the whole image, marked by the boxes of UpdateLabelLens, so the frame in
    // the middle would mislead there.
    Show(_viewfinder, mode != ScanMode::Label);
    if (mode == ScanMode::Label) {
        // Without the viewfinder the hint moves up below the top row. That row ends 140 units
        // down, 28 of margin and 112 of height, so 30 stay free.
        Place(_hintBox, {0.5f, 1}, {0.5f, 1}, {0, -170});
    } else {
        // The same place as in BuildBubbles; a change there has to be made here too.
        Place(_hintBox, {0.5f, 0.65f}, {0.5f, 1}, {0, -276});
    }

    const std::string missing = app->MissingBarcode();
    // Offered only while scanning, and not while the camera has matches, since one of them may be
    // the product looked for.
    Show(_missingCard, !pin && mode == ScanMode::Scan && !missing.empty() && app->CameraMatches().empty());
    if (!missing.empty()) {
        _missingText->text = Loc::T("missing.title", missing);
    }

    // Locked during a reading so that a second one cannot be started; the label says that it is
    // running.
    _readTable->interactable = !app->ReadingTable();
    _readTableLabel->text = Loc::T(app->ReadingTable() ? "nutrition.reading" : "nutrition.read");

    std::string hint;
    // Runs after RefreshCameraMatches has set the camera hint, so the text chosen here is the one
    // that stays.
    switch (mode) {
    case ScanMode::Label:
        hint = Loc::T("label.hint");
        break;
    case ScanMode::Nutrition:
        hint = missing.empty() ? Loc::T("nutrition.hint") : Loc::T("nutrition.hint_code", missing);
        break;
    case ScanMode::Basket:
        hint = Loc::T("basket.hint");
        break;
    case ScanMode::Scan:
        hint = Loc::T(app->CameraHint());
        break;
    }
    SetHint(hint, false);

    if (mode == ScanMode::Basket) {
        // The basket's own signal repaints this panel too, but the share of the daily amount also
        // depends on the profile, which can change without the basket.
        RefreshBasketPanel();
    }
}

std::string ScanScreen::BasketSubtitle()
{
    if (Basket::Items().empty()) {
        return Loc::T("basket.empty");
    }
    // Filled by Total: how many items had a known amount of sugar and how many had none.
    int included = 0;
    int missing = 0;
    const float total = Basket::Total(Nutrient::Sugar, included, missing);
    // With no known amount a total of 0 would look like a basket free of sugar, so the text says
    // that it is unknown.
    if (included == 0) {
        return Loc::T("basket.sugar_unknown");
    }
    const float daily = Profile::Daily(Nutrient::Sugar);
    // The second number is the percentage of the daily amount: 45 g against a daily 90 g gives 50.
    // A daily amount of 0 gives 0 and avoids the division.
    std::string text = Loc::T("basket.sugar_total", Loc::Number(total, 0),
                              Loc::Number(daily > 0 ? total / daily * 100 : 0, 0));
    // Says how many items are not in the total, so that it is not taken for the whole basket.
    if (missing > 0) {
        text += "\n" + Loc::T("basket.sugar_missing", missing);
    }
    return text;
}

void ScanScreen::RefreshBasketPanel()
{
    // Can be called by the basket's signal as well as by a refresh, so it makes sure by itself
    // that there is a panel.
    if (!_basketPanel) {
        return;
    }
    const std::size_t n = Basket::Items().size();
    // A negative average means that no item has a score; the tile then shows a question mark, not
    // a number.
    const int average = Basket::AverageScore();
    const Rating rating = ProductScore::RatingFor(average);
    _basketTile->color = Kit::Of(ProductScore::ColorFor(rating));
    _basketScore->text = average < 0 ? "?" : std::to_string(average);
    _basketScore->color = Kit::OnScore(rating);
    _basketTitle->text = n == 0 ? Loc::T("basket.empty_title") : Loc::T("basket.title", int(n));
    _basketSub->text = BasketSubtitle();
    Show(_basketButtons, n > 0);
    _basketTableButton->interactable = Basket::HasTotal();
}

void ScanScreen::FinishSheet()
{
    if (!_scanSheet || !AppUI::Active()) {
        return;
    }
    // The parts that can stand above the links. The label summary and the table button are counted
    // separately below, as the links are hidden in their modes and no line is needed.
    const bool content = Shown(_lastCard) || Shown(_cameraPanel) || Shown(_missingCard) || Shown(_basketPanel);
    Show(_sheetLine, content && Shown(_scanActions));
    UiController* app = AppUI::Active()->Controller();
    const bool pin = app && app->PinMode();
    const bool anything = content || Shown(_scanActions) || Shown(_labelSummary) || Shown(&_readTable->Owner());
    // Hidden in pin mode, whose own panel takes this place, and whenever no part is on, so that no
    // empty card is left.
    Show(_scanSheet, !pin && anything);
}

// Runs every frame, because the card's height comes from the layout and is not yet known when
// Refresh changes its content.
void ScanScreen::LayoutModeBar()
{
    if (!_modeBar) {
        return;
    }
    // With a card 300 units high the bar stands 318 above SheetLift, which keeps a gap of 18.
    // Without a card it rests on SheetLift itself.
    const float target = Shown(_scanSheet) ? _scanSheet->Size().y + 18 + SheetLift : SheetLift;
    // Differences of half a unit or less are ignored, so rounding does not move the bar every
    // frame.
    if (std::abs(_modeBar->AnchoredPosition().y - target) > 0.5f) {
        _modeBar->SetAnchoredPosition({0, target});
    }
    // On a short screen a tall sheet reaches the hint under the viewfinder; the hint then steps
    // aside rather than be covered (with matches its text heads the sheet anyway).
    if (_hintBox && _hintWanted) {
        const Rect hint = _hintBox->LocalRect();
        // Brings the hint's lower edge into the root's coordinates, where it can be compared with
        // the top of the bar.
        const float hintBottom = _hintBox->LocalToParent().Apply(hint.Min()).y;
        const Rect parent = _root->LocalRect();
        // Measured from the root's lower edge. The 84 is the height given in BuildModeBar and
        // counts only while the bar shows.
        const float barTop = parent.y + target + (Shown(_modeBar) ? 84 : 0);
        // Needs at least 12 units between the two. As it is decided anew each frame, the hint
        // returns once the card gets lower.
        _hintBox->SetActive(hintBottom >= barTop + 12);
    }
}

// ---------------------------------------------------------------------------------------------
// The last product's picture

void ScanScreen::UpdateLastPhoto(const ProductData& p)
{
    // Once per barcode: the refreshes that follow for the same product neither load again nor make
    // the picture flicker.
    if (!_lastPhoto || p.Barcode == _lastPhotoFor) {
        return;
    }
    // Set before the load starts, because the callback compares it with the code it was started
    // for.
    _lastPhotoFor = p.Barcode;
    _lastPhotoTex.reset();
    std::shared_ptr<Sprite> builtIn = ListDialogs::PackagePicture(p.Barcode);
    const bool have = builtIn != nullptr;
    // Also called with nothing, which puts the placeholder up in place of the previous product's
    // picture while the new one loads.
    ShowLastPhoto(std::move(builtIn));
    // A built-in picture needs no download, and without an address there is nothing to load.
    if (have || p.ImageUrl.empty()) {
        return;
    }
    std::weak_ptr<int> build = _build;
    // The number as it is now. Build raises it, so a callback from before can tell that its
    // elements are gone.
    const int generation = *_build;
    const std::string code = p.Barcode;
    OpenFoodFacts::LoadImage(p.ImageUrl, [this, build, generation, code](std::optional<engine::WebImage> got) {
        // A picture for a card that now shows another product, or for an interface rebuilt since,
        // is dropped with its pixels.
        const auto alive = build.lock();
        // The order of the tests is what makes this work: if the counter is gone, so is the
        // screen, and `_lastPhotoFor` may be read only after that has been ruled out.
        if (!got || !alive || *alive != generation || _lastPhotoFor != code) {
            return;
        }
        _lastPhotoTex = UIFactory::PhotoSprite(*got);
        ShowLastPhoto(_lastPhotoTex);
    });
}

void ScanScreen::ShowLastPhoto(std::shared_ptr<Sprite> picture)
{
    // Asked before the move below, which leaves `picture` empty.
    const bool have = picture != nullptr;
    _lastPhoto->sprite = std::move(picture);
    _lastPhotoFit->SetActive(have);
    _lastPhotoIcon->Owner().SetActive(!have);
}

void ScanScreen::ReadTable(AppUI& ui)
{
    if (!ui.Controller()) {
        return;
    }
    std::weak_ptr<int> build = _build;
    ui.Controller()->ReadNutritionTable([&ui, build](const NutritionValues& result) {
        // The reading may end after the screen or the interface has gone. The address is only
        // compared, so nothing of an old AppUI is touched before it is known to be the active one.
        if (build.lock() && AppUI::Active() == &ui) {
            FormDialogs::NutritionDialog(ui, result);
        }
    });
}

Rect ScanScreen::ViewfinderScreenRect(AppUI& ui) const
{
    const float w = float(engine::Screen::Width());
    const float h = float(engine::Screen::Height());
    if (!_viewfinder) {
        // A stand-by area for the time before Build: on a screen of 1080 by 1920 it is 756 by 480
        // pixels, starting at 162, 864.
        return {0.15f * w, 0.45f * h, 0.7f * w, 0.25f * h};
    }
    const Rect local = _viewfinder->LocalRect();
    const Affine2 toRoot = _viewfinder->LocalToRoot();
    // Two opposite corners are enough for the whole rectangle. They go from the element to the
    // canvas root and from there to the screen.
    const Vec2 a = ui.GetCanvas().RootToScreen(toRoot.Apply(local.Min()));
    const Vec2 b = ui.GetCanvas().RootToScreen(toRoot.Apply(local.Max()));
    // Smallest corner and absolute size, so the result is right even if a conversion swaps the
    // corners along an axis.
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
}

// ---------------------------------------------------------------------------------------------
// Every frame: the scan line, the label lens and the mode bar

float ScanScreen::ScanLineY(float t)
{
    // One full way up and down takes 2 / 0.55, about 3.6 seconds. Negative times are held at 0,
    // because fmod would return a negative phase for them.
    const float phase = std::fmod(std::max(0.0f, t) * 0.55f, 2.0f);
    // Folds the phase of 0 to 2 into a way there and back: 0.5 and 1.5 both give 0.5.
    const float u = phase <= 1 ? phase : 2 - phase;
    // Eases the movement, so the line slows down at both ends rather than turning abruptly.
    const float s = u * u * (3 - 2 * u);
    // From -225 to 225, which stays 15 units inside the viewfinder's half height of 240. Halfway,
    // at 0.5, the line is at 0.
    return -225 + 450 * s;
}

float ScanScreen::LabelFade(float age)
{
    // Full strength for the first 1.2 seconds, then fading evenly: half at 1.8 and gone at 2.4.
    // The clamp covers the time before and after.
    return std::clamp(1 - (age - 1.2f) / 1.2f, 0.0f, 1.0f);
}

ScanScreen::BoxPlace ScanScreen::PlaceLabelBox(Vec2 frame, Vec2 layer, Rect box)
{
    if (frame.x <= 0 || frame.y <= 0) {
        // No frame size is known yet, so an upright one is assumed; this also avoids dividing by
        // zero below.
        frame = {720, 1280};
    }
    // The larger ratio makes the image cover the layer, with the excess cut off. A frame of 720 by
    // 1280 on a layer of 1080 by 2340 is scaled by about 1.83, not 1.5, and loses about 118 units
    // on each side.
    const float k = std::max(layer.x / frame.x, layer.y / frame.y);
    // Box values are fractions of the frame measured from its top left. Here they become distances
    // from its centre, in layer units.
    const Vec2 c1{(frame.x * box.x - frame.x / 2) * k, (frame.y * box.y - frame.y / 2) * k};
    const Vec2 c2{(frame.x * (box.x + box.width) - frame.x / 2) * k,
                  (frame.y * (box.y + box.height) - frame.y / 2) * k};
    BoxPlace place;
    // The sign of y is turned, because image rows count downwards and the layer counts upwards.
    place.center = {(c1.x + c2.x) / 2, -(c1.y + c2.y) / 2};
    // Small words still get a box that can be tapped: with the margins added it is never under 78
    // by 54.
    place.size = {std::max(60.0f, c2.x - c1.x) + 18, std::max(40.0f, c2.y - c1.y) + 14};
    return place;
}

std::vector<Rect> ScanScreen::PlaceLabelTags(Vec2 layer, const std::vector<BoxPlace>& boxes,
                                             const std::vector<float>& widths)
{
    const auto boxRect = [](const BoxPlace& b) {
        // From centre and size to the lower left corner, the form all comparisons here use. The
        // layer's centre is 0, 0.
        return Rect{b.center.x - b.size.x / 2, b.center.y - b.size.y / 2, b.size.x, b.size.y};
    };
    const auto meet = [](const Rect& a, const Rect& b) {
        // Rectangles that merely touch do not count as meeting.
        return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
    };
    // The distance between two rows of tags, so that tags in neighbouring rows never overlap.
    const float pitch = TagHeight + TagGap;
    // Rows far enough out to leave the whole layer: a free place for every tag while the layer has one.
    const int rows = int(std::ceil(layer.y / pitch)) + 1;
    // Filled in the order of the boxes. A tag that has been placed is not moved again, so earlier
    // boxes get the better places.
    std::vector<Rect> tags;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const Rect own = boxRect(boxes[i]);
        const float width = i < widths.size() ? widths[i] : 0;
        const auto covers = [&](const Rect& r, bool boxesToo) {
            for (const Rect& t : tags) {
                if (meet(r, t)) {
                    return true;
                }
            }
            // The tag's own box is left out of the test, since the tag belongs right beside it.
            for (std::size_t j = 0; boxesToo && j < boxes.size(); ++j) {
                if (j != i && meet(r, boxRect(boxes[j]))) {
                    return true;
                }
            }
            return false;
        };
        // Hanging from the box's left corner over it, then under it; then slid along in quarter tags
        // or hung from the right corner, or a row further out, nearest first. Slid tags stay on the
        // layer.
        const float left = own.x - 4;
        const float minX = -layer.x / 2;
        // For a tag wider than the layer the right limit would fall below the left one, and
        // std::clamp does not allow that; such a tag starts at the left edge.
        const float maxX = std::max(minX, layer.x / 2 - width);
        struct Place {
            float cost;
            Rect rect;
        };
        const auto candidates = [&](int rowsOut) {
            // Two places at the corners and sixteen slid ones, up to two tag widths to either side
            // in steps of a quarter.
            std::vector<float> xs = {left, own.x + own.width + 4 - width};
            for (int q = 1; q <= 8; ++q) {
                xs.push_back(left - width * float(q) / 4);
                xs.push_back(left + width * float(q) / 4);
            }
            std::vector<Place> places;
            for (int row = 0; row <= rowsOut; ++row) {
                for (const float x : xs) {
                    for (const bool above : {true, false}) {
                        const float y = above ? own.y + own.height + TagGap + float(row) * pitch
                                              : own.y - TagGap - TagHeight - float(row) * pitch;
                        const Rect r{std::clamp(x, minX, maxX), y, width, TagHeight};
                        // Sideways a tag is pushed back onto the layer, but a row that leaves it
                        // at the top or bottom is dropped, so the list may be empty.
                        if (r.y >= -layer.y / 2 && r.y + r.height <= layer.y / 2) {
                            // Each row outwards costs as much as sliding two pitches sideways, so
                            // short slides are preferred to a further row.
                            places.push_back({std::abs(r.x - left) + 2 * pitch * float(row), r});
                        }
                    }
                }
            }
            // Has to be stable: the places above and below a box cost the same, and the one above
            // was added first and should win.
            std::stable_sort(places.begin(), places.end(),
                             [](const Place& a, const Place& b) { return a.cost < b.cost; });
            return places;
        };
        std::optional<Rect> chosen;
        // Near the box and clear of everything; else anywhere clear of the other tags; else over the box.
        for (const Place& p : candidates(3)) {
            if (!covers(p.rect, true)) {
                chosen = p.rect;
                break;
            }
        }
        // Nothing within three further rows was free of both boxes and tags. Now other boxes may
        // be covered, but still no tag, as two tags on top of each other could not be read.
        if (!chosen) {
            for (const Place& p : candidates(rows)) {
                if (!covers(p.rect, false)) {
                    chosen = p.rect;
                    break;
                }
            }
        }
        // The last resort ignores all overlaps, so that each box has a tag and the result matches
        // `boxes` by index.
        tags.push_back(chosen.value_or(
            Rect{std::clamp(left, minX, maxX), own.y + own.height + TagGap, width, TagHeight}));
    }
    return tags;
}

ScanScreen::LabelBox ScanScreen::MakeLabelBox(AppUI& ui, Element* layer)
{
    LabelBox b;
    b.box = Place(Kit::Rect(layer, "Additive"), {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0});
    b.fill = Kit::Img(b.box, "Fill", AppUI::White, 12);
    b.fill->raycastTarget = false;
    UIFactory::Stretch(&b.fill->Owner(), 0, 0, 0, 0);
    // The outline is part of the box element itself and is the button's target. The fill and the
    // tag take no taps, so they do not stand between a finger and the box.
    b.outline = &b.box->Add<Image>();
    b.outline->sprite = UIFactory::RoundedOutline();
    b.outline->type = Image::Type::Sliced;
    b.outline->pixelsPerUnitMultiplier = UIFactory::BakedRadius / 14;
    b.button = &b.box->Add<Button>();
    b.button->targetGraphic = b.outline;
    b.tag = Kit::Img(b.box, "Tag", AppUI::White, 22);
    b.tag->raycastTarget = false;
    // Size and offset are only a start. The top left anchor and pivot matter, because
    // UpdateLabelLens gives the offset from that corner.
    Place(&b.tag->Owner(), {0, 1}, {0, 1}, {-4, 50});
    b.tag->Owner().SetSizeDelta({200, 44});
    b.tagText = Kit::Label(&b.tag->Owner(), "", 24, AppUI::White, FontStyle::Bold, Alignment::MiddleCenter);
    b.tagText->settings.wrap = false;
    UIFactory::Stretch(&b.tagText->Owner(), 10, 10, 0, 0);
    (void)ui;
    return b;
}

void ScanScreen::UpdateLabelLens(AppUI& ui)
{
    if (!_labelLayer) {
        return;
    }
    UiController* app = ui.Controller();
    // The layer belongs to the canvas and would stay over other screens, so everything that can
    // cover or replace the label view has to be tested here.
    const bool visible = app && ui.Current() == AppUI::Screen::Scan && app->Mode() == ScanMode::Label &&
                         !ui.OpenDialog() && !app->PinMode();
    _labelLayer->SetActive(visible);
    // Leaves before the version is noted, so hits that arrive while the layer is hidden are drawn
    // when it shows again.
    if (!visible) {
        return;
    }
    // LabelTime must come from this same clock, as the fade depends on the difference.
    const float age = float(engine::Time::Real().Now()) - app->LabelTime();
    _labelLayer->GetOrAdd<FadeGroup>().alpha = LabelFade(age);
    const int version = app->LabelVersion();
    // The fade above runs every frame, but the boxes are placed only once for each new reading.
    if (version == _labelShown) {
        return;
    }
    _labelShown = version;

    const std::vector<UiController::LabelHit> hits = app->LabelHits();
    int concern = 0;
    for (const auto& h : hits) {
        // The comparison counts as 1 or 0. Additives of limited risk are in the number of hits but
        // not in this one.
        concern += h.Info.Risk == Risk::Moderate || h.Info.Risk == Risk::High;
    }
    if (_labelSummaryText) {
        _labelSummaryText->text =
            hits.empty() ? Loc::T("label.none") : Loc::T("label.summary", int(hits.size()), concern);
    }

    const Vec2 layer = _labelLayer->Size();
    std::vector<BoxPlace> places;
    std::vector<float> widths;
    for (std::size_t i = 0; i < hits.size(); ++i) {
        // Boxes are kept and reused, so elements are made only when a reading has more hits than
        // any before it.
        if (i >= _labelBoxes.size()) {
            _labelBoxes.push_back(MakeLabelBox(ui, _labelLayer));
        }
        // Taken after the list may have grown, since growing can move its entries.
        const LabelBox& b = _labelBoxes[i];
        const auto& hit = hits[i];
        const BoxPlace place = PlaceLabelBox(app->LastUprightSize(), layer, hit.Box);
        places.push_back(place);
        b.box->SetAnchoredPosition(place.center);
        b.box->SetSizeDelta(place.size);
        Color risk = Kit::Of(ProductScore::ColorFor(hit.Info.Risk));
        b.outline->color = risk;
        b.tag->color = risk;
        // Lowered only after the outline and the tag have taken the full colour, so just the fill
        // lets the print show through.
        risk.a = 0.18f;
        b.fill->color = risk;
        b.tagText->color = Kit::OnRisk(hit.Info.Risk);
        b.tagText->text = hit.Code + " · " + Loc::T("risk." + Lower(RiskName(hit.Info.Risk)));
        // The text is inset by 10 on each side, so 28 leaves 8 units to spare.
        widths.push_back(b.tagText->PreferredWidth() + 28);
        // Set again with each reading, since the same box may now stand for another additive. The
        // callback keeps its own copy, because `hits` is local.
        b.button->onClick = [&ui, info = hit.Info] {
            ui.OpenAdditive(info, AppUI::Screen::Scan);
        };
        b.box->SetActive(true);
    }
    // A second pass, because a tag can avoid the other boxes only when all of them have been
    // placed.
    const std::vector<Rect> tags = PlaceLabelTags(layer, places, widths);
    for (std::size_t i = 0; i < hits.size(); ++i) {
        // The tag hangs from its box's top-left corner; its place is given from there.
        const BoxPlace& place = places[i];
        const Vec2 corner{place.center.x - place.size.x / 2, place.center.y + place.size.y / 2};
        Element& tag = _labelBoxes[i].tag->Owner();
        tag.SetSizeDelta({tags[i].width, TagHeight});
        // The offset is between the top edges, hence TagHeight is added to the tag's lower edge. A
        // tag in its first place above the box ends up at -4 sideways and TagGap + TagHeight
        // upwards.
        tag.SetAnchoredPosition({tags[i].x - corner.x, tags[i].y + TagHeight - corner.y});
    }
    // Boxes left over from a reading with more hits are hidden and kept for the next one.
    for (std::size_t i = hits.size(); i < _labelBoxes.size(); ++i) {
        _labelBoxes[i].box->SetActive(false);
    }
}

void ScanScreen::Frame(AppUI& ui)
{
    if (!_root) {
        return;
    }
    // The line is moved only while it can be seen; in label mode the viewfinder around it is
    // hidden.
    if (_scanLine && _scanLine->ActiveInHierarchy()) {
        _scanLine->SetAnchoredPosition({0, ScanLineY(float(engine::Time::Frame().Now()))});
    }
    UpdateLabelLens(ui);
    LayoutModeBar();
}

} // namespace kavero
