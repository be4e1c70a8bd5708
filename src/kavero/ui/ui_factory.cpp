/*
 * Makes the elements the screens are composed of and keeps the typefaces and rounded sprites they
 * share. Faces and sprites are created on first request and held in one function-local state until
 * a test resets it. The widget builders add a child element to the given parent, attach components
 * and return a raw pointer for further adjustment; buttons and sliders are assembled from the
 * simpler image and text builders. A separate component re-anchors its element when the safe area
 * changes.
 */
#include "kavero/ui/ui_factory.h"

#include <algorithm>

#include "engine/canvas/canvas.h"
#include "engine/scene/input/screen.h"

#include <cmath>

namespace kavero {

namespace {

struct Faces {
    std::shared_ptr<canvas::Font> regular, medium, semibold, display, displayMedium, fallback;
    // Set before the first attempt, so the fallback is looked for once even if the result is null.
    bool fallbackTried = false;
    std::shared_ptr<canvas::Sprite> rounded, outline;
};

Faces& State()
{
    static Faces faces;
    return faces;
}

std::shared_ptr<canvas::Font> FallbackFace()
{
    Faces& s = State();
    if (!s.fallbackTried) {
        s.fallbackTried = true;
        s.fallback = canvas::Font::Load("Fonts/NotoSans-Regular");
        if (!s.fallback) {
            s.fallback = canvas::Font::BuiltIn();
        }
    }
    return s.fallback;
}

// A face by its name, or the fallback; a face that fell back stays so for the run.
std::shared_ptr<canvas::Font> Face(std::shared_ptr<canvas::Font>& cache, const char* name)
{
    if (!cache) {
        cache = canvas::Font::Load(std::string("Fonts/") + name);
        if (!cache) {
            cache = FallbackFace();
        } else if (auto fallback = FallbackFace(); fallback && fallback != cache) {
            // Lets characters missing from this face come from the fallback. The comparison above
            // keeps a face from becoming its own fallback.
            cache->SetFallback(fallback);
        }
    }
    return cache;
}

void LinkBold(const std::shared_ptr<canvas::Font>& face)
{
    // Markup bold is drawn by the semibold face, as the style bold is.
    if (face && !face->Bold()) {
        // `FontSemiBold` does not call `LinkBold` itself, so this cannot recurse. When both files
        // are missing, the two faces are the same fallback object and the check below skips the
        // link.
        auto bold = UIFactory::FontSemiBold();
        if (bold && bold != face) {
            face->SetBold(bold);
        }
    }
}

} // namespace

std::shared_ptr<canvas::Font> UIFactory::Font()
{
    auto face = Face(State().regular, "Onest-Regular");
    LinkBold(face);
    return face;
}

std::shared_ptr<canvas::Font> UIFactory::FontMedium()
{
    auto face = Face(State().medium, "Onest-Medium");
    LinkBold(face);
    return face;
}

std::shared_ptr<canvas::Font> UIFactory::FontSemiBold()
{
    return Face(State().semibold, "Onest-SemiBold");
}

std::shared_ptr<canvas::Font> UIFactory::Display()
{
    return Face(State().display, "Unbounded-Bold");
}

std::shared_ptr<canvas::Font> UIFactory::DisplayMedium()
{
    return Face(State().displayMedium, "Unbounded-Medium");
}

std::shared_ptr<canvas::Sprite> UIFactory::Rounded()
{
    if (!State().rounded) {
        State().rounded = MakeRounded(0);
    }
    return State().rounded;
}

std::shared_ptr<canvas::Sprite> UIFactory::RoundedOutline()
{
    if (!State().outline) {
        State().outline = MakeRounded(6);
    }
    return State().outline;
}

// Works out for each pixel how far its centre lies inside the shape's edge (`d`, negative outside)
// and turns that into alpha, with a one-pixel soft step at the border. A stroke additionally cuts
// away whatever lies deeper than its width.
std::shared_ptr<canvas::Sprite> UIFactory::MakeRounded(int stroke)
{
    constexpr int Size = 200;
    auto texture = std::make_shared<canvas::Bitmap>(Size, Size);
    texture->bilinear = true;
    texture->clampEdges = true;
    // Distance of a pixel centre past the nearer corner centre along one axis, 0 in the middle.
    // Pixels 0 and 199 both give 79.5; pixels 80 to 119 give 0.
    auto along = [](int i) {
        const float c = float(i) + 0.5f;
        return std::max({BakedRadius - c, c - (Size - BakedRadius), 0.0f});
    };
    for (int y = 0; y < Size; ++y) {
        for (int x = 0; x < Size; ++x) {
            const float dx = along(x), dy = along(y);
            float d = BakedRadius - std::sqrt(dx * dx + dy * dy);
            // In the middle square the corner formula would give a flat 80, so the distance to the
            // nearest side is used: pixel (100, 100) gets 99.5.
            if (dx == 0 && dy == 0) {
                const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
                d = std::min({cx, Size - cx, cy, Size - cy});
            }
            float coverage = std::clamp(d + 0.5f, 0.0f, 1.0f);
            if (stroke > 0) {
                // With stroke 6, halfway up the left side, pixel 5 has d = 5.5 and stays opaque,
                // while pixel 6 has d = 6.5 and becomes transparent.
                coverage *= std::clamp(float(stroke) - d + 0.5f, 0.0f, 1.0f);
            }
            std::uint8_t* pixel = texture->Pixel(x, y);
            // Only alpha carries the shape; the white leaves the colour to the image that uses the
            // sprite.
            pixel[0] = pixel[1] = pixel[2] = 255;
            pixel[3] = static_cast<std::uint8_t>(coverage * 255);
        }
    }
    auto sprite = canvas::Sprite::Whole(texture, 100);
    // Borders as wide as the corner radius keep the curves out of the stretched parts, leaving a
    // 40-pixel middle to stretch.
    sprite->borderLeft = sprite->borderRight = sprite->borderTop = sprite->borderBottom = BakedRadius;
    return sprite;
}

canvas::Element* UIFactory::Rect(std::string name, canvas::Element* parent)
{
    return parent->AddChild(std::move(name));
}

canvas::Element* UIFactory::Stretch(canvas::Element* rt, float left, float right, float top, float bottom)
{
    rt->SetAnchors({0, 0}, {1, 1});
    rt->SetOffsetMin({left, bottom});
    // The maximum offset is measured from the parent's upper right corner, so insets there are
    // negative: insets 8, 8, 4, 4 give (8, 4) and (-8, -4).
    rt->SetOffsetMax({-right, -top});
    return rt;
}

canvas::Element* UIFactory::Band(canvas::Element* rt, bool top, float height, float offset, float sideMargin)
{
    const float edge = top ? 1.0f : 0.0f;
    rt->SetAnchors({0, edge}, {1, edge});
    // With the pivot on the anchored edge, `offset` is the gap between that edge and the strip,
    // whatever the height. Inward is down for the top edge, hence the sign below.
    rt->SetPivot({0.5f, edge});
    // The anchors already span the parent's width, so the size is a difference: a margin of 16 on
    // each side makes it 32 narrower.
    rt->SetSizeDelta({-2 * sideMargin, height});
    rt->SetAnchoredPosition({0, top ? -offset : offset});
    return rt;
}

canvas::Image* UIFactory::Image(canvas::Element* parent, std::string name, Color color, bool rounded)
{
    canvas::Element* e = Rect(std::move(name), parent);
    auto& image = e->Add<canvas::Image>();
    image.color = color;
    image.raycastTarget = true;
    if (rounded) {
        image.sprite = Rounded();
        image.type = canvas::Image::Type::Sliced;
        // The baked 80-pixel corners are divided by this factor: 80 / 40 = 2 gives corners of 40
        // units.
        image.pixelsPerUnitMultiplier = BakedRadius / DefaultRadius;
    }
    return &image;
}

canvas::Image* UIFactory::Radius(canvas::Image* img, float radius)
{
    // An image that already has a sprite keeps it and its type; only the scale of its borders
    // changes.
    if (!img->sprite) {
        img->sprite = Rounded();
        img->type = canvas::Image::Type::Sliced;
    }
    // A radius of 20 gives a multiplier of 4. Zero or negative radii count as 1, which also avoids
    // dividing by zero.
    img->pixelsPerUnitMultiplier = BakedRadius / std::max(radius, 1.0f);
    return img;
}

canvas::Text* UIFactory::Text(canvas::Element* parent, std::string name, std::string text, float size,
                              canvas::Alignment anchor, FontStyle style)
{
    canvas::Element* e = Rect(std::move(name), parent);
    auto& t = e->Add<canvas::Text>();
    const bool bold = style == FontStyle::Bold || style == FontStyle::BoldAndItalic;
    // Bold is a different typeface, while italic is a flag on whichever face was chosen.
    t.settings.font = bold ? FontSemiBold() : Font();
    t.settings.italic = style == FontStyle::Italic || style == FontStyle::BoldAndItalic;
    t.text = std::move(text);
    t.settings.size = size;
    t.settings.alignment = anchor;
    t.color = TextColor;
    t.settings.richText = true;
    t.settings.wrap = true;
    t.settings.horizontalOverflow = false;
    t.settings.verticalOverflow = false;
    // Texts let taps through to what lies beneath, so a button's label does not take its presses.
    t.raycastTarget = false;
    return &t;
}

canvas::Text* UIFactory::AsDisplay(canvas::Text* t, bool bold)
{
    t->settings.font = bold ? Display() : DisplayMedium();
    t->settings.italic = false;
    return t;
}

canvas::Button* UIFactory::Button(canvas::Element* parent, std::string name, std::string label,
                                  float fontSize, std::function<void()> onClick, std::optional<Color> bg)
{
    // The background image sits on the button's own element and takes the taps, so it is also the
    // graphic the button recolours.
    canvas::Image* image = Image(parent, std::move(name), bg.value_or(ButtonBg), true);
    canvas::Element* e = &image->Owner();
    auto& button = e->Add<canvas::Button>();
    button.targetGraphic = image;
    button.colors.normal = {1, 1, 1, 1};
    button.colors.highlighted = {1, 1, 1, 1};
    button.colors.pressed = {0.82f, 0.83f, 0.86f, 1};
    button.colors.selected = {1, 1, 1, 1};
    button.colors.disabled = {1, 1, 1, 0.4f};
    button.onClick = std::move(onClick);
    canvas::Text* text =
        Text(e, "Label", std::move(label), fontSize, canvas::Alignment::MiddleCenter, FontStyle::Normal);
    Stretch(&text->Owner(), 8, 8, 4, 4);
    return &button;
}

std::shared_ptr<canvas::Sprite> UIFactory::PhotoSprite(const engine::WebImage& photo)
{
    // The widening cast keeps the product from overflowing int. A buffer longer than needed is
    // accepted and its tail ignored; a shorter one would be read past its end.
    if (photo.Width <= 0 || photo.Height <= 0 ||
        photo.Rgba.size() < static_cast<std::size_t>(photo.Width) * photo.Height * 4) {
        return nullptr;
    }
    auto bitmap = std::make_shared<canvas::Bitmap>(photo.Width, photo.Height);
    const std::size_t row = static_cast<std::size_t>(photo.Width) * 4;
    for (int y = 0; y < photo.Height; ++y) {
        // The source rows start at the top: for a height of 3, rows 0, 1, 2 are read from source
        // rows 2, 1, 0.
        std::copy_n(photo.Rgba.data() + static_cast<std::size_t>(photo.Height - 1 - y) * row, row,
                    bitmap->Pixel(0, y));
    }
    return canvas::Sprite::Whole(std::move(bitmap));
}

canvas::Slider* UIFactory::Slider(canvas::Element* parent, std::string name, float min, float max,
                                  std::function<void(float)> onChange)
{
    canvas::Element* root = Rect(std::move(name), parent);
    canvas::Image* track = Image(root, "Background", Theme::Panel(), true);
    Stretch(&track->Owner(), 0, 0, 22, 22);
    // The area is inset by 14 and the fill starts 14 to its left, so with both anchors at 0 the
    // fill is still 14 wide and begins exactly at the track's left end.
    canvas::Element* fillArea = Stretch(Rect("Fill Area", root), 14, 14, 22, 22);
    canvas::Image* fill = Image(fillArea, "Fill", Theme::Ink(), true);
    canvas::Element* fillRect = &fill->Owner();
    fillRect->SetAnchors({0, 0}, {0, 1});
    fillRect->SetOffsetMin({-14, 0});
    fillRect->SetOffsetMax({0, 0});
    // The inset is half the handle's width of 48, so a handle centred on either end of this area
    // stays inside the slider.
    canvas::Element* slideArea = Stretch(Rect("Handle Slide Area", root), 24, 24, 0, 0);
    canvas::Image* handle = Image(slideArea, "Handle", {1, 1, 1, 1}, true);
    handle->Owner().SetSizeDelta({48, 0});

    auto& slider = root->Add<canvas::Slider>();
    slider.targetGraphic = handle;
    slider.fillRect = fillRect;
    slider.handleRect = &handle->Owner();
    slider.minValue = min;
    slider.maxValue = max;
    slider.wholeNumbers = false;
    // The range is set before the value, and the callback is attached only afterwards, so building
    // a slider does not call `onChange`.
    slider.SetValueWithoutNotify(min);
    slider.onValueChanged = std::move(onChange);
    return &slider;
}

void UIFactory::ResetForTests()
{
    // Drops only the references held here; faces and sprites still used by elements live on, and
    // the next request creates new ones.
    State() = Faces{};
}

void SafeArea::Update(float /*deltaSeconds*/)
{
    // At least 1 in each direction, because the anchors below are divided by it.
    const canvas::Vec2 screen{float(std::max(engine::Screen::Width(), 1)),
                              float(std::max(engine::Screen::Height(), 1))};
    const engine::Rect safe = engine::Screen::SafeArea();
    const canvas::Rect area =
        screenSafeArea ? screenSafeArea(screen) : canvas::Rect{safe.x, safe.y, safe.width, safe.height};
    if (area == _last) {
        return;
    }
    _last = area;
    // The area becomes fractions of the parent, which must therefore cover the whole screen. On a
    // screen 2000 high, an area from y = 100 with height 1800 gives anchors 0.05 and 0.95.
    Owner().SetAnchors({area.x / screen.x, area.y / screen.y},
                       {(area.x + area.width) / screen.x, (area.y + area.height) / screen.y});
    // Zero offsets make the rectangle lie exactly on its anchors.
    Owner().SetOffsetMin({0, 0});
    Owner().SetOffsetMax({0, 0});
}

} // namespace kavero
