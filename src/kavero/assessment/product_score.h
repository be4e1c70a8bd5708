#pragma once

#include "kavero/assessment/additives.h"
#include "kavero/assessment/nutri_score.h"
#include "kavero/products/product_data.h"

#include <string>
#include <string_view>
#include <vector>

namespace kavero {

enum class Rating { Excellent = 0, Good = 1, Poor = 2, Bad = 3, Unknown = 4 };

/// The enumeration name ("Excellent", ..., "Unknown").
std::string_view RatingName(Rating rating);

/// A status colour of the assessment, RGBA 0..1.
struct StatusColor {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 1;

    constexpr bool operator==(const StatusColor&) const = default;
};

/// The app's verdict on a product: 0..100 from the Nutri-Score (or the database's letter), the
/// additives' risks and an organic label, capped at 49 by a high-risk additive. Immutable once
/// computed; it holds keys and numbers, never texts, so it outlives a change of language.
class ProductScore {
public:
    int Total = -1;
    bool HasRating = false;
    /// The Nutri-Score part is the app's own computation: the database gave no letter.
    bool EstimatedNutrition = false;
    kavero::Rating Rating = kavero::Rating::Unknown;
    /// The app's own Nutri-Score; not valid when Nutri-Score does not apply.
    NutriScore::Result Nutri;
    float NutritionPart = 0;
    float AdditivesPart = 0;
    float OrganicPart = 0;
    bool CappedByAdditive = false;
    /// The additive list is not trustworthy, or names an additive outside the built-in table.
    bool AdditivesUnknown = false;
    bool NotApplicable = false;
    /// The distinct additives, worst first.
    std::vector<AdditiveInfo> AdditiveList;

    bool IsEstimate() const { return EstimatedNutrition || AdditivesUnknown; }
    /// "rating.not_applicable", or "rating." + the rating's name in lower case.
    std::string VerdictKey() const;

    static ProductScore Compute(const ProductData& p);
    /// The band of a stored total; negative totals have none.
    static kavero::Rating RatingFor(int total);
    static StatusColor ColorFor(kavero::Rating rating);
    static StatusColor ColorFor(Risk risk);
    /// -1 when the value is absent, else 0..3 (low, moderate, high, very high). `nutrient` is 0 for
    /// sugar, 1 for salt, anything else fat; `s` may be null.
    static int NutrientLevel(const ProductData& p, const ProductScore* s, int nutrient);
    static std::string LevelKey(int level);
    static StatusColor LevelColor(int level);

private:
    static int Rank(Risk risk);
};

} // namespace kavero
