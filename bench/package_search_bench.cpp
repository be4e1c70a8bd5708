// PackageSearch.Local and Rank per query, with camera-like queries (two short lines of a package
// front). Point KAVERO_BENCH_RESOURCES at a resource folder built with `kavero-offline --thin` for the
// index of the 168,768-product European extract; without it the resources are found as the app finds them
// (KAVERO_RESOURCES).
#include "engine/core/resources.h"
#include "kavero/products/package_search.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using kavero::PackageSearch;

const std::vector<std::string>& Queries()
{
    static const std::vector<std::string> queries = {
        PackageSearch::CameraQuery("Milka\nAlpine Milk Chocolate\n100 g"),
        PackageSearch::CameraQuery("Rīgas Piena Kombināts\nKefīrs 2,5%"),
        PackageSearch::CameraQuery("Coca-Cola\nZero Sugar"),
        PackageSearch::CameraQuery("Простоквашино\nМолоко 3,2%"),
        PackageSearch::CameraQuery("Barilla\nSpaghetti n.5"),
        PackageSearch::CameraQuery("Bonne Maman\nConfiture fraises"),
        PackageSearch::CameraQuery("Danone\nActivia nature"),
        PackageSearch::CameraQuery("Nutella\nhazelnut spread with cocoa"),
    };
    return queries;
}

void LoadIndex()
{
    static const bool loaded = [] {
        if (const char* root = std::getenv("KAVERO_BENCH_RESOURCES")) {
            engine::Resources::SetRoot(root);
        }
        PackageSearch::EnsureIndex();
        // The document frequencies and the derived words are built once, on the first ranking.
        benchmark::DoNotOptimize(PackageSearch::Local("warm up", 8));
        return true;
    }();
    (void)loaded;
}

void BM_Local(benchmark::State& state)
{
    LoadIndex();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PackageSearch::Local(Queries()[i++ % Queries().size()], 8));
    }
}
BENCHMARK(BM_Local)->Unit(benchmark::kMillisecond);

void BM_RankCandidates(benchmark::State& state)
{
    LoadIndex();
    // A merge's worth of candidates: the local ranking of a broad query.
    const auto candidates = PackageSearch::Local("chocolate", 32);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PackageSearch::Rank(candidates, Queries()[i++ % Queries().size()], 32));
    }
}
BENCHMARK(BM_RankCandidates)->Unit(benchmark::kMicrosecond);

} // namespace
