#pragma once

#include "engine/render/window.h"
#include "engine/scene/frame_loop.h"
#include "engine/scene/input/screen.h"
#include "engine/scene/scene.h"

#include <gtest/gtest.h>
#include <memory>

namespace engine::testing {

/// A headless GL context (SDL offscreen on EGL, whatever the environment says) of the given size for
/// the test's life, the screen at that size. On the way out the main scene and frame loop are cleared
/// and `ReleaseGpu` drops what the layers above the renderer keep on the GPU, while the context is
/// still there.
class RenderTest : public ::testing::Test {
protected:
    explicit RenderTest(int width = 360, int height = 640) : _width(width), _height(height) {}

    void SetUp() override
    {
        WindowOptions options;
        options.width = _width;
        options.height = _height;
        options.headless = true;
        window = Window::Open(options);
        ASSERT_NE(window, nullptr) << "no headless OpenGL 3.3 context";
        Screen::SetSize(_width, _height);
    }
    void TearDown() override
    {
        Scene::ResetForTests();
        FrameLoop::Main().ResetForTests();
        ReleaseGpu();
        window.reset();
        Screen::ResetForTests();
    }
    /// The canvas renderer's textures and meshes, say.
    virtual void ReleaseGpu() {}

    std::unique_ptr<Window> window;

private:
    int _width;
    int _height;
};

/// Relative luminance of a colour.
inline float Luma(Color c)
{
    return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
}

} // namespace engine::testing
