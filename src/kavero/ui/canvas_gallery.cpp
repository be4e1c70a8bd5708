/*
 * Builds a fixed showcase page on a screen canvas of its own. The page is one vertical stack
 * inside the safe area, and each section function appends its row or block to it, so the call
 * order is the order on screen. Containers come from one helper that sets up a layout stack, and
 * fixed sizes from another that writes size wishes for those stacks to read. The buttons and the
 * slider get null handlers: they are there to be looked at and drive nothing in the app.
 */
#include "kavero/ui/canvas_gallery.h"

#include "engine/canvas/canvas.h"
#include "engine/canvas/fade_group.h"
#include "engine/canvas/input_field.h"
#include "engine/canvas/screen_canvas.h"
#include "engine/canvas/scroll_area.h"
#include "engine/scene/scene.h"
#include "kavero/app/loc.h"
#include "kavero/ui/icon_factory.h"
#include "kavero/ui/ui_factory.h"

#include <memory>
#include <string>

namespace kavero {

namespace {

using namespace engine::canvas;

// A vertical stack stretches its children to the full width; a horizontal one leaves widths to the
// children's own wishes and centres them vertically. Height is not forced in either case. Callers
// adjust the returned stack where they need more, as the icon rows do to spread their cells.
Element* Stack(Element* parent, const char* name, LayoutStack::Direction direction, float spacing, float pad)
{
    Element* e = UIFactory::Rect(name, parent);
    auto& stack = e->Add<LayoutStack>(direction);
    stack.spacing = spacing;
    stack.padding = {pad, pad, pad, pad};
    stack.forceExpandWidth = direction == LayoutStack::Direction::Vertical;
    stack.forceExpandHeight = false;
    stack.childAlignment =
        direction == LayoutStack::Direction::Vertical ? Alignment::UpperLeft : Alignment::MiddleLeft;
    return e;
}

// Minimum and preferred size get the same value, so the wish is a fixed size and not just a
// starting point; callers pass -1 for a dimension they leave open. A second call on the same
// element overwrites the first wishes.
Element* Sized(Element* e, float width, float height, float flexibleWidth = -1)
{
    auto& wishes = e->GetOrAdd<SizeWishes>();
    wishes.minWidth = wishes.preferredWidth = width;
    wishes.minHeight = wishes.preferredHeight = height;
    wishes.flexibleWidth = flexibleWidth;
    return e;
}

// The line height is reserved from the font size, 1.45 times it: a 44 label gets 63.8. Flexible
// width 1 lets the label take the width left over in a row.
Text* Label(Element* parent, const std::string& text, float size, Color color, std::shared_ptr<Font> face)
{
    Text* t = UIFactory::Text(parent, "Text", text, size, Alignment::MiddleLeft, FontStyle::Normal);
    t->settings.font = std::move(face);
    t->color = color;
    Sized(&t->Owner(), -1, size * 1.45f, 1);
    return t;
}

void Texts(Element* page)
{
    Element* column = Stack(page, "Texts", LayoutStack::Direction::Vertical, 2, 0);
    const Color ink = Theme::Ink();
    Label(column, "Cukurs, sāls · Sugar, salt · Сахар, соль", 44, ink, UIFactory::Font());
    Label(column, "Ķiploki un ģērbonis · Щи да каша", 44, ink, UIFactory::FontMedium());
    // The colour tag shows that inline markup overrides the label's own colour for one word.
    Label(column, "Tauki 12 g · <color=#D23A2F>Fat</color> · Жиры", 44, ink, UIFactory::FontSemiBold());
    Label(column, "Kavero 87 · Отлично", 52, ink, UIFactory::Display());
    Label(column, Loc::T("status.loading", "4750123456789"), 40, Theme::Muted(), UIFactory::DisplayMedium());
}

void Radii(Element* page)
{
    Element* row = Sized(Stack(page, "Radii", LayoutStack::Direction::Horizontal, 24, 0), -1, 150);
    // Each box is 150 square, so the last radius, 75, is half the side and turns the box into a
    // circle.
    const float radii[] = {4, 20, 40, 60, 75};
    const Color colors[] = {Theme::Ink(), Theme::Panel(), Theme::Card(), Theme::Danger(),
                            Theme::Hex(0x34BF6A)};
    for (int i = 0; i < 5; ++i) {
        Image* img = UIFactory::Radius(UIFactory::Image(row, "Rounded", colors[i], true), radii[i]);
        Sized(&img->Owner(), 150, 150);
    }
    Image* outline = UIFactory::Image(row, "Outline", Theme::Ink(), false);
    outline->sprite = UIFactory::RoundedOutline();
    // Slicing keeps the outline's corners undistorted while its edges stretch to the box.
    outline->type = Image::Type::Sliced;
    outline->pixelsPerUnitMultiplier = 1;
    Sized(&outline->Owner(), 150, 150);
}

void Icons(Element* page)
{
    Element* grid = Stack(page, "Icons", LayoutStack::Direction::Vertical, 16, 0);
    Element* row = nullptr;
    int column = 0;
    // The bounds are written out here: an icon with a value above 22 does not appear until the
    // limit is raised.
    for (int value = 0; value <= 22; ++value) {
        const auto icon = static_cast<Icon>(value);
        // The logo is skipped because the title row already shows it, at a larger size.
        if (icon == Icon::Logo) {
            continue;
        }
        // The counter moves only for icons that are drawn, since the skip above comes first. A new
        // row therefore starts at counts 0, 11 and so on, without a gap where the logo was left
        // out.
        if (column++ % 11 == 0) {
            row = Sized(Stack(grid, "Row", LayoutStack::Direction::Horizontal, 0, 0), -1, 80);
            row->Get<LayoutStack>()->forceExpandWidth = true;
        }
        Element* cell = UIFactory::Rect("Cell", row);
        auto& image = cell->Add<Image>();
        image.sprite = IconFactory::Get(icon, 96);
        image.color = Theme::Ink();
        image.preserveAspect = true;
        image.raycastTarget = false;
        Sized(cell, 80, 80);
    }
}

void Buttons(Element* page)
{
    Element* row = Sized(Stack(page, "Buttons", LayoutStack::Direction::Horizontal, 16, 0), -1, 110);
    row->Get<LayoutStack>()->forceExpandWidth = true;
    const std::pair<const char*, Selectable::State> states[] = {
        {"Normal", Selectable::State::Normal},     {"Highlighted", Selectable::State::Highlighted},
        {"Pressed", Selectable::State::Pressed},   {"Selected", Selectable::State::Selected},
        {"Disabled", Selectable::State::Disabled},
    };
    for (const auto& [name, state] : states) {
        Button* button = UIFactory::Button(row, name, name, 28, nullptr, Theme::Ink());
        // The lookup goes by child name, so it depends on the factory calling the button's text
        // element "Label".
        button->Owner().Find("Label")->Get<Text>()->color = Theme::OnAccent();
        // The state is set directly, which lets all five looks stand side by side without any
        // pointer input.
        button->shownState = state;
        Sized(&button->Owner(), 120, 110);
    }
}

void Controls(Element* page)
{
    Element* row = Sized(Stack(page, "Controls", LayoutStack::Direction::Horizontal, 30, 0), -1, 110);
    Slider* slider = UIFactory::Slider(row, "Slider", 0, 100, nullptr);
    slider->SetValueWithoutNotify(60);
    Sized(&slider->Owner(), 300, 96, 1);

    Image* box = UIFactory::Image(row, "Input", Theme::Card(), true);
    UIFactory::Radius(box, 28);
    Sized(&box->Owner(), 460, 110);
    Text* placeholder =
        UIFactory::Text(&box->Owner(), "Placeholder", "Grami…", 40, Alignment::MiddleLeft, FontStyle::Italic);
    placeholder->color = Theme::Muted();
    UIFactory::Stretch(&placeholder->Owner(), 30, 30, 10, 10);
    Text* text = UIFactory::Text(&box->Owner(), "Text", "", 40, Alignment::MiddleLeft, FontStyle::Normal);
    text->color = Theme::Ink();
    // The same insets as the placeholder's, so typed text begins exactly where the hint stood.
    UIFactory::Stretch(&text->Owner(), 30, 30, 10, 10);
    auto& field = box->Owner().Add<InputField>();
    field.textComponent = text;
    field.placeholder = placeholder;
    field.content = InputField::Content::DecimalNumber;
    field.characterLimit = 6;
    field.caretColor = Theme::Ink();
    // Four characters with a decimal comma, within the limit of six set above.
    field.SetText("12,5");
}

void ScrollList(Element* page)
{
    Image* frame = UIFactory::Radius(UIFactory::Image(page, "Scroll", Theme::Card(), true), 36);
    Sized(&frame->Owner(), -1, 250);
    Element* viewport = UIFactory::Stretch(UIFactory::Rect("Viewport", &frame->Owner()), 0, 0, 10, 10);
    viewport->Add<RectMask>().softness = {0, 24};
    auto& hit = viewport->Add<Image>();
    // An almost invisible image gives the viewport a surface for pointer hits, so a drag can also
    // start between the labels.
    hit.color = {1, 1, 1, 0.001f};
    auto& scroll = viewport->Add<ScrollArea>();
    Element* content = Stack(viewport, "Content", LayoutStack::Direction::Vertical, 0, 0);
    content->Get<LayoutStack>()->padding = {40, 40, 0, 0};
    // Anchored across the top edge with the pivot at the top, the content grows downwards as the
    // fitter sets its height.
    content->SetAnchors({0, 1}, {1, 1});
    content->SetPivot({0.5f, 1});
    content->SetSizeDelta({0, 0});
    content->Add<ContentSizeFitter>().verticalFit = ContentSizeFitter::Fit::PreferredSize;
    scroll.content = content;
    // Twelve rows of 49.3 (34 times 1.45) make about 592, against a viewport of 230 (250 less 10
    // above and below), so there is something to scroll.
    for (int i = 1; i <= 12; ++i) {
        Label(content, std::to_string(i) + ". " + Loc::T("status.loading", std::to_string(4750000000000 + i)),
              34, Theme::Ink(), UIFactory::Font());
    }
}

void Faded(Element* page)
{
    Element* group = Sized(Stack(page, "Faded", LayoutStack::Direction::Horizontal, 24, 0), -1, 100);
    // The alpha sits on the group, so the pill and the label fade together while keeping their own
    // colours.
    group->Add<FadeGroup>().alpha = 0.5f;
    Image* pill = UIFactory::Radius(UIFactory::Image(group, "Pill", Theme::Danger(), true), 50);
    Sized(&pill->Owner(), 300, 100);
    Label(group, "FadeGroup 0.5 · Прозрачность", 40, Theme::Ink(), UIFactory::FontMedium());
}

} // namespace

void CanvasGallery::Build(engine::Scene& scene)
{
    Canvas& canvas = ScreenCanvas::AddTo(scene, "Canvas gallery").GetCanvas();
    Element& root = canvas.Root();
    // The background hangs on the root and not on the safe area, so it also fills the screen's
    // edges outside it.
    UIFactory::Stretch(&UIFactory::Image(&root, "Background", Theme::Bg(), false)->Owner(), 0, 0, 0, 0);
    Element* safe = UIFactory::Rect("SafeArea", &root);
    safe->Add<SafeArea>();

    Element* page =
        UIFactory::Stretch(Stack(safe, "Page", LayoutStack::Direction::Vertical, 26, 40), 0, 0, 0, 0);
    Element* title = Sized(Stack(page, "Title", LayoutStack::Direction::Horizontal, 30, 0), -1, 192);
    Element* logo = UIFactory::Rect("Logo", title);
    auto& logoImage = logo->Add<Image>();
    logoImage.sprite = IconFactory::Get(Icon::Logo, 192);
    logoImage.raycastTarget = false;
    Sized(logo, 192, 192);
    Text* name = Label(title, "Kavero", 96, Theme::Ink(), UIFactory::Display());
    // Replaces the height the label reserved for itself (96 times 1.45, about 139) with the logo's
    // 192, so that both are centred on one line.
    Sized(&name->Owner(), -1, 192, 1);

    Texts(page);
    Radii(page);
    Icons(page);
    Buttons(page);
    Controls(page);
    ScrollList(page);
    Faded(page);
}

} // namespace kavero
