#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace engine {

/// The platform's key/value preference store: ints, floats and strings by key, kept as one JSON file
/// ("prefs.json") in the data folder, loaded on first use and written whole on every `Save`.
class Prefs {
public:
    static int GetInt(std::string_view key, int fallback = 0);
    static float GetFloat(std::string_view key, float fallback = 0);
    static std::string GetString(std::string_view key, std::string_view fallback = {});

    static void SetInt(std::string_view key, int value);
    static void SetFloat(std::string_view key, float value);
    static void SetString(std::string_view key, std::string_view value);

    static bool HasKey(std::string_view key);
    static void DeleteKey(std::string_view key);
    /// Writes the store to disk; returns false (and logs) when the file could not be written.
    static bool Save();

    static std::filesystem::path FilePath();
    /// Forgets everything in memory; the next call loads the file again.
    static void ResetForTests();
};

} // namespace engine
