#include "engine/platform/vibration.h"

#include <atomic>

#include "engine/core/log.h"

namespace engine::Platform {
namespace {

std::atomic<int> vibrations{0};

} // namespace

void Vibrate()
{
    ++vibrations;
    Log::Info("vibrate (no vibrator on this device)");
}

int VibrationCount() { return vibrations.load(); }

} // namespace engine::Platform
