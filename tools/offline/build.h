#pragma once

#include <filesystem>
#include <vector>

namespace kavero::offline {

struct Options {
    std::filesystem::path data;
    std::filesystem::path out;
    bool thin = false;
    std::vector<std::filesystem::path> exports;
};

/// Reads every source under `data`/products (and the exports), and writes the shards, "Offline/info",
/// "PackageIndex", "Offline/alternatives" and the demo documents under `out`, with progress and a
/// summary on standard error. Throws on a source it cannot read or a file it cannot write.
void Build(const Options& options);

} // namespace kavero::offline
