#pragma once

#include "engine/ar/ar_session.h"
#include "engine/ar/camera/camera_plugin.h"
#include "engine/ar/camera/matched_targets.h"
#include "engine/ar/camera_choice.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace engine::ar::camera {

/// The kit on a real camera through the camera plug-in (OpenCV's capture): a V4L2 device, a video file, a still image or
/// an image sequence (a printf pattern). Frames are read on a thread of their own, the newest one
/// winning; stills and sequences are served at 30 frames a second, a sequence and a video looping.
/// The frames come upright, as the desktop shows them: the orientation is landscape, so nothing turns
/// them. The camera cannot track itself: it stands at the desk pose (`DeskPose`), the table being the
/// plane y = 0 under it. A camera that stops delivering (unplugged) stops the kit: no more frames, a
/// warning, `Stopped`. Image targets are found by feature matching (`MatchedTargets`), off the main
/// thread.
class CaptureSession final : public Session, public ar::Camera {
public:
    /// Opens the camera or file; nullptr with a one-line reason in `error` when it cannot be used (the
    /// plug-in missing among them).
    static std::unique_ptr<CaptureSession> Open(const CameraChoice& choice, float fieldOfViewDegrees,
                                                std::string* error);
    ~CaptureSession() override;
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    void Start();
    void Stop();
    const std::string& Description() const { return _description; }

    bool Running() const override { return _running; }
    ar::Camera* Camera() override { return this; }
    ScreenOrientation Orientation() const override { return ScreenOrientation::LandscapeLeft; }
    float SensorFieldOfView() const override { return _fieldOfView; }
    ImageTarget* CreateImageTarget(const TargetPicture& picture, float widthMeters, const std::string& name) override;
    void BeginFrame() override;
    int FrameWidth() const override { return _width; }
    int FrameHeight() const override { return _height; }

    bool SetFocusMode(FocusMode mode) override;
    bool SetGrayscaleFormat(bool enabled) override;
    std::optional<GrayImage> CurrentGrayImage() override;
    std::optional<ColorImage> CurrentColorImage() override;

private:
    CaptureSession() = default;
    void ReadLoop();

    std::unique_ptr<FrameSource> _source;
    std::string _description;
    float _fieldOfView = 65;
    bool _running = false;
    bool _grayscale = false;
    int _width = 0;
    int _height = 0;
    std::vector<std::uint8_t> _gray;
    std::vector<std::uint8_t> _rgb;
    std::unique_ptr<MatchedTargets> _targets;

    // Shared with the reading thread.
    std::mutex _lock;
    std::vector<std::uint8_t> _nextRgb;
    std::vector<std::uint8_t> _nextGray;
    int _nextWidth = 0;
    int _nextHeight = 0;
    bool _fresh = false;
    std::string _failure;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

} // namespace engine::ar::camera
