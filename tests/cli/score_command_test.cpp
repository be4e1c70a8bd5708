// Runs the built `kavero score` as a user would, on real and hand-made product documents.
#include "engine/core/files.h"
#include "engine/core/json.h"
#include "kavero/assessment/profile.h"
#include "support/run_command.h"
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace kavero {
namespace {

using engine::OrderedJson;

using testing::CommandResult;

class ScoreCommandTest : public ::testing::Test {
protected:
    // `kavero --data-dir <fresh> --lang en score ARGS...`, with `input` on standard input.
    CommandResult Kavero(std::vector<std::string> args, const std::string& input = {})
    {
        std::vector<std::string> argv = {
            "--data-dir", _app.DataDir().string(), "--cache-dir", _app.CacheDir().string(), "--lang", "en",
            "score"};
        argv.insert(argv.end(), args.begin(), args.end());
        return testing::RunKavero(argv, {}, input);
    }

    std::string Document(const std::string& name, const std::string& json)
    {
        const auto path = _files / name;
        EXPECT_TRUE(engine::Files::WriteAtomic(path, json));
        return path.string();
    }

    static std::vector<OrderedJson> Lines(const std::string& out) { return testing::JsonLines(out); }

    static std::vector<std::string> Keys(const OrderedJson& object)
    {
        std::vector<std::string> keys;
        for (const auto& item : object.items()) {
            keys.push_back(item.key());
        }
        return keys;
    }

    testing::FreshApp _app;
    testing::TempDir _files;
};

TEST_F(ScoreCommandTest, JsonHasExactlyTheKeysInOrder)
{
    const CommandResult run = Kavero({"--json", testing::Fixture("products/3017620422003.json").string(),
                                      testing::Fixture("products/5449000214911.json").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<OrderedJson> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u);
    const OrderedJson& spread = lines[0];
    EXPECT_EQ(Keys(spread),
              (std::vector<std::string>{"product", "total", "hasRating", "rating", "verdictKey", "isEstimate",
                                        "estimatedNutrition", "nutritionPart", "additivesPart", "organicPart",
                                        "cappedByAdditive", "additivesUnknown", "notApplicable", "nutri",
                                        "additives", "levels", "profile"}));
    EXPECT_EQ(Keys(spread["product"]), (std::vector<std::string>{"barcode",
                                                                 "name",
                                                                 "brand",
                                                                 "quantityText",
                                                                 "packageGrams",
                                                                 "servingGrams",
                                                                 "unit",
                                                                 "isVolume",
                                                                 "isBeverage",
                                                                 "isWater",
                                                                 "isOrganic",
                                                                 "energyKj",
                                                                 "energyKcal",
                                                                 "sugars",
                                                                 "fat",
                                                                 "saturatedFat",
                                                                 "salt",
                                                                 "fiber",
                                                                 "protein",
                                                                 "fruitVegPercent",
                                                                 "additives",
                                                                 "additivesKnown",
                                                                 "offNutriscoreGrade",
                                                                 "allergens",
                                                                 "traces",
                                                                 "allergensKnown",
                                                                 "categories",
                                                                 "vegan",
                                                                 "vegetarian",
                                                                 "palmOil",
                                                                 "glutenFreeLabel",
                                                                 "nutriScoreNotApplicable"}));
    EXPECT_EQ(Keys(spread["nutri"]),
              (std::vector<std::string>{"valid", "score", "grade", "energyPts", "sugarPts", "satFatPts",
                                        "sodiumPts", "sweetenerPts", "fruitPts", "fiberPts", "proteinPts"}));
    ASSERT_EQ(spread["additives"].size(), 1u);
    EXPECT_EQ(Keys(spread["additives"][0]),
              (std::vector<std::string>{"code", "name", "role", "risk", "reason"}));
    EXPECT_EQ(Keys(spread["levels"]), (std::vector<std::string>{"sugar", "salt", "fat"}));
    EXPECT_EQ(Keys(spread["profile"]), (std::vector<std::string>{"verdict", "warnings"}));

    // The database's letter e: 0.6 × 12 + 0.3 × 100.
    EXPECT_EQ(spread["product"]["barcode"], "3017620422003");
    EXPECT_EQ(spread["product"]["salt"], 0.107);
    EXPECT_EQ(spread["total"], 37);
    EXPECT_EQ(spread["rating"], "Poor");
    EXPECT_EQ(spread["nutri"]["grade"], "E");
    EXPECT_EQ(spread["nutri"]["score"], 31);
    EXPECT_EQ(spread["additives"][0]["code"], "E322");
    EXPECT_EQ(spread["levels"]["sugar"], 3);
    EXPECT_EQ(spread["profile"]["verdict"], "NotSet");

    const OrderedJson& cola = lines[1];
    EXPECT_EQ(cola["product"]["isBeverage"], true);
    EXPECT_EQ(cola["product"]["unit"], "ml");
    EXPECT_EQ(cola["additives"][0]["code"], "E150D"); // Moderate before Limited
    EXPECT_EQ(cola["additives"][0]["risk"], "Moderate");
}

TEST_F(ScoreCommandTest, WorkedExamples)
{
    const std::string examples = Document("examples.json", R"({"status": 1, "product": {"product_name": "C",
        "nutriscore_grade": "c", "additives_tags": ["en:e330", "en:e202"], "additives_n": 2}})");
    const std::string organic = Document("organic.json", R"({"product_name": "A", "nutriscore_grade": "a",
        "labels_tags": ["en:organic"], "additives_tags": ["en:e250"], "additives_n": 1})");
    const std::string water =
        Document("water.json", R"({"product_name": "W", "categories_tags": ["en:waters"],
        "additives_n": 0, "ingredients_text": "water", "quantity": "6 x 330 ml",
        "nutriments": {"energy-kcal_100g": 0, "sugars_100g": 0, "saturated-fat_100g": 0, "sodium_100g": 0.4}})");
    const std::string beer = Document("beer.json", R"({"product_name": "B", "nutriscore_grade": "b",
        "categories_tags": ["en:beverages", "en:beers"]})");
    const CommandResult run = Kavero({"--json", examples, organic, water, beer});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<OrderedJson> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0]["total"], 60);
    EXPECT_EQ(lines[0]["rating"], "Good");
    EXPECT_EQ(lines[0]["isEstimate"], false);
    EXPECT_EQ(lines[1]["total"], 49);
    EXPECT_EQ(lines[1]["cappedByAdditive"], true);
    EXPECT_EQ(lines[1]["nutri"]["grade"], nullptr);
    EXPECT_EQ(lines[2]["product"]["isWater"], true);
    EXPECT_EQ(lines[2]["product"]["salt"], 1.0);
    EXPECT_EQ(lines[2]["product"]["packageGrams"], 1980);
    EXPECT_EQ(lines[2]["nutri"]["score"], -15);
    EXPECT_EQ(lines[2]["nutri"]["grade"], "A");
    EXPECT_EQ(lines[2]["total"], 90);
    EXPECT_EQ(lines[3]["notApplicable"], true);
    EXPECT_EQ(lines[3]["total"], -1);
    EXPECT_EQ(lines[3]["verdictKey"], "rating.not_applicable");
}

