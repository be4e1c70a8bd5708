#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace kavero::offline {

/// The run's progress on standard error: while it is a terminal, one line rewritten at most four times
/// a second (the phase, products so far, products per second, megabytes read); the summary at the end
/// always. Off a terminal only the summary and the callers' own lines appear, so logs stay readable.
class Progress {
public:
    static Progress& Run();

    /// Starts the run: the counts and the clock from zero.
    void Start();

    /// Starts a phase ("reading export.jsonl.gz", "writing shards", ...).
    void Phase(std::string_view name);
    /// Counts work done in the current phase: products handled, and bytes of product documents read.
    void Add(std::size_t products, std::size_t bytes = 0);
    /// Ends the phase's line on a terminal.
    void EndPhase();

    std::size_t Bytes() const { return _bytes; }
    /// Seconds since the run started, and the processor time the process has used (in all).
    double WallSeconds() const;
    static double CpuSeconds();

    /// The line for the end of the run.
    std::string Summary(std::size_t read, std::size_t kept) const;

private:
    using Clock = std::chrono::steady_clock;
    void Show(bool force);

    bool _terminal = false;
    std::string _phase;
    std::size_t _bytes = 0;
    std::size_t _phaseProducts = 0;
    Clock::time_point _start = Clock::now();
    Clock::time_point _phaseStart = Clock::now();
    Clock::time_point _shown{};
    double _cpuStart = 0;
    bool _lineOpen = false;
};

} // namespace kavero::offline
