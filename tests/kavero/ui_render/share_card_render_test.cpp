#include "engine/canvas/canvas_renderer.h"
#include "engine/core/files.h"
#include "engine/core/paths.h"
#include "engine/render/image.h"
#include "engine/render/window.h"
#include "engine/scene/scene.h"
#include "kavero/app/loc.h"
#include "kavero/ui/share_card.h"
#include "support/render_test.h"
#include "support/test_env.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>

namespace kavero {
namespace {

struct ShareCardRender : engine::testing::RenderTest {
    testing::FreshApp app;
    testing::TempDir home;
    std::string savedHome;

    ShareCardRender() : RenderTest(64, 64) {}

    void SetUp() override
    {
        RenderTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        const char* old = std::getenv("HOME");
        savedHome = old ? old : "";
        setenv("HOME", home.Path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        setenv("KAVERO_IMAGE_VIEWER", "true", 1);
        Loc::Select("en");
    }
    void ReleaseGpu() override { engine::canvas::CanvasRenderer::ReleaseGpu(); }
    void TearDown() override
    {
        RenderTest::TearDown();
        setenv("HOME", savedHome.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("KAVERO_IMAGE_VIEWER");
    }

    static ProductData Product(std::string name)
    {
        ProductData p;
        p.Barcode = "3017620422003";
        p.Name = std::move(name);
        p.Brand = "Ferrero";
        p.Sugars = 56.3f;
        p.Salt = 0.1f;
        p.Fat = 30.9f;
        return p;
    }
};

bool Near(engine::Color a, engine::Color b)
{
    return std::abs(a.r - b.r) < 0.02f && std::abs(a.g - b.g) < 0.02f && std::abs(a.b - b.b) < 0.02f;
}

TEST_F(ShareCardRender, TheCardIsAnOpaquePictureInTheScoresColours)
{
    ProductScore s;
    s.Total = 37;
    s.HasRating = true;
    s.Rating = Rating::Poor;
    const auto png = ShareCard::Render(Product("Nutella"), s, nullptr);
    ASSERT_TRUE(png);
    const auto image = engine::Image::Decode(*png, 0);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 1080);
    EXPECT_EQ(image->height, 1350);
    EXPECT_EQ(image->channels, 3) << "no alpha";
    const auto colors = ShareCard::ColorsFor(s);
    EXPECT_TRUE(Near(image->GetPixel(1000, 150), colors.Hero));
    EXPECT_TRUE(Near(image->GetPixel(1060, 1240), engine::Color::White()));
    // The middle of the ring marker at 37 is white, its rim the score colour.
    const int m = static_cast<int>(64 + 952 * 0.37f);
    EXPECT_TRUE(Near(image->GetPixel(m, 790), engine::Color::White()));
    EXPECT_TRUE(Near(image->GetPixel(m - 28, 790), colors.Score));
    if (const char* folder = std::getenv("KAVERO_SCREENSHOTS")) {
        engine::Files::WriteAtomic(std::filesystem::path(folder) / "share_card.png", *png);
    }
    EXPECT_TRUE(engine::Scene::Main().Roots().empty()) << "the card's objects are gone";
}

TEST_F(ShareCardRender, SharingTwiceOverwritesTheCacheFileAndKeepsACopy)
{
    ProductScore s = ProductScore::Compute(Product("First"));
    const ProductData firstProduct = Product("First");
    const auto first = ShareCard::Share(&firstProduct, &s, nullptr);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (engine::Paths::CacheDir() / "kavero_score.png").string());
    const auto before = engine::Files::ReadAll(*first);
    const ProductData second = Product("Second, a different name");
    const auto again = ShareCard::Share(&second, &s, nullptr);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);
    EXPECT_NE(engine::Files::ReadAll(*again), before);

    const auto copy = engine::Files::ReadAll(home / "Pictures" / "Kavero" / "3017620422003.png");
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->find(ShareCard::Text(second, s)), std::string::npos) << "the text travels with the picture";

    EXPECT_FALSE(ShareCard::Share(nullptr, &s, nullptr));
    EXPECT_FALSE(ShareCard::Share(&second, nullptr, nullptr));
}

} // namespace
} // namespace kavero
