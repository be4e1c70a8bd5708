#pragma once

#include "engine/ar/ar_session.h"
#include "engine/ar/image_target.h"
#include "engine/scene/object.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace engine::ar {

/// Decodes a PNG or JPEG file into 8-bit grayscale (packed rows). Absent, with the reason in
/// `error`, when the file is missing or not an image.
std::optional<GrayFrame> LoadGrayFrame(const std::string& path, std::string* error = nullptr);

/// A kit whose camera shows still images: one picture, or a sequence stepped by hand. For tests and
/// the command line, where there is no live camera. Its image targets are driven by hand too.
class StillSession final : public Session, public ar::Camera {
public:
    StillSession() = default;
    explicit StillSession(std::vector<GrayFrame> frames) : _frames(std::move(frames)) {}

    /// Marks the kit as running and raises `Started`.
    void Start();
    /// Stops the kit; the camera stays, but reads nothing.
    void Stop() { _running = false; }

    void SetFrames(std::vector<GrayFrame> frames);
    void AddFrame(GrayFrame frame) { _frames.push_back(std::move(frame)); }
    /// Shows frame `index` from now on (clamped to the last one).
    void Show(std::size_t index) { _index = index; }
    /// Moves on to the next frame; stays on the last one.
    void Advance();
    std::size_t Index() const { return _index; }

    void SetOrientation(ScreenOrientation orientation) { _orientation = orientation; }
    /// The camera refuses the grayscale format this many times before it agrees.
    void RefuseGrayscale(int times) { _refusals = times; }
    /// Removes the camera, as on a device without one.
    void SetCameraPresent(bool present) { _cameraPresent = present; }

    /// How `CreateImageTarget` answers from now on.
    enum class TargetAnswer { Make, Refuse, Throw };
    void AnswerTargets(TargetAnswer answer) { _targetAnswer = answer; }
    /// The targets made so far, in order (destroyed ones included as nullptr).
    std::vector<ImageTarget*> Targets() const;
    /// Sets the status of the target named `name`; false when there is none.
    bool SetTargetStatus(const std::string& name, TrackingStatus status);

    bool GrayscaleGranted() const { return _grayscale; }
    FocusMode Focus() const { return _focus; }
    int FormatRequests() const { return _formatRequests; }
    int FrameRequests() const { return _frameRequests; }

    bool Running() const override { return _running; }
    ar::Camera* Camera() override { return _cameraPresent ? this : nullptr; }
    ScreenOrientation Orientation() const override { return _orientation; }

    bool SetFocusMode(FocusMode mode) override;
    bool SetGrayscaleFormat(bool enabled) override;
    std::optional<GrayImage> CurrentGrayImage() override;
    ImageTarget* CreateImageTarget(const TargetPicture& picture, float widthMeters, const std::string& name) override;
    int FrameWidth() const override;
    int FrameHeight() const override;

private:
    TargetAnswer _targetAnswer = TargetAnswer::Make;
    std::vector<Weak<ImageTarget>> _targets;
    std::vector<GrayFrame> _frames;
    std::size_t _index = 0;
    ScreenOrientation _orientation = ScreenOrientation::LandscapeLeft;
    FocusMode _focus = FocusMode::Fixed;
    bool _running = false;
    bool _cameraPresent = true;
    bool _grayscale = false;
    int _refusals = 0;
    int _formatRequests = 0;
    int _frameRequests = 0;
};

} // namespace engine::ar
