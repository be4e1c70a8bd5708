#include "engine/core/clock.h"
#include "engine/core/routine.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace engine {
namespace {

class RoutineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Time::Frame().Reset();
        Time::UseRealClock(&real);
    }
    void TearDown() override
    {
        scheduler.StopAll();
        Time::UseRealClock(nullptr);
        Time::Frame().Reset();
    }
    // One frame of `seconds` on both clocks.
    void Frame(double seconds = 0.1)
    {
        real.Advance(seconds);
        Time::Frame().BeginFrame(seconds);
        scheduler.Tick();
    }

    Scheduler scheduler;
    ManualClock real;
    std::vector<std::string> log;
};

Routine Steps(std::vector<std::string>& log, std::string name, int frames)
{
    for (int i = 0; i < frames; ++i) {
        log.push_back(name + std::to_string(i));
        co_await NextFrame{};
    }
    log.push_back(name + " done");
}

TEST_F(RoutineTest, StartRunsSynchronouslyUpToTheFirstSuspension)
{
    const RoutineId id = scheduler.Start(Steps(log, "a", 2));
    EXPECT_EQ(log, (std::vector<std::string>{"a0"}));
    EXPECT_TRUE(scheduler.IsRunning(id));

    const RoutineId instant = scheduler.Start(Steps(log, "b", 0));
    EXPECT_EQ(log.back(), "b done");
    EXPECT_FALSE(scheduler.IsRunning(instant));
}

TEST_F(RoutineTest, RoutinesResumeOncePerTickInStartOrder)
{
    scheduler.Start(Steps(log, "a", 2));
    scheduler.Start(Steps(log, "b", 1));
    Frame();
    Frame();
    EXPECT_EQ(log, (std::vector<std::string>{"a0", "b0", "a1", "b done", "a done"}));
    EXPECT_EQ(scheduler.Count(), 0u);
}

TEST_F(RoutineTest, StopDestroysWithoutResumingOrCallingOn)
{
    struct Guard {
        bool* destroyed;
        ~Guard() { *destroyed = true; }
    };
    bool destroyed = false;
    bool calledAfter = false;
    auto body = [](bool* destroyed, bool* calledAfter) -> Routine {
        Guard guard{destroyed};
        co_await Seconds{1};
        *calledAfter = true;
    };
    const RoutineId id = scheduler.Start(body(&destroyed, &calledAfter));
    scheduler.Stop(id);
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(scheduler.IsRunning(id));
    for (int i = 0; i < 20; ++i) {
        Frame();
    }
    EXPECT_FALSE(calledAfter);
}

TEST_F(RoutineTest, ARoutineCanStopItself)
{
    RoutineId self;
    bool after = false;
    auto body = [&]() -> Routine {
        co_await NextFrame{};
        scheduler.Stop(self);
        co_await NextFrame{};
        after = true;
    };
    self = scheduler.Start(body());
    Frame();
    EXPECT_FALSE(scheduler.IsRunning(self));
    Frame();
    EXPECT_FALSE(after);
}

TEST_F(RoutineTest, FrameSecondsStandStillWhilePausedRealSecondsRunOn)
{
    bool frameDone = false;
    bool realDone = false;
    auto onFrame = [&]() -> Routine {
        co_await Seconds{0.5};
        frameDone = true;
    };
    auto onReal = [&]() -> Routine {
        co_await RealSeconds{0.5};
        realDone = true;
    };
    scheduler.Start(onFrame());
    scheduler.Start(onReal());
    Time::Frame().SetPaused(true);
    for (int i = 0; i < 10; ++i) {
        Frame(0.1);
    }
    EXPECT_TRUE(realDone);
    EXPECT_FALSE(frameDone);
    Time::Frame().SetPaused(false);
    for (int i = 0; i < 4; ++i) {
        Frame(0.1);
    }
    EXPECT_FALSE(frameDone);
    Frame(0.1);
    EXPECT_TRUE(frameDone);
}

TEST_F(RoutineTest, UntilWaitsForItsPredicateFromTheNextTickOn)
{
    bool ready = true;
    int resumed = 0;
    auto body = [&]() -> Routine {
        co_await Until{[&] {
            return ready;
        }};
        ++resumed;
    };
    scheduler.Start(body());
    EXPECT_EQ(resumed, 0) << "never resumed within the start";
    ready = false;
    Frame();
    EXPECT_EQ(resumed, 0);
    ready = true;
    Frame();
    EXPECT_EQ(resumed, 1);
}

Routine Child(std::vector<std::string>& log)
{
    log.push_back("child start");
    co_await NextFrame{};
    log.push_back("child end");
}

TEST_F(RoutineTest, AnAwaitedRoutineRunsAsPartOfItsParent)
{
    auto parent = [&]() -> Routine {
        log.push_back("parent start");
        co_await Child(log);
        log.push_back("parent end");
    };
    const RoutineId id = scheduler.Start(parent());
    EXPECT_EQ(log, (std::vector<std::string>{"parent start", "child start"}));
    Frame();
    EXPECT_EQ(log.back(), "parent end");
    EXPECT_FALSE(scheduler.IsRunning(id));
}

TEST_F(RoutineTest, StoppingAParentDestroysItsWaitingChild)
{
    bool childDestroyed = false;
    struct Guard {
        bool* flag;
        ~Guard() { *flag = true; }
    };
    auto child = [](bool* flag) -> Routine {
        Guard guard{flag};
        co_await Seconds{10};
    };
    auto parent = [&]() -> Routine {
        co_await child(&childDestroyed);
    };
    const RoutineId id = scheduler.Start(parent());
    scheduler.Stop(id);
    EXPECT_TRUE(childDestroyed);
}

TEST_F(RoutineTest, AThrowingRoutineEndsAndTheOthersGoOn)
{
    auto failing = []() -> Routine {
        co_await NextFrame{};
        throw std::runtime_error("boom");
    };
    scheduler.Start(failing());
    scheduler.Start(Steps(log, "a", 2));
    Frame();
    Frame();
    EXPECT_EQ(log.back(), "a done");
    EXPECT_EQ(scheduler.Count(), 0u);
}

TEST_F(RoutineTest, RoutinesStartedDuringATickWaitForTheNextOne)
{
    auto starter = [&]() -> Routine {
        co_await NextFrame{};
        scheduler.Start(Steps(log, "late", 1));
    };
    scheduler.Start(starter());
    Frame();
    EXPECT_EQ(log, (std::vector<std::string>{"late0"}));
    Frame();
    EXPECT_EQ(log.back(), "late done");
}

} // namespace
} // namespace engine
