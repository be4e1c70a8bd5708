#include "engine/render/graphics.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/render_target.h"
#include "support/render_test.h"

#include <gtest/gtest.h>
#include <memory>
#include <span>
#include <vector>

namespace engine::testing {
namespace {

// A white triangle whose long edge crosses the target diagonally, drawn unlit in clip space.
void DrawDiagonal(RenderTarget& target)
{
    ASSERT_TRUE(target.Bind());
    Graphics::Clear(Color::Black(), true);
    auto mesh = Mesh::Create("Diagonal");
    // Clockwise on screen is the front in this engine's left-handed world.
    mesh->SetVertices({{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}});
    mesh->SetTriangles({0, 1, 2});
    auto material = Material::Create("Unlit/VertexColor");
    ASSERT_NE(material->GetShader(), nullptr);
    Graphics::DrawMesh(*mesh, *material, Mat4::Identity(), DrawView{});
    target.Resolve();
}

int CountBetween(const Image& image)
{
    int between = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t r = image.At(x, y)[0];
            between += r > 8 && r < 247 ? 1 : 0;
        }
    }
    return between;
}

// A multisampled target, and a screen (multisampled on a GPU, smoothed on resolve on a software
// renderer): both smooth edges and leave what lies off them as drawn.
TEST_F(RenderTest, SmoothingTargetsResolveAndReadBack)
{
    const struct {
        const char* name;
        std::shared_ptr<RenderTarget> target;
    } cases[] = {
        {"4 samples", RenderTarget::Create(64, 64, 4)},
        {"screen", RenderTarget::CreateScreen(64, 64)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DrawDiagonal(*c.target);
        EXPECT_TRUE(c.target->Samples() == 4 || c.target->SmoothsEdges());
        const Image image = c.target->ReadPixels();
        ASSERT_EQ(image.width, 64);
        ASSERT_EQ(image.height, 64);
        // Rows come from the top: the triangle covers the upper-left half.
        EXPECT_EQ(image.GetPixel(4, 4), Color::White());
        EXPECT_EQ(image.GetPixel(59, 59), Color::Black());
        EXPECT_EQ(image.GetPixel(40, 10), Color::White());
        // The diagonal edge is smoothed: its pixels are partly covered.
        EXPECT_GT(CountBetween(image), 30);
    }
}

// A screen smoothed on resolve smooths only the area it is told holds edges, and frame after frame
// reads back what was drawn last.
TEST_F(RenderTest, ScreenSmoothsOnlyWhereItIsTold)
{
    auto screen = RenderTarget::CreateScreen(64, 64);
    ASSERT_TRUE(screen->Bind());
    if (!screen->SmoothsEdges()) {
        GTEST_SKIP() << "multisampled on this GPU";
    }
    const auto partialIn = [](const Image& image, int fromX, int toX) {
        int partial = 0;
        for (int y = 0; y < image.height; ++y) {
            for (int x = fromX; x < toX; ++x) {
                const std::uint8_t r = image.At(x, y)[0];
                partial += r > 8 && r < 247 ? 1 : 0;
            }
        }
        return partial;
    };
    const struct {
        const char* name;
        std::optional<Rect> area;
        bool left, right; // partly covered pixels on the left and right half
    } cases[] = {
        {"everywhere", std::nullopt, true, true},
        {"nowhere", Rect{}, false, false},
        {"the left half", Rect{0, 0, 24, 64}, true, false},
        {"everywhere again", std::nullopt, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        screen->SmoothOnly(c.area);
        DrawDiagonal(*screen);
        const Image image = screen->ReadPixels();
        EXPECT_EQ(image.GetPixel(4, 4), Color::White());
        EXPECT_EQ(image.GetPixel(59, 59), Color::Black());
        EXPECT_EQ(partialIn(image, 0, 28) > 10, c.left);
        EXPECT_EQ(partialIn(image, 36, 64) > 10, c.right);
    }
}

// What is drawn onto the resolved colour (an interface over the scene) stays: neither reading the
// pixels nor another resolve draws the scene's samples over it.
TEST_F(RenderTest, DrawingOnTheResolvedColourSurvivesReadsAndResolves)
{
    for (const int samples : {4, 0}) {
        SCOPED_TRACE(samples);
        RenderTarget target(64, 64, samples);
        DrawDiagonal(target);
        ASSERT_TRUE(target.BindResolved());
        Graphics::SetScissor(Rect{48, 0, 16, 16}); // the lower-right corner
        Graphics::Clear(Color{0, 0, 1, 1}, false);
        Graphics::SetScissor(std::nullopt);
        target.Resolve();
        const Image image = target.ReadPixels();
        EXPECT_EQ(image.GetPixel(59, 59), (Color{0, 0, 1, 1}));
        EXPECT_EQ(image.GetPixel(4, 4), Color::White()) << "the scene under it";
        // Drawn into again, the target resolves the new drawing.
        ASSERT_TRUE(target.Bind());
        Graphics::Clear(Color{1, 0, 0, 1}, true);
        EXPECT_EQ(target.ReadPixels().GetPixel(59, 59), (Color{1, 0, 0, 1}));
    }
}

TEST_F(RenderTest, SingleSampledTargetHasHardEdges)
{
    RenderTarget target(64, 64, 0);
    DrawDiagonal(target);
    EXPECT_EQ(target.Samples(), 0);
    const Image image = target.ReadPixels();
    EXPECT_EQ(image.GetPixel(4, 4), Color::White());
    EXPECT_EQ(CountBetween(image), 0);
}

TEST_F(RenderTest, ResolvedColourIsATextureOthersCanSample)
{
    auto target = RenderTarget::Create(32, 32);
    ASSERT_TRUE(target->Bind());
    Graphics::Clear(Color{1, 0, 0, 1}, true);
    target->Resolve();

    // Draw the first target's texture aspect-filled into a second one.
    RenderTarget copy(16, 16, 0);
    ASSERT_TRUE(copy.Bind());
    Graphics::Clear(Color::Black(), true);
    Graphics::DrawAspectFilled(*target->ColorTexture(), 16, 16);
    EXPECT_EQ(copy.ReadPixels().GetPixel(8, 8), (Color{1, 0, 0, 1}));

    // Once the target is destroyed its texture is gone too, and samplers read white instead.
    auto texture = target->ColorTexture();
    Object::Destroy(target.get());
    EXPECT_FALSE(texture->IsAlive());
    EXPECT_TRUE(target->ReadPixels().Empty());
}

// Fine print shown at about a ninth of its size: from the smaller levels it reads as its mean grey, from
// the full size alone as whatever stripes the samples happen to hit.
TEST_F(RenderTest, ResolvedColourWithMipmapsShrinksToItsMean)
{
    std::vector<std::uint8_t> stripes(64 * 64 * 4, 255);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; x += 2) {
            std::uint8_t* pixel = &stripes[std::size_t(y * 64 + x) * 4];
            pixel[0] = pixel[1] = pixel[2] = 0;
        }
    }
    auto print = Texture::Create(64, 64);
    print->SetFilter(FilterMode::Point);
    print->SetPixels(stripes);
    auto target = RenderTarget::Create(64, 64, 0);
    ASSERT_TRUE(target->Bind());
    Graphics::DrawAspectFilled(*print, 64, 64);
    target->ResolveWithMipmaps();

    RenderTarget small(7, 7, 0);
    ASSERT_TRUE(small.Bind());
    Graphics::Clear(Color::Black(), true);
    Graphics::DrawAspectFilled(*target->ColorTexture(), 7, 7);
    const Image image = small.ReadPixels();
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 7; ++x) {
            EXPECT_NEAR(image.At(x, y)[0], 128, 12) << x << ", " << y;
        }
    }
}

