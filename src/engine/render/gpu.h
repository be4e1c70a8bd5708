#pragma once

namespace engine {

/// Whether a GL context is current, and which one: GPU objects made under an earlier context are
/// remade, never deleted through a context that did not make them.
class Gpu {
public:
    static bool Available() { return _available; }
    static unsigned Generation() { return _generation; }
    /// Called by the window when its context becomes current or goes.
    static void ContextCreated()
    {
        ++_generation;
        _available = true;
    }
    static void ContextLost() { _available = false; }
    /// A handle made under `generation` may still be used and deleted.
    static bool Owns(unsigned generation) { return _available && generation == _generation; }

private:
    static inline bool _available = false;
    static inline unsigned _generation = 0;
};

} // namespace engine
