/*
 * Checks which better-scored products Alternatives::For suggests, out of a small offline data set.
 * SetUp writes one shard file per barcode ending, plus alternatives.json, which lists codes with
 * scores per category. For walks the lists of the product's categories, drops entries that score
 * too low, conflict with the profile or have no product document, and fills in the rest from the
 * shards. Results are kept between calls, so a test must change files before its first call to see
 * an effect.
 */
#include "engine/core/files.h"
#include "engine/core/json.h"
#include "engine/core/resources.h"
#include "kavero/app/loc.h"
#include "kavero/assessment/alternatives.h"
#include "kavero/assessment/profile.h"
#include "kavero/products/open_food_facts.h"
#include "kavero/products/package_search.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace kavero {
namespace {

using testing::FreshApp;
using testing::TempDir;

class AlternativesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Reset();
        engine::Resources::SetRoot(_resources.Path());
        // The offline set: plain products, one with milk.
        engine::Json shards;
        for (const char* code : {"1000000000011", "1000000000021", "1000000000031", "1000000000041",
                                 "1000000000051", "1000000000061"}) {
            // The shard is named after the last two of the 13 digits: 1000000000011 goes to
            // Offline/11.json.
            const std::string key = std::string(code).substr(11);
            shards[key][code] = {{"product_name", std::string("Yogurt ") + code},
                                 {"brands", "Brand"},
                                 {"image_front_small_url", std::string("http://img/") + code + ".jpg"},
                                 {"nutriments", {{"sugars_100g", 5}}},
                                 {"allergens_tags", engine::Json::array()}};
        }
        shards["11"]["1000000000011"]["allergens_tags"] = {"en:milk"};
        for (auto& [key, shard] : shards.items()) {
            Write("Offline/" + key + ".json", shard.dump());
        }
        // Each item reads code|score. Some must yield nothing: 1000000000099 has no shard, "|70"
        // has no code and "sixty" is no number. 1000000000061 comes again with 50, and that entry
        // counts.
        Write("Offline/alternatives.json",
              engine::Json{{"cats",
                            {{{"c", "en:fruit-yogurts"},
                              {"i",
                               {"1000000000011|90", "1000000000021|80", "1000000000099|79",
                                "1000000000031|52", "1000000000041|51"}}},
                             {{"c", "en:yogurts"},
                              {"i",
                               {"1000000000021|80", "1000000000051|60", "|70", "1000000000061|sixty",
                                "1000000000061|50"}}},
                             {{"c", "en:dairies"}, {"i", {"1000000000071|99"}}}}}}
                  .dump());
    }

    void TearDown() override { Reset(); }

    // Several tests ask about the same barcode, so a result kept from one could answer the next.
    // SetUp and TearDown both call this, which also shields tests of other fixtures.
    static void Reset()
    {
        Alternatives::ResetForTests();
        OpenFoodFacts::ResetForTests();
        PackageSearch::ResetForTests();
    }

    // A failed ASSERT_TRUE only leaves this helper; the calling test goes on, though it is marked
    // as failed.
    void Write(const std::string& name, const std::string& text)
    {
        ASSERT_TRUE(engine::Files::WriteAtomic(_resources / name, text));
    }

    static ProductData Yogurt()
    {
        ProductData p;
        p.Barcode = "2000000000001";
        // Runs from general to specific, and For starts at the end. The names lack the "en:" that
        // the categories in alternatives.json carry.
        p.Categories = {"dairies", "yogurts", "fruit-yogurts"};
        return p;
    }

    static ProductScore Scored(int total, bool hasRating = true)
    {
        ProductScore s;
        s.Total = total;
        s.HasRating = hasRating;
        s.Rating = ProductScore::RatingFor(total);
        return s;
    }

    static std::vector<std::string> Codes(const std::vector<Alternatives::Suggestion>& suggestions)
    {
        std::vector<std::string> codes;
        for (const auto& s : suggestions) {
            codes.push_back(s.Code);
        }
        return codes;
    }

    FreshApp _app;
    TempDir _resources;
};

TEST_F(AlternativesTest, NoneForExcellentUnratedOrUncategorised)
{
    const ProductData p = Yogurt();
    const ProductScore excellent = Scored(80);
    const ProductScore unrated = Scored(40, false);
    EXPECT_TRUE(Alternatives::For(&p, &excellent, 3).empty());
    EXPECT_TRUE(Alternatives::For(&p, &unrated, 3).empty());
    EXPECT_TRUE(Alternatives::For(nullptr, &excellent, 3).empty());
    ProductData plain = Yogurt();
    plain.Categories.clear();
    const ProductScore poor = Scored(30);
    EXPECT_TRUE(Alternatives::For(&plain, &poor, 3).empty());
}

