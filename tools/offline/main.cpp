// kavero-offline: turns public Open Food Facts product data into the app's offline resources.
//
//     kavero-offline --data DATA/off --out resources [--thin] [--jsonl EXPORT.jsonl.gz ...]
//
// Reads every product source under DATA/off/products (JSON lines, API, list and search answers, the
// official CSV exports and the Baltic/Russian extract), keeps the fullest document of each code that
// has a valid check digit and a name, and writes the offline shards, "Offline/info", "PackageIndex",
// "Offline/alternatives" and the demo documents. `--thin` adds the large European extract and the
// Bulgarian names (thin: names without nutrients); `--jsonl` adds full exports of any size.
#include "build.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kavero::offline::Options;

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

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ReadOptions(argc, argv, options)) {
        return Usage();
    }
    try {
        kavero::offline::Build(options);
    } catch (const std::exception& error) {
        std::cerr << "kavero-offline: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
