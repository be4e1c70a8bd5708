#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace engine::ar {

/// Which camera the kit runs on, as `--camera` / `KAVERO_CAMERA` name it:
/// "sim" or "sim:SCENARIO" (the simulated phone), a V4L2 device ("/dev/video0", or its number "0"),
/// or a file (a video, a still image, or an image sequence as a printf pattern, "frames/%03d.png").
struct CameraChoice {
    enum class Kind { Sim, Device, File };
    Kind kind = Kind::Sim;
    /// The scenario for `Sim`; empty for the default one.
    std::string scenario;
    /// The device path or the file for the others.
    std::string path;
};

/// Reads a camera name; absent (with the reason in `error`) when it is empty.
std::optional<CameraChoice> ParseCameraChoice(std::string_view text, std::string* error = nullptr);

} // namespace engine::ar
