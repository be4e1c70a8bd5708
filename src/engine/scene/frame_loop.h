#pragma once

#include "engine/core/event.h"

namespace engine {

class Scene;
class Scheduler;

/// One frame of the app, in this order: the frame clock advances; input (the window's events);
/// `Update` of the components; routines; fixed steps (physics); `LateUpdate`; canvas layout;
/// rendering; the destroys asked for during the frame. While paused only the input phase runs.
class FrameLoop {
public:
    FrameLoop(Scene& scene, Scheduler& scheduler);

    /// The app's loop over `Scene::Main()` and `Scheduler::Main()`.
    static FrameLoop& Main();

    /// Runs one frame that lasted `seconds`.
    void RunFrame(double seconds);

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
};

} // namespace engine
