/*
 * Keeps the diary as one in-memory store that mirrors a JSON file shared with other processes.
 * Reads go through Load, which reads the file once and prunes it; a change takes the store lock,
 * refreshes through LoadLatest, edits the list, saves, releases the lock and only then raises
 * Changed. The stamp in Seen ties memory to the file: it tells LoadLatest whether someone else has
 * written since. A negative nutrient value means unknown throughout.
 */
#include "kavero/app/diary.h"

#include "engine/core/files.h"
#include "engine/core/json.h"
#include "engine/core/log.h"
#include "engine/core/paths.h"
#include "engine/core/text.h"
#include "engine/core/ticks.h"
#include "kavero/app/loc.h"

#include <cstdlib>
#include <exception>
#include <optional>

namespace kavero {
namespace {

using engine::Text::ShortestDouble;

constexpr int KeptDays = 14;

// Empty means not loaded yet, which differs from a loaded store without entries; Load relies on
// this to read the file only once.
std::optional<Diary::Store>& Loaded()
{
    static std::optional<Diary::Store> store;
    return store;
}

std::function<std::int64_t()>& Clock()
{
    static std::function<std::int64_t()> clock;
    return clock;
}

// Entry times, the pruning cutoff and the meaning of today all come from here, so a test clock
// moves them together.
std::int64_t NowLocal()
{
    return Clock() ? Clock()() : engine::Ticks::NowLocal();
}

// The negative marker is returned unscaled, since an amount of 0 would turn it into a value that
// counts as known. For example 12 per 100 in a portion of 50 gives 6.
float Grams(float per100, float amount)
{
    return per100 < 0 ? -1.0f : amount * per100 / 100.0f;
}

Diary::Store FromJson(const engine::Json& root)
{
    if (!root.is_object()) {
        throw std::runtime_error("not an object");
    }
    Diary::Store store;
    const auto items = root.find("items");
    // A root without "items", or with null there, is a valid empty diary, so the file is not moved
    // aside.
    if (items == root.end() || items->is_null()) {
        return store;
    }
    // Throws when "items" is not an array, and the `value` calls below throw on an entry that is
    // not an object or a text field of the wrong type. One such entry rejects the whole file,
    // which ReadFile then sets aside.
    for (const engine::Json& item : items->get_ref<const engine::Json::array_t&>()) {
        Diary::Entry entry;
        entry.code = item.value("code", std::string());
        entry.name = item.value("name", std::string());
        entry.sugar = engine::FloatIn(item, "sugar", -1.0f);
        entry.salt = engine::FloatIn(item, "salt", -1.0f);
        entry.fat = engine::FloatIn(item, "fat", -1.0f);
        entry.amount = engine::FloatIn(item, "amount", 0.0f);
        entry.unit = item.value("unit", std::string());
        entry.ticks = engine::IntegerIn(item, "ticks", 0, 0, engine::Ticks::Max);
        store.items.push_back(std::move(entry));
    }
    return store;
}

std::string ToJson(const Diary::Store& store)
{
    engine::OrderedJson items = engine::OrderedJson::array();
    for (const Diary::Entry& entry : store.items) {
        items.push_back({{"code", entry.code},
                         {"name", entry.name},
                         {"sugar", ShortestDouble(entry.sugar)},
                         {"salt", ShortestDouble(entry.salt)},
                         {"fat", ShortestDouble(entry.fat)},
                         {"amount", ShortestDouble(entry.amount)},
                         {"unit", entry.unit},
                         {"ticks", entry.ticks}});
    }
    const engine::OrderedJson root = {{"items", std::move(items)}};
    // The replace handler substitutes invalid UTF-8, for example in a product name, where the
    // default strict handler would throw and stop the save.
    return root.dump(-1, ' ', false, engine::OrderedJson::error_handler_t::replace);
}

// The file as it was when last read or written by this process.
engine::Files::Stamp& Seen()
{
    static engine::Files::Stamp stamp;
    return stamp;
}

// The file's entries; absent when there is no file, or when it cannot be read (it is then moved aside,
// so that the next save does not overwrite what the user had).
std::optional<Diary::Store> ReadFile(const std::filesystem::path& path)
{
    std::error_code ec;
    // The error_code overload does not throw; a failed check is treated as no file.
    if (!std::filesystem::exists(path, ec)) {
        return std::nullopt;
    }
    std::optional<Diary::Store> store;
    std::string error;
    // The stamp is taken before the read. If another process writes in between, the remembered
    // stamp is the older one and LoadLatest reads again instead of missing that change.
    const engine::Files::Stamp stamp = engine::Files::StampOf(path);
    const auto text = engine::Files::ReadAll(path, &error, engine::Files::MaxStoreRead);
    if (!text) {
        engine::Log::Warning("diary: " + error);
    } else if (const auto root = engine::ParseJson(*text, &error); !root) {
        engine::Log::Warning("diary: " + error);
    } else {
        try {
            store = FromJson(*root);
            Seen() = stamp;
        } catch (const std::exception& failure) {
            engine::Log::Warning(std::string("diary: ") + failure.what());
        }
    }
    // A missing file has already returned above, so an empty store here means that reading,
    // parsing or converting failed.
    if (!store) {
        if (const auto aside = engine::Files::SetAside(path, &error)) {
            engine::Log::Warning("diary: unreadable file kept as " + aside->string());
        } else {
            engine::Log::Warning("diary: " + error);
        }
    }
    return store;
}

void DropOldEntries(Diary::Store& store)
{
    // Counted from midnight, not from the current time: on the 20th at any hour the cutoff is the
    // start of the 6th, so an entry from the 6th stays and one from the 5th goes.
    const std::int64_t cutoff = engine::Ticks::StartOfDay(NowLocal()) - KeptDays * engine::Ticks::PerDay;
    std::erase_if(store.items, [cutoff](const Diary::Entry& entry) { return entry.ticks < cutoff; });
}

Diary::Store& Load()
{
    auto& store = Loaded();
    if (store) {
        return *store;
    }
    const auto path = Diary::FilePath();
    engine::Files::RemoveLeftovers(path.parent_path());
    store = ReadFile(path);
    if (!store) {
        store.emplace();
    }
    // Pruning touches only memory; the old entries leave the file with the next Save.
    DropOldEntries(*store);
    return *store;
}

// Before a change (with the store lock held): what another process saved since this one last read or
// wrote the file is taken in, so that neither loses the other's entries.
Diary::Store& LoadLatest()
{
    Diary::Store& store = Load();
    const auto path = Diary::FilePath();
    const engine::Files::Stamp now = engine::Files::StampOf(path);
    // With no file, or one whose stamp is unchanged, the entries in memory stand. They also stand
    // when the read below fails, and the next Save writes them out again.
    if (now.exists && now != Seen()) {
        if (auto latest = ReadFile(path)) {
            // The file's list replaces the one in memory without merging, so a caller must make
            // its own change after this call.
            store = std::move(*latest);
            DropOldEntries(store);
        }
    }
    return store;
}

bool& LastWritten()
{
    static bool written = true;
    return written;
}

// Call with the store lock held and after LoadLatest; otherwise the write could overwrite entries
// another process has just saved.
void Save()
{
    std::string error;
    const auto path = Diary::FilePath();
    LastWritten() = engine::Files::WriteAtomic(path, ToJson(Load()), &error, engine::Files::Access::Private);
    if (LastWritten()) {
        // Remembering the stamp of our own write keeps LoadLatest from taking it for another
        // process's. After a failed write the old stamp stays, as the file was not updated by us.
        Seen() = engine::Files::StampOf(path);
    } else {
        engine::Log::Warning("diary save: " + error);
    }
}

// Any moment of the wanted day will do, because both sides are cut to the start of their day. An
// entry with sugar 10, salt -1 and fat 4 adds 10 and 4, counts once and sets Partial.
Diary::Totals Sum(std::int64_t dayTicks)
{
    const std::int64_t day = engine::Ticks::StartOfDay(dayTicks);
    Diary::Totals totals;
    for (const Diary::Entry& entry : Load().items) {
        if (engine::Ticks::StartOfDay(entry.ticks) != day) {
            continue;
        }
        ++totals.Count;
        for (auto [value, sum] : {std::pair{entry.sugar, &totals.Sugar}, std::pair{entry.salt, &totals.Salt},
                                  std::pair{entry.fat, &totals.Fat}}) {
            if (value >= 0) {
                *sum += value;
            } else {
                totals.Partial = true;
            }
        }
    }
    return totals;
}

} // namespace

Diary::Entry Diary::Add(const ProductData& p, Portion portion)
{
    Entry entry;
    entry.amount = p.PortionGrams(portion);
    entry.code = p.Barcode;
    entry.name = p.Name;
    entry.unit = p.Unit();
    entry.sugar = Grams(p.Sugars, entry.amount);
    entry.salt = Grams(p.Salt, entry.amount);
    entry.fat = Grams(p.Fat, entry.amount);
    entry.ticks = NowLocal();
    {
        // The lock spans reading, appending and writing. Without it two processes could start from
        // the same file, and the later write would drop the other's entry.
        const engine::Files::StoreLock lock(FilePath().parent_path());
        LoadLatest().items.push_back(entry);
        Save();
    }
    // Listeners run without the lock: they may change a store themselves.
    Changed().Raise();
    return entry;
}

bool Diary::LastSaveWritten()
{
    return LastWritten();
}

void Diary::Remove(const Entry& e)
{
    {
        const engine::Files::StoreLock lock(FilePath().parent_path());
        // Entries are handed out as copies and the list may just have been reread, so they are
        // matched by value. When nothing matches, the file is still saved and Changed still
        // raised.
        std::erase_if(LoadLatest().items,
                      [&](const Entry& entry) { return entry.ticks == e.ticks && entry.code == e.code; });
        Save();
    }
    Changed().Raise();
}

std::vector<Diary::Entry> Diary::Today()
{
    const std::int64_t today = engine::Ticks::StartOfDay(NowLocal());
    std::vector<Entry> entries;
    for (const Entry& entry : Load().items) {
        if (engine::Ticks::StartOfDay(entry.ticks) == today) {
            entries.push_back(entry);
        }
    }
    return entries;
}

Diary::Totals Diary::TodayTotals()
{
    return Sum(NowLocal());
}

Diary::Totals Diary::DayTotals(std::int64_t dayTicks)
{
    return Sum(dayTicks);
}

Product Diary::TodayAsProduct()
{
    const Totals totals = TodayTotals();
    auto product = std::make_shared<ProductData>();
    product->Barcode = "diary";
    product->AggregateKind = "diary";
    product->Source = "diary";
    product->Name = Loc::T("diary.pile_name");
    product->IsDiary = true;
    // A package of 100 makes the per-100 fields equal to the day's sums; a day without entries
    // gives 0 for all three.
    product->PackageGrams = 100;
    product->Sugars = totals.Sugar;
    product->Salt = totals.Salt;
    product->Fat = totals.Fat;
    return product;
}

const Diary::Store& Diary::Data()
{
    return Load();
}

std::filesystem::path Diary::FilePath()
{
    return engine::Paths::DataDir() / "diary.json";
}

engine::Event<>& Diary::Changed()
{
    static engine::Event<> changed;
    return changed;
}

void Diary::UseClock(std::function<std::int64_t()> nowLocal)
{
    // A store that is already loaded is not pruned again for the new time until it is next read
    // from the file.
    Clock() = std::move(nowLocal);
}

void Diary::ResetForTests()
{
    // The file itself is left alone, so the next access loads it again; listeners of Changed stay
    // registered.
    Loaded().reset();
    Seen() = {};
    LastWritten() = true;
    Clock() = nullptr;
}

} // namespace kavero
