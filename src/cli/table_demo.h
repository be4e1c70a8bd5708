#pragma once

#include "engine/scene/object.h"
#include "engine/scene/scene.h"
#include "kavero/products/product_data.h"

#include <optional>
#include <string>

namespace kavero {

class TablePiles;

/// The scene of `kavero --demo table` on the current AR kit: the table found and the content placed
/// on it automatically (or where the user clicks), then a pile of the nutrient, and a second one
/// beside it in a comparison.
struct TableDemo {
    struct Options {
        Nutrient N = Nutrient::Sugar;
        float Grams = 37;
        std::optional<float> CompareGrams;
        std::string Name = "A";
        std::string CompareName = "B";
        unsigned Seed = 1;
    };

    engine::Weak<TablePiles> Piles;

    static TableDemo Build(engine::Scene& scene, const Options& options);
    /// "sugar", "salt" or "fat"; absent for anything else.
    static std::optional<Nutrient> ParseNutrient(std::string_view name);
};

} // namespace kavero
