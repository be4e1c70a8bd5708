#include "engine/core/files.h"
#include "engine/core/json.h"
#include "engine/render/image.h"
#include "support/run_command.h"
#include "support/test_env.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace kavero {
namespace {

using testing::RunKavero;
using testing::TempDir;

// A run of the app on a fresh install that has seen its introduction, driven by a script.
struct ScriptRun : ::testing::Test {
    TempDir dir;
    bool splash = false;

    testing::CommandResult Run(const std::string& script, std::vector<std::string> extra = {})
    {
        std::filesystem::create_directories(dir / "data");
        std::ofstream(dir / "data" / "prefs.json") << R"({"onboarding": 1, "lang": "en"})";
        std::ofstream(dir / "script.txt") << script;
        std::vector<std::string> args = {"--data-dir", (dir / "data").string(), "--headless",
                                         "--size", "270x480", "--script", (dir / "script.txt").string()};
        if (!splash) {
            args.push_back("--no-splash");
        }
        args.insert(args.end(), extra.begin(), extra.end());
        return RunKavero(args);
    }
};

TEST_F(ScriptRun, NavigatesThroughTheTabBarAndBack)
{
    const auto result = Run(R"(# the three tabs, by name, by text and by place
expect screen Scan
expect event ScreenShown
tap Tab_History
expect screen History
expect event ScreenShown within 0.5
back
expect screen Scan
tap "Settings"
expect screen Settings
expect text Settings
tap 540 112
expect screen Scan
wait 0.25
frames 3
expect dialog none
screenshot )" + (dir / "scan.png").string() + "\n" + "dump " + (dir / "tree.json").string() + "\n");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const auto shot = engine::Image::Load(dir / "scan.png");
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->width, 270);
    const auto tree = engine::OrderedJson::parse(*engine::Files::ReadAll(dir / "tree.json"));
    EXPECT_EQ(tree["screen"], "Scan");
    EXPECT_TRUE(tree["dialog"].is_null());
}

TEST_F(ScriptRun, AFailedExpectationNamesItsLineAndTheRunGoesOn)
{
    const auto result = Run("expect screen Scan\n\n# a comment\nexpect screen History\ntap Nowhere\n"
                            "expect text Xylophone\nexpect event DialogOpened within 0.1\nexpect dialog none\n"
                            "expect text \"Tuba solo\" within 0.2\ntype 42\n");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("script line 4: expected screen History, got Scan"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("script line 5: expected a tappable element named \"Nowhere\", got none"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("script line 6: expected a visible text containing \"Xylophone\""), std::string::npos);
    EXPECT_NE(result.err.find("script line 7: expected event DialogOpened within 0.1 s"), std::string::npos);
    EXPECT_EQ(result.err.find("script line 8"), std::string::npos);
    EXPECT_NE(result.err.find("script line 9: expected a visible text containing \"Tuba solo\" within 0.2 s"),
              std::string::npos)
        << result.err;
    // Typed with no field to take it.
    EXPECT_NE(result.err.find("script line 10: expected a focused field to type \"42\" into, got none"),
              std::string::npos)
        << result.err;
}

TEST_F(ScriptRun, ATapThatWouldLandElsewhereFailsInsteadOfMissingSilently)
{
    // Under a dialog: the tab stays where it is and the dialog open.
    auto result = Run("tap Link_code\nexpect dialog BarcodeDialog\ntap Tab_History\nexpect screen Scan\n"
                      "expect dialog BarcodeDialog\n");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("script line 3: expected a tappable element named \"Tab_History\" to take the tap, "
                              "got it covered by \""),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("script line 4"), std::string::npos) << result.err;

    // Under the launch splash: before 1.1 s it takes no tap at all, later it takes the tap itself.
    splash = true;
    result = Run("tap 540 112\ntap Tab_History\nwait 1.2\ntap Tab_History\nwait 2\ntap Tab_History\n"
                 "expect screen History\n",
                 {"--camera", "sim:table"});
    EXPECT_EQ(result.exitCode, 1);
    for (const char* said : {"script line 1: expected the tap at 540 112 to land, got the launch splash, which "
                             "takes no tap in its first 1.1 s",
                             "script line 2: expected a tappable element named \"Tab_History\" to take the tap, "
                             "got the launch splash, which takes no tap",
                             "script line 4: expected a tappable element named \"Tab_History\" to take the tap, "
                             "got the launch splash over it"}) {
        EXPECT_NE(result.err.find(said), std::string::npos) << said << "\n" << result.err;
    }
    EXPECT_EQ(result.err.find("script line 7"), std::string::npos) << result.err;
}

