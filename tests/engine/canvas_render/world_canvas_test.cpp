#include "engine/canvas/canvas_renderer.h"
#include "engine/canvas/canvas_system.h"
#include "engine/canvas/event_system.h"
#include "engine/canvas/image.h"
#include "engine/render/camera.h"
#include "engine/render/scene_renderer.h"
#include "engine/render/window.h"
#include "engine/scene/frame_loop.h"
#include "engine/scene/input/screen.h"
#include "engine/scene/node.h"
#include "engine/scene/scene.h"
#include "support/render_test.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace engine::canvas {
namespace {

struct WorldCanvasRender : testing::RenderTest {
    WorldCanvasRender() : RenderTest(200, 200) {}
    void ReleaseGpu() override { CanvasRenderer::ReleaseGpu(); }

    // A 0.4 m canvas two metres in front of the main camera, over black.
    WorldCanvas& BoardBeforeTheCamera()
    {
        Scene& scene = Scene::Main();
        Node& eye = scene.CreateNode("Camera");
        eye.SetPosition({0, 0, -2});
        auto& camera = eye.AddComponent<Camera>();
        camera.SetMain(true);
        camera.SetFieldOfView(20);
        camera.SetBackgroundColor(engine::Color::Black());
        return scene.CreateNode("Board").AddComponent<WorldCanvas>(Vec2{400, 400}, 1.0f, 0.001f);
    }
};

// A camera two metres in front of a 0.4 m canvas: a red square with a green band along its top,
// beneath a screen overlay with a blue corner.
TEST_F(WorldCanvasRender, DrawsInTheSceneAndTakesTapsThroughTheCamera)
{
    Scene& scene = Scene::Main();
    auto& world = BoardBeforeTheCamera();
    Element* square = world.GetCanvas().Root().AddChild("Square");
    square->SetAnchors({0, 0}, {1, 1});
    square->SetSizeDelta({0, 0});
    square->Add<Image>().color = {1, 0, 0, 1};
    Element* band = square->AddChild("Band");
    band->SetAnchors({0, 1}, {1, 1});
    band->SetPivot({0.5f, 1});
    band->SetSizeDelta({0, 100});
    band->Add<Image>().color = {0, 1, 0, 1};

    Canvas overlay;
    Element* corner = overlay.Root().AddChild("Corner");
    corner->SetAnchors({0, 0}, {0, 0});
    corner->SetPivot({0, 0});
    corner->SetSizeDelta({200, 200});
    corner->Add<Image>().color = {0, 0, 1, 1};

    CanvasRenderer::Install();
    FrameLoop::Main().RunFrame(1.0 / 60);
    auto screen = RenderTarget::Create(200, 200);
    SceneRenderer::Render(scene, *screen);
    const engine::Image shot = screen->ReadPixels();

    auto near = [](engine::Color c, engine::Color e) {
        return std::abs(c.r - e.r) < 0.05f && std::abs(c.g - e.g) < 0.05f && std::abs(c.b - e.b) < 0.05f;
    };
    EXPECT_TRUE(near(shot.GetPixel(100, 110), {1, 0, 0, 1})); // the square, below the band
    EXPECT_TRUE(near(shot.GetPixel(100, 68), {0, 1, 0, 1}));  // the band at its top
    EXPECT_TRUE(near(shot.GetPixel(190, 100), {0, 0, 0, 1})); // beside it, the camera's clear
    EXPECT_TRUE(near(shot.GetPixel(5, 195), {0, 0, 1, 1}));   // the overlay's lower-left corner

    // The screen centre meets the canvas's centre; the overlay's corner is on top of everything.
    const auto centre = EventSystem::Raycast({100, 100});
    ASSERT_TRUE(centre);
    EXPECT_EQ(centre->graphic->Owner().Name(), "Square");
    EXPECT_NEAR(centre->rootPoint.x, 0, 1);
    EXPECT_NEAR(centre->rootPoint.y, 0, 1);
    EXPECT_EQ(EventSystem::Raycast({10, 10})->graphic->Owner().Name(), "Corner");
    EXPECT_FALSE(EventSystem::Raycast({195, 100}));
}

// The canvas's texture is drawn again only in frames in which the canvas changed; each change must
// show in the next frame, and a frame without one shows the same.
TEST_F(WorldCanvasRender, ShowsEveryChangeInTheFrameAfterIt)
{
    Scene& scene = Scene::Main();
    auto& world = BoardBeforeTheCamera();
    Element* square = world.GetCanvas().Root().AddChild("Square");
    square->SetAnchors({0, 0}, {1, 1});
    square->SetSizeDelta({0, 0});
    auto& fill = square->Add<Image>();
    fill.color = {1, 0, 0, 1};
    auto bitmap = std::make_shared<Bitmap>(2, 2);
    std::fill(bitmap->Pixels().begin(), bitmap->Pixels().end(), std::uint8_t(255));
    Element* band = square->AddChild("Band");
    band->SetAnchors({0, 1}, {1, 1});
    band->SetPivot({0.5f, 1});
    band->SetSizeDelta({0, 100});
    auto& strip = band->Add<Image>();
    strip.color = {0, 1, 0, 1};
    strip.sprite = Sprite::Whole(bitmap);

    auto screen = RenderTarget::Create(200, 200);
    const auto frame = [&] {
        FrameLoop::Main().RunFrame(1.0 / 60);
        SceneRenderer::Render(scene, *screen);
        return screen->ReadPixels();
    };
    const auto near = [](engine::Color c, engine::Color e) {
        return std::abs(c.r - e.r) < 0.05f && std::abs(c.g - e.g) < 0.05f && std::abs(c.b - e.b) < 0.05f;
    };
    const engine::Image first = frame();
    EXPECT_EQ(frame().pixels, first.pixels) << "nothing changed";

    const engine::Vec2 bandProbe{100, 68}, squareProbe{100, 110};
    const struct {
        const char* name;
        std::function<void()> change;
        engine::Vec2 probe;
        engine::Color expected;
    } cases[] = {
        {"a colour",
         [&] {
             fill.color = {1, 1, 0, 1};
         },
         squareProbe,
         {1, 1, 0, 1}},
        {"a size",
         [&] {
             band->SetSizeDelta({0, 300});
         },
         squareProbe,
         {0, 1, 0, 1}},
        {"a bitmap's pixels",
         [&] {
             for (std::size_t i = 0; i < bitmap->Pixels().size(); i += 4) {
                 bitmap->Pixels()[i + 1] = 0; // green tint over magenta: black
             }
             bitmap->MarkChanged();
         },
         bandProbe,
         {0, 0, 0, 1}},
        {"an element hidden", [&] { band->SetActive(false); }, bandProbe, {1, 1, 0, 1}},
    };
    for (const auto& c : cases) {
        c.change();
        const engine::Image shot = frame();
        const engine::Color seen = shot.GetPixel(int(c.probe.x), int(c.probe.y));
        EXPECT_TRUE(near(seen, c.expected)) << c.name << ": " << seen.r << " " << seen.g << " " << seen.b;
        EXPECT_EQ(frame().pixels, shot.pixels) << c.name << ": the next frame is the same";
    }
}

} // namespace
} // namespace engine::canvas
