#include "engine/core/prefs.h"
#include "kavero/app/loc.h"
#include "kavero/assessment/product_score.h"
#include "kavero/assessment/profile.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace kavero {
namespace {

class ProfileTest : public ::testing::Test {
protected:
    static ProductData Product(std::vector<std::string> allergens, std::vector<std::string> traces = {})
    {
        ProductData p;
        p.Allergens = std::move(allergens);
        p.Traces = std::move(traces);
        p.AllergensKnown = true;
        p.Vegan = p.Vegetarian = 1;
        p.PalmOil = 0;
        return p;
    }

    static std::string Names(std::initializer_list<const char*> tags)
    {
        std::string joined;
        for (const char* tag : tags) {
            joined += (joined.empty() ? "" : ", ") + Profile::AllergenName(tag);
        }
        return joined;
    }

    testing::FreshApp _app;
};

TEST_F(ProfileTest, NothingChosen)
{
    const ProductData p = Product({"milk", "gluten"}, {"nuts"});
    const Profile::Result r = Profile::Check(&p, nullptr);
    EXPECT_EQ(r.Verdict, Profile::Verdict::NotSet);
    EXPECT_TRUE(r.Warnings.empty());
    EXPECT_EQ(r.Short(), "");
    EXPECT_FALSE(Profile::IsSet());
    Profile::SetAvoid("milk", true);
    EXPECT_EQ(Profile::Check(nullptr, nullptr).Verdict, Profile::Verdict::NotSet);
}

TEST_F(ProfileTest, StoredKeysAndChanged)
{
    int changes = 0;
    const auto subscription = Profile::Changed().Subscribe([&changes] { ++changes; });
    Profile::SetAvoid("gluten", true);
    Profile::SetAvoid("celery", true);
    Profile::SetAvoid("celery", false);
    Profile::SetDiet(Profile::Diet::NoPalmOil, true);
    Profile::SetDailyNorm(Profile::Norm::Who);
    Profile::SetCustom(40, 4, 60);
    EXPECT_EQ(changes, 6);
    EXPECT_EQ(engine::Prefs::GetInt("avoid.gluten"), 1);
    EXPECT_EQ(engine::Prefs::GetInt("avoid.celery", -5), 0);
    EXPECT_EQ(engine::Prefs::GetInt("diet.NoPalmOil"), 1);
    EXPECT_EQ(engine::Prefs::GetInt("norm"), 2);
    EXPECT_FLOAT_EQ(engine::Prefs::GetFloat("norm.Salt"), 4);
    EXPECT_EQ(Profile::ActiveCount(), 2);

    // Saved at once: a fresh read of the store file sees every choice.
    engine::Prefs::ResetForTests();
    EXPECT_TRUE(Profile::Avoids("gluten"));
    EXPECT_TRUE(Profile::Follows(Profile::Diet::NoPalmOil));
    EXPECT_EQ(Profile::DailyNorm(), Profile::Norm::Custom);
    EXPECT_FLOAT_EQ(Profile::Daily(Nutrient::Sugar), 40);

    engine::Prefs::SetInt("avoid.milk", 2); // only exactly 1 counts
    EXPECT_FALSE(Profile::Avoids("milk"));
    engine::Prefs::SetInt("avoid.beer", 1); // not one of the allergens
    EXPECT_EQ(Profile::ActiveCount(), 2);
}

TEST_F(ProfileTest, DailyAmounts)
{
    EXPECT_EQ(Profile::DailyNorm(), Profile::Norm::EuAdult);
    EXPECT_FLOAT_EQ(Profile::Daily(Nutrient::Sugar), 90);
    EXPECT_FLOAT_EQ(Profile::Daily(Nutrient::Salt), 6);
    EXPECT_FLOAT_EQ(Profile::Daily(Nutrient::Fat), 70);
    EXPECT_FLOAT_EQ(Profile::Daily(Nutrient::Protein), 50);
    Profile::SetDailyNorm(Profile::Norm::Who);
    EXPECT_FLOAT_EQ(Profile::Daily(Nutrient::Sugar), 50);
    EXPECT_FLOAT_EQ(Profile::Daily(Nutrient::Salt), 5);
    EXPECT_FLOAT_EQ(Profile::Daily(Nutrient::Fat), 70);
    Profile::SetCustom(30, 0, -2);
    EXPECT_FLOAT_EQ(Profile::Daily(Nutrient::Sugar), 30);
    EXPECT_FLOAT_EQ(Profile::Daily(Nutrient::Salt), 6);
    EXPECT_FLOAT_EQ(Profile::Daily(Nutrient::Fat), 70);
    engine::Prefs::SetFloat("norm.Protein", 65);
    EXPECT_FLOAT_EQ(Profile::Daily(Nutrient::Protein), 65);

    engine::Prefs::SetInt("norm", 7);
    EXPECT_EQ(Profile::DailyNorm(), Profile::Norm::Custom);
    engine::Prefs::SetInt("norm", -3);
    EXPECT_EQ(Profile::DailyNorm(), Profile::Norm::EuAdult);
}

TEST_F(ProfileTest, Allergens)
{
    Profile::SetAvoid("eggs", true);
    Profile::SetAvoid("milk", true);
    const ProductData both = Product({"eggs", "milk"}, {"nuts"});
    Profile::Result r = Profile::Check(&both, nullptr);
    ASSERT_EQ(r.Warnings.size(), 1u);
    EXPECT_TRUE(r.Warnings[0].Conflict);
    EXPECT_EQ(r.Warnings[0].Text, Loc::T("profile.contains", Names({"milk", "eggs"}))); // list order
    EXPECT_EQ(r.Verdict, Profile::Verdict::Unsuitable);

    Profile::SetAvoid("nuts", true);
    r = Profile::Check(&both, nullptr);
    ASSERT_EQ(r.Warnings.size(), 2u);
    EXPECT_FALSE(r.Warnings[1].Conflict);
    EXPECT_EQ(r.Warnings[1].Text, Loc::T("profile.traces", Names({"nuts"})));

    const ProductData unknown = [] {
        ProductData p;
        p.Vegan = p.Vegetarian = 1;
        return p;
    }();
    r = Profile::Check(&unknown, nullptr);
    ASSERT_EQ(r.Warnings.size(), 1u);
    EXPECT_EQ(r.Warnings[0].Text, Loc::T("profile.allergens_unknown"));
    EXPECT_EQ(r.Verdict, Profile::Verdict::Check);

    ProductData inferred = unknown;
    inferred.Allergens = {"milk"}; // from the categories, without an allergen list
    r = Profile::Check(&inferred, nullptr);
    ASSERT_EQ(r.Warnings.size(), 1u);
    EXPECT_TRUE(r.Warnings[0].Conflict);
}

TEST_F(ProfileTest, GlutenFreeLabel)
{
    Profile::SetAvoid("gluten", true);
    ProductData p = Product({"gluten"});
    p.GlutenFreeLabel = true;
    EXPECT_EQ(Profile::Check(&p, nullptr).Verdict, Profile::Verdict::Suitable);
    p.Traces = {"gluten"};
    const Profile::Result r = Profile::Check(&p, nullptr);
    EXPECT_EQ(r.Verdict, Profile::Verdict::Check);
    ASSERT_EQ(r.Warnings.size(), 1u);
    EXPECT_EQ(r.Warnings[0].Text, Loc::T("profile.traces", Names({"gluten"})));
}

TEST_F(ProfileTest, Diets)
{
    const struct {
        Profile::Diet diet;
        int vegan;
        int vegetarian;
        int palmOil;
        const char* key; // nullptr: no warning
        bool conflict;
    } cases[] = {
        {Profile::Diet::Vegan, 0, 1, 0, "profile.not_vegan", true},
        {Profile::Diet::Vegan, -1, 1, 0, "profile.vegan_unknown", false},
        {Profile::Diet::Vegan, 1, 0, 0, nullptr, false},
        {Profile::Diet::Vegetarian, 0, 0, 0, "profile.not_vegetarian", true},
        {Profile::Diet::Vegetarian, 0, -1, 0, "profile.vegetarian_unknown", false},
        {Profile::Diet::Vegetarian, 0, 1, 0, nullptr, false},
        {Profile::Diet::NoPalmOil, 1, 1, 1, "profile.palm_oil", true},
        {Profile::Diet::NoPalmOil, 1, 1, -1, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(Profile::DietName(c.diet)) + " " + (c.key ? c.key : "none"));
        for (Profile::Diet d : Profile::Diets) {
            Profile::SetDiet(d, d == c.diet);
        }
        ProductData p = Product({});
        p.Vegan = c.vegan;
        p.Vegetarian = c.vegetarian;
        p.PalmOil = c.palmOil;
        const Profile::Result r = Profile::Check(&p, nullptr);
        if (!c.key) {
            EXPECT_TRUE(r.Warnings.empty());
            EXPECT_EQ(r.Verdict, Profile::Verdict::Suitable);
            continue;
        }
        ASSERT_EQ(r.Warnings.size(), 1u);
        EXPECT_EQ(r.Warnings[0].Text, Loc::T(c.key));
        EXPECT_EQ(r.Warnings[0].Conflict, c.conflict);
    }
    // A vegan profile covers the vegetarian test.
    Profile::SetDiet(Profile::Diet::Vegan, true);
    Profile::SetDiet(Profile::Diet::Vegetarian, true);
    ProductData p = Product({});
    p.Vegetarian = 0;
    EXPECT_TRUE(Profile::Check(&p, nullptr).Warnings.empty());
}

TEST_F(ProfileTest, SugarAndSalt)
{
    Profile::SetDiet(Profile::Diet::LessSalt, true);
    ProductData p = Product({});
    p.Salt = 1.6f;
    Profile::Result r = Profile::Check(&p, nullptr);
    ASSERT_EQ(r.Warnings.size(), 1u);
    EXPECT_EQ(r.Warnings[0].Text, Loc::T("profile.much_salt"));
    EXPECT_EQ(r.Verdict, Profile::Verdict::Unsuitable);
    p.Salt = 1.0f;
    EXPECT_EQ(Profile::Check(&p, nullptr).Verdict, Profile::Verdict::Suitable);

    // With a valid Nutri-Score the points decide: salt 1.0 g has 4 of 20 points, level 1.
    p.EnergyKj = 100;
    p.Sugars = 30;
    p.SaturatedFat = 0;
    const ProductScore s = ProductScore::Compute(p);
    EXPECT_EQ(Profile::Check(&p, &s).Verdict, Profile::Verdict::Suitable);
    Profile::SetDiet(Profile::Diet::LessSugar, true);
    r = Profile::Check(&p, &s); // 30 g of sugar: 8 of 15 points, level 2
    ASSERT_EQ(r.Warnings.size(), 1u);
    EXPECT_EQ(r.Warnings[0].Text, Loc::T("profile.much_sugar"));
}

TEST_F(ProfileTest, Short)
{
    Profile::Result r;
    r.Warnings = {{false, "traces"}, {true, "not vegan"}, {true, "palm oil"}};
    EXPECT_EQ(r.Short(), "not vegan \u00B7 palm oil");
    r.Warnings = {{false, "traces"}, {false, "unknown"}};
    EXPECT_EQ(r.Short(), "traces");
}

} // namespace
} // namespace kavero
