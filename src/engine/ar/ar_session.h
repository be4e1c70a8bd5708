#pragma once

#include "engine/core/event.h"
#include "engine/core/screen_orientation.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace engine::ar {

using engine::ScreenOrientation;

enum class FocusMode { Fixed, Auto, ContinuousAuto };

/// An 8-bit grayscale camera frame as the camera hands it out. `Pixels` stays valid until the next
/// frame is taken from the same camera (the caller copies what it keeps).
struct GrayImage {
    int Width = 0;
    int Height = 0;
    int Stride = 0;
    std::span<const std::uint8_t> Pixels;
};

/// A grayscale frame that owns its pixels.
struct GrayFrame {
    int Width = 0;
    int Height = 0;
    int Stride = 0;
    std::vector<std::uint8_t> Pixels;

    GrayImage View() const { return {Width, Height, Stride, Pixels}; }
};

/// The camera device of the kit.
class Camera {
public:
    virtual ~Camera() = default;
    /// Whether the camera accepted the mode.
    virtual bool SetFocusMode(FocusMode mode) = 0;
    /// Asks for grayscale frames from now on; the camera may refuse (it may agree on a later try).
    virtual bool SetGrayscaleFormat(bool enabled) = 0;
    /// The current frame, if the camera has one in grayscale.
    virtual std::optional<GrayImage> CurrentGrayImage() = 0;
};

/// The augmented-reality kit as the recognition components see it.
class Session {
public:
    virtual ~Session() = default;
    virtual bool Running() const = 0;
    /// Absent while the kit has no camera.
    virtual ar::Camera* Camera() = 0;
    virtual ScreenOrientation Orientation() const = 0;

    /// Raised on the main thread when the kit has started.
    Event<> Started;

    /// The kit the app runs on; nullptr when there is none.
    static Session* Current();
    /// Installs the kit (nullptr removes it). The caller keeps ownership.
    static void SetCurrent(Session* session);
};

} // namespace engine::ar
