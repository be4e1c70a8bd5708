#include "kavero/products/scan_history.h"

#include "engine/core/files.h"
#include "engine/core/json.h"
#include "engine/core/log.h"
#include "engine/core/paths.h"
#include "engine/core/ticks.h"

#include <cstdint>
#include <exception>
#include <optional>

namespace kavero {
namespace {

std::optional<ScanHistory::Store>& Loaded()
{
    static std::optional<ScanHistory::Store> store;
    return store;
}

// Missing keys keep their defaults; a value of the wrong kind makes the whole file unreadable.
ScanHistory::Store FromJson(const engine::Json& root)
{
    ScanHistory::Store store;
    if (!root.is_object()) {
        throw std::runtime_error("not an object");
    }
    const auto entries = root.find("entries");
    if (entries == root.end() || entries->is_null()) {
        return store;
    }
    for (const engine::Json& item : entries->get_ref<const engine::Json::array_t&>()) {
        ScanHistory::Entry entry;
        entry.barcode = item.value("barcode", std::string());
        entry.name = item.value("name", std::string());
        entry.brand = item.value("brand", std::string());
        entry.score = static_cast<std::int32_t>(engine::IntegerIn(item, "score", 0, INT32_MIN, INT32_MAX));
        entry.timeUtcTicks = engine::IntegerIn(item, "timeUtcTicks", 0, 0, engine::Ticks::Max);
        store.entries.push_back(std::move(entry));
    }
    return store;
}

std::string ToJson(const ScanHistory::Store& store)
{
    engine::OrderedJson entries = engine::OrderedJson::array();
    for (const ScanHistory::Entry& entry : store.entries) {
        entries.push_back({{"barcode", entry.barcode},
                           {"name", entry.name},
                           {"brand", entry.brand},
                           {"score", entry.score},
                           {"timeUtcTicks", entry.timeUtcTicks}});
    }
    const engine::OrderedJson root = {{"entries", std::move(entries)}};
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
std::optional<ScanHistory::Store> ReadFile(const std::filesystem::path& path)
{
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        return std::nullopt;
    }
    std::optional<ScanHistory::Store> store;
    std::string error;
    const engine::Files::Stamp stamp = engine::Files::StampOf(path);
    const auto text = engine::Files::ReadAll(path, &error, engine::Files::MaxStoreRead);
    if (!text) {
        engine::Log::Warning("history unreadable: " + error);
    } else if (const auto root = engine::ParseJson(*text, &error); !root) {
        engine::Log::Warning("history unreadable: " + error);
    } else {
        try {
            store = FromJson(*root);
            Seen() = stamp;
        } catch (const std::exception& failure) {
            engine::Log::Warning(std::string("history unreadable: ") + failure.what());
        }
    }
    if (!store) {
        if (const auto aside = engine::Files::SetAside(path, &error)) {
            engine::Log::Warning("history: unreadable file kept as " + aside->string());
        } else {
            engine::Log::Warning("history: " + error);
        }
    }
    return store;
}

ScanHistory::Store& Load()
{
    auto& store = Loaded();
    if (store) {
        return *store;
    }
    const auto path = ScanHistory::PathOnDisk();
    engine::Files::RemoveLeftovers(path.parent_path());
    store = ReadFile(path);
    if (!store) {
        store.emplace();
    }
    return *store;
}

// Before a change (with the store lock held): what another process saved since this one last read or
// wrote the file is taken in, so that neither loses the other's entries.
ScanHistory::Store& LoadLatest()
{
    ScanHistory::Store& store = Load();
    const auto path = ScanHistory::PathOnDisk();
    const engine::Files::Stamp now = engine::Files::StampOf(path);
    if (now.exists && now != Seen()) {
        if (auto latest = ReadFile(path)) {
            store = std::move(*latest);
        }
    }
    return store;
}

bool Save()
{
    std::string error;
    const auto path = ScanHistory::PathOnDisk();
    if (!engine::Files::WriteAtomic(path, ToJson(Load()), &error, engine::Files::Access::Private)) {
        engine::Log::Warning("history not saved: " + error);
        return false;
    }
    Seen() = engine::Files::StampOf(path);
    return true;
}

} // namespace

std::int64_t ScanHistory::Entry::Time() const
{
    return engine::Ticks::UtcToLocal(timeUtcTicks);
}

const std::vector<ScanHistory::Entry>& ScanHistory::Entries()
{
    return Load().entries;
}

void ScanHistory::Add(const ProductData& p, std::int32_t score)
{
    {
        const engine::Files::StoreLock lock(PathOnDisk().parent_path());
        Store& store = LoadLatest();
        std::erase_if(store.entries, [&](const Entry& entry) { return entry.barcode == p.Barcode; });
        store.entries.insert(store.entries.begin(),
                             Entry{p.Barcode, p.Name, p.Brand, score, engine::Ticks::NowUtc()});
        if (store.entries.size() > Max) {
            store.entries.resize(Max);
        }
        Save();
    }
    // Listeners run without the lock: they may change a store themselves.
    Changed().Raise();
}

bool ScanHistory::Clear()
{
    bool saved = false;
    {
        const engine::Files::StoreLock lock(PathOnDisk().parent_path());
        Load().entries.clear();
        saved = Save();
    }
    Changed().Raise();
    return saved;
}

engine::Event<>& ScanHistory::Changed()
{
    static engine::Event<> changed;
    return changed;
}

std::filesystem::path ScanHistory::PathOnDisk()
{
    return engine::Paths::DataDir() / "history.json";
}

void ScanHistory::ResetForTests()
{
    Loaded().reset();
    Seen() = {};
}

} // namespace kavero
