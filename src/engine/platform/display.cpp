#include "engine/platform/display.h"

#include <SDL.h>

#include <atomic>

namespace engine::Platform {
namespace {

std::atomic<bool> keepOn{false};

} // namespace

void KeepScreenOn(bool on)
{
    keepOn = on;
    // SDL remembers the wish through this hint for a video system started later.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, on ? "0" : "1");
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        if (on) {
            SDL_DisableScreenSaver();
        } else {
            SDL_EnableScreenSaver();
        }
    }
}

bool KeepingScreenOn()
{
    return keepOn.load();
}

} // namespace engine::Platform
