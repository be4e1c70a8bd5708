#pragma once

// What the crash-safety tests share: the stores, what each store should hold after a
// run of versions, and a look at what a data folder holds.
#include "engine/core/json.h"

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kavero::testing {

/// The stores the writer knows, and the folder each keeps its files in, under the data folder.
struct StoreKind {
    const char* name;
    const char* folder;
};
inline constexpr StoreKind Stores[] = {
    {"history", ""}, {"diary", ""}, {"prefs", ""}, {"custom", "custom"}, {"cache", "off"},
};

inline void PrintTo(const StoreKind& store, std::ostream* out)
{
    *out << store.name;
}

/// Set (KAVERO_STRESS=1) for the long run of the crash-safety tests.
inline bool StressRun()
{
    const char* stress = std::getenv("KAVERO_STRESS");
    return stress && *stress && std::string_view(stress) != "0";
}

// Versions are spread over this many files in the stores of one file per product.
inline constexpr int Slots = 3;
inline constexpr std::size_t HistoryMax = 100;

/// What the writer's "read" prints for a store that took these versions, in this order.
inline engine::OrderedJson ExpectedVersions(std::string_view store, const std::vector<int>& written)
{
    engine::OrderedJson versions = engine::OrderedJson::array();
    if (store == "history") {
        for (auto it = written.rbegin(); it != written.rend() && versions.size() < HistoryMax; ++it) {
            versions.push_back(*it);
        }
    } else if (store == "diary") {
        for (const int version : written) {
            versions.push_back(version);
        }
    } else if (store == "prefs") {
        versions.push_back(written.empty() ? -1 : written.back());
    } else {
        for (int slot = 0; slot < Slots; ++slot) {
            int latest = -1;
            for (const int version : written) {
                if (version % Slots == slot) {
                    latest = version;
                }
            }
            versions.push_back(latest);
        }
    }
    return versions;
}

/// Names in a folder that a whole store never has: temporary files of writes and files set aside.
inline std::vector<std::string> Leftovers(const std::filesystem::path& folder)
{
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        const bool lock = name == ".kavero.lock";
        if ((name.starts_with('.') && !lock) || name.find(".bad-") != std::string::npos) {
            found.push_back(name);
        }
    }
    return found;
}

} // namespace kavero::testing
