#pragma once

#include "engine/core/event.h"
#include "kavero/products/product_data.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kavero {

/// The products the user has looked at, newest first, at most `Max`, kept in "history.json".
class ScanHistory {
public:
    static constexpr std::size_t Max = 100;

    struct Entry {
        std::string barcode;
        std::string name;
        std::string brand;
        std::int32_t score = 0;
        std::int64_t timeUtcTicks = 0;

        /// When it was added, as local wall-clock ticks.
        std::int64_t Time() const;
    };

    struct Store {
        std::vector<Entry> entries;
    };

    /// Newest first; loads the file on first use.
    static const std::vector<Entry>& Entries();
    /// Puts the product at the front (an earlier entry with the same barcode goes) and saves.
    static void Add(const ProductData& p, std::int32_t score);
    /// False when the emptied history could not be written (the file keeps its entries).
    static bool Clear();
    /// Raised after every `Add` and `Clear`, also when the file could not be written.
    static engine::Event<>& Changed();
    static std::filesystem::path PathOnDisk();

    /// Forgets the loaded store, so that the next use reads the file again.
    static void ResetForTests();
};

} // namespace kavero
