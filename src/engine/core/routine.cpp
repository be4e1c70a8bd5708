/*
 * Runs coroutines that span frames. The scheduler keeps one task per started routine; an awaiter
 * stores the innermost handle and a predicate in that task, and Tick polls the predicate and
 * resumes the handle once it holds. Awaiting another routine moves the task's current handle down
 * to the child, and the child's end moves it back up. Finish destroys a task through its root
 * frame, and a stop requested while the routine is running waits until control returns to the
 * scheduler.
 */
#include "engine/core/routine.h"

#include <exception>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/log.h"

namespace engine {

struct RoutineTask {
    Scheduler* scheduler = nullptr;
    Routine::Handle root;
    std::coroutine_handle<> current; // the innermost routine of the chain, resumed next
    std::function<bool()> ready;     // empty while running
    bool finished = false;
    bool running = false;
    bool stopRequested = false;
};

Routine& Routine::operator=(Routine&& other) noexcept
{
    if (this != &other) {
        if (_handle) {
            _handle.destroy();
        }
        _handle = std::exchange(other._handle, nullptr);
    }
    return *this;
}

Routine::~Routine()
{
    if (_handle) {
        _handle.destroy();
    }
}

void Routine::WaitUntil(Handle handle, std::function<bool()> ready)
{
    // The task pointer is set by Start for a root and by await_suspend for a child, so this works
    // only inside a started routine.
    RoutineTask* task = handle.promise().task;
    task->current = handle;
    task->ready = std::move(ready);
}

std::coroutine_handle<> Routine::await_suspend(Handle parent) noexcept
{
    promise_type& child = _handle.promise();
    child.task = parent.promise().task;
    child.continuation = parent;
    child.task->current = _handle;
    // Returning the child's handle starts it at once, in the same tick, without nesting another
    // resume() on the stack.
    return _handle;
}

std::coroutine_handle<> Routine::promise_type::FinalAwaiter::await_suspend(Handle finished) noexcept
{
    promise_type& promise = finished.promise();
    RoutineTask* task = promise.task;
    // After an exception the task is already finished here, so the continuation is skipped. The
    // no-op handle then returns control to Start or Tick, which call Finish.
    if (promise.continuation && !task->finished) {
        task->current = promise.continuation;
        return promise.continuation;
    }
    task->finished = true;
    return std::noop_coroutine();
}

void Routine::promise_type::unhandled_exception()
{
    try {
        throw;
    } catch (const std::exception& error) {
        Log::Error(std::string("routine failed: ") + error.what());
    } catch (...) {
        Log::Error("routine failed");
    }
    // The whole chain ends: the awaiting routines are not resumed.
    task->finished = true;
}

Scheduler::Scheduler() = default;
Scheduler::~Scheduler() { StopAll(); }

Scheduler& Scheduler::Main()
{
    static Scheduler scheduler;
    return scheduler;
}

RoutineId Scheduler::Start(Routine routine)
{
    Routine::Handle root = routine.Release();
    if (!root) {
        return {};
    }
    // Ids begin at 1, leaving 0 for "no routine". They ascend, so walking the ordered map gives
    // the start order.
    const std::uint64_t id = ++_nextId;
    auto task = std::make_unique<RoutineTask>();
    task->scheduler = this;
    task->root = root;
    task->current = root;
    root.promise().task = task.get();
    RoutineTask& started = *task;
    _tasks.emplace(id, std::move(task));

    started.running = true;
    started.current.resume();
    started.running = false;
    if (started.finished || started.stopRequested) {
        Finish(id);
    }
    return RoutineId{id};
}

void Scheduler::Stop(RoutineId id)
{
    auto it = _tasks.find(id.value);
    if (it == _tasks.end()) {
        return;
    }
    if (it->second->running) {
        it->second->stopRequested = true;
        return;
    }
    Finish(id.value);
}

void Scheduler::StopAll()
{
    // Finish erases from the map, so the ids are copied before anything is stopped.
    std::vector<std::uint64_t> ids;
    for (const auto& [id, task] : _tasks) {
        ids.push_back(id);
    }
    for (std::uint64_t id : ids) {
        Stop(RoutineId{id});
    }
}

bool Scheduler::IsRunning(RoutineId id) const { return _tasks.contains(id.value); }

void Scheduler::Tick()
{
    ++_ticks;
    // Work on a snapshot: a routine started during this tick is first polled on the next one, and
    // one stopped meanwhile is no longer found below.
    std::vector<std::uint64_t> ids;
    ids.reserve(_tasks.size());
    for (const auto& [id, task] : _tasks) {
        ids.push_back(id);
    }
    for (std::uint64_t id : ids) {
        auto it = _tasks.find(id);
        if (it == _tasks.end()) {
            continue;
        }
        RoutineTask& task = *it->second;
        if (task.running || !task.ready || !task.ready()) {
            continue;
        }
        // Clear the old wait before resuming, because the routine stores its next one while it
        // runs; clearing afterwards would lose that.
        task.ready = nullptr;
        task.running = true;
        task.current.resume();
        task.running = false;
        if (task.finished || task.stopRequested) {
            Finish(id);
        }
    }
}

void Scheduler::Finish(std::uint64_t id)
{
    auto it = _tasks.find(id);
    if (it == _tasks.end()) {
        return;
    }
    // Take the task out first: destroying the frames may run destructors that start or stop others.
    std::unique_ptr<RoutineTask> task = std::move(it->second);
    _tasks.erase(it);
    // The root frame holds the Routine objects it awaits, and their destructors free the child
    // frames in turn.
    task->root.destroy();
}

void NextFrame::await_suspend(Routine::Handle handle) const
{
    Scheduler* scheduler = handle.promise().task->scheduler;
    // Tick raises the count before polling, so a wait begun at count 5 ends in the tick that makes
    // it 6.
    const std::uint64_t tick = scheduler->TickCount();
    Routine::WaitUntil(handle, [scheduler, tick] { return scheduler->TickCount() > tick; });
}

void Seconds::await_suspend(Routine::Handle handle) const
{
    const double until = Time::Frame().Now() + seconds;
    Routine::WaitUntil(handle, [until] { return Time::Frame().Now() >= until; });
}

void RealSeconds::await_suspend(Routine::Handle handle) const
{
    const double until = Time::Real().Now() + seconds;
    Routine::WaitUntil(handle, [until] { return Time::Real().Now() >= until; });
}

void Until::await_suspend(Routine::Handle handle) const { Routine::WaitUntil(handle, predicate); }

} // namespace engine
