#pragma once

#include "engine/core/event.h"
#include "kavero/products/product_data.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kavero {

/// A food diary: eaten portions with their sugar, salt and fat, kept in "diary.json" for today and
/// the fourteen days before.
class Diary {
public:
    struct Entry {
        std::string code;
        std::string name;
        float sugar = -1;
        float salt = -1;
        float fat = -1;
        float amount = 0;
        std::string unit;
        /// Local wall-clock time, no zone.
        std::int64_t ticks = 0;

        std::int64_t Time() const { return ticks; }
    };

    struct Store {
        std::vector<Entry> items;
    };

    /// A day's sums; `Partial` when some entry lacks sugar, salt or fat.
    struct Totals {
        float Sugar = 0;
        float Salt = 0;
        float Fat = 0;
        std::int32_t Count = 0;
        bool Partial = false;
    };

    static Entry Add(const ProductData& p, Portion portion);
    /// Removes every entry with the same `ticks` and `code`.
    static void Remove(const Entry& e);
    static std::vector<Entry> Today();
    static Totals TodayTotals();
    /// The totals of the local calendar day that `dayTicks` falls on.
    static Totals DayTotals(std::int64_t dayTicks);
    static Product TodayAsProduct();
    /// The store, loaded and pruned on first use.
    static const Store& Data();
    static std::filesystem::path FilePath();
    /// False after an `Add` or `Remove` whose file could not be written: the change lasts this run only.
    static bool LastSaveWritten();
    /// Raised after every save, also when the file could not be written.
    static engine::Event<>& Changed();

    /// The local time the diary reads as "now" (tests); an empty function restores the machine's.
    static void UseClock(std::function<std::int64_t()> nowLocal);
    /// Forgets the loaded store and the clock.
    static void ResetForTests();
};

} // namespace kavero
