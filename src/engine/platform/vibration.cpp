#include "engine/platform/vibration.h"

#include "engine/core/log.h"

#include <atomic>

namespace engine::Platform {
namespace {

std::atomic<int> vibrations{0};

} // namespace

void Vibrate()
{
    ++vibrations;
    Log::Debug("vibrate (no vibrator on this device)");
}

int VibrationCount()
{
    return vibrations.load();
}

} // namespace engine::Platform
