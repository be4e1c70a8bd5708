#include "support/memory_peak.h"

#include <fstream>
#include <string>

namespace kavero::testing {
namespace {

std::size_t StatusKb(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stoul(line.substr(field.size() + 1));
        }
    }
    return 0;
}

} // namespace

MemoryPeak::MemoryPeak()
{
    // "5" resets the peak resident size to the current one (Linux 4.0 and later).
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    _reset = clear.good();
    _startKb = StatusKb("VmRSS");
}

double MemoryPeak::GrowthMb() const
{
    const std::size_t peak = StatusKb("VmHWM");
    return peak > _startKb ? static_cast<double>(peak - _startKb) / 1024.0 : 0.0;
}

} // namespace kavero::testing
