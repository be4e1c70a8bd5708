/*
 * Turns a product's nutrient values into penalty and bonus points, sums them to a score with a
 * letter, and maps a score or letter onto the 0..100 scale that the product score uses. Compute
 * picks one of three paths, water, beverage or general food, with separate tables and grade limits
 * for the last two. Level and ToHundred later read the Result it fills, so they rely on the maxima
 * and the Valid flag set there. No state is kept between calls.
 */
#include "kavero/assessment/nutri_score.h"

#include "engine/core/ranges.h"
#include "kavero/assessment/additives.h"

#include <algorithm>
#include <string>

namespace kavero {
namespace {

using engine::Contains;

// The limits are strict: 40 percent still earns nothing, 41 earns 2 and 81 earns 6.
int BeverageFruitPoints(float percent)
{
    return percent > 80 ? 6 : percent > 60 ? 4 : percent > 40 ? 2 : 0;
}

int FoodFruitPoints(float percent)
{
    return percent > 80 ? 5 : percent > 60 ? 2 : percent > 40 ? 1 : 0;
}

// There is no A here: among beverages only water gets it, and ToHundred relies on that.
char16_t BeverageGrade(int score)
{
    return score <= 2 ? u'B' : score <= 6 ? u'C' : score <= 9 ? u'D' : u'E';
}

char16_t FoodGrade(int score)
{
    return score <= 0 ? u'A' : score <= 2 ? u'B' : score <= 10 ? u'C' : score <= 18 ? u'D' : u'E';
}

} // namespace

NutriScore::Result NutriScore::Compute(const ProductData& p)
{
    Result r;
    // Without complete nutrition the result stays invalid with zero points, but the maxima at the
    // end are still filled in.
    if (p.HasCompleteNutrition()) {
        if (p.IsWater) {
            r.Valid = true;
            r.Score = -15;
            r.Grade = u'A';
        } else {
            // Absent values are negative; they count as 0 so that they neither add nor remove
            // points.
            const auto known = [](float value) {
                return std::max(value, 0.0f);
            };
            // Kilojoules win over kilocalories. 100 kcal becomes 418.4 kJ, which is 1 point for a
            // food but all 10 for a drink.
            const float energy = known(p.EnergyKj >= 0 ? p.EnergyKj : p.EnergyKcal * 4.184f);
            const float sugars = known(p.Sugars);
            const float protein = known(p.Protein);
            const float fruit = known(p.FruitVegPercent);
            r.Valid = true;
            r.SatFatPts = Points(known(p.SaturatedFat), SatFat);
            r.SodiumPts = Points(known(p.Salt), Salt);
            r.FiberPts = Points(known(p.Fiber), Fiber);
            if (p.IsBeverage) {
                r.EnergyPts = Points(energy, DrinkEnergy);
                r.SugarPts = Points(sugars, DrinkSugar);
                r.ProteinPts = Points(protein, DrinkProtein);
                r.SweetenerPts = HasSweetener(p) ? 4 : 0;
                r.FruitPts = BeverageFruitPoints(fruit);
                r.Score = r.EnergyPts + r.SugarPts + r.SatFatPts + r.SodiumPts + r.SweetenerPts - r.FiberPts -
                          r.ProteinPts - r.FruitPts;
                r.Grade = BeverageGrade(r.Score);
            } else {
                r.EnergyPts = Points(energy, FoodEnergy);
                r.SugarPts = Points(sugars, FoodSugar);
                r.ProteinPts = Points(protein, FoodProtein);
                // The cap has to precede the sum below, which reads the capped value.
                if (IsRedMeat(p)) {
                    r.ProteinPts = std::min(r.ProteinPts, 2);
                }
                r.FruitPts = FoodFruitPoints(fruit);
                const int negative = r.EnergyPts + r.SugarPts + r.SatFatPts + r.SodiumPts;
                // Above 10 negative points protein no longer helps, except for cheese. With 12
                // negative, 2 fibre and 5 protein points a cheese scores 5, another food 10.
                const bool countProtein = negative <= 10 || IsCheese(p);
                r.Score = negative - r.FiberPts - r.FruitPts - (countProtein ? r.ProteinPts : 0);
                r.Grade = FoodGrade(r.Score);
            }
        }
    }
    r.EnergyMax = 10;
    r.SugarMax = p.IsBeverage ? 10 : 15;
    r.SatFatMax = 10;
    r.SaltMax = 20;
    return r;
}

int NutriScore::Level(int points, int max)
{
    if (max <= 0) {
        return 0;
    }
    const float ratio = static_cast<float>(points) / static_cast<float>(max);
    // 3 of 20 points give 0.15 and level 1; 5 of 15 give 0.33 and level 2.
    return ratio <= 0.1f ? 0 : ratio <= 0.3f ? 1 : ratio <= 0.6f ? 2 : 3;
}

float NutriScore::ToHundred(const Result& r, bool beverage)
{
    static constexpr Breakpoint food[] = {{-15, 100}, {0, 80},  {2, 66}, {10, 42},
                                          {18, 20},   {19, 14}, {30, 4}, {45, 0}};
    static constexpr Breakpoint drink[] = {{-8, 86}, {0, 76},  {2, 66}, {6, 46},
                                           {9, 26},  {10, 18}, {16, 5}, {24, 0}};
    if (!r.Valid) {
        return 50;
    }
    // Water's score of -15 lies left of the drink curve, which would yield only 86.
    if (r.Grade == u'A' && beverage) {
        return 100;
    }
    // A food score of 6 lies halfway between (2, 66) and (10, 42) and gives 54.
    return Piecewise(static_cast<float>(r.Score),
                     beverage ? std::span<const Breakpoint>(drink) : std::span<const Breakpoint>(food));
}

float NutriScore::GradeToHundred(std::string_view grade)
{
    if (grade.empty()) {
        return 50;
    }
    // Only the first character counts, in either case; other letters get the neutral 50.
    switch (grade.front()) {
    case 'a':
    case 'A':
        return 90;
    case 'b':
    case 'B':
        return 72;
    case 'c':
    case 'C':
        return 55;
    case 'd':
    case 'D':
        return 35;
    case 'e':
    case 'E':
        return 12;
    default:
        return 50;
    }
}

int NutriScore::Points(float value, std::span<const float> thresholds)
{
    // A value equal to a threshold does not pass it: 10 g of sugar in a food exceeds 3.4 and 6.8
    // and earns 2 points.
    return static_cast<int>(
        std::count_if(thresholds.begin(), thresholds.end(), [value](float t) { return t < value; }));
}

bool NutriScore::HasSweetener(const ProductData& p)
{
    return std::any_of(p.Additives.begin(), p.Additives.end(), [](const std::string& tag) {
        // Tags are normalised first because the sweetener table holds normalised codes.
        const std::string code = Additives::Normalize(tag);
        return std::find(Sweeteners.begin(), Sweeteners.end(), code) != Sweeteners.end();
    });
}

bool NutriScore::IsCheese(const ProductData& p)
{
    return Contains(p.Categories, Cheese);
}

bool NutriScore::IsRedMeat(const ProductData& p)
{
    return std::any_of(RedMeat.begin(), RedMeat.end(),
                       [&p](std::string_view tag) { return Contains(p.Categories, tag); });
}

float NutriScore::Piecewise(float x, std::span<const Breakpoint> pts)
{
    // The breakpoints must be non-empty and ascend strictly in x, or the division below could be
    // by zero. Values beyond either end take the end's y.
    if (x <= pts.front().x) {
        return pts.front().y;
    }
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
        if (x <= pts[i + 1].x) {
            const float t = std::clamp((x - pts[i].x) / (pts[i + 1].x - pts[i].x), 0.0f, 1.0f);
            return pts[i].y + (pts[i + 1].y - pts[i].y) * t;
        }
    }
    return pts.back().y;
}

} // namespace kavero
