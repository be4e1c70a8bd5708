#include "engine/canvas/canvas_renderer.h"
#include "engine/render/camera.h"
#include "engine/render/window.h"
#include "engine/scene/input/screen.h"
#include "engine/scene/node.h"
#include "engine/scene/scene.h"
#include "kavero/ui/icon_factory.h"
#include "kavero/ui/ui_factory.h"
#include "support/render_test.h"
#include "support/test_env.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace kavero {
namespace {

using namespace engine::canvas;

// A headless GL context, and a small card: a rounded panel with a title and an icon on the page.
struct CanvasRender : engine::testing::RenderTest {
    testing::FreshApp app;

    void SetUp() override
    {
        RenderTest::SetUp();
        Theme::ResetForTests();
        UIFactory::ResetForTests();
    }
    void ReleaseGpu() override
    {
        CanvasRenderer::ReleaseGpu();
        Theme::ResetForTests();
    }

    engine::Image Render(bool dark)
    {
        Theme::ResetForTests();
        Theme::SetSystemQueryForTests([dark] { return dark; });
        Canvas canvas;
        canvas.SetScreenSize(360, 640);
        UIFactory::Stretch(&UIFactory::Image(&canvas.Root(), "Page", Theme::Bg(), false)->Owner(), 0, 0, 0,
                           0);
        Image* panel = UIFactory::Radius(UIFactory::Image(&canvas.Root(), "Panel", Theme::Card(), true), 120);
        panel->Owner().SetSizeDelta({840, 600});
        Text* title = UIFactory::Text(&panel->Owner(), "Title", "Cukurs · Сахар", 84, Alignment::UpperCenter,
                                      FontStyle::Bold);
        title->color = Theme::Ink();
        UIFactory::Stretch(&title->Owner(), 40, 40, 60, 380);
        Element* icon = UIFactory::Rect("Check", &panel->Owner());
        auto& image = icon->Add<Image>();
        image.sprite = IconFactory::Get(Icon::Check, 96);
        image.color = Theme::Danger();
        image.preserveAspect = true;
        icon->SetSizeDelta({240, 240});
        icon->SetAnchoredPosition({0, -100});

        // Drawn as the share card is: by a camera into its render target.
        auto target = engine::RenderTarget::Create(360, 640);
        engine::Node& eye = engine::Scene::Main().CreateNode("Card camera");
        auto& camera = eye.AddComponent<engine::Camera>();
        camera.SetTarget(target);
        camera.SetBackgroundColor(engine::Color::Black());
        EXPECT_TRUE(CanvasRenderer::RenderWithCamera(canvas, camera));
        engine::Image shot = target->ReadPixels();
        engine::Scene::ResetForTests();
        if (const char* folder = std::getenv("KAVERO_SCREENSHOTS")) {
            shot.SavePng(std::filesystem::path(folder) / (dark ? "canvas_dark.png" : "canvas_light.png"));
        }
        return shot;
    }
};

// A canvas point (origin at the centre, units of 1080 across) as a pixel from the top-left.
engine::Color Probe(const engine::Image& shot, float x, float y)
{
    const float scale = 360.0f / 1080;
    return shot.GetPixel(int((x + 540) * scale), int((960 - y) * scale));
}

void ExpectColor(engine::Color actual, Color expected, const char* where)
{
    EXPECT_NEAR(actual.r, expected.r, 0.02) << where;
    EXPECT_NEAR(actual.g, expected.g, 0.02) << where;
    EXPECT_NEAR(actual.b, expected.b, 0.02) << where;
}

TEST_F(CanvasRender, RoundedPanelWithTextAndIconInBothPalettes)
{
    std::vector<engine::Color> pages;
    for (const bool dark : {false, true}) {
        const engine::Image shot = Render(dark);
        ASSERT_EQ(Theme::IsDark(), dark);
        pages.push_back(Probe(shot, -500, 900));
        ASSERT_EQ(shot.width, 360);
        ExpectColor(Probe(shot, -500, 900), Theme::Bg(), "page");
        ExpectColor(Probe(shot, -380, 0), Theme::Card(), "panel");
        // The panel's corner is cut round (radius 120): its very corner shows the page.
        ExpectColor(Probe(shot, -420 + 8, 300 - 8), Theme::Bg(), "rounded corner");
        ExpectColor(Probe(shot, -420 + 60, 300 - 60), Theme::Card(), "inside the corner");
        // The check's stroke at its lowest point (0.42, 0.28 of the icon square).
        ExpectColor(Probe(shot, -120 + 0.42f * 240, -220 + 0.28f * 240), Theme::Danger(), "icon");
        ExpectColor(Probe(shot, 100, -280), Theme::Card(), "beside the icon");
        // The title row holds ink-coloured glyphs on the card.
        int ink = 0;
        for (float x = -400; x < 400; x += 3) {
            for (float y = 100; y < 240; y += 3) {
                const engine::Color c = Probe(shot, x, y);
                ink += std::abs(c.r - Theme::Ink().r) < 0.1f && std::abs(c.b - Theme::Ink().b) < 0.1f;
            }
        }
        EXPECT_GT(ink, 150) << (dark ? "dark" : "light");
    }
    EXPECT_GT(pages[0].r - pages[1].r, 0.5f);
}

} // namespace
} // namespace kavero
