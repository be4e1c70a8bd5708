#include "support/test_env.h"

#include <cstdlib>
#include <random>

#include "engine/core/paths.h"
#include "engine/core/prefs.h"
#include "engine/core/resources.h"
#include "engine/net/web_request.h"
#include "kavero/app/basket.h"
#include "kavero/app/diary.h"
#include "kavero/app/hosts.h"
#include "kavero/app/loc.h"
#include "kavero/assessment/alternatives.h"
#include "kavero/products/open_food_facts.h"
#include "kavero/products/scan_history.h"
#include "kavero/products/package_search.h"

namespace kavero::testing {

TempDir::TempDir()
{
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    do {
        _path = base / ("kavero-test-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(_path));
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(_path, ec);
}

LogCapture::LogCapture()
{
    engine::Log::SetSink([this](engine::LogLevel, std::string_view line) { _lines.emplace_back(line); });
}

LogCapture::~LogCapture() { engine::Log::SetSink(nullptr); }

int LogCapture::Count(std::string_view part) const
{
    int count = 0;
    for (const std::string& line : _lines) {
        count += line.find(part) != std::string::npos ? 1 : 0;
    }
    return count;
}

namespace {

// Every store that keeps process-wide state loaded from files or preferences.
void ForgetStores()
{
    engine::Prefs::ResetForTests();
    engine::Net::ResetForTests();
    Loc::ResetForTests();
    Hosts::ResetForTests();
    ScanHistory::ResetForTests();
    Diary::ResetForTests();
    Basket::ResetForTests();
    OpenFoodFacts::ResetForTests();
    PackageSearch::ResetForTests();
    Alternatives::ResetForTests();
}

} // namespace

FreshApp::FreshApp()
{
    engine::Paths::SetDataDir(_data.Path());
    engine::Paths::SetCacheDir(_cache.Path());
    engine::Resources::SetRoot({});
    ForgetStores();
}

FreshApp::~FreshApp()
{
    ForgetStores();
    engine::Resources::SetRoot({});
    engine::Paths::SetDataDir({});
    engine::Paths::SetCacheDir({});
}

std::filesystem::path Fixture(std::string_view name)
{
    const char* root = std::getenv("KAVERO_FIXTURES");
    return std::filesystem::path(root ? root : "tests/fixtures") / name;
}

} // namespace kavero::testing
