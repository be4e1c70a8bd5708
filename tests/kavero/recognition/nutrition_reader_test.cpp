#include "kavero/recognition/nutrition_reader.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace kavero {
namespace {

using Box = PackageRecognition::TextBox;

/// Lines one under the other, each the full width, in the order given.
std::vector<Box> Lines(std::initializer_list<const char*> texts)
{
    std::vector<Box> boxes;
    float y = 0.05f;
    for (const char* text : texts) {
        boxes.push_back({u'L', {0.05f, y, 0.9f, 0.05f}, text});
        y += 0.07f;
    }
    return boxes;
}

TEST(NutritionReader, AFullEnglishTable)
{
    const auto r = NutritionReader::Read(
        Lines({"Energy 1046 kJ / 250 kcal", "Fat 9,5 g", "of which saturates 3.1 g", "Carbohydrate 30 g",
               "of which sugars 12 g", "Fibre 2 g", "Protein 6.4 g", "Salt 0,8 g"}));
    EXPECT_FLOAT_EQ(r.EnergyKj, 1046);
    EXPECT_FLOAT_EQ(r.EnergyKcal, 250);
    EXPECT_FLOAT_EQ(r.Fat, 9.5f);
    EXPECT_FLOAT_EQ(r.SaturatedFat, 3.1f);
    EXPECT_FLOAT_EQ(r.Carbs, 30);
    EXPECT_FLOAT_EQ(r.Sugars, 12);
    EXPECT_FLOAT_EQ(r.Fiber, 2);
    EXPECT_FLOAT_EQ(r.Protein, 6.4f);
    EXPECT_FLOAT_EQ(r.Salt, 0.8f);
    EXPECT_EQ(r.Found(), 7);
    EXPECT_FALSE(r.PerMl);
}

TEST(NutritionReader, RowsOneByOne)
{
    using R = NutritionReader::Result;
    struct Case {
        std::vector<Box> lines;
        float R::*field;
        float expected;
    };
    const Case cases[] = {
        {Lines({"of which saturated fat 3.1 g", "Fat 9 g"}), &R::SaturatedFat, 3.1f},
        {Lines({"of which saturated fat 3.1 g", "Fat 9 g"}), &R::Fat, 9},
        {Lines({"Carbohydrate 30 g of which sugars 12 g"}), &R::Sugars, 12},
        {Lines({"Carbohydrate 30 g of which sugars 12 g"}), &R::Carbs, -1},
        {Lines({"Energy 1046 kJ"}), &R::EnergyKcal, 250},
        {Lines({"Energy 250 kcal"}), &R::EnergyKj, 1046},
        {Lines({"Energy 250 kcal"}), &R::EnergyKcal, 250},
        {Lines({"Energy", "Energy 100 kJ"}), &R::EnergyKj, 100},
        {Lines({"Энергетическая ценность 1046 кДж / 250 ККАЛ"}), &R::EnergyKcal, 250},
        {Lines({"Salt <0.01 g"}), &R::Salt, 0.01f},
        {Lines({"Protein 1200 g"}), &R::Protein, -1},
        {Lines({"Protein 1200 g", "Protein 7 g"}), &R::Protein, 7},
        {Lines({"Protein g", "Protein 7 g"}), &R::Protein, 7},
        {Lines({"Sugars 5 g", "Sugars 9 g"}), &R::Sugars, 5},
        {Lines({"Ogļhidrāti 30 g"}), &R::Carbs, 30},
        {Lines({"Sól 0,5 g"}), &R::Salt, 0.5f},
        {Lines({"Eiweiß 6 g"}), &R::Protein, 6},
        {Lines({"Белки 6,4 г"}), &R::Protein, 6.4f},
        {Lines({"Sāls 1,2 g"}), &R::Salt, 1.2f},
        {Lines({"Matières grasses 4 g"}), &R::Fat, 4},
    };
    for (const Case& c : cases) {
        const auto r = NutritionReader::Read(c.lines);
        EXPECT_FLOAT_EQ(r.*c.field, c.expected) << c.lines.front().Text;
    }
}

TEST(NutritionReader, ValueColumnsBesideTheName)
{
    // 'Fat' at the left, '9.5 g' at the right on the same height; a value a line lower is not joined.
    const std::vector<Box> beside = {{u'L', {0.05f, 0.30f, 0.20f, 0.05f}, "Fat"},
                                     {u'L', {0.60f, 0.31f, 0.15f, 0.05f}, "9.5 g"}};
    EXPECT_FLOAT_EQ(NutritionReader::Read(beside).Fat, 9.5f);
    const std::vector<Box> lower = {{u'L', {0.05f, 0.30f, 0.20f, 0.05f}, "Fat"},
                                    {u'L', {0.60f, 0.331f, 0.15f, 0.05f}, "9.5 g"}};
    EXPECT_FLOAT_EQ(NutritionReader::Read(lower).Fat, -1);
    // Columns are joined left to right whatever order the recogniser gave them in.
    const std::vector<Box> columns = {{u'L', {0.05f, 0.30f, 0.20f, 0.05f}, "Energy"},
                                      {u'L', {0.75f, 0.30f, 0.15f, 0.05f}, "kcal"},
                                      {u'L', {0.60f, 0.30f, 0.10f, 0.05f}, "250"},
                                      {u'E', {0.05f, 0.30f, 0.20f, 0.05f}, "kJ 1000"}};
    const auto r = NutritionReader::Read(columns);
    EXPECT_FLOAT_EQ(r.EnergyKcal, 250);
    EXPECT_FLOAT_EQ(r.EnergyKj, 1046);
}

TEST(NutritionReader, PerMlAndEmpty)
{
    EXPECT_TRUE(NutritionReader::Read(Lines({"Uzturvērtība 100 ml", "Tauki 1 g"})).PerMl);
    EXPECT_TRUE(NutritionReader::Read(Lines({"per 100ml"})).PerMl);
    const auto empty = NutritionReader::Read({});
    EXPECT_EQ(empty.Found(), 0);
    EXPECT_FALSE(empty.PerMl);
    EXPECT_FLOAT_EQ(empty.EnergyKj, -1);
}

TEST(NutritionReader, CleanAndParse)
{
    EXPECT_EQ(NutritionReader::Clean("Ogļhidrāti"), " oglhidrati ");
    EXPECT_EQ(NutritionReader::Clean("Błonnik Eiweiß"), " błonnik eiweiß ");
    EXPECT_FLOAT_EQ(NutritionReader::Parse("9,5"), 9.5f);
    EXPECT_FLOAT_EQ(NutritionReader::Parse(" 12 "), 12);
    EXPECT_FLOAT_EQ(NutritionReader::Parse("1e2"), 100);
    EXPECT_FLOAT_EQ(NutritionReader::Parse("abc"), -1);
    EXPECT_FLOAT_EQ(NutritionReader::Parse(""), -1);
}

} // namespace
} // namespace kavero
