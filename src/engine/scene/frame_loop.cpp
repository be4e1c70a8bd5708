/*
 * Drives the app frame by frame: RunFramesUntil decides how long each frame lasted and when to
 * stop, and RunFrame takes that duration through the phases in a fixed order. The clock, the input
 * state, the scene and the routines are advanced by direct calls, while fixed steps, layout and
 * rendering hang on events raised in between. Time too short for a whole fixed step is carried
 * over to the next frame in _fixedAccumulator.
 */
#include "engine/scene/frame_loop.h"

#include "engine/core/clock.h"
#include "engine/core/routine.h"
#include "engine/scene/input/input.h"
#include "engine/scene/scene.h"
#include "engine/scene/startup_hooks.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace engine {

namespace {

// More fixed steps than this in one frame means the app cannot keep up; the rest of the time is dropped
// rather than making the next frame slower still.
constexpr int MaxFixedStepsPerFrame = 8;

} // namespace

FrameLoop::FrameLoop(Scene& scene, Scheduler& scheduler) : _scene(scene), _scheduler(scheduler)
{
}

FrameLoop& FrameLoop::Main()
{
    static FrameLoop loop(Scene::Main(), Scheduler::Main());
    return loop;
}

void FrameLoop::RunFrame(double seconds)
{
    StartupHooks::RunPending();
    ++_frames;
    if (_pacedRealTime && seconds > 0) {
        _pacedReal.Advance(seconds);
    }
    Time::Frame().BeginFrame(seconds);
    engine::Input::BeginFrame();
    Input.Raise();
    if (_paused) {
        // Input handlers may have asked for destroys, and a paused frame does not reach the flush
        // at the end.
        _scene.FlushDestroys();
        return;
    }
    _scene.Update();
    _scheduler.Tick();

    _fixedAccumulator += Time::Frame().DeltaTime();
    int steps = 0;
    while (_fixedAccumulator >= _fixedStep && steps < MaxFixedStepsPerFrame) {
        FixedUpdate.Raise(_fixedStep);
        _fixedAccumulator -= _fixedStep;
        ++steps;
    }
    // With a 0.01 s step, a 0.25 s frame runs 8 steps and leaves about 0.17 s; this cuts it to
    // 0.01 s, so the next frame starts at most one step behind.
    if (steps == MaxFixedStepsPerFrame) {
        _fixedAccumulator = std::min(_fixedAccumulator, _fixedStep);
    }

    _scene.LateUpdate();
    Layout.Raise();
    Render.Raise();
    _scene.FlushDestroys();
}

bool FrameLoop::RunFramesUntil(const std::function<bool()>& done, long long limit, FramePacing pacing)
{
    using Clock = std::chrono::steady_clock;
    auto previous = Clock::now();
    for (long long frame = 0; limit <= 0 || frame < limit; ++frame) {
        if (done()) {
            return true;
        }
        if (pacing == FramePacing::Fixed) {
            RunFrame(FixedFrameSeconds);
            continue;
        }
        const auto start = Clock::now();
        RunFrame(frame == 0 ? FixedFrameSeconds : std::chrono::duration<double>(start - previous).count());
        // Durations run from start to start, so the sleep below counts towards the next frame.
        previous = start;
        const auto budget = std::chrono::duration<double>(1.0 / _targetFrameRate);
        std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(budget));
    }
    // The last frame allowed may be the one that made it hold.
    return done();
}

void FrameLoop::SetPaused(bool paused)
{
    if (_paused == paused) {
        return;
    }
    _paused = paused;
    Time::Frame().SetPaused(paused);
    _scene.SetPaused(paused);
}

void FrameLoop::SetPacedRealTime(bool on)
{
    if (_pacedRealTime == on) {
        return;
    }
    if (on) {
        // Starts from the current real time, so that Time::Real does not jump when the clocks are
        // swapped.
        _pacedReal.Set(Time::Real().Now());
    }
    _pacedRealTime = on;
    Time::UseRealClock(on ? &_pacedReal : nullptr);
}

void FrameLoop::SetFixedStep(double seconds)
{
    if (seconds > 0) {
        _fixedStep = seconds;
    }
}

void FrameLoop::SetTargetFrameRate(int framesPerSecond)
{
    if (framesPerSecond > 0) {
        _targetFrameRate = framesPerSecond;
    }
}

void FrameLoop::ResetForTests()
{
    // Through the setters, so that Time and the scene are switched back as well.
    SetPaused(false);
    SetPacedRealTime(false);
    _fixedStep = 0.01;
    _fixedAccumulator = 0;
    _targetFrameRate = 60;
    _frames = 0;
}

} // namespace engine
