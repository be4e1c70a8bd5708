#include "kavero/assessment/product_score.h"
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kavero {
namespace {

class ProductScoreTest : public ::testing::Test {
protected:
    // A product with the database's letter and a trusted additive list.
    static ProductData Graded(std::string grade, std::vector<std::string> additives = {})
    {
        ProductData p;
        p.OffNutriscoreGrade = std::move(grade);
        p.Additives = std::move(additives);
        p.AdditivesKnown = true;
        return p;
    }

    testing::FreshApp _app;
};

TEST_F(ProductScoreTest, SourceLetterWithAdditives)
{
    const ProductScore s = ProductScore::Compute(Graded("c", {"en:e330", "en:e202"}));
    EXPECT_FLOAT_EQ(s.NutritionPart, 55);
    EXPECT_FLOAT_EQ(s.AdditivesPart, 90);
    EXPECT_EQ(s.Total, 60);
    EXPECT_EQ(s.Rating, Rating::Good);
    EXPECT_TRUE(s.HasRating);
    EXPECT_FALSE(s.EstimatedNutrition);
    EXPECT_FALSE(s.IsEstimate());
    EXPECT_FALSE(s.CappedByAdditive);
    EXPECT_EQ(s.VerdictKey(), "rating.good");
    EXPECT_FALSE(s.Nutri.Valid); // no nutrition values: only the letter
}

TEST_F(ProductScoreTest, HighRiskCaps)
{
    ProductData p = Graded("a", {"en:e250"});
    p.IsOrganic = true;
    const ProductScore s = ProductScore::Compute(p);
    EXPECT_FLOAT_EQ(s.OrganicPart, 100);
    EXPECT_EQ(s.Total, 49);
    EXPECT_TRUE(s.CappedByAdditive);
    EXPECT_EQ(s.Rating, Rating::Poor);

    const ProductScore clamped = ProductScore::Compute(Graded("a", {"en:e171", "en:e202"}));
    EXPECT_FLOAT_EQ(clamped.AdditivesPart, 0);
    EXPECT_EQ(clamped.Total, 49); // 54 capped
    const ProductScore low = ProductScore::Compute(Graded("e", {"en:e171"}));
    EXPECT_EQ(low.Total, 7); // 7.2, already below the cap
    EXPECT_FALSE(low.CappedByAdditive);
}

TEST_F(ProductScoreTest, DuplicatesAndUnknownAdditives)
{
    const ProductScore s = ProductScore::Compute(Graded("b", {"en:e450i", "en:e450"}));
    ASSERT_EQ(s.AdditiveList.size(), 1u);
    EXPECT_EQ(s.AdditiveList[0].Code, "E450");
    EXPECT_FLOAT_EQ(s.AdditivesPart, 90);

    const ProductScore outside = ProductScore::Compute(Graded("b", {"en:e250", "en:e1400"}));
    EXPECT_TRUE(outside.AdditivesUnknown);
    EXPECT_TRUE(outside.IsEstimate());
    EXPECT_FLOAT_EQ(outside.AdditivesPart, 50);
    EXPECT_EQ(outside.Total, 49); // 43.2 + 15, still capped
    EXPECT_TRUE(outside.CappedByAdditive);

    ProductData untrusted = Graded("a", {"en:e300"});
    untrusted.AdditivesKnown = false;
    const ProductScore notKnown = ProductScore::Compute(untrusted);
    EXPECT_TRUE(notKnown.AdditivesUnknown);
    EXPECT_FLOAT_EQ(notKnown.AdditivesPart, 50);
    EXPECT_EQ(notKnown.Total, 69);
}

TEST_F(ProductScoreTest, SortsWorstFirst)
{
    const ProductScore s =
        ProductScore::Compute(Graded("b", {"en:e950", "en:e100", "en:e250", "en:e202", "en:e999"}));
    std::vector<std::string> codes;
    for (const AdditiveInfo& a : s.AdditiveList) {
        codes.push_back(a.Code);
    }
    EXPECT_EQ(codes, (std::vector<std::string>{"E250", "E950", "E202", "E999", "E100"}));
    const ProductScore ties =
        ProductScore::Compute(Graded("b", {"en:e341", "en:e202", "en:e1422", "en:e14"}));
    codes.clear();
    for (const AdditiveInfo& a : ties.AdditiveList) {
        codes.push_back(a.Code);
    }
    EXPECT_EQ(codes, (std::vector<std::string>{"E202", "E341", "E14", "E1422"})); // ordinal within a risk
}

TEST_F(ProductScoreTest, NoRating)
{
    ProductData incomplete;
    incomplete.AdditivesKnown = true;
    incomplete.Sugars = 3;
    const ProductScore s = ProductScore::Compute(incomplete);
    EXPECT_FALSE(s.HasRating);
    EXPECT_EQ(s.Total, -1);
    EXPECT_EQ(s.Rating, Rating::Unknown);
    EXPECT_EQ(s.VerdictKey(), "rating.unknown");
    EXPECT_FLOAT_EQ(s.NutritionPart, 0);
    EXPECT_FLOAT_EQ(s.AdditivesPart, 100);
    EXPECT_TRUE(s.EstimatedNutrition);

    ProductData beer = Graded("b");
    beer.NutriScoreNotApplicable = true;
    beer.EnergyKj = 180;
    beer.Sugars = beer.SaturatedFat = beer.Salt = 0;
    const ProductScore na = ProductScore::Compute(beer);
    EXPECT_TRUE(na.NotApplicable);
    EXPECT_FALSE(na.HasRating);
    EXPECT_FALSE(na.Nutri.Valid);
    EXPECT_EQ(na.Total, -1);
    EXPECT_EQ(na.VerdictKey(), "rating.not_applicable");
}

TEST_F(ProductScoreTest, OwnComputation)
{
    ProductData water;
    water.IsBeverage = water.IsWater = true;
    water.EnergyKj = 0;
    water.Sugars = water.SaturatedFat = water.Salt = 0;
    water.AdditivesKnown = true;
    const ProductScore s = ProductScore::Compute(water);
    EXPECT_TRUE(s.Nutri.Valid);
    EXPECT_EQ(s.Nutri.Score, -15);
    EXPECT_FLOAT_EQ(s.NutritionPart, 100);
    EXPECT_EQ(s.Total, 90);
    EXPECT_EQ(s.Rating, Rating::Excellent);
    EXPECT_TRUE(s.EstimatedNutrition);
    EXPECT_TRUE(s.IsEstimate());

    // Score 5 as a food: 57 × 0.6 + 100 × 0.3 = 64.2.
    ProductData food;
    food.EnergyKj = 700;      // 2
    food.Sugars = 7;          // 2
    food.SaturatedFat = 1.5f; // 1
    food.Salt = 0;
    food.AdditivesKnown = true;
    const ProductScore own = ProductScore::Compute(food);
    EXPECT_EQ(own.Nutri.Score, 5);
    EXPECT_FLOAT_EQ(own.NutritionPart, 57);
    EXPECT_EQ(own.Total, 64);
    // The database's letter wins over our own computation.
    food.OffNutriscoreGrade = "E";
    EXPECT_FLOAT_EQ(ProductScore::Compute(food).NutritionPart, 12);
}

TEST_F(ProductScoreTest, RatingBands)
{
    const struct {
        int total;
        Rating rating;
    } cases[] = {{100, Rating::Excellent}, {75, Rating::Excellent}, {74, Rating::Good},
                 {50, Rating::Good},       {49, Rating::Poor},      {25, Rating::Poor},
                 {24, Rating::Bad},        {0, Rating::Bad},        {-1, Rating::Unknown}};
    for (const auto& c : cases) {
        EXPECT_EQ(ProductScore::RatingFor(c.total), c.rating) << c.total;
    }
}

TEST_F(ProductScoreTest, NutrientLevels)
{
    ProductData food;
    food.Sugars = 12.5f;
    food.Fat = 20;
    food.Salt = 0.3f;
    ProductScore withNutri;
    withNutri.Nutri.Valid = true;
    withNutri.Nutri.SugarPts = 3;
    withNutri.Nutri.SugarMax = 15;
    withNutri.Nutri.SodiumPts = 13;
    withNutri.Nutri.SaltMax = 20;
    EXPECT_EQ(ProductScore::NutrientLevel(food, &withNutri, 0), 1);
    EXPECT_EQ(ProductScore::NutrientLevel(food, &withNutri, 1), 3);
    EXPECT_EQ(ProductScore::NutrientLevel(food, &withNutri, 2), 3); // fat always by the limits
    EXPECT_EQ(ProductScore::NutrientLevel(food, nullptr, 1), 0);
    EXPECT_EQ(ProductScore::NutrientLevel(food, nullptr, 0), 1);
    EXPECT_EQ(ProductScore::NutrientLevel(food, nullptr, 7), 3); // any other value is fat

    const struct {
        float value;
        int nutrient;
        bool beverage;
        int level;
    } cases[] = {{10, 2, false, 1},   {3, 2, false, 0},    {17.5f, 2, false, 1}, {9, 2, true, 3},
                 {1.5f, 2, true, 0},  {5, 0, false, 0},    {22.6f, 0, false, 3}, {2.6f, 0, true, 1},
                 {11.3f, 0, true, 3}, {1.6f, 1, false, 3}, {1.0f, 1, false, 1},  {0.76f, 1, true, 3},
                 {-1, 0, false, -1},  {-1, 1, true, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.value) + " of " + std::to_string(c.nutrient));
        ProductData p;
        p.IsBeverage = c.beverage;
        (c.nutrient == 0 ? p.Sugars : c.nutrient == 1 ? p.Salt : p.Fat) = c.value;
        EXPECT_EQ(ProductScore::NutrientLevel(p, nullptr, c.nutrient), c.level);
    }
    ProductData absent;
    EXPECT_EQ(ProductScore::NutrientLevel(absent, &withNutri, 0), -1);
}

TEST_F(ProductScoreTest, KeysAndColours)
{
    EXPECT_EQ(ProductScore::LevelKey(0), "level.low");
    EXPECT_EQ(ProductScore::LevelKey(1), "level.moderate");
    EXPECT_EQ(ProductScore::LevelKey(2), "level.high");
    EXPECT_EQ(ProductScore::LevelKey(3), "level.very_high");
    EXPECT_EQ(ProductScore::LevelKey(-1), "level.very_high");

    const StatusColor green{0.071f, 0.631f, 0.314f};
    const StatusColor red{0.886f, 0.282f, 0.239f};
    EXPECT_EQ(ProductScore::ColorFor(Rating::Excellent), green);
    EXPECT_EQ(ProductScore::ColorFor(Rating::Good), (StatusColor{0.525f, 0.761f, 0.196f}));
    EXPECT_EQ(ProductScore::ColorFor(Rating::Bad), red);
    EXPECT_EQ(ProductScore::ColorFor(Rating::Unknown), (StatusColor{0.541f, 0.565f, 0.639f}));
    EXPECT_EQ(ProductScore::ColorFor(static_cast<Rating>(9)), red);
    EXPECT_EQ(ProductScore::ColorFor(Risk::Limited), (StatusColor{0.949f, 0.761f, 0.188f}));
    EXPECT_EQ(ProductScore::ColorFor(Risk::Moderate), (StatusColor{0.949f, 0.604f, 0.180f}));
    EXPECT_EQ(ProductScore::ColorFor(Risk::Unknown), (StatusColor{0.639f, 0.659f, 0.722f}));
    EXPECT_EQ(ProductScore::ColorFor(static_cast<Risk>(9)), (StatusColor{0.639f, 0.659f, 0.722f}));
    EXPECT_EQ(ProductScore::LevelColor(-1), (StatusColor{0.639f, 0.659f, 0.722f}));
    EXPECT_EQ(ProductScore::LevelColor(1), ProductScore::ColorFor(Risk::Limited));
    EXPECT_EQ(ProductScore::LevelColor(5), red);
}

} // namespace
} // namespace kavero
