// The offline-set build against a plain JSON parse of the same product documents, in megabytes of
// product documents per CPU-second (the whole process's processor time, every thread counted).
// Point KAVERO_BENCH_OFF at the Open Food Facts data folder (the one with products/); the build reads
// the thin extracts too (`--thin`), the realistic scale. Without it the benchmarks are skipped.
#include "build.h"
#include "engine/core/json.h"
#include "progress.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

namespace fs = std::filesystem;
using kavero::offline::Progress;

double g_buildRate = 0;
double g_parseRate = 0;

std::vector<fs::path> JsonLines(const fs::path& products)
{
    std::vector<fs::path> files;
    for (const auto& folder : {products, products / "extra"}) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().string().ends_with(".jsonl.gz")) {
                files.push_back(entry.path());
            }
        }
    }
    return files;
}

void OfflineBuild(benchmark::State& state)
{
    const char* data = std::getenv("KAVERO_BENCH_OFF");
    if (!data) {
        state.SkipWithError("set KAVERO_BENCH_OFF to the Open Food Facts data folder");
        return;
    }
    const fs::path out = fs::temp_directory_path() / "kavero-offline-bench";
    fs::create_directories(out);
    fs::copy_file(fs::path(KAVERO_SOURCE_RESOURCES) / "AdditivesDb.json", out / "AdditivesDb.json",
                  fs::copy_options::overwrite_existing);
    double megabytes = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double before = Progress::CpuSeconds();
        kavero::offline::Build({.data = data, .out = out, .thin = true, .exports = {}});
        cpu += Progress::CpuSeconds() - before;
        megabytes += static_cast<double>(Progress::Run().Bytes()) / 1e6;
    }
    fs::remove_all(out);
    g_buildRate = megabytes / cpu;
    state.counters["MB_per_cpu_s"] = g_buildRate;
}
BENCHMARK(OfflineBuild)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

// What a user would write first: inflate the JSON lines and parse every line into a JSON tree.
void PlainJsonParse(benchmark::State& state)
{
    const char* data = std::getenv("KAVERO_BENCH_OFF");
    if (!data) {
        state.SkipWithError("set KAVERO_BENCH_OFF to the Open Food Facts data folder");
        return;
    }
    double megabytes = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double before = Progress::CpuSeconds();
        for (const fs::path& file : JsonLines(fs::path(data) / "products")) {
            gzFile input = gzopen(file.c_str(), "rb");
            std::string text;
            std::vector<char> buffer(1 << 20);
            for (int read; (read = gzread(input, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0;) {
                text.append(buffer.data(), static_cast<std::size_t>(read));
            }
            gzclose(input);
            std::size_t start = 0;
            while (start < text.size()) {
                std::size_t end = text.find('\n', start);
                end = end == std::string::npos ? text.size() : end;
                benchmark::DoNotOptimize(
                    engine::OrderedJson::parse(text.begin() + static_cast<long>(start),
                                               text.begin() + static_cast<long>(end), nullptr, false));
                start = end + 1;
            }
            megabytes += static_cast<double>(text.size()) / 1e6;
        }
        cpu += Progress::CpuSeconds() - before;
    }
    g_parseRate = megabytes / cpu;
    state.counters["MB_per_cpu_s"] = g_parseRate;
}
BENCHMARK(PlainJsonParse)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

const struct Summary {
    ~Summary()
    {
        if (g_buildRate > 0 && g_parseRate > 0) {
            std::printf("offline build: %.1f MB per CPU-second, a plain JSON parse %.1f: %.2f× its CPU per MB\n",
                        g_buildRate, g_parseRate, g_parseRate / g_buildRate);
        }
    }
} summary;

} // namespace
