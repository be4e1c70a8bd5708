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

ScanHistory::Store& Load()
{
    auto& store = Loaded();
    if (store) {
        return *store;
    }
    const auto path = ScanHistory::PathOnDisk();
    engine::Files::RemoveLeftovers(path.parent_path());
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
        std::string error;
        const auto text = engine::Files::ReadAll(path, &error, engine::Files::MaxStoreRead);
        if (!text) {
            engine::Log::Warning("history unreadable: " + error);
        } else if (const auto root = engine::ParseJson(*text, &error); !root) {
            engine::Log::Warning("history unreadable: " + error);
        } else {
            try {
                store = FromJson(*root);
            } catch (const std::exception& failure) {
                engine::Log::Warning(std::string("history unreadable: ") + failure.what());
            }
        }
        // The next save would overwrite what the user had: the file moves aside first.
        if (!store) {
            if (const auto aside = engine::Files::SetAside(path, &error)) {
                engine::Log::Warning("history: unreadable file kept as " + aside->string());
            } else {
                engine::Log::Warning("history: " + error);
            }
        }
    }
    if (!store) {
        store.emplace();
    }
    return *store;
}

void Save()
{
    std::string error;
    if (!engine::Files::WriteAtomic(ScanHistory::PathOnDisk(), ToJson(Load()), &error,
                                     engine::Files::Access::Private)) {
        engine::Log::Warning("history not saved: " + error);
    }
    ScanHistory::Changed().Raise();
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
    Store& store = Load();
    std::erase_if(store.entries, [&](const Entry& entry) { return entry.barcode == p.Barcode; });
    store.entries.insert(store.entries.begin(),
                         Entry{p.Barcode, p.Name, p.Brand, score, engine::Ticks::NowUtc()});
    if (store.entries.size() > Max) {
        store.entries.resize(Max);
    }
    Save();
}

void ScanHistory::Clear()
{
    Load().entries.clear();
    Save();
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
}

} // namespace kavero
