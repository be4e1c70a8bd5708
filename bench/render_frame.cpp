// Frame time of the render demo at 1080 × 1920 headless, and the frame loop's own CPU cost.
#include "engine/render/render_demo.h"
#include "engine/render/render_target.h"
#include "engine/render/scene_renderer.h"
#include "engine/render/window.h"
#include "engine/scene/frame_loop.h"
#include "engine/scene/node.h"
#include "engine/scene/scene.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

namespace {

void DemoFrameHeadless(benchmark::State& state)
{
    engine::WindowOptions options;
    options.width = 1080;
    options.height = 1920;
    options.headless = true;
    auto window = engine::Window::Open(options);
    if (!window) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    engine::RenderDemo::Build(engine::Scene::Main());
    auto screen = engine::RenderTarget::Create(1080, 1920);
    auto render = engine::FrameLoop::Main().Render.Subscribe([&] {
        engine::SceneRenderer::Render(engine::Scene::Main(), *screen);
        glFinish(); // count the GPU's work, not just its queueing
    });
    for (auto _ : state) {
        engine::FrameLoop::Main().RunFrame(1.0 / 60.0);
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    render.Reset();
    engine::Scene::ResetForTests();
}
BENCHMARK(DemoFrameHeadless)->Unit(benchmark::kMillisecond)->UseRealTime();

// A scene the size of a full table: the demo plus a hundred nodes with a component each.
void FrameLoopWithoutRendering(benchmark::State& state)
{
    struct Busy : engine::Component {
        void Update() override
        {
            GetNode().SetLocalPosition(GetNode().LocalPosition() + engine::Vec3{0, 1e-6f, 0});
        }
        void LateUpdate() override { benchmark::DoNotOptimize(GetNode().WorldMatrix()); }
    };
    engine::RenderDemo::Build(engine::Scene::Main());
    engine::Node& pile = engine::Scene::Main().CreateNode("Pile");
    for (int i = 0; i < state.range(0); ++i) {
        pile.CreateChild("Piece").AddComponent<Busy>();
    }
    for (auto _ : state) {
        engine::FrameLoop::Main().RunFrame(1.0 / 60.0);
    }
    engine::Scene::ResetForTests();
}
BENCHMARK(FrameLoopWithoutRendering)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace
