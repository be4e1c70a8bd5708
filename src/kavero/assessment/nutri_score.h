#pragma once

#include "kavero/products/product_data.h"

#include <array>
#include <span>
#include <string_view>

namespace kavero {

/// The 2023 Nutri-Score of a product from its values per 100 g or 100 ml: general foods (with the
/// cheese and red-meat rules) and beverages (with the water and sweetener rules). Fats, oils, nuts and
/// seeds are scored as general foods.
class NutriScore {
public:
    struct Result {
        bool Valid = false;
        int Score = 0;
        char16_t Grade = u'\0';
        int EnergyPts = 0;
        int SugarPts = 0;
        int SatFatPts = 0;
        int SodiumPts = 0;
        int SweetenerPts = 0;
        int FruitPts = 0;
        int FiberPts = 0;
        /// After the red-meat cap, also when they were not subtracted.
        int ProteinPts = 0;
        int EnergyMax = 0;
        int SugarMax = 0;
        int SatFatMax = 0;
        int SaltMax = 0;
    };

    // One point for every threshold a value exceeds (strictly).
    static constexpr std::array<float, 10> FoodEnergy = {335,  670,  1005, 1340, 1675,
                                                         2010, 2345, 2680, 3015, 3350};
    static constexpr std::array<float, 15> FoodSugar = {3.4f, 6.8f, 10, 14, 17, 20, 24, 27,
                                                        31,   34,   37, 41, 44, 48, 51};
    static constexpr std::array<float, 10> SatFat = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    static constexpr std::array<float, 20> Salt = {0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.2f, 1.4f,
                                                   1.6f, 1.8f, 2.0f, 2.2f, 2.4f, 2.6f, 2.8f,
                                                   3.0f, 3.2f, 3.4f, 3.6f, 3.8f, 4.0f};
    static constexpr std::array<float, 7> FoodProtein = {2.4f, 4.8f, 7.2f, 9.6f, 12, 14, 17};
    static constexpr std::array<float, 5> Fiber = {3.0f, 4.1f, 5.2f, 6.3f, 7.4f};
    static constexpr std::array<float, 10> DrinkEnergy = {30, 90, 150, 210, 240, 270, 300, 330, 360, 390};
    static constexpr std::array<float, 10> DrinkSugar = {0.5f, 2, 3.5f, 5, 6, 7, 8, 9, 10, 11};
    static constexpr std::array<float, 7> DrinkProtein = {1.2f, 1.5f, 1.8f, 2.1f, 2.4f, 2.7f, 3.0f};

    /// Normalised additive codes of the non-nutritive sweeteners.
    static constexpr std::array<std::string_view, 12> Sweeteners = {
        "E950", "E951", "E952", "E954", "E955", "E957", "E959", "E960", "E960A", "E961", "E962", "E969"};
    /// Category tags (without "en:") of red meat, whose protein points are capped at 2.
    static constexpr std::array<std::string_view, 12> RedMeat = {
        "beef",      "pork",      "lamb",        "veal", "red-meats", "beef-meat",
        "pork-meat", "lamb-meat", "minced-beef", "hams", "sausages",  "salamis"};
    static constexpr std::string_view Cheese = "cheeses";

    static Result Compute(const ProductData& p);
    /// The display level 0..3 of a component's points against its maximum.
    static int Level(int points, int max);
    /// The Nutri-Score part (0..100) of the product score for the app's own computation.
    static float ToHundred(const Result& r, bool beverage);
    /// The same part for the database's letter.
    static float GradeToHundred(std::string_view grade);

private:
    struct Breakpoint {
        float x;
        float y;
    };

    static int Points(float value, std::span<const float> thresholds);
    static bool HasSweetener(const ProductData& p);
    static bool IsCheese(const ProductData& p);
    static bool IsRedMeat(const ProductData& p);
    static float Piecewise(float x, std::span<const Breakpoint> pts);
};

} // namespace kavero
