#pragma once

#include "engine/core/event.h"
#include "engine/render/image.h"
#include "engine/render/render_target.h"
#include "engine/render/window.h"

#include <memory>
#include <string>

namespace engine {

struct ApplicationOptions {
    WindowOptions window;
    /// Stop after this many frames; 0 runs until the window is closed.
    int frames = 0;
    /// Write the last frame as PNG here when the run ends.
    std::string screenshot;
    /// Write the scene tree as JSON here when the run ends (see `SceneDump`).
    std::string dumpScene;
};

/// The window, the screen's render target and the frame loop of `Scene::Main()` put together.
/// Headless runs step the frame clock by exactly 1/60 s per frame, so that they repeat exactly;
/// window runs by real time, paced to the loop's target frame rate.
class Application {
public:
    explicit Application(ApplicationOptions options);
    ~Application();

    /// Opens the window and the screen target; false (with a warning) when there is no GL.
    bool Open();
    /// Runs frames until the window closes or `frames` have run, then writes the screenshot and the
    /// scene dump. Returns the exit code: 0, or 1 when the window could not be opened or a file not
    /// written.
    int Run();
    /// Writes the screenshot and the scene dump the options ask for, of the frame last run: 0, or 1
    /// when one was not written (logged). For runs that step the loop themselves.
    int WriteOutputs();
    /// Runs one frame of `seconds`; false once the window was closed.
    bool Step(double seconds);

    Window* GetWindow() const { return _window.get(); }
    RenderTarget* Screen() const { return _screen.get(); }
    /// The last rendered frame, rows from the top.
    Image Screenshot() const;

private:
    ApplicationOptions _options;
    std::unique_ptr<Window> _window;
    std::shared_ptr<RenderTarget> _screen;
    Subscription _input;
    Subscription _render;
    bool _open = false;
};

} // namespace engine
