#include "engine/ar/sim/sim_session.h"
#include "engine/render/window.h"
#include "engine/scene/input/screen.h"
#include "engine/scene/node.h"
#include "engine/scene/scene.h"
#include "kavero/recognition/targets/package_targets.h"
#include "kavero/recognition/targets/pin_snapshot.h"
#include "support/test_env.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace kavero {
namespace {

// A pin made from the simulated camera's view is found again in later frames by its features, where
// the package really stands.
TEST(PinOnSimulatedPhone, ASnapshotPinnedIsFoundAgainOnThePackage)
{
    testing::FreshApp app;
    engine::WindowOptions options;
    options.width = 540;
    options.height = 960;
    options.headless = true;
    auto window = engine::Window::Open(options);
    if (!window) {
        GTEST_SKIP() << "no headless OpenGL";
    }
    engine::Screen::SetSize(540, 960);
    {
        engine::ar::sim::SimSession kit(*engine::ar::sim::FindScenario("text"));
        engine::ar::Session::SetCurrent(&kit);
        kit.Start();
        kit.SetGrayscaleFormat(true);
        kit.Render(120);

        float detail = 0;
        auto snapshot = PinSnapshot::Capture({90, 200, 360, 560}, detail);
        ASSERT_TRUE(snapshot);
        EXPECT_GT(detail, PinSnapshot::MinDetail);

        auto& targets = engine::Scene::Main().CreateNode("Targets").AddComponent<PackageTargets>();
        std::vector<std::pair<std::string, engine::Vec3>> found;
        auto sub = targets.TargetFound.Subscribe([&](const std::string& barcode, engine::Node& node, engine::Vec2) {
            found.emplace_back(barcode, node.Position());
        });
        // The viewfinder spans 360 of the screen's 540 pixels of a view 15.2 cm wide at the face: 10.1 cm.
        ASSERT_TRUE(targets.Pin("4001686735145", snapshot, 0.101f));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (long long frame = 121; found.empty() && std::chrono::steady_clock::now() < deadline; ++frame) {
            kit.Render(frame);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(found[0].first, "4001686735145");
        // The package's face stands at z = 0; the pin's centre lies on it, in front of the camera.
        EXPECT_NEAR(found[0].second.z, 0, 0.02f);
        EXPECT_NEAR(found[0].second.x, 0, 0.02f);
        engine::Scene::Main().Clear();
        engine::ar::Session::SetCurrent(nullptr);
    }
    engine::Scene::Main().Clear();
    engine::Screen::ResetForTests();
}

} // namespace
} // namespace kavero
