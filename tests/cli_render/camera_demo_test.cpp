#include <algorithm>
#include <set>

#include "engine/core/files.h"
#include "engine/core/json.h"
#include "engine/render/image.h"
#include "support/run_command.h"
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <sstream>

namespace kavero {
namespace {

using testing::FindSceneNode;
using testing::RunKavero;
using testing::TempDir;

std::vector<engine::OrderedJson> Events(const std::filesystem::path& path)
{
    const auto text = engine::Files::ReadAll(path);
    return text ? testing::JsonLines(*text) : std::vector<engine::OrderedJson>{};
}

std::set<std::string> Values(const std::vector<engine::OrderedJson>& events, const std::string& event,
                             const std::string& field)
{
    std::set<std::string> values;
    for (const auto& line : events) {
        if (line["event"] == event) {
            values.insert(line[field].get<std::string>());
        }
    }
    return values;
}

TEST(CameraDemoTest, TheSimulatedPhoneApproachesTheJarUntilItsBarcodeReads)
{
    TempDir dir;
    const auto events = dir / "e.jsonl";
    const auto dump = dir / "scene.json";
    auto result = RunKavero({"--headless", "--demo", "camera", "--camera", "sim:scan", "--frames", "360", "--size",
                             "270x480", "--events", events.string(), "--dump-scene", dump.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto lines = Events(events);
    EXPECT_EQ(Values(lines, "BarcodeRead", "code"), std::set<std::string>{"3017620422003"});
    // Packages at the edge of the view that were never found are never reported lost.
    const auto found = Values(lines, "TargetFound", "barcode");
    for (const std::string& lost : Values(lines, "TargetLost", "barcode")) {
        EXPECT_TRUE(found.count(lost)) << lost << " lost without being found";
    }
    for (const auto& line : lines) {
        EXPECT_TRUE(line["t"].is_number());
        EXPECT_TRUE(line["frame"].is_number_integer());
    }

    const auto text = engine::Files::ReadAll(dump);
    ASSERT_TRUE(text);
    const auto scene = engine::ParseOrderedJson(*text);
    ASSERT_TRUE(scene);
    const auto& nodes = (*scene)["nodes"];
    const auto* table = FindSceneNode(nodes, "Table");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ((*table)["mesh"], "Sim table");
    EXPECT_EQ((*table)["position"][1], 0.0);
    ASSERT_NE(FindSceneNode(nodes, "Package 3017620422003"), nullptr);
    const auto* camera = FindSceneNode(nodes, "Camera");
    ASSERT_NE(camera, nullptr);
    // By the last frame the phone is about 12 cm in front of the jar's face (z = 0).
    EXPECT_NEAR((*camera)["position"][2].get<double>(), -0.12, 0.01);
    ASSERT_NE(FindSceneNode(nodes, "ImageTarget 3017620422003"), nullptr);
}

TEST(CameraDemoTest, PanningAlongTheShelfFindsEveryDemoTarget)
{
    TempDir dir;
    const auto events = dir / "e.jsonl";
    auto result = RunKavero({"--headless", "--demo", "camera", "--camera", "sim:shelf", "--frames", "500", "--size",
                             "180x320", "--events", events.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::set<std::string> all = {"3017620422003", "5449000000996", "4001686735145", "4016993104836",
                                       "4056489161424"};
    const auto lines = Events(events);
    EXPECT_EQ(Values(lines, "TargetFound", "barcode"), all);
    // Each one that was found is lost again once the camera has passed it.
    EXPECT_FALSE(Values(lines, "TargetLost", "barcode").empty());
}

TEST(CameraDemoTest, AStillPhotoIsReadThroughTheLiveScanner)
{
    TempDir dir;
    const auto events = dir / "e.jsonl";
    auto result = RunKavero({"--headless", "--demo", "camera", "--camera",
                             testing::Fixture("recognition/barcode_ean13.png").string(), "--frames", "40", "--size",
                             "180x320", "--events", events.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(Values(Events(events), "BarcodeRead", "code"), std::set<std::string>{"5901234123457"});
}

TEST(CameraDemoTest, APackageInAStillPhotoIsFoundByItsFeatures)
{
    // A 1280 × 720 photo: a mid-gray desk with the jelly sweets' face, 300 pixels wide, off centre.
    TempDir dir;
    const auto face = engine::Image::Load(std::filesystem::path(KAVERO_TEST_RESOURCES) / "Targets/4001686735145.png");
    ASSERT_TRUE(face);
    engine::Image photo(1280, 720, 4);
    for (int y = 0; y < 720; ++y) {
        for (int x = 0; x < 1280; ++x) {
            photo.SetPixel(x, y, {0.45f, 0.45f, 0.45f, 1});
        }
    }
    const int w = 300, h = w * face->height / face->width;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            photo.SetPixel(700 + x, 120 + y, face->GetPixel(x * face->width / w, y * face->height / h));
        }
    }
    ASSERT_TRUE(photo.SavePng(dir / "desk.png"));
    const auto events = dir / "e.jsonl";
    auto result = RunKavero({"--headless", "--demo", "camera", "--camera", (dir / "desk.png").string(), "--frames",
                             "60", "--size", "180x320", "--events", events.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(Values(Events(events), "TargetFound", "barcode"), std::set<std::string>{"4001686735145"});
}

TEST(CameraDemoTest, BadCameraValuesAreOneLineUsageErrors)
{
    TempDir dir;
    ASSERT_TRUE(engine::Files::WriteAtomic(dir / "notes.png", "not a picture at all"));
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--camera", "sim:nowhere"}, "--camera: unknown scenario \"nowhere\" (known: scan, shelf, table, "
                                      "table_pair, label, nutrition, text)"},
        {{"--camera", (dir / "missing.png").string()}, "--camera: no such file: "},
        {{"--camera", (dir / "notes.png").string()}, "--camera: not a video or an image: "},
        {{"--camera", "/dev/video97"}, "--camera: no camera at /dev/video97"},
        {{"--camera", (dir / "%03d.png").string()}, "--camera: no images match the sequence "},
        // A small file that decodes to gigabytes is refused before it is decoded.
        {{"--camera", testing::Fixture("images/black_8000x8000.png").string()},
         "kavero: --camera: a picture that cannot be read, or of more than 50000000 pixels: "},
        {{"--camera", "sim", "--camera-fov", "5"}, "--camera-fov: expected degrees between 20 and 150"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--headless", "--demo", "camera", "--frames", "2", "--size", "90x160"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto result = RunKavero(args);
        EXPECT_EQ(result.exitCode, 2) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
}

TEST(CameraDemoTest, TheCameraFrameFillsTheScreenBehindTheScene)
{
    TempDir dir;
    const auto shot = dir / "table.png";
    auto result = RunKavero({"--headless", "--demo", "camera", "--camera", "sim:table", "--frames", "3", "--size",
                             "90x160", "--screenshot", shot.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto image = engine::Image::Load(shot);
    ASSERT_TRUE(image);
    // The lower half looks down at the wooden table: warm, red above blue, not the camera's dark clear.
    for (int y : {90, 120, 150}) {
        const engine::Color c = image->GetPixel(45, y);
        EXPECT_GT(c.r, 0.3f) << y;
        EXPECT_GT(c.r, c.b + 0.1f) << y;
    }
}

TEST(CameraDemoTest, CameraHelpListsTheScenarios)
{
    const auto result = RunKavero({"--camera", "help"});
    ASSERT_EQ(result.exitCode, 0);
    for (const char* name : {"scan", "shelf", "table", "table_pair", "label", "nutrition", "text", "/dev/video0", "%03d"}) {
        EXPECT_NE(result.out.find(name), std::string::npos) << name;
    }
    // The scenarios' descriptions stand in one column, however long a name is.
    std::set<std::size_t> columns;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("    ") && line[4] != ' ') {
            columns.insert(line.find_first_not_of(' ', line.find(' ', 4)));
        }
    }
    EXPECT_EQ(columns.size(), 1u) << result.out;
    // The environment names the camera as the option does.
    const auto bad = RunKavero({"--headless", "--demo", "camera", "--frames", "1"}, {"KAVERO_CAMERA=sim:x"});
    EXPECT_EQ(bad.exitCode, 2);
}

} // namespace
} // namespace kavero
