#pragma once

#include "engine/core/event.h"
#include "engine/scene/vector_math.h"
#include "engine/core/screen_orientation.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace engine::ar {

/// The scene layer of the simulated phone's world: seen by its camera only, never by the app's.
inline constexpr int SimulatedWorldLayer = 30;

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

/// A colour camera frame, 8-bit RGBA in packed rows from the top, in the same orientation as the
/// grayscale frame. `Pixels` stays valid until the next frame is taken.
struct ColorImage {
    int Width = 0;
    int Height = 0;
    std::span<const std::uint8_t> Pixels;
};

/// A picture to make an image target from: 8-bit, 1, 3 or 4 channels, packed rows from the top.
struct TargetPicture {
    int Width = 0;
    int Height = 0;
    int Channels = 4;
    std::span<const std::uint8_t> Pixels;
};

/// Where something stands in the world: the table is the plane y = 0, y up, metres.
struct Pose {
    Vec3 Position;
    Quat Rotation;
};

class ImageTarget;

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
    /// The current frame in colour, for the view behind the scene; absent when there is none.
    virtual std::optional<ColorImage> CurrentColorImage() { return std::nullopt; }
};

/// The augmented-reality kit as the recognition components see it.
class Session {
public:
    virtual ~Session() = default;
    virtual bool Running() const = 0;
    /// Absent while the kit has no camera.
    virtual ar::Camera* Camera() = 0;
    virtual ScreenOrientation Orientation() const = 0;

    /// The camera's field of view across the long side of its frames, in degrees.
    virtual float SensorFieldOfView() const { return 65; }
    /// Where the camera stands in the world: +z looks out of the lens, +y is the screen's up.
    virtual Pose CameraPose() const;
    /// An image target that the kit tracks from now on, `widthMeters` wide as printed, reporting
    /// `name`. nullptr when the kit cannot make one (no usable picture); it may also throw. The target
    /// lives on its own node in the main scene, which the kit owns.
    virtual ImageTarget* CreateImageTarget(const TargetPicture& picture, float widthMeters, const std::string& name);
    /// Where `ray` meets the detected table plane (facing up), if it does.
    virtual std::optional<Pose> HitTestPlane(const Ray& ray) const;
    /// Called once per frame before the components update: the kit takes its new frame here.
    virtual void BeginFrame() {}

    /// The frame as the screen shows it: landscape orientations show it as delivered, all others
    /// turned by 90° (sensor width along the screen's height).
    bool FrameTurned() const;
    /// The vertical field of view, in degrees, of a screen `width` × `height` pixels that shows the
    /// camera frame aspect-filled (scaled to cover, centred); 60 while the kit has no frame size.
    float ScreenFieldOfView(float width, float height) const;
    /// The ray from the camera through a screen point in pixels (origin lower-left) of that screen.
    Ray ScreenPointToRay(Vec2 point, float width, float height) const;
    /// The size of the frames the camera delivers (0 × 0 before the first one).
    virtual int FrameWidth() const { return 0; }
    virtual int FrameHeight() const { return 0; }

    /// Raised on the main thread when the kit has started.
    Event<> Started;
    /// Raised on the main thread when the kit has stopped by itself (the camera went away).
    Event<> Stopped;

    /// The kit the app runs on; nullptr when there is none.
    static Session* Current();
    /// Installs the kit (nullptr removes it). The caller keeps ownership. The installed kit's
    /// `BeginFrame` runs at the start of each frame of the main frame loop.
    static void SetCurrent(Session* session);
};

/// The pose of a camera about 40 cm above a desk, looking forward and pitched down by 45°, with the
/// desk as the plane y = 0: the fixed pose of a camera that cannot track itself.
Pose DeskPose();

} // namespace engine::ar
