#include "engine/scene/startup_hooks.h"

#include <utility>
#include <vector>

namespace engine {

namespace {

std::vector<std::function<void()>>& Pending()
{
    static std::vector<std::function<void()>> hooks;
    return hooks;
}

} // namespace

void StartupHooks::Add(std::function<void()> hook)
{
    Pending().push_back(std::move(hook));
}

void StartupHooks::RunPending()
{
    // A hook may add another; it runs in this same call.
    while (!Pending().empty()) {
        auto hooks = std::exchange(Pending(), {});
        for (auto& hook : hooks) {
            hook();
        }
    }
}

void StartupHooks::ResetForTests()
{
    Pending().clear();
}

} // namespace engine
