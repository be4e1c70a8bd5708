/*
 * Draws a product's score as a picture and passes it on. Share drives the whole path: Render turns
 * the product into PNG bytes, Share writes them to the cache folder, records the event and, when
 * handToDesktop is on, offers the file together with the line from Text. Render sets up its own
 * camera, canvas and render target, lets Build lay out the card and takes the scene objects down
 * before it returns. ColorsFor picks the palette of the upper part, while Build tints the nutrient
 * tiles one by one. A rendering or writing failure is logged and gives an absent result.
 */
#include "kavero/ui/share_card.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <memory>

#include "engine/canvas/bitmap.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/canvas_renderer.h"
#include "engine/canvas/element.h"
#include "engine/canvas/image.h"
#include "engine/canvas/text.h"
#include "engine/core/event_log.h"
#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/core/paths.h"
#include "engine/platform/share.h"
#include "engine/render/camera.h"
#include "engine/render/image.h"
#include "engine/render/render_target.h"
#include "engine/scene/node.h"
#include "engine/scene/object.h"
#include "engine/scene/scene.h"
#include "kavero/app/loc.h"
#include "kavero/ui/icon_factory.h"
#include "kavero/ui/ui_factory.h"

namespace kavero {
namespace {

using engine::Color;
using engine::canvas::Alignment;
using engine::canvas::Element;
using engine::canvas::Image;

Color FromStatus(StatusColor c)
{
    return {c.r, c.g, c.b, c.a};
}

// White mixed with 22 % of the colour.
Color Tint(Color c)
{
    return {1 + (c.r - 1) * 0.22f, 1 + (c.g - 1) * 0.22f, 1 + (c.b - 1) * 0.22f, 1};
}

// Halfway from the colour to a warm near-black.
Color InkOf(Color c)
{
    return {c.r + (0.1f - c.r) * 0.5f, c.g + (0.05f - c.g) * 0.5f, c.b + (0 - c.b) * 0.5f, 1};
}

// A rating counts only when it is present and known. The printed number needs HasRating alone, so
// a score with HasRating set but an Unknown rating shows its total in neutral colours and without
// the scale.
bool Rated(const ProductScore& s)
{
    return s.HasRating && s.Rating != Rating::Unknown;
}

void PutOnLayer(engine::Node& node, int layer)
{
    node.SetLayer(layer);
    for (std::size_t i = 0; i < node.ChildCount(); ++i) {
        PutOnLayer(node.Child(i), layer);
    }
}

} // namespace

// Good and Poor pills get dark text, the other ratings white. The unrated pill is pale grey, so
// navy is used whatever `rating` holds.
Color ShareCard::OnScore(Rating rating, bool rated)
{
    if (!rated) {
        return Navy;
    }
    switch (rating) {
    case Rating::Good:
        return {0.11f, 0.21f, 0.03f, 1};
    case Rating::Poor:
        return {0.27f, 0.15f, 0.04f, 1};
    default:
        return Color::White();
    }
}

// The values follow the member order of Colors. A rated card derives the first four from one
// status colour: a light tint for the hero, a dark ink, 78 % of each channel for the figures and
// the plain colour for the pill.
ShareCard::Colors ShareCard::ColorsFor(const ProductScore& s)
{
    if (!Rated(s)) {
        return {{0.93f, 0.94f, 0.95f, 1}, Navy, MutedInk, {0.85f, 0.86f, 0.9f, 1}, OnScore(s.Rating, false)};
    }
    const Color c = FromStatus(ProductScore::ColorFor(s.Rating));
    return {Tint(c), InkOf(c), {c.r * 0.78f, c.g * 0.78f, c.b * 0.78f, c.a}, c, OnScore(s.Rating, true)};
}

std::string ShareCard::Text(const ProductData& p, const ProductScore& s)
{
    const std::string score = s.HasRating ? std::to_string(s.Total) : "?";
    return Loc::T("share.text", p.Name, score, Loc::T(s.VerdictKey()));
}

// Callers count y downwards from the parent's top left corner while the toolkit's y goes up, hence
// the minus: y = 56 becomes an anchored -56. With both anchors on one point, the size delta is the
// size itself.
void ShareCard::Place(Element& rect, float x, float y, float w, float h)
{
    rect.SetPivot({0, 1});
    rect.SetAnchors({0, 1}, {0, 1});
    rect.SetAnchoredPosition({x, -y});
    rect.SetSizeDelta({w, h});
}

engine::canvas::Text* ShareCard::Txt(Element* parent, const std::string& text, float size, Color color, float x,
                                     float y, float w, float h, bool bold, Alignment alignment)
{
    auto* t = UIFactory::Text(parent, "Text", text, size, alignment, bold ? FontStyle::Bold : FontStyle::Normal);
    t->color = color;
    t->settings.wrap = true;
    t->settings.horizontalOverflow = false;
    t->settings.verticalOverflow = false;
    t->settings.lineSpacing = 1.05f;
    // Product names and brands are outside text: never read as markup.
    t->settings.richText = false;
    Place(t->Owner(), x, y, w, h);
    return t;
}

// Siblings are drawn in the order they are made, so the background comes first and the marker's
// dot after its ring. The measured height of the name decides where the pill sits and how large
// the figures are.
void ShareCard::Build(Element& root, const ProductData& p, const ProductScore& s, const engine::WebImage* photo)
{
    const Colors colors = ColorsFor(s);
    const bool rated = Rated(s);
    const auto image = [&](const char* name, Color color, bool rounded, float radius, float x, float y, float w,
                           float h) {
        Image* img = UIFactory::Image(&root, name, color, rounded);
        if (rounded) {
            UIFactory::Radius(img, radius);
        }
        img->raycastTarget = false;
        Place(img->Owner(), x, y, w, h);
        return img;
    };

    image("Bg", Color::White(), false, 0, 0, 0, W, H);
    image("Hero", colors.Hero, false, 0, 0, 0, W, 860);
    image("Lip", Color::White(), true, 72, 0, 800, W, 200);
    Image* logo = image("Logo", Color::White(), false, 0, 64, 56, 84, 84);
    logo->sprite = IconFactory::Get(Icon::Logo, 192);
    logo->preserveAspect = true;
    auto* brandName = Txt(&root, "Kavero", 40, Navy, 166, 70, 500, 60, false, Alignment::UpperLeft);
    UIFactory::AsDisplay(brandName, false);

    Image* frame = image("Photo", Color::White(), true, 52, 64, 190, 240, 240);
    // No photo and a photo that yields no sprite end the same way: the logo stands in, with
    // margins of 60 instead of 20, so it fills 120 of the frame's 240 units rather than 200.
    const auto sprite = photo ? UIFactory::PhotoSprite(*photo) : nullptr;
    if (sprite) {
        Element* child = UIFactory::Rect("Image", &frame->Owner());
        UIFactory::Stretch(child, 20, 20, 20, 20);
        auto& picture = child->Add<Image>();
        picture.sprite = sprite;
        picture.preserveAspect = true;
        picture.raycastTarget = false;
    } else {
        Element* child = UIFactory::Rect("Icon", &frame->Owner());
        UIFactory::Stretch(child, 60, 60, 60, 60);
        auto& icon = child->Add<Image>();
        icon.sprite = IconFactory::Get(Icon::Logo, 192);
        icon.preserveAspect = true;
        icon.raycastTarget = false;
    }

    std::string brandLine = p.Brand;
    if (!p.Brand.empty() && !p.QuantityText.empty()) {
        brandLine += " · " + p.QuantityText;
    } else if (p.Brand.empty()) {
        brandLine = p.QuantityText;
    }
    Color faded = colors.Ink;
    faded.a = 0.8f;
    Txt(&root, brandLine, 32, faded, 340, 214, 680, 48, false, Alignment::UpperLeft);
    auto* name = Txt(&root, p.Name, 58, colors.Ink, 340, 268, 680, 150, true, Alignment::UpperLeft);
    // A long name gets a smaller size rather than losing its last line to the box.
    while (name->PreferredHeight() > 150 && name->settings.size > 30) {
        // The size goes 58, 54, 50 and so on, down to 30 at the lowest, where the loop ends even
        // if the text is still too tall.
        name->settings.size -= 4;
    }

    // The pill sits under the name, as wide as its text.
    const float nameHeight = std::min(name->PreferredHeight(), 150.0f);
    const float pillTop = 268 + nameHeight + 22;
    // The figures stand on y = 770 and are about as tall as the type is large: under a two-line name
    // they shrink to keep clear of the pill.
    const float scoreSize = std::clamp((770 - (pillTop + 92 + 12)) / 1.02f, 160.0f, 280.0f);
    auto* score = Txt(&root, s.HasRating ? std::to_string(s.Total) : "?", scoreSize, colors.Score, 52, 450, 700, 320,
                      true, Alignment::LowerLeft);
    UIFactory::AsDisplay(score, true);
    score->settings.wrap = false;
    score->settings.horizontalOverflow = true;
    score->settings.verticalOverflow = true;
    score->settings.lineSpacing = 1;
    // The figures start at x = 52, so 66 leaves 14 units after them. Their width is read only now,
    // once the style and wrapping that affect it are set.
    Txt(&root, "/100", 46, colors.Ink, score->PreferredWidth() + 66, 690, 200, 70, false, Alignment::UpperLeft);

    // Starts with width 0 because the verdict must exist before it can be measured. The final
    // width adds 40 units on each side, so a text 300 wide gives 380; the cap of 680 ends the pill
    // at x = 1020, like the name's box.
    Image* pill = image("Verdict", colors.Pill, true, 46, 340, pillTop, 0, 92);
    auto* verdict = UIFactory::Text(&pill->Owner(), "Text", Loc::T(s.VerdictKey()), 38, Alignment::MiddleCenter,
                                    FontStyle::Bold);
    verdict->color = colors.OnPill;
    verdict->settings.wrap = false;
    verdict->settings.richText = false;
    UIFactory::Stretch(&verdict->Owner(), 0, 0, 0, 0);
    pill->Owner().SetSizeDelta({std::min(verdict->PreferredWidth() + 80, 680.0f), 92});

    if (rated) {
        constexpr Rating order[] = {Rating::Bad, Rating::Poor, Rating::Good, Rating::Excellent};
        // Each step of 241.5 is a segment of 227.5 and a gap of 14, so the four run from 64 to
        // 1016, worst rating on the left.
        for (int i = 0; i < 4; ++i) {
            image("Seg", FromStatus(ProductScore::ColorFor(order[i])), true, 12, 64 + 241.5f * static_cast<float>(i),
                  778, 227.5f, 24);
        }
        // A total of 75 centres the marker at 64 + 952 * 0.75 = 778; the clamp keeps totals
        // outside 0 to 100 on the scale. Ring and dot share the centre y = 790, the middle of the
        // segments.
        const float m = 64 + 952 * std::clamp(static_cast<float>(s.Total) / 100.0f, 0.0f, 1.0f);
        image("Ring", colors.Score, false, 0, m - 34, 756, 68, 68)->sprite = IconFactory::Get(Icon::Circle, 96);
        image("Dot", Color::White(), false, 0, m - 20, 770, 40, 40)->sprite = IconFactory::Get(Icon::Circle, 96);
    }

    Txt(&root, Loc::T("nutrition.per", Loc::Unit(p.Unit())), 32, MutedInk, 64, 905, 600, 50, false, Alignment::UpperLeft);
    struct Tile {
        const char* key;
        float value;
    };
    const Tile tiles[] = {{"nutrient.sugar", p.Sugars}, {"nutrient.salt", p.Salt}, {"nutrient.fat", p.Fat}};
    for (int i = 0; i < 3; ++i) {
        // The tile's position doubles as the nutrient index here, so the array above must keep the
        // order NutrientLevel uses. A negative level leaves the tile grey with the data.short
        // text. The amount is decided separately: below 0 it is a dash, while 0 is a real amount.
        const int level = ProductScore::NutrientLevel(p, &s, i);
        Color tile{0.94f, 0.95f, 0.96f, 1};
        Color ink = MutedInk;
        if (level >= 0) {
            const Color l = FromStatus(ProductScore::LevelColor(level));
            tile = Tint(l);
            ink = InkOf(l);
        }
        const float x = 64 + 325.33334f * static_cast<float>(i);
        image("Tile", tile, true, 44, x, 970, 301.33334f, 232);
        const float tx = x + 34;
        Txt(&root, Loc::T(tiles[i].key), 32, ink, tx, 998, 241.33334f, 46, false, Alignment::UpperLeft);
        const std::string amount = tiles[i].value < 0 ? "—" : Loc::Amount(tiles[i].value, 1, "g");
        Txt(&root, amount, 60, ink, tx, 1046, 251.33334f, 84, true, Alignment::UpperLeft);
        const std::string levelText = level < 0 ? Loc::T("data.short") : Loc::T(ProductScore::LevelKey(level));
        Txt(&root, levelText, 30, ink, tx, 1134, 241.33334f, 46, false, Alignment::UpperLeft);
    }
    Txt(&root, Loc::T("share.footer"), 26, MutedInk, 64, 1262, 952, 70, false, Alignment::UpperLeft);
}

std::optional<std::string> ShareCard::Render(const ProductData& p, const ProductScore& s,
                                             const engine::WebImage* photo)
{
    auto& scene = engine::Scene::Main();
    engine::Node& root = scene.CreateNode("ShareCard");
    auto target = engine::RenderTarget::Create(W, H, 4);
    std::optional<std::string> png;
    // Failed steps throw, so they meet in one handler and the clean-up after it runs either way.
    // The canvas is local to this block and so is gone before the root node is destroyed.
    try {
        engine::Node& cameraNode = scene.CreateNode("ShareCamera", &root);
        cameraNode.SetPosition({0, -5000, 0});
        auto& camera = cameraNode.AddComponent<engine::Camera>();
        camera.SetProjection(engine::Projection::Orthographic);
        camera.SetClearMode(engine::ClearMode::SolidColor);
        camera.SetBackgroundColor(Color::White());
        camera.SetCullingMask(1u << Layer);
        camera.SetTarget(target);
        camera.SetEnabled(false);
        scene.CreateNode("Canvas", &root);

        engine::canvas::Canvas canvas(engine::canvas::Canvas::Mode::Target, "ShareCard");
        canvas.SetSize({static_cast<float>(W), static_cast<float>(H)}, 1);
        Build(canvas.Root(), p, s, photo);
        PutOnLayer(root, Layer);

        // Layout must be current before the card is drawn, and the drawing must be done before the
        // pixels are read back.
        canvas.UpdateLayout();
        if (!engine::canvas::CanvasRenderer::RenderWithCamera(canvas, camera)) {
            throw std::runtime_error("the card's camera has no target");
        }
        const engine::Image rgba = target->ReadPixels();
        if (rgba.Empty()) {
            throw std::runtime_error("the card could not be read back");
        }
        engine::Image rgb(rgba.width, rgba.height, 3);
        for (int y = 0; y < rgba.height; ++y) {
            for (int x = 0; x < rgba.width; ++x) {
                // Takes red, green and blue and leaves the alpha behind, so the PNG carries no
                // transparency.
                std::copy_n(rgba.At(x, y), 3, rgb.At(x, y));
            }
        }
        std::string bytes = rgb.EncodePng();
        if (bytes.empty()) {
            throw std::runtime_error("PNG encoding failed");
        }
        png = std::move(bytes);
    } catch (const std::exception& error) {
        engine::Log::Warning(std::string("share card: ") + error.what());
        png.reset();
    }
    // Gone at once, not at the end of the frame: the card's objects never meet the next frame.
    engine::Object::Destroy(&root);
    scene.FlushDestroys();
    engine::Object::Destroy(target.get());
    return png;
}

std::optional<std::string> ShareCard::Share(const ProductData* p, const ProductScore* s, const engine::WebImage* photo,
                                            std::optional<std::string>* desktopCopy)
{
    if (p == nullptr || s == nullptr) {
        return std::nullopt;
    }
    const auto bytes = Render(*p, *s, photo);
    if (!bytes) {
        return std::nullopt;
    }
    const std::string text = Text(*p, *s);
    const auto path = engine::Paths::CacheDir() / "kavero_score.png";
    std::string error;
    if (!engine::Files::WriteAtomic(path, *bytes, &error)) {
        engine::Log::Warning("share card not written: " + error);
        return std::nullopt;
    }
    engine::EventLog::Write("Shared", {{"file", path.string()}});
    if (!handToDesktop) {
        return path.string();
    }
    // The card is already on disk at this point, so an exception from the desktop is only logged
    // and the path is still returned.
    try {
        const auto copy = engine::Platform::Share::Image(path, text, Loc::T("share.title"), p->Barcode);
        if (desktopCopy && copy) {
            *desktopCopy = copy->string();
        }
    } catch (const std::exception& failure) {
        engine::Log::Warning(std::string("share: ") + failure.what());
    }
    return path.string();
}

} // namespace kavero
