#include "engine/core/files.h"
#include "support/run_command.h"
#include "support/test_env.h"

#include <cstring>
#include <gtest/gtest.h>

namespace kavero {
namespace {

using testing::RunKavero;
using testing::TempDir;

TEST(SayCommand, WritesSecondsOfSpeechInEachLanguage)
{
    TempDir dir;
    for (const char* lang : {"lv", "en", "ru"}) {
        SCOPED_TRACE(lang);
        const auto wav = dir / (std::string(lang) + ".wav");
        const auto result = RunKavero({"--lang", lang, "--data-dir", dir.Path().string(), "--offline", "say",
                                       "3017620422003", "--wav", wav.string()});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto bytes = engine::Files::ReadAll(wav);
        ASSERT_TRUE(bytes);
        ASSERT_GT(bytes->size(), 44u);
        std::uint32_t rate = 0;
        std::memcpy(&rate, bytes->data() + 24, 4);
        ASSERT_GT(rate, 0u);
        const double seconds = static_cast<double>(bytes->size() - 44) / 2 / rate;
        EXPECT_GT(seconds, 3.0);
        EXPECT_LT(seconds, 30.0);
        EXPECT_NE(result.out.find(std::string("voice ") + (std::strcmp(lang, "en") == 0 ? "en" : lang)),
                  std::string::npos)
            << result.out;
    }
}

TEST(SayCommand, UnknownProductIsAnError)
{
    TempDir dir;
    const auto result = RunKavero({"--data-dir", dir.Path().string(), "--offline", "say", "2000000000015"});
    // Offline, the database could not be asked: 4, as for `product`.
    EXPECT_EQ(result.exitCode, 4);
    EXPECT_NE(result.err.find("2000000000015"), std::string::npos) << result.err;
}

} // namespace
} // namespace kavero
