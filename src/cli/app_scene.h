#pragma once

#include <memory>
#include <string>

#include "cli/camera_run.h"
#include "engine/ar/ar_session.h"
#include "engine/ar/plane_finder.h"

namespace engine {
class Scene;
}

namespace kavero {
class AppController;
}

namespace kavero::cli {

/// The app's one scene: the camera with the kit's picture behind everything, the barcode scanner,
/// the package targets, the table's plane finder and piles, the scan controller wired to them, and
/// the interface talking to the controller.
struct AppScene {
    std::unique_ptr<engine::ar::Session> kit;
    engine::ar::ContentPositioner positioner;
    AppController* controller = nullptr;

    /// Opens the kit the options name and builds the scene. A camera named in the options that cannot be
    /// opened gives null and the reason in `error`; without one named, a camera that fails is logged and
    /// the app runs without one. Needs the window's GL context for the simulated phone.
    static std::unique_ptr<AppScene> Build(engine::Scene& scene, const CameraOptions& camera, std::string& error);
};

} // namespace kavero::cli
