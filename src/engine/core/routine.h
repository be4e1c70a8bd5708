#pragma once

#include <coroutine>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace engine {

class Scheduler;
struct RoutineTask;

/// Work that spans frames, written as a C++20 coroutine:
///
///     Routine Blink(Node& node) {
///         node.SetActive(false);
///         co_await Seconds{0.5};
///         node.SetActive(true);
///     }
///     Scheduler::Main().Start(Blink(node));
///
/// A routine may `co_await` another routine, which then runs as part of it. Started routines run
/// synchronously up to their first suspension.
class [[nodiscard]] Routine {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    Routine(Routine&& other) noexcept : _handle(std::exchange(other._handle, nullptr)) {}
    Routine& operator=(Routine&& other) noexcept;
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine();

    /// Suspends the routine `handle` belongs to until `ready` holds; checked once per tick, first
    /// on the tick after the suspension. The building block of every awaiter.
    static void WaitUntil(Handle handle, std::function<bool()> ready);

    // Awaiting a routine runs it as a child of the awaiting one.
    bool await_ready() const noexcept { return !_handle || _handle.done(); }
    std::coroutine_handle<> await_suspend(Handle parent) noexcept;
    void await_resume() const noexcept {}

private:
    friend class Scheduler;
    explicit Routine(Handle handle) : _handle(handle) {}
    Handle Release() { return std::exchange(_handle, nullptr); }

    Handle _handle;
};

struct Routine::promise_type {
    RoutineTask* task = nullptr;
    std::coroutine_handle<> continuation;

    // Hands control back to the awaiting routine, if any.
    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        std::coroutine_handle<> await_suspend(Handle finished) noexcept;
        void await_resume() noexcept {}
    };

    Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception();
};

/// Identifies a started routine; stays valid (and answers "not running") after the routine ends.
struct RoutineId {
    std::uint64_t value = 0;
    explicit operator bool() const { return value != 0; }
    bool operator==(const RoutineId&) const = default;
};

/// Runs routines on the main thread, advanced once per frame by `Tick`.
class Scheduler {
public:
    Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;
    ~Scheduler();

    /// The app's scheduler, ticked by the frame loop.
    static Scheduler& Main();

    /// Runs the routine up to its first suspension; it then resumes on later ticks.
    RoutineId Start(Routine routine);
    /// Destroys the routine without resuming it; nothing it would have done afterwards happens.
    /// A routine may stop itself: it ends at its next suspension.
    void Stop(RoutineId id);
    void StopAll();
    bool IsRunning(RoutineId id) const;
    std::size_t Count() const { return _tasks.size(); }

    /// Resumes, in the order they were started, the routines whose wait is over.
    void Tick();
    std::uint64_t TickCount() const { return _ticks; }

private:
    void Finish(std::uint64_t id);

    std::map<std::uint64_t, std::unique_ptr<RoutineTask>> _tasks;
    std::uint64_t _nextId = 0;
    std::uint64_t _ticks = 0;
};

/// Resumes on the next tick.
struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle handle) const;
    void await_resume() const noexcept {}
};

/// Resumes on the first tick at which the frame clock has advanced by `seconds`; stands still while
/// the app is paused.
struct Seconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle handle) const;
    void await_resume() const noexcept {}
};

/// As `Seconds`, on the real-time clock, which runs on while the app is paused.
struct RealSeconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle handle) const;
    void await_resume() const noexcept {}
};

/// Resumes on the first tick at which the predicate holds.
struct Until {
    std::function<bool()> predicate;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle handle) const;
    void await_resume() const noexcept {}
};

} // namespace engine
