#include "kavero/table/world_pile_label.h"

#include "engine/canvas/canvas_renderer.h"
#include "engine/render/camera.h"
#include "kavero/app/loc.h"
#include "kavero/table/table_piles.h"
#include "kavero/ui/ui_factory.h"

#include <algorithm>
#include <cmath>

namespace kavero {

namespace canvas = engine::canvas;
using engine::Vec2;

namespace {

constexpr Vec2 CanvasSize{560, 220};
// Texture pixels per canvas unit: sharp at a phone's arm length.
constexpr float PixelsPerUnit = 1.5f;

std::string_view NutrientKey(Nutrient n)
{
    switch (n) {
    case Nutrient::Sugar: return "pile.sugar";
    case Nutrient::Salt: return "pile.salt";
    case Nutrient::Fat: return "pile.fat";
    case Nutrient::Protein: return "pile.protein";
    }
    return "pile.sugar";
}

// A line at (top, height): the bubble's width less 12 units each side, its top edge `top` below the
// bubble's top.
void PlaceLine(canvas::Text& line, float top, float height)
{
    canvas::Element& e = line.Owner();
    e.SetAnchoredPosition({0, -top});
    e.SetSizeDelta({-24, height});
}

canvas::Text* Line(canvas::Element* bubble, const char* name, float size, engine::Color colour, FontStyle style)
{
    canvas::Text* t = UIFactory::Text(bubble, name, "", size, canvas::Alignment::MiddleCenter, style);
    t->color = colour;
    t->settings.richText = false;
    t->settings.wrap = false;
    t->settings.horizontalOverflow = true;
    t->raycastTarget = false;
    canvas::Element& e = t->Owner();
    e.SetAnchors({0, 1}, {1, 1});
    e.SetPivot({0.5f, 1});
    return t;
}

} // namespace

WorldPileLabel& WorldPileLabel::Create(engine::Node& parent)
{
    engine::Node& node = parent.CreateChild("NutrientLabel");
    auto& world = node.AddComponent<canvas::WorldCanvas>(CanvasSize, PixelsPerUnit, 1.0f);
    node.SetLocalScale(engine::Vec3::One() * UnitScale);
    auto& label = node.AddComponent<WorldPileLabel>();
    canvas::Element& root = world.GetCanvas().Root();
    root.SetSizeDelta(CanvasSize);
    label.Build(root);
    return label;
}

void WorldPileLabel::Build(canvas::Element& root)
{
    canvas::Image* pointer = UIFactory::Image(&root, "Pointer", Navy, false);
    pointer->raycastTarget = false;
    _pointer = &pointer->Owner();
    _pointer->SetAnchors({0.5f, 1}, {0.5f, 1});
    _pointer->SetSizeDelta({36, 36});
    _pointer->SetRotation(45);

    // After the pointer, so that only the diamond's lower half shows under the bubble.
    canvas::Image* bubble = UIFactory::Radius(UIFactory::Image(&root, "Bubble", Navy, true), 46);
    bubble->raycastTarget = false;
    _bubble = &bubble->Owner();
    _bubble->SetAnchors({0.5f, 1}, {0.5f, 1});
    _bubble->SetPivot({0.5f, 1});
    _bubble->SetAnchoredPosition({0, 0});

    _title = Line(_bubble, "Name", 24, {0.78f, 0.8f, 0.9f, 1}, FontStyle::Normal);
    _value = Line(_bubble, "Mass", 46, engine::Color::White(), FontStyle::Bold);
    _note = Line(_bubble, "Limit", 20, {0.7f, 0.73f, 0.84f, 1}, FontStyle::Normal);
    _title->Owner().SetActive(false);
    _note->Owner().SetActive(false);
    // Nothing shows until the first Set.
    _bubble->SetActive(false);
    _pointer->SetActive(false);
}

void WorldPileLabel::Set(Nutrient nutrient, float grams, const std::optional<std::string>& productName)
{
    const bool hasData = std::isfinite(grams) && grams >= 0;
    if (hasData) {
        _value->text = Loc::T(NutrientKey(nutrient), Loc::Number(grams, grams < 10 ? 1 : 0));
    } else {
        _value->text = Loc::T("data.short");
    }

    const bool hasTitle = productName && !productName->empty();
    _title->text = hasTitle ? *productName : std::string();
    _title->Owner().SetActive(hasTitle);

    const int limit = TablePiles::VisibleLimit(nutrient);
    const bool hasNote = hasData && grams / TablePiles::UnitGrams(nutrient) > static_cast<float>(limit);
    _note->text = hasNote ? Loc::T("table.visible_short", limit) : std::string();
    _note->Owner().SetActive(hasNote);

    float top = 18;
    if (hasTitle) {
        PlaceLine(*_title, 18, 34);
        top = 54;
    }
    PlaceLine(*_value, top, 62);
    top += 62;
    if (hasNote) {
        PlaceLine(*_note, top, 28);
        top += 30;
    }
    top += 18;

    float width = _value->PreferredWidth();
    if (hasTitle) {
        width = std::max(width, _title->PreferredWidth());
    }
    width = std::clamp(width + 80, 300.0f, 540.0f);
    _bubble->SetSizeDelta({width, top});
    _bubble->SetActive(true);
    _pointer->SetActive(true);
    _pointer->SetAnchoredPosition({0, -top});
}

void WorldPileLabel::LateUpdate()
{
    // Parallel to the screen, so that it reads upright wherever the phone is held.
    if (engine::Camera* camera = engine::Camera::Main()) {
        GetNode().SetRotation(camera->GetNode().Rotation());
    }
}

} // namespace kavero
