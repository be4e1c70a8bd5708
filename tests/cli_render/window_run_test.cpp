#include <algorithm>
#include <filesystem>

#include "engine/core/files.h"
#include "engine/core/json.h"
#include "engine/render/image.h"
#include "support/run_command.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace kavero {
namespace {

using testing::FindSceneNode;
using testing::RunKavero;
using testing::TempDir;

TEST(WindowRunTest, HeadlessDemoWritesTheLastFrameAsPng)
{
    TempDir dir;
    const auto shot = dir / "demo.png";
    auto result = RunKavero({"--headless", "--demo", "render", "--frames", "3", "--size", "90x160",
                             "--screenshot", shot.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto image = engine::Image::Load(shot);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 90);
    EXPECT_EQ(image->height, 160);
    // Not one flat colour: a scene was drawn.
    const engine::Color corner = image->GetPixel(0, 0);
    const engine::Color middle = image->GetPixel(45, 100);
    EXPECT_NE(corner, middle);
}

TEST(WindowRunTest, BadSizeOrDemoIsAUsageError)
{
    auto result = RunKavero({"--headless", "--frames", "1", "--size", "wide"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("--size"), std::string::npos);
    result = RunKavero({"--headless", "--frames", "1", "--demo", "nothing"});
    EXPECT_EQ(result.exitCode, 2);
}

TEST(WindowRunTest, UnwritableScreenshotFails)
{
    TempDir dir;
    auto result =
        RunKavero({"--headless", "--frames", "1", "--size", "8x8", "--screenshot", dir.Path().string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("png not written"), std::string::npos) << result.err;
}

TEST(WindowRunTest, SceneDumpHoldsTheTreeWithWorldTransformsAndMeshes)
{
    TempDir dir;
    const auto dump = dir / "scene.json";
    auto result = RunKavero({"--headless", "--demo", "render", "--frames", "2", "--size", "36x64",
                             "--dump-scene", dump.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto text = engine::Files::ReadAll(dump);
    ASSERT_TRUE(text);
    const auto json = engine::ParseOrderedJson(*text);
    ASSERT_TRUE(json);
    const auto* camera = FindSceneNode((*json)["nodes"], "Camera");
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ((*camera)["mesh"], nullptr);
    // The demo camera stands 30 cm above the table.
    EXPECT_NEAR((*camera)["position"][1].get<double>(), 0.30, 1e-4);
    EXPECT_EQ((*camera)["rotation"].size(), 4u);
    const auto* table = FindSceneNode((*json)["nodes"], "Table");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ((*table)["mesh"], "Demo table");
    EXPECT_EQ((*table)["active"], true);
}

TEST(WindowRunTest, UnwritableEventsOrDumpFile)
{
    TempDir dir;
    auto result = RunKavero({"--headless", "--frames", "1", "--size", "8x8", "--events",
                             (dir / "no" / "e.jsonl").string()});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("--events: cannot write"), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    result = RunKavero({"--headless", "--frames", "1", "--size", "8x8", "--dump-scene", dir.Path().string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("scene dump not written"), std::string::npos) << result.err;
    result = RunKavero({"--headless", "--frames", "1", "--size", "8x8", "--dump-ui", dir.Path().string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("interface dump not written"), std::string::npos) << result.err;
    // A record that opens but cannot be written (a full disk) ends the run as one that cannot be opened.
    if (std::filesystem::exists("/dev/full")) {
        result = RunKavero({"--headless", "--frames", "1", "--size", "8x8", "--events", "/dev/full"});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find("events not written: /dev/full"), std::string::npos) << result.err;
    }
}

} // namespace
} // namespace kavero
