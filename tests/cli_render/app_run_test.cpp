#include "engine/core/files.h"
#include "support/run_command.h"
#include "support/test_env.h"

#include <fstream>
#include <set>
#include <gtest/gtest.h>

namespace kavero {
namespace {

// The app itself on the simulated phone, watched through its event record.
struct AppRun : ::testing::Test {
    testing::TempDir dir;

    std::vector<engine::OrderedJson> Run(const std::string& scenario, int frames)
    {
        std::filesystem::create_directories(dir / "data");
        std::ofstream(dir / "data" / "prefs.json") << R"({"onboarding": 1, "lang": "en"})";
        const auto events = dir / "events.jsonl";
        const auto result = testing::RunKavero({"--data-dir", (dir / "data").string(), "--offline", "--headless",
                                                "--camera", "sim:" + scenario, "--frames", std::to_string(frames),
                                                "--events", events.string()});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return testing::JsonLines(engine::Files::ReadAll(events).value_or(""));
    }
};

std::vector<engine::OrderedJson> Named(const std::vector<engine::OrderedJson>& events, std::string_view name)
{
    std::vector<engine::OrderedJson> found;
    for (const auto& event : events) {
        if (event["event"] == name) {
            found.push_back(event);
        }
    }
    return found;
}

TEST_F(AppRun, TheScannedJarOpensItsProduct)
{
    const auto events = Run("scan", 220);
    const auto read = Named(events, "BarcodeRead");
    const auto looked = Named(events, "LookupDone");
    const auto opened = Named(events, "ProductOpened");
    ASSERT_FALSE(read.empty());
    ASSERT_FALSE(looked.empty());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(read[0]["code"], "3017620422003");
    EXPECT_EQ(looked[0]["status"], "Found");
    EXPECT_EQ(opened[0]["code"], "3017620422003");
    EXPECT_EQ(opened[0]["name"], "Nutella");
    EXPECT_LE(read[0]["frame"].get<int>(), looked[0]["frame"].get<int>());
    EXPECT_LE(looked[0]["frame"].get<int>(), opened[0]["frame"].get<int>());
    EXPECT_LT(opened[0]["t"].get<double>(), 4.0);
}

TEST_F(AppRun, TheShelfRanksTheBadgesOfItsPackages)
{
    const auto badges = Named(Run("shelf", 215), "BadgeShown");
    std::set<std::string> barcodes;
    int ranked = 0;
    for (const auto& badge : badges) {
        barcodes.insert(badge["barcode"].get<std::string>());
        ranked += badge["rank"].get<int>() > 0 ? 1 : 0;
    }
    EXPECT_GE(barcodes.size(), 3u) << "a badge over each package that came into view";
    EXPECT_GT(ranked, 0) << "packages in view together are ranked";
}

} // namespace
} // namespace kavero
