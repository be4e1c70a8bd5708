/*
 * Drives a Scene through a FrameLoop one frame at a time and checks what runs, in which order and
 * for how long. Recorder components push tagged entries into the fixture's journal, so one list
 * shows the order across several components. A frame runs input, updates, routines, fixed steps,
 * late updates, layout and render, and removes destroyed objects after that. The main scheduler
 * and the clocks are shared between tests, so the fixture stops leftover routines and resets the
 * frame clock.
 */
#include "engine/core/clock.h"
#include "engine/core/routine.h"
#include "engine/scene/frame_loop.h"
#include "engine/scene/node.h"
#include "engine/scene/scene.h"

#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>
#include <string>
#include <vector>

namespace engine {
namespace {

// Writes every notification it hears into a shared journal.
class Recorder : public Component {
public:
    // Keeps the journal by reference, so the journal must outlive the component.
    Recorder(std::vector<std::string>& journal, std::string tag) : _journal(journal), _tag(std::move(tag)) {}

    // Runs after the "Update" entry is written, so whatever it triggers appears later in the
    // journal. It may be empty.
    std::function<void(Recorder&)> onUpdate;

protected:
    void Awake() override { Write("Awake"); }
    void OnEnable() override { Write("OnEnable"); }
    void Start() override { Write("Start"); }
    void Update() override
    {
        Write("Update");
        if (onUpdate) {
            onUpdate(*this);
        }
    }
    void LateUpdate() override { Write("LateUpdate"); }
    void OnPause(bool paused) override { Write(paused ? "Pause" : "Resume"); }
    void OnDisable() override { Write("OnDisable"); }
    void OnDestroy() override { Write("OnDestroy"); }

private:
    void Write(const std::string& what) { _journal.push_back(_tag + "." + what); }
    std::vector<std::string>& _journal;
    std::string _tag;
};

class SceneTest : public ::testing::Test {
protected:
    // The reset lets a test compare the frame clock with absolute times, such as 0.032 after two
    // frames of 0.016.
    SceneTest() : loop(scene, scheduler) { Time::Frame().Reset(); }
    ~SceneTest() override
    {
        // The scheduler outlives the test, and a routine may hold references to the test's locals,
        // so none may be left to resume in a later test.
        scheduler.StopAll();
        Time::Frame().Reset();
    }

