// The interface's costs: a full rebuild of every screen at the 1080 × 1920 reference (a change of
// language or palette), the steady frame of the scan screen over the simulated camera, and the time
// from start to the first drawn frame. The last two run the built app headless.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "engine/core/files.h"
#include "engine/core/paths.h"
#include "engine/core/resources.h"
#include "engine/scene/input/screen.h"
#include "engine/scene/node.h"
#include "engine/scene/scene.h"
#include "kavero/app/loc.h"
#include "kavero/app/settings.h"
#include "kavero/assessment/product_score.h"
#include "kavero/controller/app_controller.h"
#include "kavero/controller/app_controller_link.h"
#include "kavero/products/open_food_facts.h"
#include "kavero/ui/app_ui.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Scratch {
    fs::path path = fs::temp_directory_path() / ("kavero-screens-bench-" + std::to_string(::getpid()));
    Scratch() { fs::create_directories(path / "data"); }
    ~Scratch()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Rebuilds the whole interface with the demo spread open on the product screen, as a change of
// language does, and lays it out.
void BM_RebuildAtReference(benchmark::State& state)
{
    Scratch scratch;
    engine::Resources::SetRoot(KAVERO_SOURCE_RESOURCES);
    engine::Paths::SetDataDir(scratch.path / "data");
    kavero::Settings::SetOnboardingDone(true);
    engine::Screen::SetSize(1080, 1920);
    const auto document = engine::Files::ReadAll(fs::path(KAVERO_SOURCE_RESOURCES) / "Demo" / "3017620422003.json");
    auto& controller = engine::Scene::Main().CreateNode("AppController").AddComponent<kavero::AppController>();
    controller.Product = kavero::OpenFoodFacts::Parse(document.value_or("{}"));
    if (controller.Product) {
        controller.Score = kavero::ProductScore::Compute(*controller.Product);
    }
    kavero::AppControllerLink link(controller);
    auto ui = std::make_unique<kavero::AppUI>();
    ui->Configure(&link);
    ui->Start();
    ui->Show(kavero::AppUI::Screen::Product);
    for (auto _ : state) {
        ui->Rebuild();
        ui->GetCanvas().SetScreenSize(1080, 1920);
        ui->GetCanvas().Update(0);
        ui->GetCanvas().UpdateLayout();
        benchmark::ClobberMemory();
    }
    ui.reset();
    engine::Scene::Main().Clear();
}
BENCHMARK(BM_RebuildAtReference)->Unit(benchmark::kMillisecond);

// Wall time of one headless run of the app.
double RunApp(const std::vector<std::string>& args, const fs::path& data)
{
    std::vector<std::string> all = {KAVERO_BINARY, "--data-dir", data.string(), "--headless", "--no-splash"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    double ms = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    posix_spawn_file_actions_destroy(&actions);
    return ms;
}

void WritePrefs(const fs::path& data)
{
    fs::create_directories(data);
    engine::Files::WriteAtomic(data / "prefs.json", R"({"onboarding": 1, "lang": "en"})");
}

// From the start of the process to its first drawn frame (and its exit) on the scan screen.
double g_startMs = 0;
double g_frameMs = 0;

void BM_StartToFirstFrame(benchmark::State& state)
{
    Scratch scratch;
    WritePrefs(scratch.path / "data");
    std::vector<double> times;
    for (auto _ : state) {
        times.push_back(RunApp({"--camera", "sim:table", "--frames", "1"}, scratch.path / "data"));
        state.SetIterationTime(times.back() / 1000);
    }
    std::sort(times.begin(), times.end());
    g_startMs = times[times.size() / 2];
}
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// One steady frame of the scan screen over the simulated camera: the difference of a long and a short
// run, divided by the frames between them, so that start-up and exit cancel out.
void BM_SteadyScanFrame(benchmark::State& state)
{
    Scratch scratch;
    WritePrefs(scratch.path / "data");
    constexpr int Short = 30;
    constexpr int Long = 150;
    for (auto _ : state) {
        const double a = RunApp({"--camera", "sim:table", "--frames", std::to_string(Short)}, scratch.path / "data");
        const double b = RunApp({"--camera", "sim:table", "--frames", std::to_string(Long)}, scratch.path / "data");
        state.SetIterationTime((b - a) / (Long - Short) / 1000);
        g_frameMs = (b - a) / (Long - Short);
    }
}
BENCHMARK(BM_SteadyScanFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

const struct Summary {
    ~Summary()
    {
        if (g_startMs > 0) {
            std::printf("screens: start to the first frame (and exit) %.0f ms (median of the runs), a steady scan "
                        "frame %.1f ms\n",
                        g_startMs, g_frameMs);
        }
    }
} summary;

} // namespace
