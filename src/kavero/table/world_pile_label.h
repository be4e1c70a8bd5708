#pragma once

#include "engine/canvas/element.h"
#include "engine/canvas/text.h"
#include "engine/scene/component.h"
#include "engine/scene/node.h"
#include "engine/scene/vector_math.h"
#include "kavero/products/product_data.h"

#include <optional>
#include <string>

namespace kavero {

/// The dark speech bubble over a pile: the grams it stands for, the product's name above them in a
/// comparison, a note when the pile is cut at its visible limit. A world-space canvas of 560 × 220
/// units at 0.3 mm per unit, turned every frame to lie parallel to the screen.
class WorldPileLabel final : public engine::Component {
public:
    static constexpr engine::Color Navy{0.09f, 0.125f, 0.26f, 0.94f};
    static constexpr float UnitScale = 0.0003f;

    /// The label node "NutrientLabel" under `parent`; empty until `Set`.
    static WorldPileLabel& Create(engine::Node& parent);

    /// Fills and lays out the lines from scratch. Grams that are negative, not a number or infinite
    /// read as "data.short".
    void Set(Nutrient nutrient, float grams, const std::optional<std::string>& productName);

    // What it shows, for the table screen and tests.
    const engine::canvas::Text& Title() const { return *_title; }
    const engine::canvas::Text& Value() const { return *_value; }
    const engine::canvas::Text& Note() const { return *_note; }
    const engine::canvas::Element& Bubble() const { return *_bubble; }
    const engine::canvas::Element& Pointer() const { return *_pointer; }

protected:
    void LateUpdate() override;

private:
    void Build(engine::canvas::Element& root);

    engine::canvas::Text* _title = nullptr;
    engine::canvas::Text* _value = nullptr;
    engine::canvas::Text* _note = nullptr;
    engine::canvas::Element* _bubble = nullptr;
    engine::canvas::Element* _pointer = nullptr;
};

} // namespace kavero
