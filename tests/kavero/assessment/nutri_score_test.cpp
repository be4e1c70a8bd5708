/*
 * Checks NutriScore::Compute and the helpers that turn its result into levels and a 0 to 100
 * scale. Compute adds points for energy, sugar, saturated fat and salt, plus sweeteners in drinks,
 * subtracts points for fibre, fruit and, under conditions, protein, and picks a letter from the
 * total. Many tests leave all but one component at zero, so that its points alone make the score.
 * The last test scores stored product documents and compares the outcome with the database's own
 * figures.
 */
#include "engine/core/files.h"
#include "engine/core/json.h"
#include "kavero/assessment/nutri_score.h"
#include "kavero/products/open_food_facts.h"
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>

namespace kavero {
namespace {

// A food with complete nutrition; tests change what they need.
ProductData Food(float kj, float sugars, float satFat, float salt, float fiber = -1, float protein = -1,
                 float fruit = -1)
{
    // A negative amount means unknown. Fibre, protein and fruit may stay unknown and then earn no
    // points, but without salt the result is not valid.
    ProductData p;
    p.EnergyKj = kj;
    p.Sugars = sugars;
    p.SaturatedFat = satFat;
    p.Salt = salt;
    p.Fiber = fiber;
    p.Protein = protein;
    p.FruitVegPercent = fruit;
    return p;
}

ProductData Drink(float kj, float sugars)
{
    ProductData p = Food(kj, sugars, 0, 0);
    p.IsBeverage = true;
    return p;
}

TEST(NutriScoreTest, Thresholds)
{
    // A point is given for each 0.2 g step exceeded, not merely reached: 1.1 g passes 0.2, 0.4,
    // 0.6, 0.8 and 1.0 and gives 5. Exactly 4.0 g gives 19, and 20 is the cap even at 50 g.
    const struct {
        float salt;
        int points;
    } salt[] = {{0.2f, 0}, {0.21f, 1}, {0, 0}, {1.1f, 5}, {4.0f, 19}, {4.01f, 20}, {50, 20}};
    for (const auto& c : salt) {
        SCOPED_TRACE(c.salt);
        EXPECT_EQ(NutriScore::Compute(Food(0, 0, 0, c.salt)).SodiumPts, c.points);
    }
    const struct {
        float kj;
        int points;
    } energy[] = {{335, 0}, {336, 1}, {3350, 9}, {3351, 10}};
    for (const auto& c : energy) {
        SCOPED_TRACE(c.kj);
        EXPECT_EQ(NutriScore::Compute(Food(c.kj, 0, 0, 0)).EnergyPts, c.points);
    }
    // Single precision: 3.4 g of sugar is exactly the threshold, not above it.
    EXPECT_EQ(NutriScore::Compute(Food(0, 3.4f, 0, 0)).SugarPts, 0);
    EXPECT_EQ(NutriScore::Compute(Food(0, 51.5f, 0, 0)).SugarPts, 15);
}

TEST(NutriScoreTest, FoodExampleAndCheese)
{
    // The unfavourable points are 2 + 3 + 2 + 5 = 12. Above 10, protein is not subtracted for an
    // ordinary food, so only the fibre point goes off: 12 - 1 = 11.
    ProductData p = Food(1000, 12, 2.5f, 1.1f, 3.5f, 8, 0);
    NutriScore::Result r = NutriScore::Compute(p);
    EXPECT_TRUE(r.Valid);
    EXPECT_EQ(r.EnergyPts, 2);
    EXPECT_EQ(r.SugarPts, 3);
    EXPECT_EQ(r.SatFatPts, 2);
    EXPECT_EQ(r.SodiumPts, 5);
    EXPECT_EQ(r.FiberPts, 1);
    EXPECT_EQ(r.ProteinPts, 3); // reported although not subtracted
    EXPECT_EQ(r.Score, 11);
    EXPECT_EQ(r.Grade, u'D');
    EXPECT_EQ(r.SugarMax, 15);

    // Cheese is exempt from that limit, so its 3 protein points count as well: 12 - 1 - 3 = 8.
    p.Categories = {"dairies", "cheeses"};
    r = NutriScore::Compute(p);
    EXPECT_EQ(r.Score, 8);
    EXPECT_EQ(r.Grade, u'C');
}

TEST(NutriScoreTest, ProteinCountsUpToTenNegativePoints)
{
    // N = 10 exactly: protein is subtracted; the red-meat cap limits it to 2.
    ProductData p = Food(1005.5f, 7, 0.5f, 1.1f, 0, 20);
    // Energy gives 3, sugar 2 and salt 5. At exactly 10 the protein still counts, and 20 g earns 7
    // points.
    EXPECT_EQ(NutriScore::Compute(p).Score, 10 - 7);
    p.Categories = {"beef"};
    const NutriScore::Result meat = NutriScore::Compute(p);
    EXPECT_EQ(meat.ProteinPts, 2);
    EXPECT_EQ(meat.Score, 8);
}

TEST(NutriScoreTest, FoodGradesAndFruit)
{
    const struct {
        float fruit;
        int points;
    } fruits[] = {{40, 0}, {41, 1}, {60, 1}, {61, 2}, {80, 2}, {81, 5}};
    for (const auto& c : fruits) {
        SCOPED_TRACE(c.fruit);
        EXPECT_EQ(NutriScore::Compute(Food(0, 0, 0, 0, 0, 0, c.fruit)).FruitPts, c.points);
    }
    // The rows sit on the grade limits: A ends at 0, B at 2, C at 10 and D at 18. For example 2.1
    // g exceeds ten salt steps and is still C, while 2.3 g exceeds eleven and is D.
    const struct {
        float salt; // salt points alone make the score
        char16_t grade;
    } grades[] = {{0.1f, u'A'}, {0.3f, u'B'}, {0.5f, u'B'}, {0.7f, u'C'},
                  {2.1f, u'C'}, {2.3f, u'D'}, {3.7f, u'D'}, {3.9f, u'E'}};
    for (const auto& c : grades) {
        SCOPED_TRACE(c.salt);
        EXPECT_EQ(NutriScore::Compute(Food(0, 0, 0, c.salt)).Grade, c.grade);
    }
}

TEST(NutriScoreTest, Beverages)
{
    ProductData sweetened = Drink(10, 0);
    sweetened.Additives = {"en:e955"};
    const NutriScore::Result r = NutriScore::Compute(sweetened);
    EXPECT_EQ(r.SweetenerPts, 4);
    EXPECT_EQ(r.SugarMax, 10);
    ProductData variants = Drink(10, 0);
    // Two sweeteners, one with a letter in its code and one with blanks around the tag, still cost
    // 4 points: the charge is for their presence, not per additive.
    variants.Additives = {"en:e960a", " en:e950 "};
    EXPECT_EQ(NutriScore::Compute(variants).SweetenerPts, 4);
    ProductData foodWithSweetener = Food(10, 0, 0, 0);
    foodWithSweetener.Additives = {"en:e955"};
    EXPECT_EQ(NutriScore::Compute(foodWithSweetener).SweetenerPts, 0);

    // Drinks have their own energy steps and grade limits: B ends at 2, C at 6 and D at 9. On the
    // food scale 391 kJ would give 1 point instead of 10.
    const struct {
        float kj; // energy points alone make the score
        int score;
        char16_t grade;
    } grades[] = {{0, 0, u'B'},   {100, 2, u'B'}, {160, 3, u'C'}, {300, 6, u'C'},
                  {310, 7, u'D'}, {361, 9, u'D'}, {391, 10, u'E'}};
    for (const auto& c : grades) {
        SCOPED_TRACE(c.kj);
        const NutriScore::Result g = NutriScore::Compute(Drink(c.kj, 0));
        EXPECT_EQ(g.Score, c.score);
        EXPECT_EQ(g.Grade, c.grade);
    }
    // Protein has a steeper scale in drinks: 3.1 g earns 7 points here, while 8 g in a food earns
    // 3. The score is 0 - 6 - 7 = -13.
    ProductData juice = Drink(0, 0);
    juice.FruitVegPercent = 100;
    juice.Protein = 3.1f;
    const NutriScore::Result negative = NutriScore::Compute(juice);
    EXPECT_EQ(negative.FruitPts, 6);
    EXPECT_EQ(negative.ProteinPts, 7);
    EXPECT_EQ(negative.Score, -13);
    EXPECT_EQ(negative.Grade, u'B'); // only water is A
}

TEST(NutriScoreTest, WaterAndIncompleteNutrition)
{
    // Water gets the score -15 and grade A, and its 3 g of salt earn no points. The nutrition must
    // still be complete: with salt unknown the result is invalid, has no letter and maps to the
    // neutral 50.
    ProductData water = Drink(0, 0);
    water.IsWater = true;
    water.Salt = 3;
    const NutriScore::Result r = NutriScore::Compute(water);
    EXPECT_TRUE(r.Valid);
    EXPECT_EQ(r.Score, -15);
    EXPECT_EQ(r.Grade, u'A');
    EXPECT_EQ(r.SodiumPts, 0);
    EXPECT_EQ(NutriScore::ToHundred(r, true), 100);

    water.Salt = -1;
    const NutriScore::Result incomplete = NutriScore::Compute(water);
    EXPECT_FALSE(incomplete.Valid);
    EXPECT_EQ(incomplete.Grade, u'\0');
    EXPECT_EQ(incomplete.SaltMax, 20); // maxima are set anyway
    EXPECT_EQ(NutriScore::ToHundred(incomplete, true), 50);
}

TEST(NutriScoreTest, KilocaloriesAndAbsentValues)
{
    // With kJ unknown, the energy comes from kcal times 4.184, which puts the two values on either
    // side of the 335 kJ step.
    ProductData p = Food(-1, 0, 0, 0);
    p.EnergyKcal = 100; // 418.4 kJ
    EXPECT_EQ(NutriScore::Compute(p).EnergyPts, 1);
    p.EnergyKcal = 80; // 334.7 kJ
    EXPECT_EQ(NutriScore::Compute(p).EnergyPts, 0);
    const NutriScore::Result absent = NutriScore::Compute(Food(0, 0, 0, 0, -1, -1, -1));
    EXPECT_EQ(absent.Score, 0);
    EXPECT_EQ(absent.Grade, u'A');
}

TEST(NutriScoreTest, Level)
{
    // The level follows the share points / max: 0.1 still gives 0, while 0.15, 0.2 and 0.3 give 1,
    // 0.6 gives 2 and 10 / 15 gives 3. A max of 0 gives level 0.
    const struct {
        int points;
        int max;
        int level;
    } cases[] = {{3, 15, 1}, {9, 15, 2}, {10, 15, 3}, {1, 10, 0}, {5, 0, 0}, {0, 10, 0},
                 {3, 10, 1}, {6, 10, 2}, {7, 10, 3},  {2, 20, 0}, {3, 20, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(NutriScore::Level(c.points, c.max), c.level) << c.points << "/" << c.max;
    }
}

TEST(NutriScoreTest, ToHundredAndGrades)
{
    // Valid has to be set, since an invalid result maps to 50. The letter matters too: water with
    // -15 and grade A gives 100, while a drink with -15 and grade C gives 86.
    const auto food = [](int score) {
        NutriScore::Result r;
        r.Valid = true;
        r.Score = score;
        r.Grade = u'C';
        return NutriScore::ToHundred(r, false);
    };
    const auto drink = [](int score) {
        NutriScore::Result r;
        r.Valid = true;
        r.Score = score;
        r.Grade = u'C';
        return NutriScore::ToHundred(r, true);
    };
    // Both scales are flat at their ends: -20 gives the same as -15, and 45 and 60 both give 0.
    // Values are not rounded, as 3.125 shows.
    const struct {
        int score;
        float food;
        float drink;
    } cases[] = {{-20, 100, 86},  {-15, 100, 86},   {0, 80, 76}, {1, 73, 71}, {5, 57, 51}, {10, 42, 18},
                 {18, 20, 3.75f}, {19, 14, 3.125f}, {30, 4, 0},  {45, 0, 0},  {60, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.score);
        EXPECT_FLOAT_EQ(food(c.score), c.food);
        EXPECT_FLOAT_EQ(drink(c.score), c.drink);
    }
    // The first letter decides, in either case, so "bad" counts as b. An unknown letter or an
    // empty text gives the neutral 50.
    const struct {
        const char* grade;
        float value;
    } letters[] = {{"a", 90}, {"b", 72}, {"C", 55}, {"d", 35}, {"E", 12}, {"x", 50}, {"", 50}, {"bad", 72}};
    for (const auto& c : letters) {
        EXPECT_EQ(NutriScore::GradeToHundred(c.grade), c.value) << c.grade;
    }
}

// The points the database gives for a component, or -1 when it lists no such component.
int TheirPoints(const engine::Json& data, std::string_view id)
{
    // Components are split between two lists, so both are searched. An entry whose points are not
    // a number is passed over and ends as -1, like a missing one.
    for (const char* side : {"negative", "positive"}) {
        for (const engine::Json& component : data["components"][side]) {
            if (component.value("id", "") == id && component["points"].is_number()) {
                return component["points"].get<int>();
            }
        }
    }
    return -1;
}

// The database's own 2023 computation, stored in real product documents, agrees with ours: every
// component's points, the total and the letter.
TEST(NutriScoreTest, AgreesWithTheDatabase)
{
    // Where we differ for a reason of our own rules. Ours is the estimate of fruit, vegetables and nuts
    // from the ingredients; the database's 2023 computation counts fruit, vegetables and legumes.
    struct Difference {
        int score;
        char16_t grade;
        int fruitPts;
    };
    const std::map<std::string, Difference> known = {
        {"0000433821500", {19, u'E', 5}}, // peanut cookies: 100 % with the nuts, 0 % without
        {"0000790430063", {22, u'E', 2}}, // trail mix: 67 % with the nuts, 12.5 % without
        {"0002000005078", {18, u'D', 0}}, // jam: no estimate of ours, 50 % in the database's
        {"0009073102314", {11, u'D', 0}}, // coconut sorbet: 2.7 % against 59 %
    };
    testing::FreshApp app;
    const auto text = engine::Files::ReadAll(testing::Fixture("products/nutriscore-2023.jsonl"));
    ASSERT_TRUE(text);
    std::istringstream lines(*text);
    std::string line;
    int compared = 0;
    int beverages = 0;
    while (std::getline(lines, line)) {
        const auto document = engine::ParseJson(line);
        ASSERT_TRUE(document);
        const Product p = OpenFoodFacts::Parse(line);
        ASSERT_NE(p, nullptr);
        SCOPED_TRACE(p->Barcode + " " + p->Name);
        const engine::Json& theirs = (*document)["nutriscore"]["2023"];
        const engine::Json& data = theirs["data"];
        const NutriScore::Result ours = NutriScore::Compute(*p);
        ASSERT_TRUE(ours.Valid);
        EXPECT_EQ(p->IsBeverage, data.value("is_beverage", 0) == 1);
        EXPECT_EQ(ours.EnergyPts, TheirPoints(data, "energy"));
        EXPECT_EQ(ours.SugarPts, TheirPoints(data, "sugars"));
        EXPECT_EQ(ours.SatFatPts, TheirPoints(data, "saturated_fat"));
        EXPECT_EQ(ours.SodiumPts, TheirPoints(data, "salt"));
        EXPECT_EQ(ours.FiberPts, std::max(0, TheirPoints(data, "fiber")));
        // Compared only if the database lists it, since ours reports protein points even where
        // they are not subtracted.
        if (const int protein = TheirPoints(data, "proteins"); protein >= 0) {
            EXPECT_EQ(ours.ProteinPts, protein);
        }
        if (p->IsBeverage) {
            EXPECT_EQ(ours.SweetenerPts, std::max(0, TheirPoints(data, "non_nutritive_sweeteners")));
            ++beverages;
        }
        if (const auto difference = known.find(p->Barcode); difference != known.end()) {
            EXPECT_EQ(ours.Score, difference->second.score);
            EXPECT_EQ(ours.Grade, difference->second.grade);
            EXPECT_EQ(ours.FruitPts, difference->second.fruitPts);
            // Should the fruit points ever agree, the product's entry in known has lost its
            // reason, and this check fails to show it.
            EXPECT_NE(ours.FruitPts, TheirPoints(data, "fruits_vegetables_legumes"));
        } else {
            const std::string grade = theirs["grade"];
            EXPECT_EQ(ours.Score, theirs["score"].get<int>());
            EXPECT_EQ(ours.Grade, static_cast<char16_t>(grade[0] - 'a' + 'A'));
        }
        ++compared;
    }
    // Guards against an empty or shortened fixture, with which the loop would pass after comparing
    // little or nothing.
    EXPECT_GT(compared, 100);
    EXPECT_GT(beverages, 10);
}

} // namespace
} // namespace kavero
