#pragma once

#include "engine/render/render_target.h"

#include <memory>
#include <string>

struct SDL_Window;

namespace engine {

class FrameLoop;

struct WindowOptions {
    int width = 540;
    int height = 960;
    /// No window on screen: SDL's offscreen driver with EGL. Forced when there is no display.
    bool headless = false;
    bool resizable = true;
    std::string title = "Kavero";
    /// The window class the desktop matches against the launcher's entry (X11 WM_CLASS, Wayland app id).
    std::string appId = "app.kavero.Kavero";
};

/// The app's window and its OpenGL 3.3 core context (through SDL2 and libepoxy). Headless, the
/// window is SDL's offscreen one and nothing is shown. Only one is open at a time.
class Window {
public:
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    /// Opens a window and makes its context current; nullptr (with a warning) when that fails.
    static std::unique_ptr<Window> Open(const WindowOptions& options);
    /// A desktop display can be reached (X11 or Wayland) and SDL_VIDEODRIVER does not ask for none.
    static bool DisplayAvailable();

    bool Headless() const { return _headless; }
    /// Drawable size in pixels.
    int Width() const { return _width; }
    int Height() const { return _height; }

    /// Handles the window's events: input goes to `Input`, minimising or losing the focus pauses
    /// `loop`, a resize updates `Screen`. False once the user closed the window.
    bool PollEvents(FrameLoop& loop);
    /// Shows `frame` in the window (scaled to fit) and swaps buffers; nothing headless.
    void Present(RenderTarget& frame);

private:
    Window() = default;
    void UpdateSize();

    SDL_Window* _window = nullptr;
    void* _context = nullptr;
    bool _headless = false;
    int _width = 0;
    int _height = 0;
    int _requestedWidth = 0;
    int _requestedHeight = 0;
};

} // namespace engine
