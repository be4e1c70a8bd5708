#pragma once

#include "engine/render/window.h"
#include "engine/scene/input/screen.h"
#include "engine/scene/scene.h"

#include <gtest/gtest.h>
#include <memory>

namespace engine::testing {

/// A headless GL context (SDL offscreen on EGL, whatever the environment says) for the test's life,
/// and an empty main scene.
class RenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WindowOptions options;
        options.width = 360;
        options.height = 640;
        options.headless = true;
        window = Window::Open(options);
        ASSERT_NE(window, nullptr) << "no headless OpenGL 3.3 context";
    }
    void TearDown() override
    {
        Scene::ResetForTests();
        window.reset();
        Screen::ResetForTests();
    }

    std::unique_ptr<Window> window;
};

/// Relative luminance of a colour.
inline float Luma(Color c)
{
    return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
}

} // namespace engine::testing
