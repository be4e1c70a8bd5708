/*
 * Exercises the basket as a running sum: products go in with an optional score, and grams of
 * sugar, salt and fat, an average score and one aggregate product come out. The basket is static
 * state shared by every test, so the fixture resets it before and after each case. Unknown values
 * travel as -1 from the product through the item to the sums.
 */
#include "kavero/app/basket.h"
#include "kavero/app/loc.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace kavero {
namespace {

// Nutrients are per 100 g. A package of 0 means that its size is unknown, and -1 marks an unknown
// nutrient.
ProductData Make(float package, float sugar, float salt, float fat)
{
    ProductData p;
    p.Barcode = "4750000000001";
    p.Name = "Name";
    p.PackageGrams = package;
    p.Sugars = sugar;
    p.Salt = salt;
    p.Fat = fat;
    return p;
}

ProductScore Score(int total, bool hasRating = true)
{
    ProductScore s;
    s.Total = total;
    s.HasRating = hasRating;
    s.Rating = hasRating ? ProductScore::RatingFor(total) : Rating::Unknown;
    return s;
}

class BasketTest : public ::testing::Test {
protected:
    void SetUp() override { Basket::ResetForTests(); }
    void TearDown() override { Basket::ResetForTests(); }
    testing::FreshApp _app;
};

TEST_F(BasketTest, ItemCountsTheWholePackageOrOneHundred)
{
    const ProductScore good = Score(60);
    // 400 g at 10 per 100 g gives 40 of sugar, and 0.5 gives 2 of salt. The unknown fat must stay
    // -1 and not be scaled to -4.
    const auto whole = Basket::Add(Make(400, 10, 0.5f, -1), &good);
    EXPECT_FALSE(whole->PerHundred);
    EXPECT_FLOAT_EQ(whole->Sugar, 40);
    EXPECT_FLOAT_EQ(whole->Salt, 2);
    EXPECT_EQ(whole->Fat, -1);
    EXPECT_EQ(whole->Score, 60);
    EXPECT_EQ(whole->Rating, good.Rating);

    const auto hundred = Basket::Add(Make(0, 10, 0.5f, 3), nullptr);
    EXPECT_TRUE(hundred->PerHundred);
    EXPECT_FLOAT_EQ(hundred->Sugar, 10);
    EXPECT_EQ(hundred->Score, -1);
    EXPECT_EQ(hundred->Rating, Rating::Unknown);

    int included = 0;
    int missing = 0;
    // The item without a package size holds 10 of sugar, yet it counts as missing: the total is
    // 40, not 50.
    EXPECT_FLOAT_EQ(Basket::Total(Nutrient::Sugar, included, missing), 40);
    EXPECT_EQ(included, 1);
    EXPECT_EQ(missing, 1);
    EXPECT_FLOAT_EQ(Basket::Total(Nutrient::Fat, included, missing), 0);
    EXPECT_EQ(included, 0);
    EXPECT_EQ(missing, 2);
    EXPECT_EQ(Basket::Known(Nutrient::Fat), -1);
}

TEST_F(BasketTest, AverageRoundsHalvesToEven)
{
    struct Case {
        std::vector<int> scores; // -1: a score without rating
        int average;
    };
    // 40.5 goes down to 40 and 51.5 up to 52, both to the even neighbour. Unrated scores leave the
    // divisor too, so {40, 41, -1} is 81 / 2.
    for (const Case& c : {Case{{40, 41, -1}, 40}, Case{{51, 52}, 52}, Case{{50, 51}, 50}, Case{{-1}, -1},
                          Case{{}, -1}, Case{{33, 33, 34}, 33}}) {
        Basket::Clear();
        for (const int score : c.scores) {
            // The unrated score still carries a total of 30, which would pull the average down if
            // it were counted.
            const ProductScore s = score < 0 ? Score(30, false) : Score(score);
            Basket::Add(Make(100, 1, 1, 1), &s);
        }
        EXPECT_EQ(Basket::AverageScore(), c.average);
    }
}

TEST_F(BasketTest, EmptyBasket)
{
    // Starting at 5 shows that Total overwrites both counters even when there is nothing to sum.
    int included = 5;
    int missing = 5;
    EXPECT_EQ(Basket::AverageScore(), -1);
    EXPECT_EQ(Basket::Total(Nutrient::Sugar, included, missing), 0);
    EXPECT_EQ(included, 0);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(Basket::Known(Nutrient::Salt), -1);
    EXPECT_FALSE(Basket::HasTotal());
    const Product p = Basket::AsProduct();
    EXPECT_EQ(p->Sugars, -1);
    EXPECT_EQ(p->Salt, -1);
    EXPECT_EQ(p->Fat, -1);
}

TEST_F(BasketTest, SaltWithoutSugarStillMakesATotal)
{
    Basket::Add(Make(200, -1, 1, -1), nullptr);
    EXPECT_EQ(Basket::Known(Nutrient::Sugar), -1);
    EXPECT_FLOAT_EQ(Basket::Known(Nutrient::Salt), 2);
    EXPECT_TRUE(Basket::HasTotal());
}

TEST_F(BasketTest, SameProductTwiceDoublesItsShare)
{
    const ProductData p = Make(500, 8, 0.1f, 2);
    Basket::Add(p, nullptr);
    Basket::Add(p, nullptr);
    EXPECT_EQ(Basket::Items().size(), 2u);
    EXPECT_FLOAT_EQ(Basket::Total(Nutrient::Sugar), 80);
    const Product aggregate = Basket::AsProduct();
    EXPECT_EQ(aggregate->Barcode, "basket");
    EXPECT_EQ(aggregate->AggregateKind, "basket");
    EXPECT_EQ(aggregate->Source, "basket");
    EXPECT_EQ(aggregate->Name, Loc::T("basket.pile_name"));
    EXPECT_TRUE(aggregate->IsDiary);
    EXPECT_TRUE(aggregate->QuantityText.empty());
    // Two packs hold 2 * 500 * 8 / 100 = 80 of sugar, and the aggregate's package portion has to
    // give that back.
    EXPECT_FLOAT_EQ(aggregate->PortionGrams(Portion::Package) * aggregate->Sugars / 100, 80);
    EXPECT_FLOAT_EQ(aggregate->Fat, 20);
}

TEST_F(BasketTest, RemoveGoesByIdentityAndAlwaysRaises)
{
    const ProductData p = Make(100, 1, 1, 1);
    const auto first = Basket::Add(p, nullptr);
    const auto second = Basket::Add(p, nullptr);
    int changed = 0;
    auto subscription = Basket::Changed().Subscribe([&] { ++changed; });
    Basket::Remove(first);
    ASSERT_EQ(Basket::Items().size(), 1u);
    EXPECT_EQ(Basket::Items()[0], second);
    // The first item is already gone, so nothing is removed, but subscribers are still told.
    Basket::Remove(first);
    EXPECT_EQ(Basket::Items().size(), 1u);
    EXPECT_EQ(changed, 2);
}

} // namespace
} // namespace kavero
