#include "support/test_env.h"

#include <cstdlib>
#include <random>

#include "engine/core/paths.h"
#include "engine/core/prefs.h"
#include "engine/core/resources.h"
#include "kavero/app/loc.h"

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

FreshApp::FreshApp()
{
    engine::Paths::SetDataDir(_data.Path());
    engine::Paths::SetCacheDir(_cache.Path());
    engine::Resources::SetRoot({});
    engine::Prefs::ResetForTests();
    Loc::ResetForTests();
}

FreshApp::~FreshApp()
{
    engine::Prefs::ResetForTests();
    Loc::ResetForTests();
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
