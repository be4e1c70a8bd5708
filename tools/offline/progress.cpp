/*
 * Keeps one status line on standard error current while a run reads and writes products. Phase
 * opens a line, Add moves the counters, and EndPhase closes the line; the drawing itself is left
 * to Show. Nothing here locks, so threads that report must take turns calling Add, as the writers
 * in outputs.cpp do with a mutex.
 */
#include "progress.h"

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace kavero::offline {

Progress& Progress::Run()
{
    static Progress progress = [] {
        Progress p;
        p._terminal = isatty(STDERR_FILENO) == 1;
        return p;
    }();
    return progress;
}

void Progress::Start()
{
    // Comes before the counters are cleared, or the closing redraw of a line still open would show
    // zeros.
    EndPhase();
    _bytes = 0;
    _phaseProducts = 0;
    _start = _phaseStart = Clock::now();
    _cpuStart = CpuSeconds();
}

void Progress::Phase(std::string_view name)
{
    EndPhase();
    _phase = name;
    _phaseProducts = 0;
    _phaseStart = Clock::now();
    Show(true);
}

void Progress::Add(std::size_t products, std::size_t bytes)
{
    _phaseProducts += products;
    _bytes += bytes;
    Show(false);
}

void Progress::EndPhase()
{
    // Show sets the flag only after drawing, so off a terminal no stray newline is written.
    if (_lineOpen) {
        Show(true);
        std::fputc('\n', stderr);
        _lineOpen = false;
    }
}

double Progress::WallSeconds() const
{
    return std::chrono::duration<double>(Clock::now() - _start).count();
}

double Progress::CpuSeconds()
{
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    return static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) / 1e9;
}

std::string Progress::Summary(std::size_t read, std::size_t kept) const
{
    const double wall = WallSeconds();
    const double cpu = CpuSeconds() - _cpuStart;
    const double mb = static_cast<double>(_bytes) / 1e6;
    char line[256];
    std::snprintf(line, sizeof line,
                  "done: %zu documents read (%.1f MB), %zu products kept, in %.1f s (%.1f s CPU, %.1f MB per "
                  "CPU-second)",
                  read, mb, kept, wall, cpu, cpu > 0 ? mb / cpu : 0.0);
    return line;
}

void Progress::Show(bool force)
{
    if (!_terminal) {
        return;
    }
    const auto now = Clock::now();
    // Add may come once a product, so redraws within 250 ms of the last are dropped; the first and
    // last draw of a phase are forced.
    if (!force && now - _shown < std::chrono::milliseconds(250)) {
        return;
    }
    _shown = now;
    const double seconds = std::chrono::duration<double>(now - _phaseStart).count();
    const double rate = seconds > 0 ? static_cast<double>(_phaseProducts) / seconds : 0.0;
    // \033[K clears what a longer earlier line left behind.
    std::fprintf(stderr, "\r  %s: %zu products, %.0f/s, %.1f MB read\033[K", _phase.c_str(), _phaseProducts,
                 rate, static_cast<double>(_bytes) / 1e6);
    std::fflush(stderr);
    _lineOpen = true;
}

} // namespace kavero::offline
