#include "engine/core/files.h"
#include "engine/render/image.h"
#include "support/run_command.h"
#include "support/test_env.h"

#include <algorithm>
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

// The pile on the app's table screen is lit: the sunny faces of sugar cubes are white, not the grey of
// an unlit scene.
TEST_F(AppRun, ThePileOnTheTableIsLit)
{
    std::filesystem::create_directories(dir / "data");
    std::ofstream(dir / "data" / "prefs.json") << R"({"onboarding": 1, "lang": "en", "guessGame": 0})";
    const auto shot = dir / "table.png";
    std::ofstream(dir / "script.txt") << "wait 4\nexpect screen Product\ncamera table\ntap \"Show on the table\"\n"
                                         "wait 1.5\ntap Buttons/Show\nwait 3\nexpect screen Table\nscreenshot "
                                      << shot.string() << "\n";
    const auto result = testing::RunKavero({"--data-dir", (dir / "data").string(), "--offline", "--headless",
                                            "--no-splash", "--theme", "dark", "--size", "270x480", "--camera", "sim:scan", "--script",
                                            (dir / "script.txt").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto image = engine::Image::Load(shot);
    ASSERT_TRUE(image);
    float whitest = 0;
    // Between the label over the pile and the dark sheet under it: only the cubes can be white there.
    for (int y = image->height * 3 / 10; y < image->height * 56 / 100; ++y) {
        for (int x = 0; x < image->width; ++x) {
            const engine::Color c = image->GetPixel(x, y);
            whitest = std::max(whitest, std::min({c.r, c.g, c.b}));
        }
    }
    EXPECT_GT(whitest, 0.85f) << shot;
}

// The app itself, not only the camera demo, refuses a camera it cannot open: running on none would
// look like success. (Among the GL tests: the app has its window open by then.)
TEST_F(AppRun, ACameraThatCannotOpenIsAUsageError)
{
    const auto notes = dir / "notes.txt";
    std::ofstream(notes) << "not a picture";
    const auto result = testing::RunKavero(
        {"--data-dir", (dir / "data").string(), "--headless", "--frames", "1", "--camera", notes.string()});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("not a video or an image"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
}

} // namespace
} // namespace kavero
