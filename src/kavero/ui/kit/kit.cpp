/*
 * Assembles screens and dialogs from small builders that each add elements under a given parent
 * and return the piece the caller goes on with, often an inner column or a label rather than the
 * outer element. Larger builders call the smaller ones: boxes go through Rect, and most sizes
 * through Size, which records them as wishes for the enclosing stack. Backgrounds and centred
 * icons opt out of the stack and follow their parent instead. Callbacks are stored in the buttons,
 * while the shared hooks onBack and openUrl are looked up at the moment of use, so they can be set
 * after the interface is built.
 */
#include "kavero/ui/kit/kit.h"

#include "engine/canvas/fade_group.h"
#include "engine/canvas/scroll_area.h"
#include "engine/core/event_log.h"
#include "engine/platform/url_opener.h"

#include <algorithm>

namespace kavero {

using namespace engine::canvas;

namespace {

// Normal, highlighted and selected share one white, so a control changes its look only while
// pressed or disabled.
void PressTints(ColorBlock& colors)
{
    colors.normal = {1, 1, 1, 1};
    colors.highlighted = {1, 1, 1, 1};
    colors.pressed = {0.82f, 0.83f, 0.86f, 1};
    colors.selected = {1, 1, 1, 1};
    colors.disabled = {1, 1, 1, 0.4f};
}

// Anchors an element to its parent's top edge, full width, growing downwards.
void PinTop(Element* e)
{
    e->SetAnchors({0, 1}, {1, 1});
    e->SetPivot({0.5f, 1});
    e->SetAnchoredPosition({0, 0});
    e->SetSizeDelta({0, e->SizeDelta().y});
}

} // namespace

Element* Kit::Rect(Element* parent, std::string name)
{
    return UIFactory::Rect(std::move(name), parent);
}

// Children take the full width but no spare height, so rows stay packed at the top.
Element* Kit::VBox(Element* parent, std::string name, float padH, float padV, float spacing)
{
    Element* e = Rect(parent, std::move(name));
    auto& stack = e->Add<LayoutStack>(LayoutStack::Direction::Vertical);
    stack.padding = {padH, padH, padV, padV};
    stack.spacing = spacing;
    stack.childAlignment = Alignment::UpperLeft;
    stack.controlChildWidth = true;
    stack.controlChildHeight = true;
    stack.forceExpandWidth = true;
    stack.forceExpandHeight = false;
    return e;
}

Element* Kit::HBox(Element* parent, std::string name, float spacing, Alignment align)
{
    Element* e = Rect(parent, std::move(name));
    auto& stack = e->Add<LayoutStack>(LayoutStack::Direction::Horizontal);
    stack.spacing = spacing;
    stack.childAlignment = align;
    stack.controlChildWidth = true;
    stack.controlChildHeight = true;
    stack.forceExpandWidth = false;
    stack.forceExpandHeight = false;
    return e;
}

Element* Kit::EqualRow(Element* parent, std::string name, float spacing)
{
    Element* row = HBox(parent, std::move(name), spacing, Alignment::MiddleCenter);
    // Children get no preferred width of their own, so the row's width is shared out by equal
    // flexible shares (see `Size` calls of the callers).
    row->Get<LayoutStack>()->forceExpandWidth = true;
    return row;
}

// Does nothing on an element without a stack. It replaces all four paddings, so call it after VBox
// or HBox has set its own.
void Kit::Pad(Element* c, float left, float right, float top, float bottom)
{
    if (auto* stack = c->Get<LayoutStack>()) {
        stack->padding = {left, right, top, bottom};
    }
}

// A negative argument leaves that wish as it is, so calls can be combined: Size(e, -1, 80, 1)
// fixes the height at 80, keeps the width and sets a flexible share of 1. Minimum and preferred
// size are set together so a stack has no room to squeeze the element. The size delta is written
// too, for elements that no stack places, such as centred icons.
SizeWishes& Kit::Size(Element* c, float w, float h, float flexW)
{
    auto& wishes = c->GetOrAdd<SizeWishes>();
    if (w >= 0) {
        wishes.preferredWidth = wishes.minWidth = w;
        c->SetSizeDelta({w, c->SizeDelta().y});
    }
    if (h >= 0) {
        wishes.preferredHeight = wishes.minHeight = h;
        c->SetSizeDelta({c->SizeDelta().x, h});
    }
    if (flexW >= 0) {
        wishes.flexibleWidth = flexW;
    }
    return wishes;
}

// Measures the text once, so call it after the text, font and size are set, and again when they
// change. With a text of 200, pad 40 and max 220 the box becomes 220 wide.
void Kit::FitWidth(Element* box, Text* t, float max, float pad)
{
    const float width = std::min(max, t->PreferredWidth() + pad);
    auto& wishes = box->GetOrAdd<SizeWishes>();
    wishes.preferredWidth = wishes.minWidth = width;
    box->SetSizeDelta({width, box->SizeDelta().y});
}

Element* Kit::Screen0(Element* parent, std::string name, std::optional<Color> bg)
{
    // Without a background colour the root gets no image at all, so whatever lies behind it stays
    // visible.
    Element* root = UIFactory::Stretch(Rect(parent, std::move(name)), 0, 0, 0, 0);
    if (bg) {
        auto& image = root->Add<Image>();
        image.color = *bg;
    }
    return root;
}

namespace {

// The scroll area's viewport (clipping, catching drags) and its content column pinned to the top.
Element* ScrollParts(Element* area, float padH, float padV, float spacing)
{
    Element* viewport = UIFactory::Stretch(UIFactory::Rect("Viewport", area), 0, 0, 0, 0);
    viewport->Add<RectMask>();
    auto& catcher = viewport->Add<Image>();
    // Nearly invisible, but there to receive drags that start in the gaps between rows.
    catcher.color = {1, 1, 1, 0.001f};
    Element* content = Kit::VBox(viewport, "Content", padH, padV, spacing);
    PinTop(content);
    // The column's height follows its rows, and because it hangs from the top edge, added rows
    // extend it downwards while the first one stays in place.
    auto& fitter = content->Add<ContentSizeFitter>();
    fitter.verticalFit = ContentSizeFitter::Fit::PreferredSize;
    auto& scroll = area->Add<ScrollArea>();
    scroll.content = content;
    scroll.viewport = viewport;
    scroll.elastic = true;
    return content;
}

// A list area as tall as its rows, up to a limit past which it scrolls: a short list leaves no
// empty band in its dialog.
class RowsHeight final : public Component {
public:
    // Not owned, and read whenever the layout asks for a height, so it must be set before the
    // first layout pass.
    Element* content = nullptr;
    float limit = 0;

