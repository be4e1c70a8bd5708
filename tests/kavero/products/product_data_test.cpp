#include <gtest/gtest.h>

#include "kavero/app/loc.h"
#include "kavero/products/product_data.h"
#include "support/test_env.h"

namespace kavero {
namespace {

TEST(ProductDataTest, ANewRecordMarksEverythingUnknown)
{
    const ProductData p;
    for (float value : {p.EnergyKj, p.EnergyKcal, p.Sugars, p.Fat, p.SaturatedFat, p.Salt, p.Fiber, p.Protein,
                        p.FruitVegPercent}) {
        EXPECT_EQ(value, -1);
    }
    EXPECT_EQ(p.PackageGrams, 0);
    EXPECT_EQ(p.ServingGrams, 0);
    EXPECT_EQ(p.Vegan, -1);
    EXPECT_EQ(p.Vegetarian, -1);
    EXPECT_EQ(p.PalmOil, -1);
    EXPECT_EQ(p.DeclaredAdditives, -1);
    EXPECT_TRUE(p.Additives.empty() && p.Allergens.empty() && p.Traces.empty() && p.Categories.empty());
    EXPECT_FALSE(p.HasCompleteNutrition());
    EXPECT_TRUE(p.HasPortion(Portion::Per100));
    EXPECT_FALSE(p.HasPortion(Portion::Serving));
    EXPECT_FALSE(p.HasPortion(Portion::Package));
    EXPECT_EQ(p.PortionGrams(Portion::Package), 0);
    EXPECT_EQ(p.PortionGrams(Portion::Per100), 100);
}

TEST(ProductDataTest, SourceGrade)
{
    const std::pair<const char*, bool> cases[] = {{"B", true}, {"e", true}, {"ab", false},
                                                  {"f", false}, {"not-applicable", false}, {"", false}};
    for (const auto& [grade, expected] : cases) {
        ProductData p;
        p.OffNutriscoreGrade = grade;
        EXPECT_EQ(p.HasSourceGrade(), expected) << grade;
    }
}

TEST(ProductDataTest, CompleteNutritionNeedsOneEnergy)
{
    ProductData p;
    p.Sugars = 1;
    p.SaturatedFat = 0;
    p.Salt = 0.1f;
    EXPECT_FALSE(p.HasCompleteNutrition());
    p.EnergyKcal = 250;
    EXPECT_TRUE(p.HasCompleteNutrition());
    p.Salt = -1;
    EXPECT_FALSE(p.HasCompleteNutrition());
}

TEST(ProductDataTest, UnitsAndPortions)
{
    ProductData p;
    EXPECT_EQ(p.Unit(), "g");
    p.IsBeverage = true;
    EXPECT_EQ(p.Unit(), "ml");
    p.PackageGrams = -5;
    EXPECT_FALSE(p.HasPortion(Portion::Package));
    EXPECT_EQ(p.PortionGrams(Portion::Package), 0);
    p.PackageGrams = 330;
    p.ServingGrams = 250;
    EXPECT_EQ(p.PortionGrams(Portion::Package), 330);
    EXPECT_EQ(p.PortionGrams(Portion::Serving), 250);
}

TEST(ProductDataTest, NamesAndIngredientsFollowTheLanguage)
{
    testing::FreshApp app;
    ProductData p;
    p.Name = "scanned";
    p.NameLv = "Piens";
    p.NameEn = "Milk";
    p.NameRu = "   ";
    p.Ingredients = "generic";
    p.IngredientsEn = "milk";

    Loc::Select("ru");
    p.RefreshName();
    EXPECT_EQ(p.Name, "scanned") << "a blank Russian name keeps the current one";
    EXPECT_EQ(p.IngredientText(), "generic");
    Loc::Select("lv");
    p.RefreshName();
    EXPECT_EQ(p.Name, "Piens");
    EXPECT_EQ(p.IngredientText(), "generic");
    Loc::Select("en");
    p.RefreshName();
    EXPECT_EQ(p.Name, "Milk");
    EXPECT_EQ(p.IngredientText(), "milk");
}

} // namespace
} // namespace kavero
