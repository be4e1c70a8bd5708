#pragma once

#include <cstddef>

namespace kavero::testing {

/// How far this process's resident memory rose above its level at construction: the kernel's peak
/// (VmHWM) is reset to the current size first, so earlier peaks do not count.
class MemoryPeak {
public:
    MemoryPeak();
    /// Whether the peak could be reset; without it the growth is measured from an older, higher peak.
    bool Reset() const { return _reset; }
    /// The peak's rise in megabytes (MiB) since construction.
    double GrowthMb() const;

private:
    std::size_t _startKb = 0;
    bool _reset = false;
};

} // namespace kavero::testing