    // Declared before the scene and so destroyed after it, because recorders in the scene refer to
    // it.
    std::vector<std::string> journal;
    Scene scene;
    Scheduler& scheduler = Scheduler::Main();
    // Must come after scene and scheduler: members are initialised in declaration order, and the
    // loop is built from both.
    FrameLoop loop;
};

using Journal = std::vector<std::string>;

// The coroutine keeps its reference parameters across the wait, so loop and resumedAtFrame must
// live until it ends or is stopped. Until it resumes, resumedAtFrame keeps the caller's start
// value.
Routine ResumeAfterRealSeconds(double seconds, const FrameLoop& loop, int& resumedAtFrame)
{
    co_await RealSeconds{seconds};
    resumedAtFrame = int(loop.FrameCount());
}

TEST_F(SceneTest, LifecycleRunsInOrderAcrossFrames)
{
    Node& node = scene.CreateNode("A");
    node.AddComponent<Recorder>(journal, "a");
    // Awake and OnEnable run inside AddComponent, before any frame; Start waits for the first
    // frame.
    EXPECT_EQ(journal, (Journal{"a.Awake", "a.OnEnable"}));

    journal.clear();
    loop.RunFrame(0.016);
    loop.RunFrame(0.016);
    EXPECT_EQ(journal, (Journal{"a.Start", "a.Update", "a.LateUpdate", "a.Update", "a.LateUpdate"}));

    journal.clear();
    loop.SetPaused(true);
    loop.RunFrame(0.016); // paused: no updates, and the frame clock stands still
    loop.SetPaused(false);
    EXPECT_EQ(journal, (Journal{"a.Pause", "a.Resume"}));
    // Two frames of 0.016 count; the paused one adds nothing.
    EXPECT_DOUBLE_EQ(Time::Frame().Now(), 0.032);
}

TEST_F(SceneTest, ComponentsAddedDuringUpdateStartNextFrameBeforeTheirFirstUpdate)
{
    Node& node = scene.CreateNode("A");
    auto& first = node.AddComponent<Recorder>(journal, "a");
    first.onUpdate = [&](Recorder& self) {
        self.GetNode().AddComponent<Recorder>(journal, "b");
        // Clears the hook so that only one "b" is added. It must stay the last statement, because
        // the assignment destroys the lambda that is running.
        self.onUpdate = nullptr;
    };
    loop.RunFrame(0.016);
    loop.RunFrame(0.016);
    // "b" wakes in the middle of the first frame but gets neither Start nor LateUpdate in it. In
    // the second frame its Start comes even before the update of "a".
    EXPECT_EQ(journal,
              (Journal{"a.Awake", "a.OnEnable", "a.Start", "a.Update", "b.Awake", "b.OnEnable",
                       "a.LateUpdate", "b.Start", "a.Update", "b.Update", "a.LateUpdate", "b.LateUpdate"}));
}

TEST_F(SceneTest, DestroyIsDeferredToTheEndOfTheFrame)
{
    Node& parent = scene.CreateNode("Parent");
    Node& child = parent.CreateChild("Child");
    child.AddComponent<Recorder>(journal, "c");
    auto& killer = scene.CreateNode("Killer").AddComponent<Recorder>(journal, "k");
    Weak<Node> weakParent = &parent;
    Weak<Node> weakChild = &child;
    // Gets Start out of the way, so that the journal below holds only the frame with the destroy.
    loop.RunFrame(0.016);
    journal.clear();

    killer.onUpdate = [&](Recorder&) {
        Object::Destroy(&parent);
        // Still there for the rest of the frame, but already out of lookups.
        EXPECT_TRUE(weakChild.IsAlive());
        // Destroying the parent marks its descendants as well.
        EXPECT_TRUE(weakChild->IsDestroying());
        EXPECT_EQ(scene.Find("Parent"), nullptr);
    };
    bool renderSawChild = false;
    // Render runs late in the frame, so a live child here shows that removal waits until after it.
    auto render = loop.Render.Subscribe([&] { renderSawChild = weakChild.IsAlive(); });
    loop.RunFrame(0.016);

    EXPECT_TRUE(renderSawChild);
    EXPECT_FALSE(weakParent.IsAlive());
    EXPECT_FALSE(weakChild.IsAlive());
    EXPECT_EQ(weakChild.Get(), nullptr);
    // The child's component was updated before the destroy (it comes first), never after it.
    EXPECT_EQ(journal, (Journal{"c.Update", "k.Update", "k.LateUpdate", "c.OnDisable", "c.OnDestroy"}));
    // Only "Killer" is left, as the child went with its parent.
    EXPECT_EQ(scene.Roots().size(), 1u);
}

TEST_F(SceneTest, DestroyedComponentGetsNoMoreCallsAndItsWeakHandleDies)
{
    Node& node = scene.CreateNode("A");
    auto& recorder = node.AddComponent<Recorder>(journal, "a");
    Weak<Recorder> weak = &recorder;
    // A handle to the base type, made from the derived one, must expire together with it.
    Weak<Component> asBase = weak;
    loop.RunFrame(0.016);
    journal.clear();

    Object::Destroy(&recorder);
    Object::Destroy(&recorder); // twice is harmless
    EXPECT_TRUE(weak.IsAlive());
    // Lookups skip the component at once, although it stays alive until the end of the next frame.
    EXPECT_EQ(node.GetComponent<Recorder>(), nullptr);
    loop.RunFrame(0.016);

    // The destroy came between frames, so the component gets no Update in this one, only its
    // closing calls.
    EXPECT_EQ(journal, (Journal{"a.OnDisable", "a.OnDestroy"}));
    EXPECT_FALSE(weak);
    EXPECT_FALSE(asBase);
    EXPECT_TRUE(Weak<Node>(&node).IsAlive());
    Object::Destroy(nullptr);
}

TEST_F(SceneTest, InactiveNodesSkipUpdatesAndStartWhenActivated)
{
    Node& parent = scene.CreateNode("P");
    Node& child = parent.CreateChild("C");
    // Deactivated before the component is added, so Awake still runs but OnEnable and Start are
    // held back.
    parent.SetActive(false);
    child.AddComponent<Recorder>(journal, "c");
    loop.RunFrame(0.016);
    EXPECT_EQ(journal, (Journal{"c.Awake"}));
    EXPECT_FALSE(child.ActiveInHierarchy());

    journal.clear();
    parent.SetActive(true);
    loop.RunFrame(0.016);
    child.GetComponent<Recorder>()->SetEnabled(false);
    loop.RunFrame(0.016);
    // SetActive gives OnEnable, and the first active frame gives Start. After SetEnabled(false),
    // the second frame adds nothing to the journal.
    EXPECT_EQ(journal, (Journal{"c.OnEnable", "c.Start", "c.Update", "c.LateUpdate", "c.OnDisable"}));
}

TEST_F(SceneTest, FramePhasesRunInOrder)
{
    Journal phases;
    auto& recorder = scene.CreateNode("A").AddComponent<Recorder>(journal, "a");
    recorder.onUpdate = [&](Recorder&) {
        phases.push_back("update");
    };
    auto input = loop.Input.Subscribe([&] { phases.push_back("input"); });
    auto fixed = loop.FixedUpdate.Subscribe([&](double step) {
        EXPECT_DOUBLE_EQ(step, 0.01);
        phases.push_back("fixed");
    });
    auto layout = loop.Layout.Subscribe([&] { phases.push_back("layout"); });
    auto render = loop.Render.Subscribe([&] { phases.push_back("render"); });
    // The list is passed as a parameter, not captured: the lambda object dies at the end of this
    // statement while the routine lives on, so captures would dangle. The parameter is kept in the
    // coroutine itself.
    scheduler.Start([](Journal& out) -> Routine {
        // Never finishes by itself; StopAll in the fixture's destructor ends it.
        for (;;) {
            co_await NextFrame{};
            out.push_back("routine");
        }
    }(phases));
    struct Late : Component {
        Journal* out = nullptr;
        void LateUpdate() override { out->push_back("late"); }
    };
    scene.CreateNode("L").AddComponent<Late>().out = &phases;

    loop.RunFrame(0.025); // two fixed steps of 0.01, 0.005 carried over
    EXPECT_EQ(phases, (Journal{"input", "update", "routine", "fixed", "fixed", "late", "layout", "render"}));
    phases.clear();
    // The 0.005 carried over plus this 0.005 makes exactly one fixed step of 0.01.
    loop.RunFrame(0.005);
    EXPECT_EQ(phases, (Journal{"input", "update", "routine", "fixed", "late", "layout", "render"}));
}

TEST_F(SceneTest, LongFramesRunAtMostEightFixedSteps)
{
    int steps = 0;
    auto fixed = loop.FixedUpdate.Subscribe([&](double) { ++steps; });
    loop.RunFrame(1.0);
    // One second holds 100 steps of 0.01, but a frame runs at most eight, so a slow frame cannot
    // cause ever more catch-up work.
    EXPECT_EQ(steps, 8);
    steps = 0;
    loop.RunFrame(0.0);
    // With the other 92 steps kept, this frame of zero length would run eight again.
    EXPECT_LE(steps, 1); // the backlog was dropped, not carried into later frames
}

TEST_F(SceneTest, RunFramesUntilStopsWhenDoneHoldsOrAtTheLimit)
{
    struct Case {
        int doneAfter; // frames after which `done` holds; -1: never
        long long limit;
        bool held;
        long long frames;
    };
    // The condition is checked before the first frame, so {0, 5} runs none, and again after the
    // last, so {5, 5} still counts as held. A limit of 0 means no limit: {7, 0} runs seven frames.
    for (const Case& c : {Case{0, 5, true, 0}, Case{3, 5, true, 3}, Case{5, 5, true, 5}, Case{-1, 4, false, 4},
                          Case{7, 0, true, 7}}) {
        // The cases share one loop and one clock, so both are measured from where the case before
        // left them.
        const long long before = loop.FrameCount();
        const double clockBefore = Time::Frame().Now();
        const bool held = loop.RunFramesUntil(
            [&] { return c.doneAfter >= 0 && loop.FrameCount() - before >= c.doneAfter; }, c.limit);
        EXPECT_EQ(held, c.held) << c.doneAfter << " / " << c.limit;
        EXPECT_EQ(loop.FrameCount() - before, c.frames) << c.doneAfter << " / " << c.limit;
        // Fixed pacing: every frame is exactly one sixtieth of a second on the frame clock.
        EXPECT_NEAR(Time::Frame().Now() - clockBefore, c.frames * FrameLoop::FixedFrameSeconds, 1e-9);
    }
}

TEST_F(SceneTest, RunFramesUntilRunsTheWholeFrame)
{
    int updates = 0;
    int layouts = 0;
    auto& recorder = scene.CreateNode("A").AddComponent<Recorder>(journal, "a");
    recorder.onUpdate = [&](Recorder&) { ++updates; };
    auto layout = loop.Layout.Subscribe([&] { ++layouts; });
    EXPECT_TRUE(loop.RunFramesUntil([&] { return updates == 2; }, 10, FramePacing::RealTime));
    // The condition turns true during the second update, yet that frame's layout still runs,
    // because the condition is not looked at mid-frame.
    EXPECT_EQ(layouts, 2);
    EXPECT_EQ(journal.front(), "a.Awake");
}

TEST_F(SceneTest, PacedRealTimeCountsFramesNotTheMachinesSpeed)
{
    // A slow frame must not make a wait on the real-time clock end early in a fixed-paced run.
    auto& recorder = scene.CreateNode("Slow").AddComponent<Recorder>(journal, "slow");
    // Longer than a sixtieth of a second (about 16.7 ms), so the machine's clock runs ahead of the
    // paced one.
    recorder.onUpdate = [](Recorder&) { std::this_thread::sleep_for(std::chrono::milliseconds(30)); };
    loop.SetPacedRealTime(true);
    const double start = Time::Real().Now();
    int resumed = -1;
    // Half a second is 30 paced frames, so the wait is still open after the first 10 and falls due
    // during the pause.
    scheduler.Start(ResumeAfterRealSeconds(0.5, loop, resumed));
    const long long firstFrame = loop.FrameCount();
    loop.RunFramesUntil([] { return false; }, 10);
    loop.SetPaused(true); // the real-time clock keeps running while paused
    loop.RunFramesUntil([] { return false; }, 30);
    loop.SetPaused(false);
    // 10 running and 30 paused frames give 40 / 60, about 0.667 s, however long the sleeps took.
    EXPECT_NEAR(Time::Real().Now() - start, 40 * FrameLoop::FixedFrameSeconds, 1e-9);
    EXPECT_EQ(resumed, -1); // routines do not run while paused
    loop.RunFramesUntil([] { return false; }, 1);
    // Paused frames are counted too: 10 + 30 + 1 = 41. The overdue routine resumes in the first
    // frame after the pause.
    EXPECT_EQ(resumed, firstFrame + 41);
    loop.SetPacedRealTime(false);
    EXPECT_LT(std::abs(Time::Real().Now() - start), 60.0); // the steady clock again
}

TEST_F(SceneTest, TransformsComposeThroughTheTree)
{
    Node& parent = scene.CreateNode("P");
    parent.SetLocalPosition({1, 0, 0});
    parent.SetLocalRotation(Quat::Euler(0, 90, 0)); // +z turns to +x
    parent.SetLocalScale({2, 2, 2});
    Node& child = parent.CreateChild("C");
    child.SetLocalPosition({0, 0, 1});

    const Vec3 p = child.Position();
    // Scale, then rotation, then translation: (0, 0, 1) becomes (0, 0, 2), turns to (2, 0, 0) and
    // moves by (1, 0, 0) to (3, 0, 0).
    EXPECT_NEAR(p.x, 3, 1e-5);
    EXPECT_NEAR(p.y, 0, 1e-5);
    EXPECT_NEAR(p.z, 0, 1e-5);
    const Vec3 f = child.Forward();
    EXPECT_NEAR(f.x, 1, 1e-5);
    EXPECT_NEAR(f.z, 0, 1e-5);

    // Moving the parent moves the child's cached world matrix too.
    parent.SetLocalPosition({0, 5, 0});
    EXPECT_NEAR(child.Position().y, 5, 1e-5);

    // Passing true keeps the world placement, so the child stays at (2, 5, 0) and its local scale
    // takes over the parent's 2.
    child.SetParent(nullptr, true);
    EXPECT_NEAR(child.Position().x, 2, 1e-5);
    EXPECT_NEAR(child.Position().y, 5, 1e-5);
    EXPECT_NEAR(child.LocalScale().x, 2, 1e-5);
    EXPECT_EQ(scene.Roots().size(), 2u);
    EXPECT_EQ(scene.Find("C"), &child);
}

TEST_F(SceneTest, FindsByPathAndCollectsComponentsInTreeOrder)
{
    Node& root = scene.CreateNode("Root");
    Node& a = root.CreateChild("A");
    Node& b = a.CreateChild("B");
    auto& ra = a.AddComponent<Recorder>(journal, "a");
    auto& rb = b.AddComponent<Recorder>(journal, "b");
    EXPECT_EQ(scene.Find("Root/A/B"), &b);
    EXPECT_EQ(root.Find("A/missing"), nullptr);
    EXPECT_EQ(scene.FindComponents<Recorder>(), (std::vector<Recorder*>{&ra, &rb}));
    // This also hides "b", which is active itself but sits below "a"; passing true to
    // GetComponentsInChildren finds both again.
    a.SetActive(false);
    EXPECT_TRUE(scene.FindComponents<Recorder>().empty());
    EXPECT_EQ(root.GetComponentsInChildren<Recorder>(true).size(), 2u);
    b.SetSiblingIndex(0);
    EXPECT_TRUE(b.IsChildOf(root));
}

TEST_F(SceneTest, ClearDestroysEverythingAtOnce)
{
    Node& node = scene.CreateNode("A");
    node.AddComponent<Recorder>(journal, "a");
    Weak<Node> weak = &node;
    journal.clear();
    // Unlike Object::Destroy, this does not wait for the end of a frame, but OnDisable and
    // OnDestroy still run, in that order.
    scene.Clear();
    EXPECT_FALSE(weak);
    EXPECT_EQ(journal, (Journal{"a.OnDisable", "a.OnDestroy"}));
    EXPECT_EQ(scene.ComponentCount(), 0u);
}

} // namespace
} // namespace engine