    bool IsLayoutElement() const override { return true; }
    int LayoutPriority() const override { return 2; }
    // Axis 1 is the height; for the width it answers -1 and leaves the matter to others. Minimum
    // and preferred height agree, so a stack cannot press the list below its rows or its limit.
    float MinSize(int axis) const override { return axis == 1 ? Height() : -1; }
    float PreferredSize(int axis) const override { return axis == 1 ? Height() : -1; }

private:
    // Worked out anew on each request, so rows added later count. With a limit of 600, rows of 240
    // give 240, and rows of 900 give 600 with the rest reached by scrolling.
    float Height() const { return std::min(limit, Layout::PreferredSize(*content, 1)); }
};

} // namespace

// Stretches over the parent by anchors, so it suits a plain parent; inside a stack use ScrollBox
// or ListBox, which state a height.
Element* Kit::Scroll(Element* parent, float top, float bottom, float padH)
{
    Element* area = UIFactory::Stretch(Rect(parent, "Scroll"), 0, 0, top, bottom);
    return ScrollParts(area, padH, 12, 20);
}

Element* Kit::ScrollBox(Element* parent, std::string name, float height, float spacing)
{
    Element* area = Rect(parent, std::move(name));
    Size(area, -1, height, -1);
    return ScrollParts(area, 0, 0, spacing);
}

Element* Kit::ListBox(Element* parent, std::string name, float maxHeight, float spacing)
{
    Element* area = Rect(parent, std::move(name));
    Element* content = ScrollParts(area, 0, 0, spacing);
    // Takes the place of the fixed height that ScrollBox sets through Size. Callers add rows to
    // the returned column, not to the area.
    auto& height = area->Add<RowsHeight>();
    height.content = content;
    height.limit = maxHeight;
    return content;
}

Element* Kit::SurfaceBox(Element* parent, std::string name, Color color, float padding, float vertical,
                         float spacing, float radius)
{
    Element* box = VBox(parent, std::move(name), padding, vertical, spacing);
    Fill(box, color, radius);
    return box;
}

// May be called before or after the children are added, since the background is moved to the front
// of the sibling order and so is drawn behind them.
Image* Kit::Fill(Element* c, Color color, float radius)
{
    Image* bg = UIFactory::Image(c, "Bg", color, true);
    UIFactory::Radius(bg, radius);
    Element* e = &bg->Owner();
    e->SetAsFirstSibling();
    UIFactory::Stretch(e, 0, 0, 0, 0);
    // Without this the stack would place the background as one more row and undo the stretch.
    e->Add<SizeWishes>().ignoreLayout = true;
    return bg;
}

Element* Kit::TopBar(Element* parent, const std::string& title, bool back)
{
    Image* bar = UIFactory::Image(parent, "TopBar", Theme::Bg(), false);
    Element* e = UIFactory::Band(&bar->Owner(), true, 176, 0, 0);
    Element* row = UIFactory::Stretch(HBox(e, "Row", 26, Alignment::MiddleLeft), 40, 40, 30, 18);
    Text* t = nullptr;
    if (back) {
        // The hook is tested on each tap, so a tap does nothing while no handler is set.
        Button* disc = Tap(row, "Back", Theme::Card(), 50, [] {
            if (onBack) {
                onBack();
            }
        });
        Size(&disc->Owner(), 100, 100, -1);
        CenterIcon(&disc->Owner(), kavero::Icon::Back, Theme::Ink(), 46);
        t = Label(row, title, 40, Theme::Ink(), FontStyle::Bold, Alignment::MiddleLeft);
    } else {
        t = Display(row, title, 60, Theme::Ink(), Alignment::MiddleLeft, true);
    }
    // The title takes the width left over in the row.
    Size(&t->Owner(), -1, -1, 1);
    return e;
}

Image* Kit::Img(Element* parent, std::string name, Color color, float radius)
{
    return UIFactory::Radius(UIFactory::Image(parent, std::move(name), color, true), radius);
}

// Names is indexed by the enum value, so a new icon needs its name at the same position, or the
// lookup picks the wrong name or reads past the end.
Image* Kit::Icon(Element* parent, kavero::Icon icon, Color color, float size)
{
    static constexpr const char* Names[] = {"Scan",  "History", "Settings", "Back",   "Chevron", "Close",
                                            "Ring",  "Circle",  "Logo",     "Pin",    "Cube",    "Layers",
                                            "Search", "Barcode", "Sparkle", "Move",   "Sliders", "Check",
                                            "Leaf",  "Plus",    "Speaker",  "Share",  "LogoRing"};
    Element* e = Rect(parent, Names[static_cast<int>(icon)]);
    auto& image = e->Add<Image>();
    // One bitmap size serves every display size, so each icon has a single cache entry from here
    // and is scaled when drawn.
    image.sprite = IconFactory::Get(icon, 96);
    image.color = color;
    image.preserveAspect = true;
    // Taps pass through to the button the icon sits on.
    image.raycastTarget = false;
    Size(e, size, size, -1);
    return &image;
}

Image* Kit::CenterIcon(Element* parent, kavero::Icon icon, Color color, float size)
{
    Image* image = Icon(parent, icon, color, size);
    Element* e = &image->Owner();
    e->SetAnchors({0.5f, 0.5f}, {0.5f, 0.5f});
    e->SetPivot({0.5f, 0.5f});
    e->SetAnchoredPosition({0, 0});
    // Icon has already added the wishes through Size, so this lookup finds them. Ignoring the
    // layout keeps a parent stack from moving the icon off the centre.
    e->Get<SizeWishes>()->ignoreLayout = true;
    return image;
}

// The base of the other text builders: Medium and Display call it first and then override the font
// or line spacing, so their settings must come after this call.
Text* Kit::Label(Element* parent, const std::string& text, float size, Color color, FontStyle style,
                 Alignment align)
{
    Text* t = UIFactory::Text(parent, "Text", text, size, align, style);
    t->color = color;
    t->settings.verticalOverflow = true;
    t->settings.lineSpacing = 1.1f;
    return t;
}

Text* Kit::Medium(Element* parent, const std::string& text, float size, Color color, Alignment align)
{
    Text* t = Label(parent, text, size, color, FontStyle::Normal, align);
    t->settings.font = UIFactory::FontMedium();
    return t;
}

Text* Kit::Display(Element* parent, const std::string& text, float size, Color color, Alignment align, bool bold)
{
    Text* t = Label(parent, text, size, color, FontStyle::Normal, align);
    UIFactory::AsDisplay(t, bold);
    t->settings.lineSpacing = 1.0f;
    return t;
}

Text* Kit::Caption(Element* parent, const std::string& text, float top)
{
    Element* box = VBox(parent, "Caption", 40, 0, 0);
    // VBox takes one value for top and bottom, so the uneven padding is set afterwards: top above
    // the text and 2 below.
    Pad(box, 40, 40, top, 2);
    return Label(box, text, 30, Theme::Muted(), FontStyle::Normal, Alignment::UpperLeft);
}

// The new surface has no size of its own yet; callers follow up with Size or place it themselves.
Button* Kit::Tap(Element* parent, std::string name, Color bg, float radius, std::function<void()> onClick)
{
    Image* image = Img(parent, std::move(name), bg, radius);
    auto& button = image->Owner().Add<Button>();
    button.targetGraphic = image;
    PressTints(button.colors);
    button.onClick = std::move(onClick);
    return &button;
}

// Turns an existing element into a button and reuses its image if it has one.
Button* Kit::Clickable(Element* go, std::function<void()> onClick)
{
    Image* image = go->Get<Image>();
    if (!image) {
        image = &go->Add<Image>();
        image->color = White;
    }
    // A plain white image without a sprite is taken for a mere touch area and made almost
    // invisible. A surface that should stay visible needs a sprite or another colour.
    if (!image->sprite && image->color == White) {
        image->color = {1, 1, 1, 0.001f};
    }
    image->raycastTarget = true;
    auto& button = go->Add<Button>();
    button.targetGraphic = image;
    button.colors.pressed = {0.86f, 0.87f, 0.90f, 1};
    button.onClick = std::move(onClick);
    return &button;
}

Button* Kit::Pill(Element* parent, const std::string& text, float fontSize, std::function<void()> onClick,
                  Color bg, Color fg, float height)
{
    // Low pills get fully round ends, taller ones the common button radius: height 60 gives 30,
    // height 100 gives 36.
    Button* button = Tap(parent, "Button", bg, std::min(height / 2, ButtonRadius), std::move(onClick));
    Element* e = &button->Owner();
    Text* label = Medium(e, text, fontSize, fg, Alignment::MiddleCenter);
    UIFactory::Stretch(&label->Owner(), 18, 18, 4, 4);
    Size(e, -1, height, -1);
    return button;
}

Button* Kit::IconButton(Element* parent, kavero::Icon icon, const std::string& text, std::function<void()> onClick,
                        Color bg, Color fg, float height)
{
    Button* button = Tap(parent, "Button", bg, ButtonRadius, std::move(onClick));
    Element* e = &button->Owner();
    Element* row = UIFactory::Stretch(HBox(e, "Row", 14, Alignment::MiddleCenter), 20, 20, 0, 0);
    Icon(row, icon, fg, 44);
    Medium(row, text, 31, fg, Alignment::MiddleLeft);
    Size(e, -1, height, -1);
    return button;
}

Element* Kit::GlassChip(Element* parent, std::optional<kavero::Icon> icon, const std::string& text,
                        std::function<void()> onClick, Text** label, float height)
{
    Element* chip = HBox(parent, "Chip", 14, Alignment::MiddleCenter);
    // The left padding is smaller when an icon leads the text.
    Pad(chip, icon ? 28 : 36, 36, 0, 0);
    Image* fill = Fill(chip, Theme::Glass(), height / 2);
    Size(chip, -1, height, -1);
    if (icon) {
        Icon(chip, *icon, White, 44);
    }
    Text* t = Medium(chip, text, 30, White, Alignment::MiddleLeft);
    if (label) {
        *label = t;
    }
    // Without a callback the chip is mere decoration and gets no button. With one, the button sits
    // on the chip but tints the background that Fill made, as the chip itself has no image.
    if (onClick) {
        auto& button = chip->Add<Button>();
        button.targetGraphic = fill;
        PressTints(button.colors);
        button.onClick = std::move(onClick);
    }
    return chip;
}

Button* Kit::LinkButton(Element* parent, kavero::Icon icon, const std::string& text, std::function<void()> onClick)
{
    Button* button = Tap(parent, "Link", {0, 0, 0, 0}, 30, std::move(onClick));
    Element* e = &button->Owner();
    Element* row = UIFactory::Stretch(HBox(e, "Row", 10, Alignment::MiddleCenter), 6, 6, 0, 0);
    Icon(row, icon, Theme::Ink(), 40);
    Medium(row, text, 29, Theme::Ink(), Alignment::MiddleLeft);
    // The flexible share of 1 lets several links in one row split its width evenly.
    Size(e, -1, 80, 1);
    return button;
}

// Text colour for use on a rating's tile: dark brown on Poor, dark green on Good, white on every
// other value, including ratings added later.
Color Kit::OnScore(kavero::Rating r)
{
    switch (r) {
    case kavero::Rating::Poor:
        return {0.2706f, 0.1451f, 0.0392f, 1};
    case kavero::Rating::Good:
        return {0.1137f, 0.2118f, 0.0314f, 1};
    default:
        return White;
    }
}

Color Kit::OnRisk(kavero::Risk r)
{
    switch (r) {
    case kavero::Risk::Moderate:
        return {0.2706f, 0.1451f, 0.0392f, 1};
    case kavero::Risk::Limited:
        return {0.2706f, 0.2118f, 0.0392f, 1};
    case kavero::Risk::Unknown:
        // White on the light grey of an unrated additive cannot be read; the logo's navy can.
        return {0.0902f, 0.1255f, 0.2588f, 1};
    default:
        return White;
    }
}

// A negative score shows as "?". The corner radius scales with the tile, 30 for a size of 100.
Image* Kit::ScoreTile(Element* parent, int score, kavero::Rating rating, float size, float fontSize)
{
    Image* tile = Img(parent, "Score", Of(ProductScore::ColorFor(rating)), 0.3f * size);
    tile->raycastTarget = false;
    Size(&tile->Owner(), size, size, -1);
    Text* t = Display(&tile->Owner(), score < 0 ? "?" : std::to_string(score), fontSize, OnScore(rating),
                      Alignment::MiddleCenter, true);
    UIFactory::Stretch(&t->Owner(), 0, 0, 0, 0);
    return tile;
}

// Repaints an existing tile in place. The text colour depends on the rating, so it has to change
// together with the tile's. Here HasRating decides on the "?", not a negative number as in
// ScoreTile.
void Kit::SetScore(Image* tile, Text* label, const ProductScore& s)
{
    tile->color = Of(ProductScore::ColorFor(s.Rating));
    label->text = s.HasRating ? std::to_string(s.Total) : "?";
    label->color = OnScore(s.Rating);
}

std::string Kit::PortionKey(Portion p)
{
    switch (p) {
    case Portion::Per100:
        return "portion.100";
    case Portion::Serving:
        return "portion.serving";
    // Any value other than the two above gets the package key.
    default:
        return "portion.package";
    }
}

bool Kit::OpenLink(const std::string& url)
{
    const bool opened = openUrl ? openUrl(url) : engine::Platform::OpenUrl(url);
    // Only a successful opening is logged; on failure the return value is the caller's sole sign.
    if (opened) {
        engine::EventLog::Write("LinkOpened", {{"url", url}});
    }
    return opened;
}

} // namespace kavero
