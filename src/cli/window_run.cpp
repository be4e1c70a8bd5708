#include "cli/window_run.h"

#include "cli/camera_demo.h"
#include "engine/core/log.h"
#include "engine/render/application.h"
#include "engine/render/render_demo.h"
#include "engine/render/window.h"
#include "engine/scene/scene.h"
#include "kavero/ui/canvas_gallery.h"

#include <iostream>

namespace kavero::cli {

namespace {

bool ParseSize(const std::string& text, int& width, int& height)
{
    const auto x = text.find('x');
    if (x == std::string::npos) {
        return false;
    }
    try {
        std::size_t used = 0;
        width = std::stoi(text.substr(0, x), &used);
        if (used != x) {
            return false;
        }
        height = std::stoi(text.substr(x + 1), &used);
        if (used != text.size() - x - 1) {
            return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    return width > 0 && height > 0 && width <= 16384 && height <= 16384;
}

} // namespace

bool WantsWindow(const WindowRun& run)
{
    return run.headless || run.frames > 0 || !run.screenshot.empty() || !run.dumpScene.empty() || !run.demo.empty() ||
           engine::Window::DisplayAvailable();
}

int RunWindow(const WindowRun& run)
{
    engine::ApplicationOptions options;
    if (!ParseSize(run.size, options.window.width, options.window.height)) {
        std::cerr << "--size: expected WIDTHxHEIGHT, such as 540x960\n";
        return 2;
    }
    if (!run.demo.empty() && run.demo != "render" && run.demo != "canvas" && run.demo != "camera") {
        std::cerr << "--demo: unknown demo \"" << run.demo << "\" (known: render, canvas, camera)\n";
        return 2;
    }
    if (const auto problem = CheckCamera(run.camera)) {
        std::cerr << *problem << "\n";
        return 2;
    }
    options.window.headless = run.headless;
    options.frames = run.frames;
    options.screenshot = run.screenshot;
    options.dumpScene = run.dumpScene;
    engine::Application app(options);
    if (!app.Open()) {
        return 1;
    }
    if (run.demo == "camera") {
        std::string error;
        const auto kit = OpenCamera(run.camera, error);
        if (!kit) {
            std::cerr << error << "\n";
            return 2;
        }
        BuildCameraDemo(engine::Scene::Main());
        const int code = app.Run();
        // The kit's world goes with the scene, before the window's GL context.
        engine::Scene::Main().Clear();
        return code;
    }
    if (run.demo == "canvas") {
        kavero::CanvasGallery::Build(engine::Scene::Main());
        return app.Run();
    }
    // Until the interface exists, the window shows the render demo.
    engine::RenderDemo::Build(engine::Scene::Main());
    return app.Run();
}

} // namespace kavero::cli
