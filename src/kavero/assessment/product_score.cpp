/*
 * Combines a nutrition part, an additives part and an organic part into a total of 0..100, then
 * derives the rating band and its colour. Compute does the work in order: nutrition, additives,
 * weighting, the cap for a high-risk additive, and last the rating. A product without a usable
 * Nutri-Score keeps its parts but gets a total of -1. The remaining functions translate ratings,
 * risks and nutrient levels into keys and colours and hold no state.
 */
#include "kavero/assessment/product_score.h"

#include "engine/core/text.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace kavero {
namespace {

constexpr StatusColor Green{0.071f, 0.631f, 0.314f};
constexpr StatusColor YellowGreen{0.525f, 0.761f, 0.196f};
constexpr StatusColor Yellow{0.949f, 0.761f, 0.188f};
constexpr StatusColor Orange{0.949f, 0.604f, 0.180f};
constexpr StatusColor Red{0.886f, 0.282f, 0.239f};
constexpr StatusColor DarkGrey{0.541f, 0.565f, 0.639f};
constexpr StatusColor LightGrey{0.639f, 0.659f, 0.722f};

struct Limits {
    float low;
    float high;
};

// The UK front-of-pack traffic-light limits, per 100 g (foods) or 100 ml (drinks).
Limits TrafficLight(int nutrient, bool beverage)
{
    // Amounts up to low are level 0 and those above high are level 3 in NutrientLevel; both limits
    // themselves belong to the milder side.
    switch (nutrient) {
    case 0:
        return beverage ? Limits{2.5f, 11.25f} : Limits{5, 22.5f};
    case 1:
        return beverage ? Limits{0.3f, 0.75f} : Limits{0.3f, 1.5f};
    default:
        return beverage ? Limits{1.5f, 8.75f} : Limits{3, 17.5f};
    }
}

} // namespace

std::string_view RatingName(Rating rating)
{
    switch (rating) {
    case Rating::Excellent:
        return "Excellent";
    case Rating::Good:
        return "Good";
    case Rating::Poor:
        return "Poor";
    case Rating::Bad:
        return "Bad";
    default:
        return "Unknown";
    }
}

std::string ProductScore::VerdictKey() const
{
    if (NotApplicable) {
        return "rating.not_applicable";
    }
    return "rating." + engine::Text::ToLowerInvariant(RatingName(Rating));
}

ProductScore ProductScore::Compute(const ProductData& p)
{
    ProductScore s;
    s.NotApplicable = p.NutriScoreNotApplicable;
    // When Nutri-Score does not apply, HasRating stays false even if the database gave a letter,
    // so the total ends at -1.
    if (!s.NotApplicable) {
        s.Nutri = NutriScore::Compute(p);
        s.HasRating = p.HasSourceGrade() || s.Nutri.Valid;
    }
    s.EstimatedNutrition = !p.HasSourceGrade();
    // The database's letter takes precedence over the computed score, yet Nutri stays filled
    // because NutrientLevel uses its points. With neither, the part stays 0.
    if (p.HasSourceGrade()) {
        s.NutritionPart = NutriScore::GradeToHundred(p.OffNutriscoreGrade);
    } else if (s.Nutri.Valid) {
        s.NutritionPart = NutriScore::ToHundred(s.Nutri, p.IsBeverage);
    }

    // Deductions add up per distinct additive: two limited and one moderate leave 100 - 20 - 30 =
    // 50.
    float additives = 100;
    bool highRisk = false;
    std::set<std::string> seen;
    for (const std::string& tag : p.Additives) {
        AdditiveInfo info = Additives::Get(tag);
        // Duplicates are found by normalised code and skipped before the deduction, so that an
        // additive listed twice costs its points once.
        if (!seen.insert(Additives::Normalize(info.Code)).second) {
            continue;
        }
        switch (info.Risk) {
        case Risk::Limited:
            additives -= 10;
            break;
        case Risk::Moderate:
            additives -= 30;
            break;
        case Risk::High:
            highRisk = true;
            // A later additive may push this below zero; the clamp further down brings it back to
            // 0.
            additives = 0;
            break;
        default:
            break;
        }
        s.AdditiveList.push_back(std::move(info));
    }
    // Highest rank first, then by code, so the order does not depend on the order in the record.
    std::stable_sort(s.AdditiveList.begin(), s.AdditiveList.end(),
                     [](const AdditiveInfo& a, const AdditiveInfo& b) {
                         if (Rank(a.Risk) != Rank(b.Risk)) {
                             return Rank(a.Risk) > Rank(b.Risk);
                         }
                         return a.Code < b.Code;
                     });
    // An unreliable list gets a neutral 50 instead of the computed value. The high-risk flag found
    // above still counts for the cap.
    if (!p.AdditivesKnown) {
        s.AdditivesUnknown = true;
        s.AdditivesPart = 50;
    } else {
        s.AdditivesUnknown = std::any_of(s.AdditiveList.begin(), s.AdditiveList.end(),
                                         [](const AdditiveInfo& a) { return a.Risk == Risk::Unknown; });
        s.AdditivesPart = s.AdditivesUnknown ? 50 : std::clamp(additives, 0.0f, 100.0f);
    }
    s.OrganicPart = p.IsOrganic ? 100 : 0;

    // A letter b gives 72, one limited additive 90 and no organic label 0, so the total is 43.2 +
    // 27 = 70.2, shown as 70 and rated Good.
    float total = 0.1f * s.OrganicPart + (0.6f * s.NutritionPart + 0.3f * s.AdditivesPart);
    // 49 is the top of the Poor band. An organic product with letter a and a high-risk additive
    // reaches 54 + 10 = 64 and is held at 49.
    if (highRisk && total > 49) {
        total = 49;
        s.CappedByAdditive = true;
    }
    if (s.HasRating) {
        // In the default rounding mode nearbyint sends halves to the even number, so 70.5 becomes
        // 70.
        s.Total = std::clamp(static_cast<int>(std::nearbyint(static_cast<double>(total))), 0, 100);
        s.Rating = RatingFor(s.Total);
    } else {
        s.Total = -1;
        s.Rating = Rating::Unknown;
    }
    return s;
}

