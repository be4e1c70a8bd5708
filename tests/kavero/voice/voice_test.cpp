#include "engine/core/event_log.h"
#include "engine/core/files.h"
#include "kavero/app/loc.h"
#include "kavero/voice/voice.h"
#include "kavero/assessment/profile.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace kavero {
namespace {

using testing::FreshApp;

ProductData Food(float sugars, float salt, float fat)
{
    ProductData p;
    p.Barcode = "2000000000015";
    p.Name = "Test bar";
    p.EnergyKj = 1500;
    p.EnergyKcal = 360;
    p.Sugars = sugars;
    p.Salt = salt;
    p.Fat = fat;
    p.SaturatedFat = 3;
    p.Fiber = 1;
    p.Protein = 5;
    p.FruitVegPercent = 0;
    p.AdditivesKnown = true;
    p.DeclaredAdditives = 0;
    return p;
}

std::string Level(const ProductData& p, const ProductScore& s, int nutrient, std::string_view key)
{
    const std::string word =
        engine::Text::ToLowerInvariant(Loc::T(ProductScore::LevelKey(ProductScore::NutrientLevel(p, &s, nutrient))));
    return Loc::T("voice.nutrient", Loc::T(key), word);
}

TEST(Voice, SugarIsAlwaysToldSaltAndFatOnlyWhenHigh)
{
    FreshApp app;
    Loc::Select("en");
    const ProductData p = Food(10, 0.1f, 40);
    const ProductScore s = ProductScore::Compute(p);
    ASSERT_TRUE(s.HasRating);
    ASSERT_EQ(ProductScore::NutrientLevel(p, &s, 0), 1);
    ASSERT_EQ(ProductScore::NutrientLevel(p, &s, 1), 0);
    ASSERT_EQ(ProductScore::NutrientLevel(p, &s, 2), 3);

    const std::string want = Loc::T("voice.score", p.Name, s.Total, Loc::T(s.VerdictKey())) + " " +
                             Level(p, s, 0, "nutrient.sugar") + " " + Level(p, s, 2, "nutrient.fat");
    EXPECT_EQ(Voice::Compose(p, s), want);
    EXPECT_EQ(Voice::Compose(p, s), "Test bar. Score " + std::to_string(s.Total) + " out of 100: " +
                                        Loc::T(s.VerdictKey()) + ". Sugar: moderate. Fat: very high.");
}

TEST(Voice, WithoutNutritionThereIsNoLevelAndNoScore)
{
    FreshApp app;
    Loc::Select("en");
    ProductData p;
    p.Name = "Mystery";
    const ProductScore s = ProductScore::Compute(p);
    ASSERT_FALSE(s.HasRating);
    EXPECT_EQ(Voice::Compose(p, s), Loc::T("voice.no_score", "Mystery"));
}

TEST(Voice, TheProfileVerdictEndsWithItsConflicts)
{
    FreshApp app;
    Loc::Select("en");
    Profile::SetDiet(Profile::Diet::Vegan, true);
    Profile::SetAvoid("milk", true);
    ProductData p = Food(10, 0.1f, 5);
    p.Vegan = 0;
    p.Allergens = {"milk"};
    p.AllergensKnown = true;
    const ProductScore s = ProductScore::Compute(p);
    const auto check = Profile::Check(&p, &s);
    ASSERT_EQ(check.Verdict, Profile::Verdict::Unsuitable);
    ASSERT_EQ(check.Warnings.size(), 2u);

    const std::string text = Voice::Compose(p, s);
    const std::string tail = " " + Loc::T("profile.verdict_unsuitable") + ": " + check.Warnings[0].Text + " · " +
                             check.Warnings[1].Text + ".";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST(Voice, SpeakPassesTheLanguageAndKeepsIt)
{
    FreshApp app;
    testing::TempDir dir;
    ASSERT_TRUE(engine::EventLog::Open(dir / "events.jsonl"));
    Loc::Select("lv");
    const ProductData p = Food(10, 0.1f, 40);
    const ProductScore s = ProductScore::Compute(p);
    Voice::Speak(&p, &s);
    Voice::Speak(nullptr, &s);
    Voice::Speak(&p, nullptr);
    engine::EventLog::Close();
    EXPECT_EQ(Loc::Code(), "lv");

    const auto lines = engine::Files::ReadAll(dir / "events.jsonl");
    ASSERT_TRUE(lines);
    const auto event = engine::ParseOrderedJson(lines->substr(0, lines->find('\n')));
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["event"], "Speak");
    EXPECT_EQ((*event)["locale"], "lv-LV");
    EXPECT_EQ((*event)["text"], Voice::Compose(p, s));
    EXPECT_EQ(std::count(lines->begin(), lines->end(), '\n'), 1) << "absent arguments speak nothing";
    Loc::Select("en");
}

} // namespace
} // namespace kavero