// A picture's first row is its top whether its pixels come as a buffer it keeps, as bytes it copies
// (a camera frame, given again and again), readable or not.
TEST_F(RenderTest, PicturesKeepTheirTopRowUpHoweverTheirPixelsCome)
{
    // 2 × 2: red, green on top; blue, white below.
    const std::vector<std::uint8_t> rows = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    const struct {
        const char* name;
        bool copied, readable;
    } cases[] = {{"kept", false, false}, {"copied", true, false}, {"copied, readable", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto texture = Texture::Create(2, 2, TextureFormat::RGBA8, false, c.readable);
        texture->SetFilter(FilterMode::Point);
        for (int frame = 0; frame < 2; ++frame) {
            if (c.copied) {
                texture->SetPixels(std::span<const std::uint8_t>(rows));
            } else {
                texture->SetPixels(rows);
            }
            RenderTarget target(2, 2, 0);
            ASSERT_TRUE(target.Bind());
            Graphics::DrawAspectFilled(*texture, 2, 2);
            const Image image = target.ReadPixels();
            EXPECT_EQ(image.GetPixel(0, 0), (Color{1, 0, 0, 1})) << "frame " << frame;
            EXPECT_EQ(image.GetPixel(1, 0), (Color{0, 1, 0, 1}));
            EXPECT_EQ(image.GetPixel(0, 1), (Color{0, 0, 1, 1}));
        }
        if (c.readable) {
            EXPECT_EQ(texture->ToImage().pixels, rows);
        }
    }
}

TEST_F(RenderTest, ResizedTargetReadsBackAtTheNewSize)
{
    RenderTarget target(8, 8);
    ASSERT_TRUE(target.Bind());
    target.Resize(20, 10);
    ASSERT_TRUE(target.Bind());
    Graphics::Clear(Color{0, 0, 1, 1}, true);
    const Image image = target.ReadPixels();
    EXPECT_EQ(image.width, 20);
    EXPECT_EQ(image.height, 10);
    EXPECT_EQ(image.GetPixel(19, 9), (Color{0, 0, 1, 1}));
}

} // namespace
} // namespace engine::testing
