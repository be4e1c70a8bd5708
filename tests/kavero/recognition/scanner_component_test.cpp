/*
 * Runs BarcodeScanner as a scene component and checks what its BarcodeRead subscribers receive.
 * Still pictures come from a StillSession made the current session, and the loop advances time by
 * one Interval per frame. Because a scan may outlast the frame that began it, the test polls
 * Busy() before it runs the next one.
 */
#include "engine/ar/still_session.h"
#include "engine/core/clock.h"
#include "engine/core/routine.h"
#include "engine/scene/frame_loop.h"
#include "engine/scene/node.h"
#include "engine/scene/scene.h"
#include "kavero/recognition/barcode_frames.h"
#include "kavero/recognition/barcode_scanner.h"
#include "support/test_env.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace kavero {
namespace {

// The scanner as the app runs it: a component on a scene node, driven by the frame loop.
TEST(ScannerComponent, TheFrameLoopDrivesItFromStartToDestroy)
{
    testing::FreshApp app;
    engine::Time::Frame().Reset();
    engine::ar::StillSession kit;
    engine::ar::Session::SetCurrent(&kit);
    kit.SetFrames({testing::FrameWith({ZXing::BarcodeFormat::EAN13, "4006381333931"})});

    engine::Scene scene;
    engine::FrameLoop loop(scene, engine::Scheduler::Main());
    auto& scanner = scene.CreateNode("Scanner").AddComponent<BarcodeScanner>();
    std::vector<std::string> codes;
    auto subscription = scanner.BarcodeRead.Subscribe([&](const std::string& code) { codes.push_back(code); });
    kit.Start();
    scanner.SetActive(true);

    // The cap of 30 frames turns a code that never arrives into a failed expectation instead of an
    // endless loop.
    for (int frame = 0; frame < 30 && codes.empty(); ++frame) {
        loop.RunFrame(BarcodeScanner::Interval);
        while (scanner.Busy()) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    EXPECT_EQ(codes, std::vector<std::string>{"4006381333931"});

    // Pausing the app forgets the last code: after the pause it is reported again.
    loop.SetPaused(true);
    loop.SetPaused(false);
    // codes still holds the first report, so the wait is for a second entry.
    for (int frame = 0; frame < 30 && codes.size() < 2; ++frame) {
        loop.RunFrame(BarcodeScanner::Interval);
        while (scanner.Busy()) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    EXPECT_EQ(codes.size(), 2u);

    engine::Object::Destroy(&scanner.GetNode());
    loop.RunFrame(BarcodeScanner::Interval);
    EXPECT_TRUE(scene.Roots().empty());
    // The session pointer refers to the local kit, so it is cleared before kit goes out of scope.
    engine::ar::Session::SetCurrent(nullptr);
}

} // namespace
} // namespace kavero
