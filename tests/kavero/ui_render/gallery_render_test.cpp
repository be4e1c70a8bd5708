#include "engine/canvas/canvas_renderer.h"
#include "engine/canvas/canvas_system.h"
#include "engine/render/graphics.h"
#include "engine/render/window.h"
#include "engine/scene/input/screen.h"
#include "engine/scene/scene.h"
#include "kavero/ui/canvas_gallery.h"
#include "kavero/ui/theme.h"
#include "support/render_test.h"
#include "support/test_env.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace kavero {
namespace {

using namespace engine::canvas;

struct GalleryRender : engine::testing::RenderTest {
    testing::FreshApp app;

    void ReleaseGpu() override
    {
        CanvasRenderer::ReleaseGpu();
        Theme::ResetForTests();
    }
};

// The colour at the centre of a gallery element.
engine::Color At(const engine::Image& shot, Canvas& canvas, const char* path, int child = -1,
                 float across = 0)
{
    Element* e = canvas.Root().Find(path);
    if (e && child >= 0) {
        e = e->Child(std::size_t(child));
    }
    EXPECT_NE(e, nullptr) << path;
    if (!e) {
        return {};
    }
    const Rect r = e->LocalRect();
    const Vec2 pixel = canvas.RootToScreen(e->LocalToRoot().Apply(r.Center() + Vec2{r.width * across, 0}));
    return shot.GetPixel(int(pixel.x), shot.height - 1 - int(pixel.y));
}

void ExpectColor(engine::Color actual, Color expected, const char* where)
{
    EXPECT_NEAR(actual.r, expected.r, 0.03) << where;
    EXPECT_NEAR(actual.g, expected.g, 0.03) << where;
    EXPECT_NEAR(actual.b, expected.b, 0.03) << where;
}

TEST_F(GalleryRender, BothPalettesShowTheirColours)
{
    for (const Theme::Mode mode : {Theme::Mode::Light, Theme::Mode::Dark}) {
        engine::Scene::ResetForTests();
        Theme::OverrideForRun(mode);
        CanvasGallery::Build(engine::Scene::Main());
        std::vector<Canvas*> canvases = Canvas::ByTapOrder();
        ASSERT_EQ(canvases.size(), 1u);
        Canvas& canvas = *canvases.front();
        CanvasSystem::RunFrame(1.0f / 60);

        auto target = engine::RenderTarget::Create(360, 640);
        ASSERT_TRUE(target->Bind());
        engine::Graphics::Clear(engine::Color::Black(), true);
        CanvasRenderer::DrawOverlays(*target);
        const engine::Image shot = target->ReadPixels();
        if (const char* folder = std::getenv("KAVERO_SCREENSHOTS")) {
            shot.SavePng(std::string(folder) +
                         (mode == Theme::Mode::Dark ? "/gallery_dark.png" : "/gallery_light.png"));
        }

        ExpectColor(shot.GetPixel(350, 630), Theme::Bg(), "page");
        ExpectColor(At(shot, canvas, "SafeArea/Page/Radii", 0), Theme::Ink(), "square");
        ExpectColor(At(shot, canvas, "SafeArea/Page/Radii", 3), Theme::Danger(), "rounded");
        ExpectColor(At(shot, canvas, "SafeArea/Page/Controls/Slider/Handle Slide Area/Handle"), {1, 1, 1, 1},
                    "handle");
        ExpectColor(At(shot, canvas, "SafeArea/Page/Buttons/Normal", -1, -0.42f), Theme::Ink(), "button");
        // The logo keeps its own navy whatever the palette.
        ExpectColor(At(shot, canvas, "SafeArea/Page/Title/Logo"), {0.09f, 0.125f, 0.259f, 1}, "logo");
    }
}

} // namespace
} // namespace kavero
