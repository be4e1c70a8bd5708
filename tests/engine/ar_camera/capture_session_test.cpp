#include <gtest/gtest.h>

#include "engine/ar/camera/capture_session.h"
#include "support/test_env.h"

#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <filesystem>
#include <thread>

namespace engine::ar::camera {
namespace {

// Three frames of a sequence, each a different flat gray.
void WriteSequence(const std::filesystem::path& dir)
{
    for (int i = 0; i < 3; ++i) {
        cv::Mat frame(48, 64, CV_8UC3, cv::Scalar(40 + 80 * i, 40 + 80 * i, 40 + 80 * i));
        char name[32];
        std::snprintf(name, sizeof name, "f%03d.png", i);
        ASSERT_TRUE(cv::imwrite((dir / name).string(), frame));
    }
}

TEST(CaptureSessionTest, ASequenceIsServedUprightInGrayAndColour)
{
    kavero::testing::TempDir dir;
    WriteSequence(dir.Path());
    std::string error;
    auto kit = CaptureSession::Open({CameraChoice::Kind::File, "", (dir / "f%03d.png").string()}, 65, &error);
    ASSERT_TRUE(kit) << error;
    EXPECT_EQ(kit->Orientation(), ScreenOrientation::LandscapeLeft) << "frames come upright";
    EXPECT_FALSE(kit->FrameTurned());
    int started = 0;
    auto sub = kit->Started.Subscribe([&] { ++started; });
    kit->Start();
    EXPECT_EQ(started, 1);
    EXPECT_FALSE(kit->CurrentGrayImage()) << "no gray frames until asked for";
    ASSERT_TRUE(kit->SetGrayscaleFormat(true));
    const auto gray = kit->CurrentGrayImage();
    ASSERT_TRUE(gray);
    EXPECT_EQ(gray->Width, 64);
    EXPECT_EQ(gray->Height, 48);
    const auto color = kit->CurrentColorImage();
    ASSERT_TRUE(color);
    ASSERT_EQ(color->Pixels.size(), 64u * 48u * 4u);
    EXPECT_EQ(color->Pixels[3], 255);
    EXPECT_NEAR(gray->Pixels[0], color->Pixels[0], 1);
}

TEST(CaptureSessionTest, ACameraThatStopsDeliveringStopsTheKitAndSaysSo)
{
    kavero::testing::TempDir dir;
    WriteSequence(dir.Path());
    kavero::testing::LogCapture log;
    std::string error;
    auto kit = CaptureSession::Open({CameraChoice::Kind::File, "", (dir / "f%03d.png").string()}, 65, &error);
    ASSERT_TRUE(kit) << error;
    int stopped = 0;
    auto sub = kit->Stopped.Subscribe([&] { ++stopped; });
    kit->Start();
    kit->SetGrayscaleFormat(true);
    // The frames go away, as a camera unplugged.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        std::filesystem::remove(entry.path());
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (kit->Running() && std::chrono::steady_clock::now() < deadline) {
        kit->BeginFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(kit->Running());
    EXPECT_EQ(stopped, 1);
    EXPECT_FALSE(kit->CurrentGrayImage());
    EXPECT_FALSE(kit->CurrentColorImage());
    EXPECT_TRUE(log.Contains("[Kavero] camera stopped: "));
}

} // namespace
} // namespace engine::ar::camera
