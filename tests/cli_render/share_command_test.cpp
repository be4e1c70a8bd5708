#include "engine/core/files.h"
#include "engine/render/image.h"
#include "support/run_command.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <fstream>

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

// Shared to the desktop: the copy in the pictures folder is what the user keeps, so a copy that cannot be
// made fails the command.
TEST(ShareCommand, ACopyThePicturesFolderCannotTakeFails)
{
    testing::TempDir dir;
    const std::vector<std::string> args = {"--data-dir", (dir / "data").string(), "--cache-dir",
                                           (dir / "cache").string(), "--offline", "share", "3017620422003"};
    const auto shared = testing::RunKavero(args, {"HOME=" + dir.Path().string(),
                                                  "XDG_PICTURES_DIR=" + (dir / "pictures").string(),
                                                  "KAVERO_IMAGE_VIEWER=/bin/true"});
    EXPECT_EQ(shared.exitCode, 0) << shared.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "pictures" / "Kavero" / "3017620422003.png"));

    // The pictures folder's place is taken by a file.
    std::ofstream(dir / "blocked") << "a file";
    const auto blocked = testing::RunKavero(args, {"HOME=" + dir.Path().string(),
                                                   "XDG_PICTURES_DIR=" + (dir / "blocked").string(),
                                                   "KAVERO_IMAGE_VIEWER=/bin/true"});
    EXPECT_EQ(blocked.exitCode, 1);
    EXPECT_NE(blocked.err.find("kavero share: the card is in "), std::string::npos) << blocked.err;
    EXPECT_NE(blocked.err.find("but could not be put in"), std::string::npos) << blocked.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "cache" / "kavero_score.png"));
}

} // namespace
} // namespace kavero
