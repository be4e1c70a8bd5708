#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "support/test_env.h"

namespace engine {
namespace {

TEST(LogTest, LinesCarryThePrefixAndTheirLevel)
{
    std::vector<std::pair<LogLevel, std::string>> lines;
    Log::SetSink([&](LogLevel level, std::string_view line) { lines.emplace_back(level, line); });
    Log::Debug("detail");
    Log::Info("started");
    Log::Warning("history not saved: disk full");
    Log::Error("Resources/Strings.json missing");
    Log::SetSink(nullptr);

    const std::vector<std::pair<LogLevel, std::string>> expected = {
        {LogLevel::Debug, "[Kavero] detail"},
        {LogLevel::Info, "[Kavero] started"},
        {LogLevel::Warning, "[Kavero] history not saved: disk full"},
        {LogLevel::Error, "[Kavero] Resources/Strings.json missing"},
    };
    EXPECT_EQ(lines, expected);
}

} // namespace
} // namespace engine
