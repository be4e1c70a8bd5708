/*
 * Holds the app's two shared clocks as statics built on first use. A replacement real-time clock
 * is kept as a plain pointer and must outlive its use.
 */
#include "engine/core/clock.h"

namespace engine {
namespace {

const Clock*& RealOverride()
{
    static const Clock* clock = nullptr;
    return clock;
}

} // namespace

FrameClock& Time::Frame()
{
    static FrameClock clock;
    return clock;
}

const Clock& Time::Real()
{
    static const SteadyClock steady;
    const Clock* clock = RealOverride();
    return clock ? *clock : steady;
}

void Time::UseRealClock(const Clock* clock) { RealOverride() = clock; }

} // namespace engine
