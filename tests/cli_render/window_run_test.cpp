#include "engine/render/image.h"
#include "support/run_command.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace kavero {
namespace {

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

} // namespace
} // namespace kavero
