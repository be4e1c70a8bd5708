#pragma once

#include "engine/core/clock.h"
#include "engine/core/event.h"

#include <functional>

namespace engine {

class Scene;
class Scheduler;

/// How a run of frames keeps time.
enum class FramePacing {
    /// Every frame lasts exactly `FrameLoop::FixedFrameSeconds` and none waits, so that a run repeats
    /// exactly (headless runs, tests, commands).
    Fixed,
    /// A frame lasts the real time since the one before (the first `FixedFrameSeconds`) and waits out
    /// the rest of its share of the target frame rate (window runs).
    RealTime,
};

/// One frame of the app, in this order: the frame clock advances; input (the window's events);
/// `Update` of the components; routines; fixed steps (physics); `LateUpdate`; canvas layout;
/// rendering; the destroys asked for during the frame. While paused only the input phase runs.
class FrameLoop {
public:
    FrameLoop(Scene& scene, Scheduler& scheduler);

    /// The app's loop over `Scene::Main()` and `Scheduler::Main()`.
    static FrameLoop& Main();

    /// The length of a frame of a fixed-paced run: 1/60 s.
    static constexpr double FixedFrameSeconds = 1.0 / 60.0;

    /// Runs one frame that lasted `seconds`. Every run of frames comes through here.
    void RunFrame(double seconds);
    /// Runs frames until `done` holds (asked before each frame) or `limit` frames have run (0 or less:
    /// no limit). Returns whether `done` held.
    bool RunFramesUntil(const std::function<bool()>& done, long long limit,
                        FramePacing pacing = FramePacing::Fixed);

    /// Pauses or resumes: the frame clock stands still and the scene's components hear `OnPause`.
    void SetPaused(bool paused);
    bool Paused() const { return _paused; }

    /// Length of one fixed step; 0.01 s (100 Hz) unless changed.
    double FixedStep() const { return _fixedStep; }
    void SetFixedStep(double seconds);
    /// Frames per second the window asks for; 60 unless changed.
    int TargetFrameRate() const { return _targetFrameRate; }
    void SetTargetFrameRate(int framesPerSecond);
    long long FrameCount() const { return _frames; }

    /// On: the real-time clock (`Time::Real`) becomes the sum of the frames' durations, paused frames
    /// included, so that waits on it repeat exactly in fixed-paced runs; off: the steady clock again.
    void SetPacedRealTime(bool on);
    bool PacedRealTime() const { return _pacedRealTime; }

    /// Raised at the start of each frame (the window polls its events here).
    Event<> Input;
    /// Raised for each fixed step, with its length, after the routines.
    Event<double> FixedUpdate;
    /// Raised after the late updates, before rendering.
    Event<> Layout;
    Event<> Render;

    /// Back to a fresh loop: not paused, 100 Hz, 60 fps, no frames run (handlers stay).
    void ResetForTests();

private:
    Scene& _scene;
    Scheduler& _scheduler;
    double _fixedStep = 0.01;
    double _fixedAccumulator = 0;
    int _targetFrameRate = 60;
    long long _frames = 0;
    bool _paused = false;
    bool _pacedRealTime = false;
    ManualClock _pacedReal;
};

} // namespace engine