TEST_F(ScoreCommandTest, DocumentsWithoutProductExitTwoAfterTheOthers)
{
    const std::string none = Document("none.json", R"({"status": 0, "code": "1"})");
    const std::string broken = Document("broken.json", "{\"product\": ");
    const std::string good = testing::Fixture("products/3017620422003.json").string();
    const CommandResult run = Kavero({"--json", none, broken, good, (_files / "missing.json").string()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(Lines(run.out).size(), 1u); // the good document is still scored
    EXPECT_NE(run.err.find(none), std::string::npos);
    EXPECT_NE(run.err.find(broken), std::string::npos);
    EXPECT_NE(run.err.find("missing.json"), std::string::npos);
    // The reader's reason is on the broken document's own line.
    EXPECT_NE(run.err.find(broken + ": no product in this document (bad JSON: "), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("[Kavero]"), std::string::npos) << run.err;
}

TEST_F(ScoreCommandTest, StandardInputAndPlainOutput)
{
    const auto spread = engine::Files::ReadAll(testing::Fixture("products/3017620422003.json"));
    ASSERT_TRUE(spread);
    const CommandResult json = Kavero({"--json", "-"}, *spread);
    ASSERT_EQ(json.exitCode, 0) << json.err;
    ASSERT_EQ(Lines(json.out).size(), 1u);

    const CommandResult plain = Kavero({"-"}, *spread);
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    for (const char* part : {"Nutella", "Ferrero", "400 g", "2252 kJ", "56.3 g", "37 / 100", "E, 31 points",
                             "E322", "profile: NotSet"}) {
        EXPECT_NE(plain.out.find(part), std::string::npos) << part << " in\n" << plain.out;
    }
    EXPECT_EQ(Kavero({"-"}, "[]").exitCode, 2);
}

TEST_F(ScoreCommandTest, StoredProfileIsChecked)
{
    Profile::SetAvoid("milk", true);
    Profile::SetDiet(Profile::Diet::NoPalmOil, true);
    const CommandResult run = Kavero({"--json", testing::Fixture("products/3017620422003.json").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<OrderedJson> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 1u);
    const OrderedJson& profile = lines[0]["profile"];
    EXPECT_EQ(profile["verdict"], "Unsuitable");
    ASSERT_EQ(profile["warnings"].size(), 2u); // contains milk, palm oil
    EXPECT_EQ(profile["warnings"][0]["conflict"], true);
    EXPECT_EQ(profile["warnings"][1]["conflict"], true);
}

} // namespace
} // namespace kavero
