#pragma once

#include <filesystem>

namespace engine::Paths {

/// The persistent data folder: `KAVERO_DATA_DIR`, else `$XDG_DATA_HOME/kavero`, else
/// `~/.local/share/kavero`. Not created until something is written there.
std::filesystem::path DataDir();
/// The cache folder: `KAVERO_CACHE_DIR`, else `$XDG_CACHE_HOME/kavero`, else `~/.cache/kavero`.
std::filesystem::path CacheDir();

/// Overrides from the command line (they win over the environment); an empty path clears them.
void SetDataDir(const std::filesystem::path& folder);
void SetCacheDir(const std::filesystem::path& folder);

} // namespace engine::Paths