Rating ProductScore::RatingFor(int total)
{
    // The bands are 0..24 Bad, 25..49 Poor, 50..74 Good and from 75 Excellent.
    if (total < 0) {
        return Rating::Unknown;
    }
    if (total > 74) {
        return Rating::Excellent;
    }
    if (total < 25) {
        return Rating::Bad;
    }
    return total < 50 ? Rating::Poor : Rating::Good;
}

StatusColor ProductScore::ColorFor(kavero::Rating rating)
{
    switch (rating) {
    case Rating::Excellent:
        return Green;
    case Rating::Good:
        return YellowGreen;
    case Rating::Poor:
        return Orange;
    case Rating::Unknown:
        return DarkGrey;
    default:
        return Red;
    }
}

StatusColor ProductScore::ColorFor(Risk risk)
{
    switch (risk) {
    case Risk::None:
        return Green;
    case Risk::Limited:
        return Yellow;
    case Risk::Moderate:
        return Orange;
    case Risk::High:
        return Red;
    default:
        return LightGrey;
    }
}

int ProductScore::NutrientLevel(const ProductData& p, const ProductScore* s, int nutrient)
{
    const float value = nutrient == 0 ? p.Sugars : nutrient == 1 ? p.Salt : p.Fat;
    if (value < 0) {
        return -1;
    }
    // Fat goes on to the traffic-light limits even with a valid Nutri-Score, because its points
    // cover saturated fat only.
    if (s && s->Nutri.Valid) {
        if (nutrient == 0) {
            return NutriScore::Level(s->Nutri.SugarPts, s->Nutri.SugarMax);
        }
        if (nutrient == 1) {
            return NutriScore::Level(s->Nutri.SodiumPts, s->Nutri.SaltMax);
        }
    }
    const Limits limits = TrafficLight(nutrient, p.IsBeverage);
    if (value <= limits.low) {
        return 0;
    }
    // This path knows no level 2. A food with 21 g of sugar is level 1 here, but level 2 by its 6
    // of 15 Nutri-Score points.
    return value > limits.high ? 3 : 1;
}

std::string ProductScore::LevelKey(int level)
{
    switch (level) {
    case 0:
        return "level.low";
    case 1:
        return "level.moderate";
    case 2:
        return "level.high";
    default:
        return "level.very_high";
    }
}

StatusColor ProductScore::LevelColor(int level)
{
    if (level < 0) {
        return LightGrey;
    }
    switch (level) {
    case 0:
        return Green;
    case 1:
        return Yellow;
    case 2:
        return Orange;
    default:
        return Red;
    }
}

int ProductScore::Rank(Risk risk)
{
    // An unknown risk ranks above none but below limited, so unidentified additives come before
    // the harmless ones.
    switch (risk) {
    case Risk::High:
        return 4;
    case Risk::Moderate:
        return 3;
    case Risk::Limited:
        return 2;
    case Risk::Unknown:
        return 1;
    default:
        return 0;
    }
}

} // namespace kavero
