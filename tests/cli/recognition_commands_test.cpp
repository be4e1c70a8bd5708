// Runs the built `kavero scan`, `read`, `label` and `nutrition` on image files, as a user would.
#include "engine/core/json.h"
#include "support/run_command.h"
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace kavero {
namespace {

using engine::OrderedJson;
using testing::JsonLines;

std::string Image(const char* name)
{
    return testing::Fixture(std::string("recognition/") + name).string();
}

TEST(ScanCommand, CodesPerImageWithTheirSymbology)
{
    const auto result =
        testing::RunKavero({"scan", "--json", Image("barcode_ean13.png"), Image("barcode_ean8_turned.jpg"),
                            Image("barcode_upca.png"), Image("no_barcode.png")});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const auto lines = JsonLines(result.out);
    ASSERT_EQ(lines.size(), 4u);
    const std::pair<const char*, const char*> expected[] = {
        {"5901234123457", "EAN-13"}, {"96385074", "EAN-8"}, {"036000291452", "UPC-A"}};
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(lines[i]["codes"].size(), 1u) << lines[i].dump();
        EXPECT_EQ(lines[i]["codes"][0]["code"], expected[i].first);
        EXPECT_EQ(lines[i]["codes"][0]["symbology"], expected[i].second);
    }
    EXPECT_EQ(lines[3]["file"], Image("no_barcode.png"));
    EXPECT_TRUE(lines[3]["codes"].empty());
}

TEST(ScanCommand, NoCodeAndUnreadableImages)
{
    const auto none = testing::RunKavero({"scan", Image("no_barcode.png")});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.out, Image("no_barcode.png") + ": no code\n");

    const auto plain = testing::RunKavero({"scan", Image("barcode_ean13.png")});
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_EQ(plain.out, Image("barcode_ean13.png") + ": 5901234123457 EAN-13\n");

    const auto missing = testing::RunKavero({"scan", Image("barcode_ean13.png"), "/nonexistent/photo.jpg"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("/nonexistent/photo.jpg"), std::string::npos) << missing.err;
    const auto notImage = testing::RunKavero({"nutrition", testing::Fixture("").string()});
    EXPECT_EQ(notImage.exitCode, 2);
}

TEST(ReadCommand, PlainAndDetailedAnswers)
{
    const auto plain = testing::RunKavero({"read", Image("ingredients.png")});
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_NE(plain.out.find("E330"), std::string::npos) << plain.out;
    EXPECT_EQ(plain.out.find('|'), std::string::npos);

    const auto detailed = testing::RunKavero({"read", "--detailed", Image("ingredients.png")});
    EXPECT_EQ(detailed.exitCode, 0);
    EXPECT_EQ(detailed.out.rfind("L|", 0), 0u) << detailed.out;
    EXPECT_NE(detailed.out.find("\nE|"), std::string::npos);

    const auto empty = testing::RunKavero({"read", Image("no_barcode.png")});
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_EQ(empty.out, "");
    EXPECT_EQ(empty.err, "kavero read: " + Image("no_barcode.png") + ": no text found\n");
}

TEST(LabelCommand, ENumbersOfARenderedIngredientLine)
{
    const auto result = testing::RunKavero({"--lang", "en", "label", "--json", Image("ingredients.png")});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const auto lines = JsonLines(result.out);
    ASSERT_EQ(lines.size(), 1u);
    const auto& hits = lines[0]["hits"];
    ASSERT_EQ(hits.size(), 3u) << result.out;
    const char* codes[] = {"E150d", "E330", "E471"};
    const char* risks[] = {"Moderate", "None", "Limited"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(hits[i]["code"], codes[i]);
        EXPECT_EQ(hits[i]["risk"], risks[i]);
        ASSERT_EQ(hits[i]["box"].size(), 4u);
        EXPECT_GT(hits[i]["box"][2].get<double>(), 0);
    }
    EXPECT_EQ(hits[1]["name"], "Citric acid");
    EXPECT_EQ(hits[1]["role"], "acid");
}

TEST(NutritionCommand, ValuesOfARenderedTable)
{
    const auto result = testing::RunKavero({"nutrition", "--json", Image("nutrition_en.png")});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const auto lines = JsonLines(result.out);
    ASSERT_EQ(lines.size(), 1u);
    const auto& r = lines[0];
    std::vector<std::string> keys;
    for (const auto& item : r.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"energyKj", "energyKcal", "fat", "saturatedFat", "carbs",
                                              "sugars", "fiber", "protein", "salt", "perMl", "found"}));
    EXPECT_EQ(r["energyKj"], 1046.0);
    EXPECT_EQ(r["fat"], 9.5);
    EXPECT_EQ(r["saturatedFat"], 3.1);
    EXPECT_EQ(r["salt"], 0.8);
    EXPECT_EQ(r["perMl"], false);
    EXPECT_EQ(r["found"], 7);

    const auto blank = testing::RunKavero({"nutrition", "--json", Image("no_barcode.png")});
    EXPECT_EQ(blank.exitCode, 0);
    const auto empty = JsonLines(blank.out);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0]["fat"], -1.0);
    EXPECT_EQ(empty[0]["found"], 0);
}

} // namespace
} // namespace kavero