// At the start the jar comes into view, its product fills the sheet and the mode bar moves up over it: a
// tap on the bar made meanwhile still reaches it.
TEST_F(ScriptRun, ATapWhileTheSheetGrowsStillReachesItsElement)
{
    const auto result = Run("tap Mode_basket\nexpect event ModeChanged within 0.5\n", {"--camera", "sim:scan"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

// Along the shelf the first packages leave the view: their badges are hidden, and neither an expectation
// nor the dump takes them for shown.
TEST_F(ScriptRun, HiddenBadgesAreNeitherSeenNorDumpedAsActive)
{
    // The badges' name lines ("name · brand"): the sheet's matches of the package text never show them so.
    const auto result = Run("wait 6\nexpect text \"Miele di tiglio · Italiamo\" within 3\n"
                            "expect text \"Cherry babies · Haribo\"\ndump " + (dir / "tree.json").string() + "\n",
                            {"--camera", "sim:shelf"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.find("script line 2"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("script line 3: expected a visible text containing \"Cherry babies · Haribo\""),
              std::string::npos)
        << result.err;
    const auto tree = engine::OrderedJson::parse(*engine::Files::ReadAll(dir / "tree.json"));
    std::map<std::string, bool> badges; // name line → active
    for (const auto& canvas : tree["canvases"]) {
        std::function<void(const engine::OrderedJson&)> walk = [&](const engine::OrderedJson& e) {
            if (e.contains("text") && e["size"] == 25) {
                badges[e["text"]] = canvas["root"]["active"] && e["active"];
            }
            for (const auto& child : e.value("children", engine::OrderedJson::array())) {
                walk(child);
            }
        };
        if (canvas["mode"] == "world") {
            walk(canvas["root"]);
        }
    }
    EXPECT_EQ(badges["Miele di tiglio · Italiamo"], true);
    EXPECT_EQ(badges["Cherry babies · Haribo"], false);
}

TEST_F(ScriptRun, TheSimulatedNutritionTableFillsTheEntryForm)
{
    // The demo table prints every value but fibre, each right after its name.
    const auto result = Run("wait 1\ntap Mode_nutrition\nwait 1\ntap \"Read table\"\n"
                            "expect dialog NutritionDialog within 20\nexpect text \"Read 6 of 7 values\"\n",
                            {"--camera", "sim:nutrition"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

// A headless run records the link a tap opens and the card it shares, and leaves the desktop alone: no
// browser, no image viewer, nothing in the pictures folder.
TEST_F(ScriptRun, AHeadlessRunLeavesTheDesktopAlone)
{
    const auto marker = dir / "opened.txt";
    const auto opener = dir / "opener.sh";
    std::ofstream(opener) << "#!/bin/sh\necho \"$1\" >> " << marker.string() << "\n";
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(dir / "data");
    std::filesystem::create_directories(dir / "home");
    std::ofstream(dir / "data" / "prefs.json") << R"({"onboarding": 1, "lang": "en"})";
    std::ofstream(dir / "script.txt") << "tap Tab_Settings\ntap \"Data source\"\nexpect event LinkOpened within 0.5\n"
                                         "back\ntap \"Demo\"\ntap \"Nutella · 400 g\"\ntap \"Share\"\n"
                                         "expect event Shared within 3\nwait 1\n";
    const auto result = RunKavero(
        {"--data-dir", (dir / "data").string(), "--cache-dir", (dir / "cache").string(), "--headless", "--no-splash",
         "--size", "270x480", "--camera", "sim:table", "--script", (dir / "script.txt").string()},
        {"HOME=" + (dir / "home").string(), "XDG_PICTURES_DIR=", "KAVERO_URL_OPENER=" + opener.string(),
         "KAVERO_IMAGE_VIEWER=" + opener.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "cache" / "kavero_score.png"));
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "home"));
}

// On a data folder that cannot be written, a diary entry and a product typed in are still shown for the
// run, but the user is told that they will be gone after a restart; a card the cache folder cannot take
// is not shared.
TEST_F(ScriptRun, WhatCannotBeStoredIsNotReportedAsSaved)
{
    // The data folder's place is taken by a file: nothing can be read or written there.
    std::ofstream(dir / "blocked") << "a file";
    std::ofstream(dir / "script.txt")
        << "tap Onboarding/Scroll/Viewport/Content/Button\nexpect screen Scan within 1\n"
           "tap \"Demo\"\ntap \"Nutella · 400 g\"\nexpect screen Product within 2\ntap \"Add to diary\"\n"
           "tap \"100 g\"\nexpect event Toast within 1\ntap \"Share\"\nexpect event Toast within 1\n"
           "back\nexpect screen Scan within 1\ncamera nutrition\ntap Mode_nutrition\nwait 1\n"
           "tap \"Read table\"\n"
           "expect dialog NutritionDialog within 20\ntype Granola\ntap \"Save product\"\n"
           "expect screen Product within 2\nexpect event Toast within 1\n";
    const auto result =
        RunKavero({"--data-dir", (dir / "blocked" / "data").string(), "--cache-dir",
                   (dir / "blocked" / "cache").string(), "--headless", "--no-splash", "--size", "270x480",
                   "--camera", "sim:table", "--script", (dir / "script.txt").string(), "--events",
                   (dir / "events.jsonl").string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> toasts;
    std::ifstream in(dir / "events.jsonl");
    for (std::string line; std::getline(in, line);) {
        if (const auto event = engine::OrderedJson::parse(line); event["event"] == "Toast") {
            toasts.push_back(event["text"]);
        }
    }
    EXPECT_EQ(toasts,
              (std::vector<std::string>{"The diary couldn’t be saved – this entry will be gone after a restart.",
                                        "The score card couldn’t be saved, so it can’t be shared.",
                                        "The product couldn’t be saved – it will be gone after a restart."}));
}

// The simulated phone's package front keeps its barcode out of view, so that the name on the front is
// what finds the product.
TEST_F(ScriptRun, APackageFrontIsFoundByTheNameOnIt)
{
    const auto result = Run("expect text \"Is it one of these?\" within 10\nexpect text \"Haribo\"\n",
                            {"--camera", "sim:text", "--offline", "--events", (dir / "events.jsonl").string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::ifstream in(dir / "events.jsonl");
    for (std::string line; std::getline(in, line);) {
        EXPECT_EQ(line.find("BarcodeRead"), std::string::npos) << line;
    }
}

TEST_F(ScriptRun, ScreensAndDialogsCanBeWaitedFor)
{
    const auto result = Run("tap Link_code\nexpect dialog BarcodeDialog within 0.5\nback\nexpect dialog none within 0.5\n"
                            "tap Tab_History\nexpect screen History within 0.5\nexpect screen Settings within 0.2\n");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.find("script line 6"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("script line 7: expected screen Settings within 0.2 s, got History"), std::string::npos)
        << result.err;
}

TEST_F(ScriptRun, BadLinesStopTheRunBeforeItStarts)
{
    struct Case {
        const char* script;
        const char* message;
    };
    const Case cases[] = {
        {"expect screen Scan\njump 3\n", "script line 2: unknown command \"jump\""},
        {"wait soon\n", "script line 1: wait"},
        {"frames -2\n", "script line 1: frames"},
        // A wait that would outlast any run is a typo, not a run that never ends.
        {"wait 1e9\n", "script line 1: wait takes a number of seconds, 0 to 3600"},
        {"frames 999999999\n", "script line 1: frames"},
        {"expect event Shown within 1e9\n", "script line 1: expect event"},
        {"expect text \"E330\" within 1e9\n", "script line 1: expect text takes TEXT [within SECONDS]"},
        {"tap 1 2 3\n", "script line 1: tap"},
        {"drag 1 2 3 4\n", "script line 1: drag"},
        {"key NoSuchKey\n", "script line 1: key"},
        {"lang de\n", "script line 1: lang"},
        {"theme blue\n", "script line 1: theme"},
        {"expect screen Kitchen\n", "script line 1: expect screen"},
        {"expect colour red\n", "script line 1: expect"},
        {"expect event Shown within\n", "script line 1: expect event"},
        {"tap \"unclosed\n", "script line 1: a quote is not closed"},
        {"type\n", "script line 1: type"},
        {"camera kitchen\n", "script line 1: camera: unknown scenario \"kitchen\" (known: scan, "},
        {"expect dialog Amount\n", "script line 1: expect dialog takes none, ConfirmDialog, AmountDialog"},
    };
    for (const Case& c : cases) {
        const auto result = Run(c.script, {"--screenshot", (dir / "never.png").string()});
        EXPECT_EQ(result.exitCode, 2) << c.script;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.script << result.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "never.png")) << c.script;
    }
}

TEST_F(ScriptRun, ACodeTypedStraightIntoItsDialogIsSentWithReturn)
{
    const auto result = Run(R"(tap Link_code
expect dialog BarcodeDialog
type 12345
key Return
expect dialog BarcodeDialog
expect text check the digits
key Backspace
key Backspace
key Backspace
key Backspace
key Backspace
type 5449000000996
key Return
expect dialog none
)",
                            {"--offline", "--camera", "sim:table"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

TEST_F(ScriptRun, LabelBoxesStandOverTheirCodesOnTheScreen)
{
    // The camera looks at a still label: every box stands on the line and the word of its code.
    // The read takes what it takes on a loaded machine; the frames go on until its boxes show.
    const auto result = Run("wait 1\ntap Mode_label\nexpect event ModeChanged within 1\n"
                            "expect text E330 within 120\nexpect text E415 within 10\nframes 5\n",
                            {"--camera", testing::Fixture("recognition/label_flat.png").string(), "--dump-ui",
                             (dir / "ui.json").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto tree = engine::OrderedJson::parse(*engine::Files::ReadAll(dir / "ui.json"));
    // The frame (720 x 1280) covers the 1080 x 1920 canvas at 1.5 canvas units a pixel, y flipped.
    struct Word {
        std::string code;
        float left, right, top, bottom; // pixels of the frame
    };
    const Word words[] = {{"E330", 134, 238, 517, 551}, {"E415", 221, 300, 562, 596}};
    std::map<std::string, engine::OrderedJson> boxes;
    std::function<void(const engine::OrderedJson&, const engine::OrderedJson*)> walk =
        [&](const engine::OrderedJson& e, const engine::OrderedJson* box) {
            if (e["path"] == "Canvas/LabelLens/Additive" && e["active"] == true) {
                box = &e;
            }
            if (box && e.contains("text") && e["text"].is_string()) {
                const std::string text = e["text"];
                boxes.emplace(text.substr(0, text.find(' ')), *box);
            }
            if (e.contains("children")) {
                for (const auto& child : e["children"]) {
                    walk(child, box);
                }
            }
        };
    for (const auto& canvas : tree["canvases"]) {
        walk(canvas["root"], nullptr);
    }
    for (const Word& w : words) {
        SCOPED_TRACE(w.code);
        ASSERT_EQ(boxes.count(w.code), 1u);
        const auto& r = boxes[w.code]["rect"];
        const float x = r["x"].get<float>() + r["width"].get<float>() / 2;
        const float y = r["y"].get<float>() + r["height"].get<float>() / 2;
        EXPECT_GT(x, w.left * 1.5f);
        EXPECT_LT(x, w.right * 1.5f);
        EXPECT_GT(y, 1920 - w.bottom * 1.5f);
        EXPECT_LT(y, 1920 - w.top * 1.5f);
    }
}

TEST_F(ScriptRun, TheCameraCommandSwitchesTheSimulatedPhonesScene)
{
    // Over the empty table nothing reads; switched to the jar, the phone approaches it until it does.
    const auto events = dir / "e.jsonl";
    const auto dump = dir / "scene.json";
    auto result = Run("frames 60\ncamera scan\nexpect event BarcodeRead within 8\nexpect event ProductOpened within 8\n",
                      {"--camera", "sim:table", "--events", events.string(), "--dump-scene", dump.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto scene = engine::ParseOrderedJson(engine::Files::ReadAll(dump).value_or(""));
    ASSERT_TRUE(scene);
    const auto worlds = std::count_if((*scene)["nodes"].begin(), (*scene)["nodes"].end(),
                                      [](const auto& node) { return node["name"] == "SimWorld"; });
    EXPECT_EQ(worlds, 1) << "the table's world went";
    EXPECT_NE(testing::FindSceneNode((*scene)["nodes"], "Package 3017620422003"), nullptr);
    const auto lines = testing::JsonLines(*engine::Files::ReadAll(events));
    const auto read = std::find_if(lines.begin(), lines.end(), [](const auto& e) { return e["event"] == "BarcodeRead"; });
    ASSERT_NE(read, lines.end());
    EXPECT_EQ((*read)["code"], "3017620422003");
    EXPECT_GT((*read)["frame"].get<int>(), 60);

    // A real camera has no scenes to switch: the run stops at that line.
    result = Run("camera scan\n", {"--camera", testing::Fixture("recognition/barcode_ean13.png").string()});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("script line 1: camera: the camera of this run is not the simulated phone"),
              std::string::npos)
        << result.err;
}

TEST_F(ScriptRun, LanguageThemeAndTheInterfaceDump)
{
    const auto result = Run("lang lv\ntheme dark\ntap Tab_Settings\nexpect screen Settings\n",
                            {"--dump-ui", (dir / "ui.json").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto tree = engine::OrderedJson::parse(*engine::Files::ReadAll(dir / "ui.json"));
    EXPECT_EQ(tree["screen"], "Settings");
    const auto& root = tree["canvases"][0]["root"];
    EXPECT_EQ(root["path"], "Canvas");
    EXPECT_EQ(root["rect"]["width"], 1080.0);
    EXPECT_EQ(root["rect"]["height"], 1920.0);
    // Every element has its fields; the settings tab is labelled in Latvian, in the dark palette's ink.
    engine::OrderedJson label, bar;
    std::function<void(const engine::OrderedJson&)> walk = [&](const engine::OrderedJson& e) {
        for (const char* field : {"name", "path", "rect", "active", "alpha", "tappable"}) {
            EXPECT_TRUE(e.contains(field)) << e["path"] << " " << field;
        }
        if (e["path"] == "Canvas/Safe/TabBar/Row/Tab_Settings/Text") {
            label = e;
        }
        if (e["path"] == "Canvas/Safe/TabBar") {
            bar = e;
        }
        if (e.contains("children")) {
            for (const auto& child : e["children"]) {
                walk(child);
            }
        }
    };
    walk(root);
    ASSERT_FALSE(label.is_null());
    EXPECT_EQ(label["text"], "Iestatījumi");
    EXPECT_EQ(label["color"], "#EDF0F8FF");
    EXPECT_EQ(label["font"], "Onest-SemiBold");
    EXPECT_EQ(label["size"], 26.0);
    EXPECT_EQ(label["active"], true);
    // The tab bar stands 26 above the bottom, 128 in from the sides.
    ASSERT_FALSE(bar.is_null());
    EXPECT_EQ(bar["rect"]["x"], 128.0);
    EXPECT_EQ(bar["rect"]["y"], 26.0);
    EXPECT_EQ(bar["rect"]["width"], 824.0);
    EXPECT_EQ(bar["rect"]["height"], 172.0);
}

} // namespace
} // namespace kavero
