#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace engine::Files {

/// The whole file, or absent when it cannot be read (`error`, when given, says why).
std::optional<std::string> ReadAll(const std::filesystem::path& path, std::string* error = nullptr);

/// Writes the whole file through a temporary file in the same folder, flushed and renamed over the
/// old one: a failure at any step leaves the old file as it was. Creates the folder when missing.
/// Returns false on failure, with the reason in `error` when given.
bool WriteAtomic(const std::filesystem::path& path, std::string_view content, std::string* error = nullptr);

} // namespace engine::Files
