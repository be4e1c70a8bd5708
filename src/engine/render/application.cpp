#include "engine/render/application.h"

#include "engine/core/log.h"
#include "engine/core/routine.h"
#include "engine/render/scene_dump.h"
#include "engine/render/scene_renderer.h"
#include "engine/scene/frame_loop.h"
#include "engine/scene/input/screen.h"
#include "engine/scene/scene.h"


namespace engine {

Application::Application(ApplicationOptions options) : _options(std::move(options))
{
}

Application::~Application()
{
    _input.Reset();
    _render.Reset();
    if (_window && _window->Headless()) {
        FrameLoop::Main().SetPacedRealTime(false);
    }
    // GPU objects of the scene go while their context is still there.
    Scene::Main().Clear();
    _screen.reset();
    _window.reset();
}

bool Application::Open()
{
    _window = Window::Open(_options.window);
    if (!_window) {
        return false;
    }
    _screen = RenderTarget::CreateScreen(_window->Width(), _window->Height());
    FrameLoop& loop = FrameLoop::Main();
    // Headless frames are exactly 1/60 s apart; waits on the real-time clock (camera timings, the
    // basket's repeat window) must count in the same frames, or a slow machine repeats an add.
    loop.SetPacedRealTime(_window->Headless());
    _input = loop.Input.Subscribe([this, &loop] { _open = _window->PollEvents(loop) && _open; });
    _render = loop.Render.Subscribe([this] {
        _screen->Resize(_window->Width(), _window->Height());
        SceneRenderer::Render(Scene::Main(), *_screen);
        _window->Present(*_screen);
    });
    _open = true;
    return true;
}

bool Application::Step(double seconds)
{
    if (!_window) {
        return false;
    }
    FrameLoop::Main().RunFrame(seconds);
    return _open;
}

int Application::Run()
{
    if (!_window && !Open()) {
        return 1;
    }
    const auto pacing = _window->Headless() ? FramePacing::Fixed : FramePacing::RealTime;
    FrameLoop::Main().RunFramesUntil([this] { return !_open; }, _options.frames, pacing);
    return WriteOutputs();
}

int Application::WriteOutputs()
{
    if (!_options.screenshot.empty()) {
        if (!Screenshot().SavePng(_options.screenshot)) {
            return 1;
        }
        Log::Info("screenshot written: " + _options.screenshot);
    }
    if (!_options.dumpScene.empty()) {
        std::string error;
        if (!SceneDump::Write(Scene::Main(), _options.dumpScene, &error)) {
            Log::Error("scene dump not written: " + _options.dumpScene + ": " + error);
            return 1;
        }
    }
    return 0;
}

Image Application::Screenshot() const
{
    return _screen ? _screen->ReadPixels() : Image();
}

} // namespace engine
