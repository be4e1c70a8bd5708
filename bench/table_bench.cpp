// The sugar pile of the AR table: physics steps while 96 cubes fall and once they rest, the simulated
// time until all rest (one pile, and the median and slowest of twelve), and a rendered table frame with
// 96 cubes and shadows at 540 × 960 headless.
#include "engine/core/clock.h"
#include "engine/core/resources.h"
#include "engine/core/routine.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigid_body.h"
#include "engine/render/render_target.h"
#include "engine/render/scene_renderer.h"
#include "engine/render/window.h"
#include "engine/scene/frame_loop.h"
#include "engine/scene/input/screen.h"
#include "engine/scene/node.h"
#include "engine/scene/scene.h"
#include "engine/ar/plane_finder.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "kavero/table/table_piles.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <sys/resource.h>
#include <vector>

namespace {

using kavero::TablePiles;

void Reset()
{
    engine::Scene::ResetForTests();
    engine::Scheduler::Main().StopAll();
    engine::FrameLoop::Main().ResetForTests();
    engine::Time::Frame().Reset();
    engine::physics::PhysicsWorld::Main().ResetForTests();
}

// A table 70 cm under a camera that looks down at it, found at once.
class DeskPlaneFinder final : public engine::ar::PlaneFinder {
public:
    void PerformHitTest(engine::Vec2) override { InteractiveHitTestResult.Raise(Hit()); }

protected:
    void Update() override { AutomaticHitTestResult.Raise(Hit()); }

private:
    static engine::ar::HitResult Hit() { return {{0, 0, 0.4f}, engine::Quat::Identity()}; }
};

struct Holder final : engine::Component {
    engine::ar::ContentPositioner positioner;
};

// The table scene with a pile of 96 cubes (400 g of sugar) dropping, lit, seen from 40 cm.
TablePiles& Pile()
{
    Reset();
    engine::Resources::SetRoot(KAVERO_SOURCE_RESOURCES); // the label's texts
    engine::Screen::SetSize(540, 960);
    engine::Scene& scene = engine::Scene::Main();
    engine::Node& camera = scene.CreateNode("Camera");
    camera.SetPosition({0, 0.26f, 0.08f});
    camera.LookAt({0, 0.02f, 0.4f});
    camera.AddComponent<engine::Camera>().SetMain(true);
    engine::Node& light = scene.CreateNode("Light");
    light.SetLocalRotation(engine::Quat::Euler(55, 30, 0));
    light.AddComponent<engine::Light>();
    engine::Node& finder = scene.CreateNode("PlaneFinder");
    auto& plane = finder.AddComponent<DeskPlaneFinder>();
    auto& holder = finder.AddComponent<Holder>();
    engine::Node& stage = scene.CreateNode("Stage");
    engine::Node& content = stage.CreateChild("Content");
    auto& piles = scene.CreateNode("TablePiles").AddComponent<TablePiles>();
    piles.Configure(&plane, &holder.positioner, &stage, &content);
    piles.BeginSearch();
    while (!piles.IsPlaced()) {
        engine::FrameLoop::Main().RunFrame(1.0 / 60);
    }
    piles.ShowPiles(kavero::Nutrient::Sugar, 400, std::nullopt, 0, std::nullopt);
    return piles;
}

int Resting(const TablePiles& piles)
{
    int resting = 0;
    for (engine::Node* piece : piles.PileRoot()->Children()) {
        resting += piece->GetComponent<engine::physics::RigidBody>()->IsSleeping() ? 1 : 0;
    }
    return resting;
}

// One physics step of 0.01 s with the pile falling: cubes drop every 0.025 s, the step times the
// second of simulated time in which most of them are in the air or landing.
void StepWhileFalling(benchmark::State& state)
{
    auto& world = engine::physics::PhysicsWorld::Main();
    double worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TablePiles& piles = Pile();
        // Half the cubes are down or falling; the frame loop keeps dropping the rest.
        for (int i = 0; i < 72; ++i) {
            engine::FrameLoop::Main().RunFrame(1.0 / 60);
        }
        benchmark::DoNotOptimize(piles);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 100; ++i) {
            world.Step(0.01);
        }
        worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / 100);
    }
    // The mean step of the slowest second, in milliseconds.
    state.counters["ms_per_step"] = worst;
    Reset();
}
BENCHMARK(StepWhileFalling)->Unit(benchmark::kMillisecond)->Iterations(3);

// Once all 96 rest: a step of a sleeping pile, and the simulated time they took to come to rest.
void StepAtRest(benchmark::State& state)
{
    TablePiles& piles = Pile();
    double restedAfter = -1;
    const double start = engine::Time::Frame().Now();
    for (int i = 0; i < 60 * 12 && restedAfter < 0; ++i) {
        engine::FrameLoop::Main().RunFrame(1.0 / 60);
        if (!piles.Building() && Resting(piles) == 96) {
            restedAfter = engine::Time::Frame().Now() - start;
        }
    }
    auto& world = engine::physics::PhysicsWorld::Main();
    for (auto _ : state) {
        world.Step(0.01);
    }
    state.counters["resting"] = Resting(piles);
    state.counters["rest_after_s"] = restedAfter;
    Reset();
}
BENCHMARK(StepAtRest)->Unit(benchmark::kMicrosecond);

// The simulated time until all 96 rest, over a dozen piles: every pile falls differently, and one
// pile's time says little.
void RestTimeOverPiles(benchmark::State& state)
{
    std::vector<double> times;
    for (auto _ : state) {
        for (int pile = 0; pile < 12; ++pile) {
            TablePiles& piles = Pile();
            const double start = engine::Time::Frame().Now();
            double restedAfter = 60;
            for (int i = 0; i < 60 * 12; ++i) {
                engine::FrameLoop::Main().RunFrame(1.0 / 60);
                if (!piles.Building() && Resting(piles) == 96) {
                    restedAfter = engine::Time::Frame().Now() - start;
                    break;
                }
            }
            times.push_back(restedAfter);
        }
    }
    std::sort(times.begin(), times.end());
    state.counters["rest_median_s"] = (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2;
    state.counters["rest_max_s"] = times.back();
    Reset();
}
BENCHMARK(RestTimeOverPiles)->Unit(benchmark::kSecond)->Iterations(1);

// A rendered frame of the table with the 96 cubes at rest, their shadows and the label.
void TableFrameHeadless(benchmark::State& state)
{
    engine::WindowOptions options;
    options.width = 540;
    options.height = 960;
    options.headless = true;
    auto window = engine::Window::Open(options);
    if (!window) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    TablePiles& piles = Pile();
    auto screen = engine::RenderTarget::CreateScreen(540, 960); // as the app draws
    auto render = engine::FrameLoop::Main().Render.Subscribe([&] {
        engine::SceneRenderer::Render(engine::Scene::Main(), *screen);
        glFinish(); // count the GPU's work, not just its queueing
    });
    for (int i = 0; i < 60 * 6; ++i) {
        engine::FrameLoop::Main().RunFrame(1.0 / 60);
    }
    // The process's CPU time per frame (all threads, the software renderer's too) moves far less with
    // the machine's load than the wall time.
    const auto cpu = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    };
    const double cpuStart = cpu();
    for (auto _ : state) {
        engine::FrameLoop::Main().RunFrame(1.0 / 60);
    }
    state.counters["cpu_ms"] = (cpu() - cpuStart) / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["pieces"] = static_cast<double>(piles.PileRoot()->ChildCount());
    render.Reset();
    Reset();
    engine::SceneRenderer::ReleaseGpu();
}
BENCHMARK(TableFrameHeadless)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
