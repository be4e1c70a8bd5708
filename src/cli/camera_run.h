#pragma once

#include "engine/ar/ar_session.h"

#include <memory>
#include <optional>
#include <string>

namespace kavero::cli {

/// The global camera options: `--camera` / `KAVERO_CAMERA` and `--camera-fov`.
struct CameraOptions {
    std::string camera;
    float fieldOfView = 65;
};

/// What `--camera help` prints: the forms of the option and the simulated phone's scenarios.
std::string CameraHelp();

/// Checks the option before anything opens: a form it knows, a scenario that exists, a file that is
/// there. The one-line reason when not.
std::optional<std::string> CheckCamera(const CameraOptions& options);

/// Opens and starts the kit the options name (with none: the first V4L2 camera when one is there,
/// else the simulated phone), installed as the current kit. nullptr with a one-line reason in `error`.
/// The simulated phone needs the window's GL context.
std::unique_ptr<engine::ar::Session> OpenCamera(const CameraOptions& options, std::string& error);

/// The one-line reason why the simulated phone cannot switch to that scenario: an unknown name.
std::optional<std::string> CheckScenario(const std::string& name);
/// Switches the running simulated phone to a scenario; the one-line reason when it cannot (an unknown
/// scenario, or the camera is not the simulated phone).
std::optional<std::string> SwitchScenario(const std::string& name);

} // namespace kavero::cli
