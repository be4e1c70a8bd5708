#pragma once

#include "kavero/products/nutrition_values.h"
#include "kavero/recognition/package_recognition.h"

#include <string>
#include <string_view>
#include <vector>

namespace kavero {

/// Reads a nutrition table from recognised text: the names of eight languages, the values beside them.
class NutritionReader {
public:
    using Result = NutritionValues;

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
