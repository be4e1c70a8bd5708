#pragma once

#include "engine/core/json.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace engine::Resources {

/// The read-only resource root: `--resources` / `KAVERO_RESOURCES`, else `resources/` beside the
/// executable (the build tree), else `share/kavero` of the install prefix.
std::filesystem::path Root();
void SetRoot(const std::filesystem::path& root);

/// The file a resource name stands for: the name as it is, or with ".json" or ".txt" added, each
/// also gzip-compressed (".gz"). Absent when there is none, or when the name would leave the root.
std::optional<std::filesystem::path> Find(std::string_view name);

/// A text resource by name: `LoadText("Strings")` reads Strings.json; `LoadText("Demo/3017620422003")`
/// reads Demo/3017620422003.json. Compressed files are inflated transparently.
std::optional<std::string> LoadText(std::string_view name);

/// A JSON resource read and parsed. Absent when there is none or it cannot be read (`error` stays
/// empty; an unreadable file was warned about) or when it is no JSON (`error` holds the parser's
/// message), so that each caller words its own warning.
std::optional<Json> LoadJson(std::string_view name, std::string* error = nullptr);
/// The same, keeping the order of properties.
std::optional<OrderedJson> LoadOrderedJson(std::string_view name, std::string* error = nullptr);

/// A binary resource by its file name (an image, a font), read as it is.
std::optional<std::string> LoadBytes(std::string_view fileName);

} // namespace engine::Resources
