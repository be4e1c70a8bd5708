#include "cli/camera_run.h"

#include "cli/shown_input.h"
#include "engine/ar/camera/camera_plugin.h"
#include "engine/ar/camera/capture_session.h"
#include "engine/ar/camera_choice.h"
#include "engine/ar/sim/sim_scenario.h"
#include "engine/ar/sim/sim_session.h"
#include "engine/core/log.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace kavero::cli {

namespace {

std::string ScenarioNames()
{
    std::string names;
    for (const auto& scenario : engine::ar::sim::Scenarios()) {
        names += (names.empty() ? "" : ", ") + scenario.name;
    }
    return names;
}

} // namespace

std::string CameraHelp()
{
    std::ostringstream out;
    out << "--camera sim[:SCENARIO] | DEVICE | FILE   (also KAVERO_CAMERA)\n"
        << "  sim[:SCENARIO]  the simulated phone (1280x720 frames, upright phone); scenarios:\n";
    std::size_t column = 0;
    for (const auto& scenario : engine::ar::sim::Scenarios()) {
        column = std::max(column, scenario.name.size() + 2);
    }
    for (const auto& scenario : engine::ar::sim::Scenarios()) {
        out << "    " << scenario.name << std::string(column - scenario.name.size(), ' ') << scenario.description
            << (scenario.name == "scan" ? " (the default)" : "") << "\n";
    }
    out << "  DEVICE          a V4L2 camera: /dev/video0, or its number: 0\n"
        << "  FILE            a video, a still image (served at 30 fps), or an image sequence as a printf\n"
        << "                  pattern such as frames/%03d.png (looping)\n"
        << "  Without the option: the first V4L2 camera when one is present, else the simulated phone.\n";
    return out.str();
}

std::optional<std::string> CheckCamera(const CameraOptions& options)
{
    // Written so that "nan" is refused too.
    if (!(options.fieldOfView >= 20 && options.fieldOfView <= 150)) {
        return "--camera-fov: expected degrees between 20 and 150";
    }
    if (options.camera.empty()) {
        return std::nullopt;
    }
    std::string error;
    const auto choice = engine::ar::ParseCameraChoice(options.camera, &error);
    if (!choice) {
        return "--camera: " + error;
    }
    if (choice->kind == engine::ar::CameraChoice::Kind::Sim) {
        if (!choice->scenario.empty() && !engine::ar::sim::FindScenario(choice->scenario)) {
            return "--camera: unknown scenario \"" + ShownInput(choice->scenario) +
                   "\" (known: " + ScenarioNames() + ")";
        }
        return std::nullopt;
    }
    std::error_code ec;
    if (choice->kind == engine::ar::CameraChoice::Kind::Device && !std::filesystem::exists(choice->path, ec)) {
        return "--camera: no camera at " + choice->path;
    }
    if (choice->kind == engine::ar::CameraChoice::Kind::File && choice->path.find('%') == std::string::npos &&
        !std::filesystem::is_regular_file(choice->path, ec)) {
        return "--camera: no such file: " + choice->path;
    }
    // A real camera is read through the plug-in: without it, say so before anything opens.
    std::string problem;
    if (!engine::ar::camera::LoadPlugin(&problem)) {
        return "--camera " + choice->path + ": " + problem;
    }
    return std::nullopt;
}

std::unique_ptr<engine::ar::Session> OpenCamera(const CameraOptions& options, std::string& error)
{
    std::string text = options.camera;
    if (text.empty()) {
        std::error_code ec;
        text = std::filesystem::exists("/dev/video0", ec) ? "/dev/video0" : "sim";
    }
    const auto choice = engine::ar::ParseCameraChoice(text, &error);
    if (!choice) {
        error = "--camera: " + error;
        return nullptr;
    }
    if (choice->kind == engine::ar::CameraChoice::Kind::Sim) {
        const auto* scenario = engine::ar::sim::FindScenario(choice->scenario.empty() ? "scan" : choice->scenario);
        if (!scenario) {
            error = "--camera: unknown scenario \"" + ShownInput(choice->scenario) +
                    "\" (known: " + ScenarioNames() + ")";
            return nullptr;
        }
        auto session = std::make_unique<engine::ar::sim::SimSession>(*scenario);
        engine::ar::Session::SetCurrent(session.get());
        session->Start();
        engine::Log::Info("camera: the simulated phone, scenario " + scenario->name);
        return session;
    }
    auto session = engine::ar::camera::CaptureSession::Open(*choice, options.fieldOfView, &error);
    if (!session) {
        if (options.camera.empty()) {
            // The camera that was found does not work: the simulated phone stands in.
            engine::Log::Warning("camera: " + error + "; using the simulated phone");
            CameraOptions fallback = options;
            fallback.camera = "sim";
            return OpenCamera(fallback, error);
        }
        error = "--camera: " + error;
        return nullptr;
    }
    engine::ar::Session::SetCurrent(session.get());
    session->Start();
    engine::Log::Info("camera: " + session->Description());
    return session;
}

std::optional<std::string> CheckScenario(const std::string& name)
{
    if (!engine::ar::sim::FindScenario(name)) {
        return "unknown scenario \"" + ShownInput(name) + "\" (known: " + ScenarioNames() + ")";
    }
    return std::nullopt;
}

std::optional<std::string> SwitchScenario(const std::string& name)
{
    if (auto problem = CheckScenario(name)) {
        return problem;
    }
    auto* phone = dynamic_cast<engine::ar::sim::SimSession*>(engine::ar::Session::Current());
    if (!phone) {
        return "the camera of this run is not the simulated phone";
    }
    phone->SwitchScenario(*engine::ar::sim::FindScenario(name));
    return std::nullopt;
}

} // namespace kavero::cli
