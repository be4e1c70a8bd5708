#pragma once

#include "engine/ar/ar_session.h"
#include "engine/ar/camera/matched_targets.h"
#include "engine/ar/image_target.h"
#include "engine/ar/sim/sim_scenario.h"
#include "engine/render/image.h"
#include "engine/scene/object.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace engine {
class Camera;
class Node;
class RenderTarget;
} // namespace engine

namespace engine::ar::sim {

/// The simulated phone: a synthetic world (a wooden table at y = 0, packages with their printed faces,
/// printed sheets) in the main scene on its own layer, seen by a camera that follows the scenario's
/// script. The phone is held upright: the screen is portrait and the frames come in the sensor's
/// landscape orientation (1280 × 720, 65° across the long side), turned against the screen. Each
/// frame is rendered with the engine's renderer and read back as grayscale and colour.
///
/// Image targets made from a picture of one of the world's faces are tracked from the world itself:
/// tracked while the face lies in view, faces the camera and is at least 60 pixels wide in the frame;
/// limited while it is in view but smaller or seen too obliquely; extended-tracked for a second after
/// it leaves the view; then without a pose. Any other picture (a pin's snapshot) is found the way a
/// real camera finds it, by feature matching against the rendered frames.
class SimSession final : public Session, public ar::Camera {
public:
    static constexpr int FrameWidthPixels = 1280;
    static constexpr int FrameHeightPixels = 720;
    /// The layer of the simulated world; the app's own cameras leave it out.
    static constexpr int WorldLayer = SimulatedWorldLayer;
    /// Frames a second of the script: frame n shows the scene at n / 60 s.
    static constexpr double ScriptRate = 60;

    /// Builds the world of `scenario` in the main scene. Needs a GL context for its frames.
    explicit SimSession(const Scenario& scenario);
    ~SimSession() override;
    SimSession(const SimSession&) = delete;
    SimSession& operator=(const SimSession&) = delete;

    /// Starts the kit (raises `Started`).
    void Start();
    void Stop();

    const Scenario& GetScenario() const { return *_scenario; }
    /// Replaces the world with `scenario`'s; its script starts over at the next frame. Image targets
    /// made from a face follow that face into the new world, or lose their pose when it has none.
    void SwitchScenario(const Scenario& scenario);
    /// Renders frame `frame` of the script now (tests and benchmarks; `BeginFrame` does this for the
    /// main loop's frame count).
    void Render(long long frame);
    long long RenderedFrame() const { return _renderedFrame; }

    bool Running() const override { return _running; }
    ar::Camera* Camera() override { return this; }
    ScreenOrientation Orientation() const override { return ScreenOrientation::Portrait; }
    float SensorFieldOfView() const override { return 65; }
    Pose CameraPose() const override { return _pose; }
    ImageTarget* CreateImageTarget(const TargetPicture& picture, float widthMeters, const std::string& name) override;
    void BeginFrame() override;
    int FrameWidth() const override { return FrameWidthPixels; }
    int FrameHeight() const override { return FrameHeightPixels; }

    bool SetFocusMode(FocusMode mode) override;
    bool SetGrayscaleFormat(bool enabled) override;
    std::optional<GrayImage> CurrentGrayImage() override;
    std::optional<ColorImage> CurrentColorImage() override;

private:
    struct Face;
    struct Target;
    void BuildWorld();
    /// The world's face that a picture's fingerprint shows, or −1.
    int MatchFace(std::span<const float> print) const;
    void UpdateTargets(double seconds);

    const Scenario* _scenario;
    /// The frame the scenario's script started at.
    long long _scriptStart = 0;
    bool _running = false;
    bool _grayscale = false;
    FocusMode _focus = FocusMode::Fixed;
    Pose _pose;
    long long _renderedFrame = -1;
    Node* _world = nullptr;
    Weak<Node> _worldLife;
    engine::Camera* _sensor = nullptr;
    std::shared_ptr<RenderTarget> _target;
    std::vector<std::uint8_t> _gray;
    std::vector<std::uint8_t> _rgba;
    Image _frame; // read back into, its memory reused from frame to frame
    std::vector<Face> _faces;
    std::vector<float> _faceHeights;
    std::vector<Target> _targets;
    std::unique_ptr<camera::MatchedTargets> _matched;
};

} // namespace engine::ar::sim
