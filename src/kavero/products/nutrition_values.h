#pragma once

#include <cstdint>

namespace kavero {

/// Values of a nutrition table per 100 g or 100 ml, read from a package or typed in; a negative value
/// is "not read". The reader names it `NutritionReader::Result`.
struct NutritionValues {
    float EnergyKj = -1;
    float EnergyKcal = -1;
    float Fat = -1;
    float SaturatedFat = -1;
    float Carbs = -1;
    float Sugars = -1;
    float Fiber = -1;
    float Protein = -1;
    float Salt = -1;
    bool PerMl = false;

    /// How many of seven items are read: energy (either unit), fat, saturated fat, sugars, salt,
    /// fibre, protein. Carbohydrate does not count.
    std::int32_t Found() const;
};

} // namespace kavero
