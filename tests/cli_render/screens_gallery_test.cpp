#include "engine/render/image.h"
#include "support/run_command.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace kavero {
namespace {

using testing::RunKavero;
using testing::TempDir;

TEST(ScreensGallery, WritesEveryScreenAndDialogWithTheDemoProductOpen)
{
    TempDir dir;
    const auto data = dir / "data";
    const auto result =
        RunKavero({"--data-dir", data.string(), "--headless", "--lang", "lv", "--demo", "screens", "--out",
                   (dir / "gallery").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (const char* name : {"Onboarding", "Scan", "Product", "Product-2", "Table", "History", "Settings", "How",
                             "Profile", "Additive", "AmountDialog", "BarcodeDialog", "NutritionDialog", "NormDialog",
                             "ConfirmDialog", "PackageSearchDialog", "CompareDialog", "BasketDialog",
                             "AddToDiaryDialog", "DiaryEntriesDialog", "DemoDialog"}) {
        const auto shot = engine::Image::Load(dir / "gallery" / (std::string(name) + ".png"));
        ASSERT_TRUE(shot) << name;
        EXPECT_EQ(shot->width, 540) << name;
        EXPECT_EQ(shot->height, 960) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(data / "history.json")) << "the gallery keeps out of the user's data";
}

TEST(ScreensGallery, WantsAFolder)
{
    const auto result = RunKavero({"--headless", "--demo", "screens"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("--out DIR"), std::string::npos) << result.err;
}

} // namespace
} // namespace kavero
