#include "cli/frame_loop.h"

#include <chrono>

#include "engine/scene/frame_loop.h"

namespace kavero::cli {

bool RunFramesUntil(const std::function<bool()>& done, double timeoutSeconds)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(timeoutSeconds));
    bool held = false;
    engine::FrameLoop::Main().RunFramesUntil(
        [&] {
            held = done();
            return held || Clock::now() > deadline;
        },
        0, engine::FramePacing::RealTime);
    return held;
}

} // namespace kavero::cli
