// The render demo's frame headless at 540 × 960 and 1080 × 1920, against a bare GL program at the same
// sizes (clear, one triangle with a constant colour, one sample per pixel),
// and the frame loop's own CPU cost. Every frame waits for the GPU (glFinish) so the figures are its work.
// On a software renderer the process's CPU time per frame (all its threads) is printed too: on a
// shared, busy machine it moves far less than the wall time.
#include "engine/render/render_demo.h"
#include "engine/render/render_target.h"
#include "engine/render/scene_renderer.h"
#include "engine/render/window.h"
#include "engine/scene/frame_loop.h"
#include "engine/scene/node.h"
#include "engine/scene/scene.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <epoxy/gl.h>
#include <map>
#include <memory>
#include <string>
#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds per frame, keyed by the width.
std::map<int, double> g_demo;
std::map<int, double> g_bare;
std::map<int, double> g_demoCpu;
std::map<int, double> g_bareCpu;

// User and system time of every thread of the process so far.
double ProcessCpuMilliseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](timeval t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double PerFrame(double total, const benchmark::State& state)
{
    return total / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}

double Milliseconds(Clock::time_point start, const benchmark::State& state)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() /
           static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}

std::unique_ptr<engine::Window> Context()
{
    engine::WindowOptions options;
    options.width = 64;
    options.height = 64;
    options.headless = true;
    return engine::Window::Open(options);
}

void DemoFrame(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const auto window = Context();
    if (!window) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    engine::RenderDemo::Build(engine::Scene::Main());
    auto screen = engine::RenderTarget::CreateScreen(width, height); // as the app draws
    auto render = engine::FrameLoop::Main().Render.Subscribe([&] {
        engine::SceneRenderer::Render(engine::Scene::Main(), *screen);
        glFinish(); // count the GPU's work, not just its queueing
    });
    engine::FrameLoop::Main().RunFrame(1.0 / 60.0); // first uploads and shader compiles
    const auto start = Clock::now();
    const double cpu = ProcessCpuMilliseconds();
    for (auto _ : state) {
        engine::FrameLoop::Main().RunFrame(1.0 / 60.0);
    }
    g_demo[width] = Milliseconds(start, state);
    g_demoCpu[width] = PerFrame(ProcessCpuMilliseconds() - cpu, state);
    state.counters["cpu_ms"] = g_demoCpu[width];
    render.Reset();
    engine::Scene::ResetForTests();
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

unsigned Compile(GLenum type, const char* source)
{
    const unsigned shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

void BareFrame(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const auto window = Context();
    if (!window) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    // What a plain program draws into: one sample per pixel.
    auto screen = engine::RenderTarget::Create(width, height, 0);
    const unsigned program = glCreateProgram();
    glAttachShader(program, Compile(GL_VERTEX_SHADER, R"(#version 330 core
        const vec2 p[3] = vec2[3](vec2(-1, -1), vec2(3, -1), vec2(-1, 3));
        void main() { gl_Position = vec4(p[gl_VertexID] * 0.5, 0, 1); })"));
    glAttachShader(program, Compile(GL_FRAGMENT_SHADER, R"(#version 330 core
        out vec4 color;
        void main() { color = vec4(0.9, 0.5, 0.2, 1); })"));
    glLinkProgram(program);
    unsigned vao = 0;
    glGenVertexArrays(1, &vao);
    const auto start = Clock::now();
    const double cpu = ProcessCpuMilliseconds();
    for (auto _ : state) {
        screen->Bind();
        glClearColor(0.1f, 0.1f, 0.1f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glUseProgram(program);
        glBindVertexArray(vao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        screen->Resolve();
        glFinish();
    }
    g_bare[width] = Milliseconds(start, state);
    g_bareCpu[width] = PerFrame(ProcessCpuMilliseconds() - cpu, state);
    state.counters["cpu_ms"] = g_bareCpu[width];
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(program);
    screen.reset();
}

BENCHMARK(DemoFrame)->Args({540, 960})->Args({1080, 1920})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BareFrame)->Args({540, 960})->Args({1080, 1920})->Unit(benchmark::kMillisecond)->UseRealTime();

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

const struct Summary {
    ~Summary()
    {
        std::string line;
        for (const auto& [width, demo] : g_demo) {
            const auto bare = g_bare.find(width);
            if (bare == g_bare.end() || bare->second <= 0) {
                continue;
            }
            char part[240];
            std::snprintf(part, sizeof part, "%s%d×%d %.1f ms (bare GL %.2f ms, %.0f×; CPU %.1f ms vs %.2f ms)",
                          line.empty() ? "" : "; ", width, width * 16 / 9, demo, bare->second, demo / bare->second,
                          g_demoCpu[width], g_bareCpu[width]);
            line += part;
        }
        if (!line.empty()) {
            std::printf("render frame: %s\n", line.c_str());
        }
    }
} summary;

} // namespace
