// The AR kit's costs: one simulated-phone frame (render of the 1280 × 720 sensor view and the readback
// into gray and colour), the view's main-thread work per frame (the colour frame turned upright and
// handed to the background texture), and the screen-centre hit test the plane finder runs each frame.
#include "engine/ar/camera/feature_tracker.h"
#include "engine/ar/kit_plane_finder.h"
#include "engine/core/image_decoder.h"
#include "engine/core/resources.h"
#include "engine/ar/sim/sim_scenario.h"
#include "engine/ar/sim/sim_session.h"
#include "engine/ar/view/camera_view.h"
#include "engine/render/camera.h"
#include "engine/render/window.h"
#include "engine/scene/node.h"
#include "engine/scene/scene.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<engine::Window> Context()
{
    engine::WindowOptions options;
    options.width = 540;
    options.height = 960;
    options.headless = true;
    return engine::Window::Open(options);
}

void SimulatedFrame(benchmark::State& state)
{
    const auto window = Context();
    if (!window) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    // The scenarios' package faces are resources.
    engine::Resources::SetRoot(KAVERO_SOURCE_RESOURCES);
    const auto* scenario = engine::ar::sim::FindScenario(state.range(0) == 0 ? "scan" : "shelf");
    {
        engine::ar::sim::SimSession kit(*scenario);
        kit.Start();
        kit.Render(0); // uploads and shader compiles
        long long frame = 1;
        for (auto _ : state) {
            kit.Render(frame++);
            glFinish();
        }
        state.SetLabel(scenario->name + ", 1280x720 render + gray and colour readback");
    }
    engine::Scene::Main().Clear();
}
BENCHMARK(SimulatedFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The main thread's share of a frame on a real camera: the reader thread has the frame ready, the kit
// swaps it in and the view hands it to the background texture.
void ViewFrame(benchmark::State& state)
{
    struct Kit final : engine::ar::Session, engine::ar::Camera {
        std::vector<std::uint8_t> rgba = std::vector<std::uint8_t>(1280 * 720 * 4, 90);
        bool Running() const override { return true; }
        engine::ar::Camera* Camera() override { return this; }
        engine::ScreenOrientation Orientation() const override { return engine::ScreenOrientation::Portrait; }
        int FrameWidth() const override { return 1280; }
        int FrameHeight() const override { return 720; }
        bool SetFocusMode(engine::ar::FocusMode) override { return true; }
        bool SetGrayscaleFormat(bool) override { return true; }
        std::optional<engine::ar::GrayImage> CurrentGrayImage() override { return std::nullopt; }
        std::optional<engine::ar::ColorImage> CurrentColorImage() override
        {
            return engine::ar::ColorImage{1280, 720, rgba};
        }
    } kit;
    engine::ar::Session::SetCurrent(&kit);
    engine::Node& node = engine::Scene::Main().CreateNode("Camera");
    node.AddComponent<engine::Camera>().SetClipPlanes(0.02f, 20);
    auto& view = node.AddComponent<engine::ar::CameraView>();
    for (auto _ : state) {
        kit.BeginFrame();
        view.Update();
        benchmark::DoNotOptimize(view.Frame().get());
    }
    state.SetLabel("1280x720 colour frame to the background, main thread");
    engine::ar::Session::SetCurrent(nullptr);
    engine::Scene::Main().Clear();
}
BENCHMARK(ViewFrame)->Unit(benchmark::kMillisecond);

void CentreHitTest(benchmark::State& state)
{
    struct Kit final : engine::ar::Session {
        bool Running() const override { return true; }
        engine::ar::Camera* Camera() override { return nullptr; }
        engine::ScreenOrientation Orientation() const override { return engine::ScreenOrientation::Portrait; }
        int FrameWidth() const override { return 1280; }
        int FrameHeight() const override { return 720; }
    } kit;
    for (auto _ : state) {
        auto hit = kit.HitTestPlane(kit.ScreenPointToRay({270, 480}, 540, 960));
        benchmark::DoNotOptimize(hit);
    }
}
BENCHMARK(CentreHitTest);

} // namespace

namespace {

// One 640 × 480 frame of ORB matching against the five demo faces, as the camera's worker does it.
void OrbMatching(benchmark::State& state)
{
    engine::ar::camera::FeatureMatcher matcher;
    std::vector<std::uint8_t> frame(640 * 480, 128);
    const char* faces[] = {"3017620422003", "5449000000996", "4001686735145", "4016993104836", "4056489161424"};
    for (const char* code : faces) {
        auto face = engine::DecodeImageFile(std::string(KAVERO_SOURCE_RESOURCES "/Targets/") + code + ".png", {.Channels = 1});
        if (!face) {
            state.SkipWithError("the demo faces are missing");
            return;
        }
        matcher.AddTarget(face->Pixels, face->Width, face->Height, 0.1f);
        if (std::string(code) == "4001686735145") {
            // The sweets' face, shrunk into the middle of the frame, with the desk around it.
            for (int y = 0; y < 300; ++y) {
                for (int x = 0; x < 210; ++x) {
                    frame[std::size_t(90 + y) * 640 + 215 + x] =
                        face->Pixels[std::size_t(y * face->Height / 300) * face->Width + x * face->Width / 210];
                }
            }
        }
    }
    const auto k = engine::ar::camera::Intrinsics::FromFieldOfView(640, 480, 65);
    std::size_t found = 0;
    for (auto _ : state) {
        found = matcher.Match(frame, 640, 480, 640, k).size();
    }
    state.SetLabel("5 targets, " + std::to_string(found) + " found");
}
BENCHMARK(OrbMatching)->Unit(benchmark::kMillisecond);

} // namespace
