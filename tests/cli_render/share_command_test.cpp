#include "engine/core/files.h"
#include "engine/render/image.h"
#include "support/run_command.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace kavero {
namespace {

TEST(ShareCommand, WritesTheCardOfAProduct)
{
    testing::TempDir dir;
    const auto out = dir / "c.png";
    const auto result = testing::RunKavero({"--data-dir", dir.Path().string(), "--offline", "--lang", "lv", "share",
                                            "3017620422003", "--out", out.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto bytes = engine::Files::ReadAll(out);
    ASSERT_TRUE(bytes);
    const auto image = engine::Image::Decode(*bytes, 0);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 1080);
    EXPECT_EQ(image->height, 1350);
    EXPECT_NE(result.out.find("Nutella"), std::string::npos) << result.out;

    const auto unknown = testing::RunKavero(
        {"--data-dir", dir.Path().string(), "--offline", "share", "2000000000015", "--out", out.string()});
    // Unknown offline: not in the cache, the offline set or the own products, and no network to ask.
    EXPECT_EQ(unknown.exitCode, 4);

    // A folder where the card should go: the card is made, the write fails and says why.
    const auto blocked = testing::RunKavero(
        {"--data-dir", dir.Path().string(), "--offline", "share", "3017620422003", "--out", dir.Path().string()});
    EXPECT_EQ(blocked.exitCode, 1);
    EXPECT_NE(blocked.err.find("Is a directory"), std::string::npos) << blocked.err;
}

} // namespace
} // namespace kavero
