#pragma once

#include <functional>

namespace engine {

/// Work that runs once, at the start of the app's first frame, independent of the scene being built
/// (the launch splash). The app adds its hooks while it sets up; the frame loop runs them.
class StartupHooks {
public:
    static void Add(std::function<void()> hook);
    /// Runs every hook added so far, once; later calls run only hooks added since.
    static void RunPending();
    static void ResetForTests();
};

} // namespace engine
