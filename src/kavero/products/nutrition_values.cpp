#include "kavero/products/nutrition_values.h"

#include <initializer_list>

namespace kavero {

std::int32_t NutritionValues::Found() const
{
    const bool energy = EnergyKcal >= 0 || EnergyKj >= 0;
    std::int32_t found = energy ? 1 : 0;
    for (float value : {Fat, SaturatedFat, Sugars, Salt, Fiber, Protein}) {
        found += value >= 0 ? 1 : 0;
    }
    return found;
}

} // namespace kavero
