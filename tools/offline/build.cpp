#include "build.h"

#include "engine/core/resources.h"
#include "kavero/app/loc.h"
#include "outputs.h"
#include "progress.h"
#include "readers.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace kavero::offline {
namespace {

namespace fs = std::filesystem;

// Reads one source and says how many of its documents were kept.
template <typename Reader> void Read(const fs::path& file, Collection& set, Reader reader)
{
    const std::size_t before = set.Seen();
    const std::size_t keptBefore = set.Documents().size();
    Progress::Run().Phase("reading " + file.filename().string());
    reader(file, set);
    Progress::Run().EndPhase();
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

} // namespace

void Build(const Options& options)
{
    // The score of the alternatives reads the additive resources; names are read in English.
    engine::Resources::SetRoot(options.out);
    kavero::Loc::Select("en");
    Progress::Run().Start();

    Collection set;
    // The CSV exports' own documents, for the demo documents' categories below; read with the rest.
    Collection exported;
    const fs::path products = options.data / "products";
    for (const auto& file : Sorted(products, ".jsonl.gz")) {
        Read(file, set, ReadJsonLines);
    }
    for (const auto& file : Sorted(products, ".json")) {
        Read(file, set, ReadJsonFile);
    }
    for (const auto& file : Sorted(products / "csv", ".csv")) {
        Read(file, set, [&](const fs::path& csv, Collection& into) { ReadCsv(csv, into, &exported); });
    }
    Read(products / "extra" / "extract-2019-06-baltic-ru-2717.jsonl.gz", set, ReadJsonLines);
    if (options.thin) {
        Read(products / "extra" / "extract-2019-06-europe-168768.jsonl.gz", set,
             ReadJsonLines);
        Read(products / "extra" / "names-bg-14853-2026.json", set, ReadJsonFile);
    }
    for (const auto& file : options.exports) {
        Read(file, set, ReadJsonLines);
    }

    const auto& dropped = set.Drops();
    std::fprintf(
        stderr,
        "%zu documents read; %zu products kept; dropped: %zu without code, %zu with a bad check digit, "
        "%zu without name; %zu repeated codes merged (the fullest document kept)\n",
        set.Seen(), set.Documents().size(), dropped.noCode, dropped.badCheckDigit, dropped.noName,
        dropped.duplicates);

    Progress::Run().Phase("writing the shards");
    WriteShards(set, options.out);
    Progress::Run().Phase("writing the package index");
    WriteIndex(set, options.out);
    Progress::Run().Phase("scoring the alternatives");
    WriteAlternatives(set, options.out);
    Progress::Run().EndPhase();
    // The fullest document of the spread is a later database entry whose categories were vandalised
    // ("desserts, frozen-foods"), which would make frozen vegetables its alternatives; the CSV exports
    // (`exported`) carry its real categories.
    // Every demo package (the image targets of "Demo/targets") has its demo document.
    for (const auto& [from, code] :
         {std::pair{"3017620422003", "3017620422003"}, std::pair{"5449000214911", "5449000000996"},
          std::pair{"4001686735145", "4001686735145"}, std::pair{"4016993104836", "4016993104836"},
          std::pair{"4056489161424", "4056489161424"}}) {
        if (!WriteDemo(set, from, code, options.out, &exported)) {
            std::fprintf(stderr, "demo %s: the data has no product %s\n", code, from);
        }
    }
    std::fprintf(stderr, "written to %s\n%s\n", options.out.c_str(),
                 Progress::Run().Summary(set.Seen(), set.Documents().size()).c_str());
}


} // namespace kavero::offline
