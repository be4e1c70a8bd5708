#include <gtest/gtest.h>

#include <filesystem>

#include "support/run_command.h"
#include "support/test_env.h"

namespace kavero {
namespace {

using testing::RunKavero;
using testing::TempDir;

TEST(CliTest, CodeChecksEachCodeAndFailsWhenOneIsInvalid)
{
    auto result = RunKavero({"code", "4006381333931", "96385074", "12345678901"});
    ASSERT_NE(result.exitCode, -1) << result.err;
    EXPECT_EQ(result.out, "4006381333931 valid\n96385074 valid\n12345678901 invalid\n");
    EXPECT_EQ(result.exitCode, 1);

    result = RunKavero({"code", "4006381333931"});
    EXPECT_EQ(result.exitCode, 0);

    result = RunKavero({"code", "--upce", "04252614", "24252614"});
    EXPECT_EQ(result.out, "04252614 042100005264\n24252614 invalid\n");
    EXPECT_EQ(result.exitCode, 1);
}

TEST(CliTest, VersionAndHelp)
{
    auto result = RunKavero({"--version"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out.rfind("kavero ", 0), 0u) << result.out;
    result = RunKavero({"--help"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.out.find("code"), std::string::npos);
    // The codes a calling script tells apart are on the help page, as README gives them.
    for (const char* code : {"0 done", "1 a check", "2 a wrong option", "3 a product", "4 no network"}) {
        EXPECT_NE(result.out.find(code), std::string::npos) << code;
    }
}

TEST(CliTest, TextUsesTheGivenLanguageAndWritesNothingUnderHome)
{
    TempDir home;
    TempDir data;
    const std::vector<std::string> env = {"HOME=" + home.Path().string(), "XDG_DATA_HOME=", "XDG_CACHE_HOME=",
                                          "KAVERO_DATA_DIR=" + data.Path().string(),
                                          "KAVERO_CACHE_DIR=" + (data / "cache").string()};
    auto lv = RunKavero({"--lang", "lv", "text", "status.loading", "4006381333931"}, env);
    auto en = RunKavero({"--lang", "en", "text", "status.loading", "4006381333931"}, env);
    EXPECT_EQ(lv.exitCode, 0);
    EXPECT_NE(lv.out.find("4006381333931"), std::string::npos);
    EXPECT_NE(lv.out, en.out);
    // The program's options may also follow the subcommand.
    EXPECT_EQ(RunKavero({"text", "--lang", "lv", "status.loading", "4006381333931"}, env).out, lv.out);
    EXPECT_EQ(RunKavero({"text", "no.such.key", "1"}, env).out, "no.such.key\n");
    EXPECT_TRUE(std::filesystem::is_empty(home.Path()));

    EXPECT_NE(RunKavero({"--lang", "de", "text", "status.loading"}, env).exitCode, 0);
}

} // namespace
} // namespace kavero
