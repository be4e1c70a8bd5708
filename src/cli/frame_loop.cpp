#include "cli/frame_loop.h"

#include <chrono>
#include <thread>

#include "engine/core/clock.h"
#include "engine/core/routine.h"

namespace kavero::cli {

bool RunFramesUntil(const std::function<bool()>& done, double timeoutSeconds)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto previous = start;
    constexpr auto frame = std::chrono::microseconds(16'667);
    while (!done()) {
        const auto now = Clock::now();
        if (std::chrono::duration<double>(now - start).count() > timeoutSeconds) {
            return false;
        }
        engine::Time::Frame().BeginFrame(std::chrono::duration<double>(now - previous).count());
        previous = now;
        engine::Scheduler::Main().Tick();
        std::this_thread::sleep_until(now + frame);
    }
    return true;
}

} // namespace kavero::cli
