#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "engine/core/files.h"
#include "engine/platform/url_opener.h"
#include "support/test_env.h"

namespace engine {
namespace {

using kavero::testing::LogCapture;
using kavero::testing::TempDir;

TEST(UrlOpenerTest, OnlyPlainHttpsAddressesAreOpened)
{
    const std::pair<const char*, bool> cases[] = {
        {"https://world.openfoodfacts.org/additive/e330", true},
        {"https://en.wikipedia.org/wiki/Citric_acid?x=1&y=2", true},
        {"http://world.openfoodfacts.org", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https://", false},
        {"https://a b", false},
        {"https://a\nb", false},
        {"--help", false},
        {"", false},
    };
    for (const auto& [url, openable] : cases) {
        EXPECT_EQ(Platform::IsOpenableUrl(url), openable) << url;
    }
}

TEST(UrlOpenerTest, TheOpenerGetsTheAddressAsOneArgument)
{
    TempDir dir;
    const auto script = dir / "opener.sh";
    const auto record = dir / "args.txt";
    // Written aside and moved in place, so that the test never reads a half-written record.
    ASSERT_TRUE(Files::WriteAtomic(script, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + record.string() +
                                               ".part' && mv '" + record.string() + ".part' '" + record.string() +
                                               "'\n"));
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    setenv("KAVERO_URL_OPENER", script.c_str(), 1);

    // Were the address given to a shell, it would create the file "x".
    const std::string x = (dir / "x").string();
    const std::string url = "https://example.org/a;b$(touch${IFS}" + x + ")&c`touch${IFS}" + x + "`";
    EXPECT_TRUE(Platform::OpenUrl(url));
    std::optional<std::string> args;
    for (int i = 0; i < 200 && !(args = Files::ReadAll(record)); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(args, "1|" + url + "|");
    EXPECT_FALSE(std::filesystem::exists(dir / "x"));

    LogCapture log;
    EXPECT_FALSE(Platform::OpenUrl("http://example.org"));
    setenv("KAVERO_URL_OPENER", (dir / "missing").c_str(), 1);
    EXPECT_FALSE(Platform::OpenUrl("https://example.org"));
    EXPECT_EQ(log.Count("[Kavero] url not opened: "), 2);
    unsetenv("KAVERO_URL_OPENER");
}

} // namespace
} // namespace engine