TEST_F(AlternativesTest, ThresholdIsTwelveAboveOrFifty)
{
    // Results are kept per barcode: each case is a product of its own.
    ProductData p = Yogurt();
    struct Case {
        int total;
        std::vector<std::string> codes;
    };
    // The bar is the larger of total + 12 and 50. For 40 it is 52, which lets in 52 but not 51;
    // for 20 it is 50 and not 32; for 60 it is 72, leaving 90 and 80.
    for (const Case& c : {Case{40, {"1000000000011", "1000000000021", "1000000000031", "1000000000051"}},
                          Case{20,
                               {"1000000000011", "1000000000021", "1000000000031", "1000000000041",
                                "1000000000051", "1000000000061"}},
                          Case{60, {"1000000000011", "1000000000021"}}}) {
        const ProductScore s = Scored(c.total);
        p.Barcode = "20000000000" + std::to_string(c.total);
        EXPECT_EQ(Codes(Alternatives::For(&p, &s, 10)), c.codes) << c.total;
    }
}

TEST_F(AlternativesTest, MostSpecificCategoriesFirstEachCodeOnce)
{
    // fruit-yogurts, then yogurts (1000000000021 is in both, 1000000000099 is not in the offline
    // set); dairies is never searched.
    const ProductData p = Yogurt();
    // A total of 20 puts the bar at 50, so all six offline products qualify. The order is by
    // category, not by score: 1000000000041 with 51 comes before 1000000000051 with 60.
    const ProductScore s = Scored(20);
    const auto suggestions = Alternatives::For(&p, &s, 10);
    ASSERT_EQ(suggestions.size(), 6u);
    EXPECT_EQ(suggestions[0].Name, "Yogurt 1000000000011");
    EXPECT_EQ(suggestions[0].Brand, "Brand");
    EXPECT_EQ(suggestions[0].Score, 90);
    EXPECT_EQ(suggestions[0].Image, "http://img/1000000000011.jpg");
    EXPECT_EQ(suggestions.back().Score, 50);
}

TEST_F(AlternativesTest, ProfileRulesOutAndChangesTheKey)
{
    const ProductData p = Yogurt();
    const ProductScore s = Scored(40);
    EXPECT_EQ(Codes(Alternatives::For(&p, &s, 1)), std::vector<std::string>{"1000000000011"});
    // 1000000000011 is the one product tagged en:milk. Barcode, score and number asked stay the
    // same, so the new answer shows that the profile is part of the key of kept results.
    Profile::SetAvoid("milk", true);
    EXPECT_EQ(Codes(Alternatives::For(&p, &s, 1)), std::vector<std::string>{"1000000000021"});
}

TEST_F(AlternativesTest, ResultsAreKeptPerNumberAsked)
{
    const ProductData p = Yogurt();
    const ProductScore s = Scored(40);
    // Four products reach the bar of 52, so both sizes come from the number asked.
    EXPECT_EQ(Alternatives::For(&p, &s, 3).size(), 3u);
    EXPECT_EQ(Alternatives::For(&p, &s, 1).size(), 1u);
    // Kept: a changed list is not seen for a key asked before.
    std::filesystem::remove(_resources / "Offline/alternatives.json");
    EXPECT_EQ(Alternatives::For(&p, &s, 3).size(), 3u);
}

TEST_F(AlternativesTest, ImageOfTheIndexWins)
{
    // An empty image in the index does not count: the second product falls back to
    // image_front_small_url of its own document.
    Write("PackageIndex.json",
          R"({"items":[{"code":"1000000000011","name":"Y","image":"http://index/11.jpg"},
                       {"code":"1000000000021","name":"Y","image":""}]})");
    const ProductData p = Yogurt();
    const ProductScore s = Scored(40);
    const auto suggestions = Alternatives::For(&p, &s, 2);
    ASSERT_EQ(suggestions.size(), 2u);
    EXPECT_EQ(suggestions[0].Image, "http://index/11.jpg");
    EXPECT_EQ(suggestions[1].Image, "http://img/1000000000021.jpg");
}

TEST_F(AlternativesTest, MissingListGivesNone)
{
    // Removed before the first call, unlike in the test of kept results, so no earlier answer can
    // stand in for the list.
    std::filesystem::remove(_resources / "Offline/alternatives.json");
    const ProductData p = Yogurt();
    const ProductScore s = Scored(40);
    EXPECT_TRUE(Alternatives::For(&p, &s, 3).empty());
}

} // namespace
} // namespace kavero
