#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/json.h"

namespace kavero::tools {

/// The two resources built from the taxonomies, with a few counts for the tool's report.
struct AdditiveResources {
    engine::OrderedJson Additives;           // {"items": [{"code", "names", "classes", ...}]}
    engine::OrderedJson Classes;             // {"items": [{"tag", "names"}]}
    int FromText = 0;                        // additives that only the text taxonomy has
    int FromBuild = 0;                       // additives that only the JSON build has
    int Merged = 0;                          // additives in both
    int Skipped = 0;                         // entries that are no E-number
    std::vector<std::string> UnknownClasses; // class tags the classes taxonomy does not name
};

/// Reads additives.txt, additives-build-2023-01.json and additives_classes.txt from `folder`. Where
/// both additive sources give a value, the newer JSON build wins. Absent, with the reason in `error`,
/// when a file cannot be read or parsed.
std::optional<AdditiveResources> ConvertAdditives(const std::filesystem::path& folder, std::string& error);

/// The resource's text: one item per line, so that a change to one additive is a one-line diff.
std::string WriteItems(const engine::OrderedJson& resource);

} // namespace kavero::tools
