#include "cli/window_run.h"

#include "cli/app_scene.h"
#include "cli/camera_demo.h"
#include "cli/screens_gallery.h"
#include "cli/script_run.h"
#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/core/paths.h"
#include "engine/platform/package_text.h"
#include "engine/platform/url_opener.h"
#include "engine/render/application.h"
#include "engine/physics/rigid_body.h"
#include "engine/render/render_demo.h"
#include "engine/render/scene_dump.h"
#include "engine/scene/node.h"
#include "engine/render/window.h"
#include "engine/scene/scene.h"
#include "engine/scene/startup_hooks.h"
#include "cli/badges_demo.h"
#include "cli/shown_input.h"
#include "cli/table_demo.h"
#include "kavero/controller/app_controller.h"
#include "kavero/controller/app_controller_link.h"
#include "kavero/ui/app_ui_host.h"
#include "kavero/ui/canvas_gallery.h"
#include "kavero/ui/kit/kit.h"
#include "kavero/ui/share_card.h"
#include "kavero/ui/startup_splash.h"
#include "kavero/ui/ui_tree_dump.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>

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

// A folder of its own under the temporary folder, removed with everything in it.
struct ScratchFolder {
    std::filesystem::path path;
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kavero-gallery-XXXXXX").string();
        if (mkdtemp(pattern.data())) {
            path = pattern;
        }
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        if (!path.empty()) {
            std::filesystem::remove_all(path, ec);
        }
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
};

// The interface's tree at the last frame (`--dump-ui`).
int WriteUiDump(const WindowRun& run)
{
    if (run.dumpUi.empty()) {
        return 0;
    }
    std::string error;
    if (!UiTreeDump::WriteDump(run.dumpUi, &error)) {
        engine::Log::Error("interface dump not written: " + run.dumpUi + ": " + error);
        return 1;
    }
    return 0;
}

} // namespace

bool WantsWindow(const WindowRun& run)
{
    return run.headless || run.frames > 0 || !run.screenshot.empty() || !run.dumpScene.empty() || !run.demo.empty() ||
           !run.dumpUi.empty() || !run.script.empty() ||
           engine::Window::DisplayAvailable();
}

std::optional<std::string> CheckWindow(const WindowRun& run)
{
    int width = 0;
    int height = 0;
    if (!ParseSize(run.size, width, height)) {
        return "--size: expected WIDTHxHEIGHT in pixels, each 1 to 16384, such as 540x960, not \"" +
               ShownInput(run.size) + "\"";
    }
    if (!run.demo.empty() && run.demo != "render" && run.demo != "canvas" && run.demo != "table" &&
        run.demo != "badges" && run.demo != "camera" && run.demo != "screens") {
        return "--demo: unknown demo \"" + run.demo + "\" (known: render, canvas, table, badges, camera, screens)";
    }
    return std::nullopt;
}

