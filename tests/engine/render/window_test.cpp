#include "engine/render/graphics.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/render_target.h"
#include "engine/scene/frame_loop.h"
#include "engine/scene/input/input.h"
#include "support/render_test.h"

#include <SDL.h>
#include <cstring>
#include <gtest/gtest.h>

namespace engine::testing {
namespace {

TEST_F(RenderTest, HeadlessWindowHasTheAskedSizeAndFeedsInput)
{
    EXPECT_TRUE(window->Headless());
    EXPECT_EQ(window->Width(), 360);
    EXPECT_EQ(Screen::Height(), 640);
    // SDL starts text input with its video; an open window has none (no on-screen keyboard) until a
    // field asks for it.
    EXPECT_FALSE(SDL_IsTextInputActive());

    Input::ResetForTests();
    Input::BeginFrame();
    SDL_Event key;
    std::memset(&key, 0, sizeof(key));
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_ESCAPE;
    ASSERT_EQ(SDL_PushEvent(&key), 1);
    SDL_Event finger;
    std::memset(&finger, 0, sizeof(finger));
    finger.type = SDL_FINGERDOWN;
    finger.tfinger.fingerId = 4;
    finger.tfinger.x = 0.5f;
    finger.tfinger.y = 1.0f;
    ASSERT_EQ(SDL_PushEvent(&finger), 1);

    EXPECT_TRUE(window->PollEvents(FrameLoop::Main()));
    EXPECT_TRUE(Input::BackPressed());
    ASSERT_EQ(Input::TouchCount(), 1);
    EXPECT_EQ(Input::Touches()[0].position, (Vec2{180, 0})); // the bottom edge, in pixels

    SDL_Event quit;
    std::memset(&quit, 0, sizeof(quit));
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    EXPECT_FALSE(window->PollEvents(FrameLoop::Main()));
    Input::ResetForTests();
}

TEST_F(RenderTest, MeshesAndMaterialsDrawAgainInANewContext)
{
    auto mesh = Mesh::Create();
    mesh->SetVertices({{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}});
    mesh->SetTriangles({0, 1, 2, 0, 2, 3});
    auto material = Material::Create("Unlit/VertexColor");
    material->SetColor({1, 1, 0, 1});
    const auto draw = [&] {
        RenderTarget target(8, 8, 0);
        EXPECT_TRUE(target.Bind());
        Graphics::Clear(Color::Black(), true);
        Graphics::DrawMesh(*mesh, *material, Mat4::Identity(), DrawView{});
        return target.ReadPixels().GetPixel(4, 4);
    };
    EXPECT_EQ(draw(), (Color{1, 1, 0, 1}));

    // The GPU copies of the first context are gone with it; the objects make new ones.
    window.reset();
    WindowOptions options;
    options.headless = true;
    window = Window::Open(options);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(draw(), (Color{1, 1, 0, 1}));
}

} // namespace
} // namespace engine::testing
