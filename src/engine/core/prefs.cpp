#include "engine/core/prefs.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <ctime>
#include <optional>
#include <set>

#include "engine/core/files.h"
#include "engine/core/json.h"
#include "engine/core/log.h"
#include "engine/core/paths.h"

namespace engine {
namespace {

std::optional<Json>& Loaded()
{
    static std::optional<Json> store;
    return store;
}

// The keys this process set or deleted since its last save, and the file as it last read or wrote it.
struct Tracking {
    std::set<std::string, std::less<>> changed;
    Files::Stamp seen;
};

Tracking& Tracked()
{
    static Tracking tracking;
    return tracking;
}

// A file that exists but cannot be read keeps its content: it moves aside before the store starts empty.
void SetAside(const std::filesystem::path& path)
{
    std::string error;
    if (const auto aside = Files::SetAside(path, &error)) {
        Log::Warning("preferences: unreadable file kept as " + aside->string());
    } else {
        Log::Warning("preferences: " + error);
    }
}

// The file's object; absent when there is none or it cannot be read (then it is moved aside).
std::optional<Json> ReadFile(const std::filesystem::path& path)
{
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        return std::nullopt;
    }
    const Files::Stamp stamp = Files::StampOf(path);
    std::string error;
    std::optional<std::string> text = Files::ReadAll(path, &error);
    std::optional<Json> parsed;
    if (text) {
        parsed = ParseJson(*text, &error);
        if (parsed && !parsed->is_object()) {
            error = "not a JSON object";
            parsed.reset();
        }
    }
    if (!parsed) {
        Log::Warning("preferences not loaded: " + error);
        SetAside(path);
        return std::nullopt;
    }
    Tracked().seen = stamp;
    return parsed;
}

Json& Store()
{
    std::optional<Json>& store = Loaded();
    if (store) {
        return *store;
    }
    const std::filesystem::path path = Prefs::FilePath();
    Files::RemoveLeftovers(path.parent_path());
    store = ReadFile(path);
    if (!store) {
        store = Json::object();
    }
    return *store;
}

void Changed(std::string_view key)
{
    Tracked().changed.emplace(key);
}

// Another running app may have saved since this one read the file: its keys are kept, and the keys
// changed here are laid over them.
void TakeInOthersChanges()
{
    const std::filesystem::path path = Prefs::FilePath();
    const Files::Stamp now = Files::StampOf(path);
    if (!now.exists || now == Tracked().seen) {
        return;
    }
    std::optional<Json> latest = ReadFile(path);
    if (!latest) {
        return;
    }
    Json& store = Store();
    for (const std::string& key : Tracked().changed) {
        const auto mine = store.find(key);
        if (mine == store.end()) {
            latest->erase(key);
        } else {
            (*latest)[key] = *mine;
        }
    }
    store = std::move(*latest);
}

} // namespace

std::filesystem::path Prefs::FilePath() { return Paths::DataDir() / "prefs.json"; }

namespace {

const Json* Find(std::string_view key)
{
    const Json& store = Store();
    auto it = store.find(key);
    return it == store.end() ? nullptr : &*it;
}

} // namespace

int Prefs::GetInt(std::string_view key, int fallback)
{
    const Json* value = Find(key);
    if (!value || !value->is_number_integer()) {
        return fallback;
    }
    // A hand-edited file may hold any integer; beyond int's range it is clamped, never wrapped.
    if (value->is_number_unsigned()) {
        return static_cast<int>(std::min<std::uint64_t>(value->get<std::uint64_t>(), INT_MAX));
    }
    return static_cast<int>(std::clamp<std::int64_t>(value->get<std::int64_t>(), INT_MIN, INT_MAX));
}

float Prefs::GetFloat(std::string_view key, float fallback)
{
    const Json* value = Find(key);
    return value && value->is_number_float() ? value->get<float>() : fallback;
}

std::string Prefs::GetString(std::string_view key, std::string_view fallback)
{
    const Json* value = Find(key);
    return value && value->is_string() ? value->get<std::string>() : std::string(fallback);
}

void Prefs::SetInt(std::string_view key, int value)
{
    Store()[std::string(key)] = value;
    Changed(key);
}
// Stored as a double so that the file keeps the float's type even for whole values.
void Prefs::SetFloat(std::string_view key, float value)
{
    Store()[std::string(key)] = static_cast<double>(value);
    Changed(key);
}

void Prefs::SetString(std::string_view key, std::string_view value)
{
    Store()[std::string(key)] = value;
    Changed(key);
}

bool Prefs::HasKey(std::string_view key) { return Find(key) != nullptr; }

void Prefs::DeleteKey(std::string_view key)
{
    Json& store = Store();
    auto it = store.find(key);
    if (it != store.end()) {
        store.erase(it);
    }
    Changed(key);
}

bool Prefs::Save()
{
    const std::filesystem::path path = FilePath();
    const Files::StoreLock lock(path.parent_path());
    TakeInOthersChanges();
    std::string error;
    if (!Files::WriteAtomic(path, Store().dump(2, ' ', false, Json::error_handler_t::replace) + "\n", &error,
                             Files::Access::Private)) {
        Log::Warning("preferences not saved: " + error);
        return false;
    }
    Tracked().seen = Files::StampOf(path);
    Tracked().changed.clear();
    return true;
}

void Prefs::ResetForTests()
{
    Loaded().reset();
    Tracked() = {};
}

} // namespace engine