int RunWindow(const WindowRun& run)
{
    if (const auto problem = CheckWindow(run)) {
        std::cerr << "kavero: " << *problem << "\n";
        return 2;
    }
    engine::ApplicationOptions options;
    ParseSize(run.size, options.window.width, options.window.height);
    if (run.demo == "screens" && run.out.empty()) {
        std::cerr << "kavero: --demo screens: give the folder for the pictures with --out DIR\n";
        return 2;
    }
    if (const auto problem = CheckCamera(run.camera)) {
        std::cerr << "kavero: " << *problem << "\n";
        return 2;
    }
    const auto nutrient = kavero::TableDemo::ParseNutrient(run.nutrient);
    if (run.demo == "table" && !nutrient) {
        std::cerr << "kavero: --nutrient: expected sugar, salt or fat\n";
        return 2;
    }
    std::vector<ScriptCommand> script;
    if (!run.script.empty()) {
        std::string error;
        const auto text = engine::Files::ReadAll(run.script, &error);
        if (!text) {
            std::cerr << "kavero: --script: cannot read " << run.script << ": " << error << "\n";
            return 2;
        }
        if (!ParseScript(*text, script, error)) {
            std::cerr << "kavero: " << error << "\n";
            return 2;
        }
    }
    options.window.headless = run.headless;
    if (run.headless) {
        // A run without a window leaves the desktop alone: a link or a shared card is recorded, no
        // browser or image viewer opens and nothing goes into the pictures folder.
        kavero::Kit::openUrl = [](const std::string& url) { return engine::Platform::IsOpenableUrl(url); };
        kavero::ShareCard::handToDesktop = false;
    }
    options.frames = run.frames;
    options.screenshot = run.screenshot;
    options.dumpScene = run.dumpScene;
    engine::Application app(options);
    if (!app.Open()) {
        return 1;
    }
    // Scene dumps tell resting pieces from moving ones.
    engine::SceneDump::AddNodeFields([](const engine::Node& node, engine::OrderedJson& out) {
        if (const auto* body = node.GetComponent<engine::physics::RigidBody>()) {
            out["resting"] = body->IsSleeping();
        }
    });
    if (run.demo == "table") {
        // Looking down at the empty table unless another camera is asked for; a comparison's two piles
        // need the wider view from higher up.
        CameraOptions camera = run.camera;
        if (camera.camera.empty()) {
            camera.camera = run.compare ? "sim:table_pair" : "sim:table";
        }
        std::string error;
        const auto kit = OpenCamera(camera, error);
        if (!kit) {
            std::cerr << "kavero: " << error << "\n";
            return 2;
        }
        kavero::TableDemo::Options table;
        table.N = *nutrient;
        table.Grams = run.grams;
        if (run.compare) {
            table.CompareGrams = run.compareGrams;
        }
        kavero::TableDemo::Build(engine::Scene::Main(), table);
        const int code = app.Run();
        engine::Scene::Main().Clear();
        return code;
    }
    if (run.demo == "camera") {
        std::string error;
        const auto kit = OpenCamera(run.camera, error);
        if (!kit) {
            std::cerr << "kavero: " << error << "\n";
            return 2;
        }
        BuildCameraDemo(engine::Scene::Main());
        const int code = app.Run();
        // The kit's world goes with the scene, before the window's GL context.
        engine::Scene::Main().Clear();
        engine::Platform::PackageText::Shutdown();
        return code;
    }
    if (run.demo == "badges") {
        // Along the shelf unless another camera is asked for.
        CameraOptions camera = run.camera;
        if (camera.camera.empty()) {
            camera.camera = "sim:shelf";
        }
        std::string error;
        const auto kit = OpenCamera(camera, error);
        if (!kit) {
            std::cerr << "kavero: " << error << "\n";
            return 2;
        }
        kavero::BadgesDemo::Build(engine::Scene::Main());
        const int code = app.Run();
        engine::Scene::Main().Clear();
        return code;
    }
    if (run.demo == "canvas") {
        kavero::CanvasGallery::Build(engine::Scene::Main());
        return app.Run();
    }
    if (run.demo == "render") {
        engine::RenderDemo::Build(engine::Scene::Main());
        return app.Run();
    }
    const bool gallery = run.demo == "screens";
    std::optional<ScratchFolder> galleryData;
    if (gallery) {
        // The gallery opens products and sets choices: in a data folder of its own, never the user's.
        galleryData.emplace();
        engine::Paths::SetDataDir(galleryData->path);
    }
    if (!run.noSplash && !gallery) {
        engine::StartupHooks::Add(&kavero::StartupSplash::Launch);
    }
    if (gallery) {
        // The gallery's camera screens look at the simulated phone's empty table unless told otherwise.
        CameraOptions camera = run.camera;
        if (camera.camera.empty()) {
            camera.camera = "sim:table";
        }
        std::string error;
        const auto scene = AppScene::Build(engine::Scene::Main(), camera, error);
        if (!scene) {
            std::cerr << "kavero: " << error << "\n";
            engine::Scene::Main().Clear();
            return 2;
        }
        kavero::AppUI* ui = kavero::AppUI::Active();
        const int code = ui && scene->controller ? RunScreensGallery(app, *ui, *scene->controller, run.out, std::cerr) : 1;
        engine::Scene::Main().Clear();
        engine::Platform::PackageText::Shutdown();
        return code;
    }
    std::string error;
    const auto scene = AppScene::Build(engine::Scene::Main(), run.camera, error);
    if (!scene) {
        std::cerr << "kavero: " << error << "\n";
        engine::Scene::Main().Clear();
        return 2;
    }
    const auto finish = [&](int code) {
        // The kit's world goes with the scene, before the window's GL context; the text recogniser
        // ends before the statics it reads do.
        engine::Scene::Main().Clear();
        engine::Platform::PackageText::Shutdown();
        return code;
    };
    if (run.script.empty()) {
        const int code = app.Run();
        return finish(code != 0 ? code : WriteUiDump(run));
    }
    const int code = RunScript(app, script, std::cerr);
    if (app.WriteOutputs() != 0) {
        return finish(2);
    }
    const int dumped = WriteUiDump(run);
    return finish(code != 0 ? code : dumped);
}

} // namespace kavero::cli
