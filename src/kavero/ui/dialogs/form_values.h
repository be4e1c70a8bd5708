#pragma once

#include "kavero/products/nutrition_values.h"

#include <optional>
#include <string>
#include <string_view>

namespace kavero {

/// How the form dialogs read what was typed. Every rule takes a comma as the decimal point, since a
/// Latvian or Russian keyboard offers that one.
namespace FormValues {

/// A decimal number in the invariant form (optional sign, digits, at most one point), spaces around
/// it allowed; no exponents, no infinities, no thousands separators.
std::optional<double> ParseInvariant(std::string_view text);

/// A package or serving amount: blank is 0; otherwise a number above 0 and at most 100000. Absent
/// when the text is not acceptable.
std::optional<float> ReadAmount(std::string_view text);

/// A nutrition value: leading "<" ignored; blank is absent (-1); a number of 0 or more. Absent
/// (not -1) when the text is invalid.
std::optional<float> ReadNutrient(std::string_view text);

/// A daily norm: the number, or -1 when the text is not one.
float ReadNorm(std::string_view text);
/// Whether the three norms can be stored.
bool NormsValid(float sugar, float salt, float fat);

/// The typed nutrition values as a record (energy in kcal and kJ), or absent when the form must be
/// refused: a value that is not a number, energy above 950 kcal, sugars, fat or salt above 100 g, or
/// none of sugars, fat and salt given.
struct NutritionTexts {
    std::string energy, fat, saturatedFat, sugars, salt, fiber, protein;
};
std::optional<NutritionValues> ReadNutrition(const NutritionTexts& texts);

/// A value prefilled into a field: `decimals` digits when the value is at least `min`, else empty.
std::string Prefill(float value, int decimals, float min);

} // namespace FormValues

} // namespace kavero
