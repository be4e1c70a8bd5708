#pragma once

#include <chrono>

namespace engine {

/// Seconds since some start, as a clock of the app sees them.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double Now() const = 0;
};

/// Always running: camera timings, pins, the basket's repeat window.
class SteadyClock final : public Clock {
public:
    SteadyClock() : _start(std::chrono::steady_clock::now()) {}
    double Now() const override
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - _start).count();
    }

private:
    std::chrono::steady_clock::time_point _start;
};

/// Set by hand; for tests.
class ManualClock final : public Clock {
public:
    double Now() const override { return _now; }
    void Set(double seconds) { _now = seconds; }
    void Advance(double seconds) { _now += seconds; }

private:
    double _now = 0;
};

/// Time as the current frame sees it: advances once per frame by the frame's duration and stands
/// still while the app is paused.
class FrameClock final : public Clock {
public:
    double Now() const override { return _now; }
    /// Duration of the current frame; 0 while paused.
    double DeltaTime() const { return _delta; }
    long long FrameCount() const { return _frames; }
    bool Paused() const { return _paused; }

    void SetPaused(bool paused) { _paused = paused; }
    void BeginFrame(double frameSeconds)
    {
        ++_frames;
        _delta = _paused || frameSeconds < 0 ? 0 : frameSeconds;
        _now += _delta;
    }
    void Reset() { *this = FrameClock(); }

private:
    double _now = 0;
    double _delta = 0;
    long long _frames = 0;
    bool _paused = false;
};

/// The two clocks every component reads.
namespace Time {

FrameClock& Frame();
const Clock& Real();
/// Replaces the real-time clock (tests); nullptr restores the steady clock.
void UseRealClock(const Clock* clock);

} // namespace Time

} // namespace engine
