#include "engine/core/files.h"
#include "engine/core/json.h"
#include "engine/render/image.h"
#include "support/run_command.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace kavero {
namespace {

using testing::JsonLines;
using testing::FindSceneNode;
using testing::RunKavero;
using testing::TempDir;

struct Vec {
    double x, y, z;
};

Vec At(const engine::OrderedJson& node)
{
    return {node["position"][0].get<double>(), node["position"][1].get<double>(), node["position"][2].get<double>()};
}

double Distance(Vec a, Vec b)
{
    return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
}

// A headless run of the table demo: its scene at the last frame and its event record.
struct TableRun {
    int exitCode = -1;
    std::string err;
    engine::OrderedJson scene;
    std::vector<engine::OrderedJson> events;
};

TableRun RunDemo(std::vector<std::string> args, int frames)
{
    TempDir dir;
    const auto dump = dir / "scene.json";
    const auto events = dir / "events.jsonl";
    std::vector<std::string> all = {"--headless", "--demo", "table", "--size", "270x480",
                                    "--frames", std::to_string(frames), "--dump-scene", dump.string(),
                                    "--events", events.string()};
    all.insert(all.end(), args.begin(), args.end());
    const auto result = RunKavero(all);
    TableRun run{result.exitCode, result.err, {}, {}};
    if (const auto text = engine::Files::ReadAll(dump)) {
        run.scene = engine::OrderedJson::parse(*text);
    }
    if (const auto text = engine::Files::ReadAll(events)) {
        run.events = JsonLines(*text);
    }
    return run;
}

std::vector<engine::OrderedJson> Built(const TableRun& run)
{
    std::vector<engine::OrderedJson> built;
    for (const auto& e : run.events) {
        if (e["event"] == "PileBuilt") {
            built.push_back(e);
        }
    }
    return built;
}

TEST(TableDemoTest, SugarFallsAndRestsOnTheTable)
{
    const auto run = RunDemo({"--nutrient", "sugar", "--grams", "37"}, 420);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> names;
    for (const auto& e : run.events) {
        names.push_back(e["event"]);
    }
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(names[0], "SurfaceStatusChanged");
    const auto built = Built(run);
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(built[0]["nutrient"], "Sugar"); // spelled as in TableOpened and PilesShown
    EXPECT_EQ(built[0]["whole"], 9);
    EXPECT_NEAR(built[0]["fraction"].template get<double>(), 0.25, 1e-6);

    const auto* pile = FindSceneNode(run.scene["nodes"], "Pile");
    ASSERT_NE(pile, nullptr);
    const auto* content = FindSceneNode(run.scene["nodes"], "Content");
    const double table = At(*content).y;
    ASSERT_EQ((*pile)["children"].size(), 10u);
    std::vector<Vec> places;
    for (const auto& piece : (*pile)["children"]) {
        SCOPED_TRACE(piece["name"].dump());
        EXPECT_EQ(piece["mesh"], "Sugar cube");
        EXPECT_EQ(piece["resting"], true);
        const Vec p = At(piece);
        EXPECT_GE(p.y - table, 0.0);
        EXPECT_LE(p.y - table, 0.2);
        EXPECT_LT(Distance(p, At(*pile)), 0.3);
        places.push_back(p);
    }
    // No two cubes in one place.
    for (std::size_t i = 0; i < places.size(); ++i) {
        for (std::size_t j = i + 1; j < places.size(); ++j) {
            EXPECT_GT(Distance(places[i], places[j]), 0.0095);
        }
    }
}

TEST(TableDemoTest, SaltLiesInSpoonsAndAComparisonStandsTwoPiles)
{
    auto run = RunDemo({"--nutrient", "salt", "--grams", "13"}, 90);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto* pile = FindSceneNode(run.scene["nodes"], "Pile");
    ASSERT_NE(pile, nullptr);
    ASSERT_EQ((*pile)["children"].size(), 3u);
    EXPECT_EQ((*pile)["children"][2]["children"][0]["mesh"], "Salt fill 0.167");

    run = RunDemo({"--nutrient", "fat", "--grams", "20", "--compare-grams", "33.2"}, 90);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto* main = FindSceneNode(run.scene["nodes"], "Pile");
    const auto* other = FindSceneNode(run.scene["nodes"], "ComparePile");
    ASSERT_TRUE(main && other);
    EXPECT_NEAR(Distance(At(*main), At(*other)), 0.2, 1e-4);
    EXPECT_EQ((*main)["children"].size(), 2u);
    EXPECT_EQ((*other)["children"].size(), 4u);
    const auto built = Built(run);
    ASSERT_EQ(built.size(), 2u);
    // Printed as the amount gives it (0.32), not with the float error of 3.32 - 3.
    for (const auto& b : built) {
        EXPECT_DOUBLE_EQ(b["fraction"].template get<double>(), b["pile"] == "Pile" ? 0.0 : 0.32);
    }
    int labels = 0;
    for (const auto& node : (*FindSceneNode(run.scene["nodes"], "Content"))["children"]) {
        labels += node["name"] == "NutrientLabel" && node["active"] == true ? 1 : 0;
    }
    EXPECT_EQ(labels, 2);
}

TEST(TableDemoTest, BothComparedPilesStayInViewAsThePhoneDrifts)
{
    for (const char* frames : {"200", "400", "600"}) {
        SCOPED_TRACE(frames);
        TempDir dir;
        const auto shot = dir / "pair.png";
        const auto result = RunKavero({"--headless", "--demo", "table", "--size", "270x480", "--nutrient", "salt",
                                       "--grams", "12", "--compare-grams", "5", "--frames", frames, "--screenshot",
                                       shot.string()});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto image = engine::Image::Load(shot);
        ASSERT_TRUE(image);
        // The labels are the only deep blue: neither wood nor steel comes close.
        int left = image->width;
        int right = -1;
        for (int y = 0; y < image->height; ++y) {
            for (int x = 0; x < image->width; ++x) {
                const engine::Color c = image->GetPixel(x, y);
                if (c.b > c.r + 0.12f && c.b < 0.5f) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        EXPECT_GT(left, 2);
        EXPECT_LT(left, image->width / 2);
        EXPECT_GT(right, image->width / 2);
        EXPECT_LT(right, image->width - 3);
    }
}

TEST(TableDemoTest, OddAmountsGiveNoPileOrOneCutAtTheLimit)
{
    const struct {
        const char* grams;
        std::size_t pieces;
    } cases[] = {{"-5", 0}, {"nan", 0}, {"inf", 0}, {"1e9", 96}, {"2000", 96}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.grams);
        const auto run = RunDemo({"--nutrient", "sugar", "--grams", c.grams}, c.pieces ? 190 : 40);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto* pile = FindSceneNode(run.scene["nodes"], "Pile");
        ASSERT_NE(pile, nullptr);
        EXPECT_EQ((*pile)["children"].size(), c.pieces);
    }
    EXPECT_EQ(RunKavero({"--headless", "--demo", "table", "--nutrient", "protein", "--frames", "1"}).exitCode, 2);
}

} // namespace
} // namespace kavero
