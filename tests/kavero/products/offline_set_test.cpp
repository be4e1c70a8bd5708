// The shipped offline data: what the lookup, the search and the alternatives find in it.
#include "engine/core/json.h"
#include "engine/core/resources.h"
#include "kavero/assessment/alternatives.h"
#include "kavero/products/gtin.h"
#include "kavero/products/open_food_facts.h"
#include "kavero/products/package_search.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace kavero {
namespace {

class OfflineSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OpenFoodFacts::ResetForTests();
        PackageSearch::ResetForTests();
        Alternatives::ResetForTests();
    }
    void TearDown() override { SetUp(); }
    testing::FreshApp _app;
};

TEST_F(OfflineSetTest, InfoCountsTheProductsOfTheShards)
{
    std::size_t products = 0;
    for (int i = 0; i < 100; ++i) {
        const std::string key = (i < 10 ? "0" : "") + std::to_string(i);
        const auto text = engine::Resources::LoadText("Offline/" + key);
        if (!text) {
            continue;
        }
        const auto shard = engine::ParseJson(*text);
        ASSERT_TRUE(shard && shard->is_object()) << key;
        for (const auto& [code, product] : shard->items()) {
            EXPECT_TRUE(code.ends_with(key));
            EXPECT_TRUE(Gtin::ValidCheckDigit(code)) << code;
            ++products;
        }
    }
    EXPECT_GE(OpenFoodFacts::OfflineCount(), 6000);
    EXPECT_EQ(static_cast<std::size_t>(OpenFoodFacts::OfflineCount()), products);
}

TEST_F(OfflineSetTest, DemoProductsRead)
{
    for (const char* code : {"3017620422003", "5449000000996"}) {
        const auto text = engine::Resources::LoadText(std::string("Demo/") + code);
        ASSERT_TRUE(text) << code;
        const Product p = OpenFoodFacts::Parse(*text);
        ASSERT_TRUE(p) << code;
        EXPECT_EQ(p->Barcode, code);
        EXPECT_GT(p->PackageGrams, 0);
        EXPECT_GE(p->Sugars, 0);
    }
}

TEST_F(OfflineSetTest, SetIndexAndAlternativesAgree)
{
    const Product kvass = OpenFoodFacts::FindOffline("4600068009043");
    ASSERT_TRUE(kvass);
    EXPECT_EQ(kvass->Source, "offline");
    const auto entry = PackageSearch::ByCode("4600068009043");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, kvass->Name);

    const auto matches = PackageSearch::Local("nutella", 8);
    EXPECT_TRUE(std::any_of(matches.begin(), matches.end(),
                            [](const auto& m) { return m->code == "3017620422003"; }));

    // Every suggestion is a product of the set scoring clearly higher.
    const Product spread = OpenFoodFacts::Parse(*engine::Resources::LoadText("Demo/3017620422003"));
    const ProductScore score = ProductScore::Compute(*spread);
    for (const auto& suggestion : Alternatives::For(spread.get(), &score, 3)) {
        EXPECT_GE(suggestion.Score, std::max(score.Total + 12, 50));
        const Product alternative = OpenFoodFacts::FindOffline(suggestion.Code);
        ASSERT_TRUE(alternative) << suggestion.Code;
        EXPECT_EQ(ProductScore::Compute(*alternative).Total, suggestion.Score) << suggestion.Code;
    }
}

} // namespace
} // namespace kavero
