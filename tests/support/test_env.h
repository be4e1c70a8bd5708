#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/log.h"

namespace kavero::testing {

/// A fresh folder under the system's temporary folder, removed with its content at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return _path; }
    std::filesystem::path operator/(std::string_view name) const { return _path / name; }

private:
    std::filesystem::path _path;
};

/// Collects the log lines written while it lives, instead of printing them.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    const std::vector<std::string>& Lines() const { return _lines; }
    int Count(std::string_view part) const;
    bool Contains(std::string_view part) const { return Count(part) > 0; }

private:
    std::vector<std::string> _lines;
};

/// Points the data and cache folders at temporary folders and forgets every process-wide store
/// (preferences, language, history, diary, basket, lookup, search), so that each test starts as a fresh install and writes nothing elsewhere.
class FreshApp {
public:
    FreshApp();
    ~FreshApp();
    const std::filesystem::path& DataDir() const { return _data.Path(); }
    const std::filesystem::path& CacheDir() const { return _cache.Path(); }

private:
    TempDir _data;
    TempDir _cache;
};

/// A fixture file under tests/fixtures.
std::filesystem::path Fixture(std::string_view name);

} // namespace kavero::testing
