#include "engine/ar/still_session.h"
#include "engine/scene/input/screen.h"
#include "kavero/recognition/targets/pin_snapshot.h"

#include <gtest/gtest.h>

namespace kavero {
namespace {

using engine::ar::ScreenOrientation;

// A frame whose pixel at (x, y) encodes its own place, so that a snapshot tells where it read.
engine::ar::GrayFrame Coded(int width, int height, int stride)
{
    engine::ar::GrayFrame frame{width, height, stride, std::vector<std::uint8_t>(std::size_t(stride) * height, 0)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            frame.Pixels[std::size_t(y) * stride + x] = static_cast<std::uint8_t>((x * 7 + y * 13) % 251);
        }
    }
    return frame;
}

std::uint8_t CodeAt(int x, int y)
{
    return static_cast<std::uint8_t>((x * 7 + y * 13) % 251);
}

class PinSnapshotTest : public ::testing::Test {
protected:
    void SetUp() override { engine::ar::Session::SetCurrent(&kit); }
    void TearDown() override
    {
        engine::ar::Session::SetCurrent(nullptr);
        engine::Screen::ResetForTests();
    }
    engine::ar::StillSession kit;
};

TEST_F(PinSnapshotTest, DetailIsTheShareOfEdgeSamples)
{
    const std::vector<std::uint8_t> flat(100 * 100, 128);
    EXPECT_EQ(PinSnapshot::Detail(flat, 100, 100), 0);
    // A fine checkerboard of 2-pixel squares: every sample has unlike neighbours on one side.
    std::vector<std::uint8_t> squares(100 * 100);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            squares[std::size_t(y) * 100 + x] = ((x / 2) + (y / 2)) % 2 ? 255 : 0;
        }
    }
    EXPECT_GT(PinSnapshot::Detail(squares, 100, 100), 0.9f);
    EXPECT_EQ(PinSnapshot::Detail(flat, 100, 2), 0) << "too few rows";
    EXPECT_EQ(PinSnapshot::Detail(flat, 1, 100), 0) << "no samples";
}

TEST_F(PinSnapshotTest, NothingWithoutARunningCameraOrWithATinyFrame)
{
    float detail = 5;
    engine::Screen::SetSize(540, 960);
    EXPECT_FALSE(PinSnapshot::Capture({0, 0, 540, 960}, detail));
    EXPECT_EQ(detail, 0);
    kit.SetFrames({Coded(63, 200, 63)});
    kit.SetGrayscaleFormat(true);
    kit.Start();
    EXPECT_FALSE(PinSnapshot::Capture({0, 0, 540, 960}, detail)) << "63 pixels wide";
    kit.SetFrames({Coded(640, 480, 640)});
    kit.SetCameraPresent(false);
    EXPECT_FALSE(PinSnapshot::Capture({0, 0, 540, 960}, detail)) << "no camera";
}

TEST_F(PinSnapshotTest, RegionsMapToPicturePixelsAndAreSampledUpright)
{
    // Landscape left, the screen the same size as the frame: screen pixels are picture pixels.
    kit.SetOrientation(ScreenOrientation::LandscapeLeft);
    kit.SetFrames({Coded(1400, 800, 1408)});
    kit.SetGrayscaleFormat(true);
    kit.Start();
    engine::Screen::SetSize(1400, 800);
    struct Case {
        engine::Rect viewfinder;
        int width, height; // the snapshot, 0 for none
    };
    const Case cases[] = {
        {{100, 100, 640, 300}, 640, 300},   // at most 640: every pixel
        {{0, 0, 641, 300}, 320, 150},       // 641 to 1280: every second
        {{0, 0, 1281, 700}, 427, 233},      // above 1280: every third
        {{200, 200, 47, 300}, 0, 0},        // 47 wide: nothing
        {{200, 200, 300, 47}, 0, 0},        // 47 high: nothing
        {{-500, -500, 3000, 3000}, 466, 266}, // clamped to the whole picture
    };
    for (const Case& c : cases) {
        float detail = -1;
        const auto shot = PinSnapshot::Capture(c.viewfinder, detail);
        if (c.width == 0) {
            EXPECT_FALSE(shot) << c.viewfinder.width << "x" << c.viewfinder.height;
            EXPECT_EQ(detail, 0);
            continue;
        }
        ASSERT_TRUE(shot);
        EXPECT_EQ(shot->Width(), c.width);
        EXPECT_EQ(shot->Height(), c.height);
        EXPECT_EQ(shot->Name(), "PinSnapshot");
        EXPECT_GE(detail, 0);
    }
    // The first case: its top-left sample is picture point (100, 800 − 400) read as it is.
    float detail = 0;
    const auto shot = PinSnapshot::Capture({100, 100, 640, 300}, detail);
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->Pixels()[0], CodeAt(100, 400));
    EXPECT_EQ(shot->Pixels()[3], 255);
}

TEST_F(PinSnapshotTest, APortraitScreenReadsTheLandscapeFrameTurned)
{
    // 1280 × 720 frame, 720 × 1280 screen: the picture as seen is 720 wide, 1280 high.
    kit.SetOrientation(ScreenOrientation::Portrait);
    kit.SetFrames({Coded(1280, 720, 1280)});
    kit.SetGrayscaleFormat(true);
    kit.Start();
    engine::Screen::SetSize(720, 1280);
    float detail = 0;
    // Upper-left 100 × 100 of the screen: picture points X 0…99, Y 0…99.
    const auto shot = PinSnapshot::Capture({0, 1180, 100, 100}, detail);
    ASSERT_TRUE(shot);
    ASSERT_EQ(shot->Width(), 100);
    // Picture (X, Y) is camera (Y, H − 1 − X).
    EXPECT_EQ(shot->Pixels()[0], CodeAt(0, 719));
    EXPECT_EQ(shot->Pixels()[(5 * 100 + 9) * 4], CodeAt(5, 719 - 9));
    EXPECT_GT(detail, 0);

    kit.SetOrientation(ScreenOrientation::PortraitUpsideDown);
    const auto turned = PinSnapshot::Capture({0, 1180, 100, 100}, detail);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->Pixels()[(5 * 100 + 9) * 4], CodeAt(1279 - 5, 9));

    kit.SetOrientation(ScreenOrientation::LandscapeRight);
    engine::Screen::SetSize(1280, 720);
    const auto right = PinSnapshot::Capture({0, 620, 100, 100}, detail);
    ASSERT_TRUE(right);
    EXPECT_EQ(right->Pixels()[(5 * 100 + 9) * 4], CodeAt(1279 - 9, 719 - 5));
}

} // namespace
} // namespace kavero
