#include "engine/core/files.h"
#include "engine/core/json.h"
#include "support/run_command.h"
#include "support/test_env.h"

#include <fstream>
#include <gtest/gtest.h>

namespace kavero {
namespace {

using testing::RunKavero;
using testing::TempDir;

// The app on the simulated phone's screen, past its introduction, driven by a script.
struct CameraScreensJourney : ::testing::Test {
    TempDir dir;

    testing::CommandResult Run(const std::string& script, const std::string& lang = "en",
                               const std::string& camera = "sim:table")
    {
        std::filesystem::create_directories(dir / "data");
        std::ofstream(dir / "data" / "prefs.json") << R"({"onboarding": 1, "lang": ")" + lang + R"("})";
        std::ofstream(dir / "script.txt") << script;
        // The simulated phone looks at the empty table: no package in view interferes with the journey.
        return RunKavero({"--data-dir", (dir / "data").string(), "--headless", "--no-splash", "--offline", "--size",
                          "360x720", "--camera", camera, "--script", (dir / "script.txt").string(), "--events",
                          (dir / "events.jsonl").string()});
    }
    std::vector<engine::OrderedJson> Events()
    {
        std::vector<engine::OrderedJson> events;
        std::ifstream in(dir / "events.jsonl");
        for (std::string line; std::getline(in, line);) {
            if (!line.empty()) {
                events.push_back(engine::OrderedJson::parse(line));
            }
        }
        return events;
    }
};

TEST_F(CameraScreensJourney, ScanOpensTheDemoProductThenTheTableAndBack)
{
    const auto result = Run(R"(expect screen Scan
wait 0.3
expect text Demo
tap "Demo"
expect dialog DemoDialog
tap "Nutella · 400 g"
expect event ProductOpened within 2
expect screen Product
tap Table
expect screen Table
expect text On the table
expect text Move the phone slowly over the table
back
expect screen Product
back
expect screen Scan
expect text Last seen
expect text Nutella
)");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> screens;
    bool tableOpened = false;
    for (const auto& e : Events()) {
        if (e["event"] == "ScreenShown") {
            screens.push_back(e["screen"]);
        }
        tableOpened = tableOpened || e["event"] == "TableOpened";
    }
    EXPECT_TRUE(tableOpened);
    const std::vector<std::string> expected = {"Scan", "Product", "Table", "Product", "Scan"};
    EXPECT_EQ(screens, expected);
}

TEST_F(CameraScreensJourney, BackFromAScannedProductStaysOnTheCameraWhileItsBarcodeIsInView)
{
    // The phone reads the jar's barcode and keeps looking at it after the user comes back.
    const auto result = Run(R"(expect event ProductOpened within 8
expect screen Product
back
expect screen Scan
wait 5
expect screen Scan
)",
                            "en", "sim:scan");
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    int reads = 0, opens = 0;
    for (const auto& e : Events()) {
        reads += e["event"] == "BarcodeRead" ? 1 : 0;
        opens += e["event"] == "ProductOpened" ? 1 : 0;
    }
    EXPECT_GT(reads, 1) << "the code was read again after Back";
    EXPECT_EQ(opens, 1);
}

TEST_F(CameraScreensJourney, TheGuessComesBeforeThePilesAndTheSheetAfter)
{
    // The phone looks at the empty table: the surface is found and the piles placed; the guessing game
    // asks first, then the sheet tells the guess's verdict.
    const auto result = Run(R"(wait 0.3
tap "Demo"
tap "Nutella · 400 g"
expect event ProductOpened within 3
tap Table
expect screen Table
expect event Placed within 5
expect text Take a guess
expect text How many sugar cubes are in
drag 60 204 1020 204 0.5
wait 0.2
tap Buttons/Show
expect event PileBuilt within 5
expect text 225 g
expect text it’s 56.3 sugar cubes.
tap "Salt"
expect event PilesShown within 2
expect text 0.4 g
back
expect screen Product
)");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    bool guessed = false;
    for (const auto& e : Events()) {
        guessed = guessed || (e["event"] == "PilesShown" && e["nutrient"] == "Salt");
    }
    EXPECT_TRUE(guessed);
}

TEST_F(CameraScreensJourney, GramsOnTheTableAreRecordedAsTheProductGivesThem)
{
    // 10.6 g of sugar per 100 ml in a 330 ml can: 34.98 g, which float arithmetic makes 34.980003.
    const auto result = Run(R"(wait 0.3
tap "Demo"
tap "Coca-Cola · 330 ml"
expect event ProductOpened within 3
tap Table
expect event Placed within 5
tap Buttons/Skip
expect event PileBuilt within 5
)");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    int recorded = 0;
    for (const auto& e : Events()) {
        if (e["event"] == "PilesShown" || e["event"] == "PileBuilt") {
            SCOPED_TRACE(e.dump());
            EXPECT_DOUBLE_EQ(e["grams"].get<double>(), 34.98);
            ++recorded;
        }
    }
    EXPECT_EQ(recorded, 2);
}

TEST_F(CameraScreensJourney, ModeBarSwitchesThePanelsInLatvian)
{
    // The mode bar settles over the sheet in the first frames.
    const auto result = Run(R"(expect screen Scan
wait 0.3
tap Mode_label
wait 0.2
expect text Notēmē kameru uz sastāvu
expect text Kadrā vēl nav E vielu
tap Mode_nutrition
wait 0.2
expect text Nolasīt tabulu
tap Mode_basket
wait 0.2
expect text Grozs ir tukšs
tap Mode_scan
wait 0.2
tap PinMode
wait 0.2
expect text Iepakojumu piespraušana
tap PinMode
wait 0.2
expect text Meklēt
)",
                            "lv");
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

} // namespace
} // namespace kavero
