#include "engine/core/paths.h"

#include <cstdlib>
#include <optional>

namespace engine {
namespace {

std::filesystem::path& DataOverride()
{
    static std::filesystem::path folder;
    return folder;
}

std::filesystem::path& CacheOverride()
{
    static std::filesystem::path folder;
    return folder;
}

std::optional<std::filesystem::path> FromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    if (value && *value) {
        return std::filesystem::path(value);
    }
    return std::nullopt;
}

std::filesystem::path Resolve(const std::filesystem::path& override, const char* ownVariable,
                              const char* xdgVariable, const char* homeRelative)
{
    if (!override.empty()) {
        return override;
    }
    if (auto own = FromEnvironment(ownVariable)) {
        return *own;
    }
    if (auto xdg = FromEnvironment(xdgVariable); xdg && xdg->is_absolute()) {
        return *xdg / "kavero";
    }
    const auto home = FromEnvironment("HOME").value_or("/tmp");
    return home / homeRelative / "kavero";
}

} // namespace

std::filesystem::path Paths::DataDir()
{
    return Resolve(DataOverride(), "KAVERO_DATA_DIR", "XDG_DATA_HOME", ".local/share");
}

std::filesystem::path Paths::CacheDir()
{
    return Resolve(CacheOverride(), "KAVERO_CACHE_DIR", "XDG_CACHE_HOME", ".cache");
}

void Paths::SetDataDir(const std::filesystem::path& folder) { DataOverride() = folder; }
void Paths::SetCacheDir(const std::filesystem::path& folder) { CacheOverride() = folder; }

} // namespace engine
