#include "engine/render/window.h"

#include "engine/core/log.h"
#include "engine/render/gpu.h"
#include "engine/render/scene_renderer.h"
#include "engine/scene/frame_loop.h"
#include "engine/scene/input/input.h"
#include "engine/scene/input/screen.h"

#include <SDL.h>
#include <algorithm>
#include <cstdlib>
#include <epoxy/gl.h>
#include <string_view>

namespace engine {

namespace {

bool NonEmpty(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

} // namespace

bool Window::DisplayAvailable()
{
    if (const char* driver = std::getenv("SDL_VIDEODRIVER")) {
        const std::string_view name(driver);
        if (name == "offscreen" || name == "dummy" || name == "evdev") {
            return false;
        }
    }
    return NonEmpty("DISPLAY") || NonEmpty("WAYLAND_DISPLAY");
}

std::unique_ptr<Window> Window::Open(const WindowOptions& options)
{
    std::unique_ptr<Window> window(new Window());
    window->_headless = options.headless || !DisplayAvailable();
    window->_requestedWidth = std::max(1, options.width);
    window->_requestedHeight = std::max(1, options.height);
    if (window->_headless) {
        // Offscreen: SDL makes an EGL pbuffer surface on Mesa, with no display at all.
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
    } else {
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    }
    // SDL reads the window class from the environment; a value the user set wins.
    setenv("SDL_VIDEO_X11_WMCLASS", options.appId.c_str(), 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", options.appId.c_str(), 0);
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        Log::Warning(std::string("window not opened: ") + SDL_GetError());
        return nullptr;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0); // frames are drawn offscreen and blitted
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.resizable) {
        flags |= SDL_WINDOW_RESIZABLE;
    }
    if (window->_headless) {
        flags |= SDL_WINDOW_HIDDEN;
    }
    window->_window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                       window->_requestedWidth, window->_requestedHeight, flags);
    if (window->_window == nullptr) {
        Log::Warning(std::string("window not opened: ") + SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return nullptr;
    }
    window->_context = SDL_GL_CreateContext(window->_window);
    if (window->_context == nullptr) {
        Log::Warning(std::string("no OpenGL 3.3 context: ") + SDL_GetError());
        SDL_DestroyWindow(window->_window);
        window->_window = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return nullptr;
    }
    SDL_GL_MakeCurrent(window->_window, window->_context);
    SDL_GL_SetSwapInterval(0); // the frame loop paces itself
    SDL_DisableScreenSaver();
    // SDL starts text input with the video when it thinks there is no on-screen keyboard; on a phone
    // with hardware keys that would open the keyboard at start. Only a focused field asks for it.
    SDL_StopTextInput();
    Gpu::ContextCreated();
    window->UpdateSize();
    return window;
}

Window::~Window()
{
    SceneRenderer::ReleaseGpu();
    Gpu::ContextLost();
    if (_context != nullptr) {
        SDL_GL_DeleteContext(_context);
    }
    if (_window != nullptr) {
        SDL_DestroyWindow(_window);
    }
    SDL_EnableScreenSaver();
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

void Window::UpdateSize()
{
    if (_headless) {
        // The offscreen window has no drawable of its own size worth asking for: frames are the size
        // asked for.
        _width = _requestedWidth;
        _height = _requestedHeight;
        Screen::SetSize(_width, _height, 1);
        return;
    }
    int points = 0;
    int pointsHeight = 0;
    SDL_GetWindowSize(_window, &points, &pointsHeight);
    SDL_GL_GetDrawableSize(_window, &_width, &_height);
    Screen::SetFromWindow(points, _width, _height);
}

bool Window::PollEvents(FrameLoop& loop)
{
    bool open = true;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        switch (event.type) {
        case SDL_QUIT:
            open = false;
            break;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
            case SDL_WINDOWEVENT_MINIMIZED:
            case SDL_WINDOWEVENT_FOCUS_LOST:
                if (!_headless) {
                    loop.SetPaused(true);
                }
                break;
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                loop.SetPaused(false);
                break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_RESIZED:
                UpdateSize();
                break;
            default:
                break;
            }
            break;
        default:
            Input::HandleEvent(event);
            break;
        }
    }
    if (!_headless) {
        // A move to a screen of another scale changes the drawable without always saying so.
        UpdateSize();
    }
    return open;
}

void Window::Present(RenderTarget& frame)
{
    if (_headless || _window == nullptr || frame.ResolvedFramebuffer() == 0) {
        return;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, frame.ResolvedFramebuffer());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glViewport(0, 0, _width, _height);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBlitFramebuffer(0, 0, frame.Width(), frame.Height(), 0, 0, _width, _height, GL_COLOR_BUFFER_BIT,
                      GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    SDL_GL_SwapWindow(_window);
}

} // namespace engine
