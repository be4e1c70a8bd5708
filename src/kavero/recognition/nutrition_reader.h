#pragma once

#include "kavero/recognition/package_recognition.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavero {

/// Reads a nutrition table from recognised text: the names of eight languages, the values beside them.
class NutritionReader {
public:
    /// Values of a nutrition table per 100 g or 100 ml; a negative value is "not read".
    struct Result {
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

    enum class Kind {
        Energy = 0,
        Fat = 1,
        Saturated = 2,
        Carbs = 3,
        Sugars = 4,
        Fiber = 5,
        Protein = 6,
        Salt = 7
    };

    /// The values of the table whose lines are among `boxes` (a detailed read).
    static Result Read(const std::vector<PackageRecognition::TextBox>& boxes);

    /// The comparison form with a blank at each end, so that keywords with blanks match whole words.
    static std::string Clean(std::string_view text);
    /// A decimal number with a point or a comma; -1 when the text is not one.
    static float Parse(std::string_view text);
};

} // namespace kavero
