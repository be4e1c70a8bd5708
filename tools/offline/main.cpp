// kavero-offline: turns public Open Food Facts product data into the app's offline resources.
//
//     kavero-offline --data DATA/off --out resources [--thin] [--jsonl EXPORT.jsonl.gz ...]
//
// Reads every product source under DATA/off/products (JSON lines, API, list and search answers, the
// official CSV exports and the Baltic/Russian extract), keeps the fullest document of each code that
// has a valid check digit and a name, and writes the offline shards, "Offline/info", "PackageIndex",
// "Offline/alternatives" and the demo documents. `--thin` adds the large European extract and the
// Bulgarian names (thin: names without nutrients); `--jsonl` adds full exports of any size.
#include "engine/core/resources.h"
#include "kavero/app/loc.h"
#include "outputs.h"
#include "readers.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kavero::offline::Collection;

struct Options {
    fs::path data;
    fs::path out;
    bool thin = false;
    std::vector<fs::path> exports;
};

int Usage()
{
    std::cerr << "usage: kavero-offline --data DATA/off --out RESOURCES [--thin] [--jsonl FILE ...]\n";
    return 2;
}

bool ReadOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--thin") {
            options.thin = true;
        } else if ((arg == "--data" || arg == "--out" || arg == "--jsonl") && i + 1 < argc) {
            const fs::path value = argv[++i];
            if (arg == "--data") {
                options.data = value;
            } else if (arg == "--out") {
                options.out = value;
            } else {
                options.exports.push_back(value);
            }
        } else {
            return false;
        }
    }
    return !options.data.empty() && !options.out.empty();
}

// Reads one source and says how many of its documents were kept.
template <typename Reader> void Read(const fs::path& file, Collection& set, Reader reader)
{
    const std::size_t before = set.Seen();
    const std::size_t keptBefore = set.Documents().size();
    reader(file, set);
    std::fprintf(stderr, "%-48s %7zu read, %7zu new codes\n", file.filename().c_str(), set.Seen() - before,
                 set.Documents().size() - keptBefore);
}

std::vector<fs::path> Sorted(const fs::path& folder, std::string_view suffix)
{
    std::vector<fs::path> files;
    if (fs::is_directory(folder)) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.is_regular_file() && entry.path().string().ends_with(suffix)) {
                files.push_back(entry.path());
            }
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

void Run(const Options& options)
{
    // The score of the alternatives reads the additive resources; names are read in English.
    engine::Resources::SetRoot(options.out);
    kavero::Loc::Select("en");

    Collection set;
    const fs::path products = options.data / "products";
    for (const auto& file : Sorted(products, ".jsonl.gz")) {
        Read(file, set, kavero::offline::ReadJsonLines);
    }
    for (const auto& file : Sorted(products, ".json")) {
        Read(file, set, kavero::offline::ReadJsonFile);
    }
    for (const auto& file : Sorted(products / "csv", ".csv")) {
        Read(file, set, kavero::offline::ReadCsv);
    }
    Read(products / "extra" / "extract-2019-06-baltic-ru-2717.jsonl.gz", set, kavero::offline::ReadJsonLines);
    if (options.thin) {
        Read(products / "extra" / "extract-2019-06-europe-168768.jsonl.gz", set,
             kavero::offline::ReadJsonLines);
        Read(products / "extra" / "names-bg-14853-2026.json", set, kavero::offline::ReadJsonFile);
    }
    for (const auto& file : options.exports) {
        Read(file, set, kavero::offline::ReadJsonLines);
    }

    const auto& dropped = set.Drops();
    std::fprintf(
        stderr,
        "%zu documents read; %zu products kept; dropped: %zu without code, %zu with a bad check digit, "
        "%zu without name; %zu repeated codes merged (the fullest document kept)\n",
        set.Seen(), set.Documents().size(), dropped.noCode, dropped.badCheckDigit, dropped.noName,
        dropped.duplicates);

    kavero::offline::WriteShards(set, options.out);
    kavero::offline::WriteIndex(set, options.out);
    kavero::offline::WriteAlternatives(set, options.out);
    // The fullest document of the spread is a later database entry whose categories were vandalised
    // ("desserts, frozen-foods"), which would make frozen vegetables its alternatives; the CSV exports
    // carry its real categories.
    Collection exported;
    for (const auto& file : Sorted(products / "csv", ".csv")) {
        kavero::offline::ReadCsv(file, exported);
    }
    for (const auto& [from, code] :
         {std::pair{"3017620422003", "3017620422003"}, std::pair{"5449000214911", "5449000000996"}}) {
        if (!kavero::offline::WriteDemo(set, from, code, options.out, &exported)) {
            std::fprintf(stderr, "demo %s: the data has no product %s\n", code, from);
        }
    }
    std::fprintf(stderr, "written to %s\n", options.out.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ReadOptions(argc, argv, options)) {
        return Usage();
    }
    try {
        Run(options);
    } catch (const std::exception& error) {
        std::cerr << "kavero-offline: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
