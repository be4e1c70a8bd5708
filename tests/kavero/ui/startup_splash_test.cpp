/*
 * Drives the launch splash through the real frame loop and checks its poses, timing, skipping,
 * language and removal. A start-up hook creates the splash in the first frame, later frames
 * advance its clock, and at the end its node leaves the scene. Pose shows any moment directly,
 * without running frames. Scene, frame loop and hooks are shared by the whole process, so each
 * test resets them afterwards.
 */
#include "engine/canvas/fade_group.h"
#include "engine/core/clock.h"
#include "engine/scene/frame_loop.h"
#include "engine/scene/node.h"
#include "engine/scene/scene.h"
#include "engine/scene/startup_hooks.h"
#include "engine/canvas/text.h"
#include "kavero/app/loc.h"
#include "kavero/ui/startup_splash.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace kavero {
namespace {

using namespace engine::canvas;

struct Splash : ::testing::Test {
    testing::FreshApp fresh;

    void TearDown() override
    {
        engine::Scene::Main().Clear();
        engine::FrameLoop::Main().ResetForTests();
        engine::StartupHooks::ResetForTests();
    }

    // The splash as the app starts it: a start-up hook, run by the first frame.
    StartupSplash* Launch()
    {
        // The hook must be added before the frame that runs it. That frame lasts zero seconds, so
        // the splash starts with its clock at 0.
        engine::StartupHooks::Add(&StartupSplash::Launch);
        engine::FrameLoop::Main().RunFrame(0);
        return Current();
    }
    // Looks the node up afresh on each call and gives null once it has gone. Tests use this to see
    // the end, since a pointer kept from Launch is no longer valid then.
    static StartupSplash* Current()
    {
        engine::Node* node = engine::Scene::Main().Find("KaveroLaunch");
        return node ? node->GetComponent<StartupSplash>() : nullptr;
    }
    static void Frames(int n, double seconds = 1.0 / 60)
    {
        for (int i = 0; i < n; ++i) {
            engine::FrameLoop::Main().RunFrame(seconds);
        }
    }
    // An empty path means the canvas root, whose alpha fades the splash as a whole.
    static float Alpha(StartupSplash& s, std::string_view path)
    {
        Element* e = path.empty() ? &s.GetCanvas().Root() : s.GetCanvas().Root().Find(path);
        return e->Get<FadeGroup>()->alpha;
    }
    static Vec2 Scale(StartupSplash& s, std::string_view path) { return s.GetCanvas().Root().Find(path)->LocalScale(); }
};

TEST_F(Splash, FirstAndLastPoses)
{
    StartupSplash* s = Launch();
    ASSERT_NE(s, nullptr);
    s->Pose(0);
    EXPECT_FLOAT_EQ(Alpha(*s, "Logo/Tile"), 0);
    EXPECT_FLOAT_EQ(Scale(*s, "Logo").x, 0.55f);
    EXPECT_FLOAT_EQ(s->GetCanvas().Root().Find("Logo/Ring")->Get<Image>()->fillAmount, 0);
    EXPECT_FLOAT_EQ(Scale(*s, "Logo/Handle").x, 0);
    for (const char* bar : {"Logo/Bar0", "Logo/Bar1", "Logo/Bar2"}) {
        EXPECT_FLOAT_EQ(Scale(*s, bar).y, 0) << bar;
    }
    EXPECT_FLOAT_EQ(Alpha(*s, "Word"), 0);
    EXPECT_FLOAT_EQ(Alpha(*s, "Caption"), 0);
    EXPECT_FLOAT_EQ(Alpha(*s, ""), 1);

    // At one second the bars are staggered: the second has started and the third has not.
    s->Pose(1.0f);
    EXPECT_NEAR(Scale(*s, "Logo").x, 1, 1e-5);
    EXPECT_GT(Scale(*s, "Logo/Bar1").y, 0) << "bar 1 springs up from 0.96 s";
    EXPECT_FLOAT_EQ(Scale(*s, "Logo/Bar2").y, 0) << "bar 2 waits until 1.10 s";

    s->Pose(StartupSplash::Total);
    EXPECT_FLOAT_EQ(Alpha(*s, ""), 0);
    EXPECT_NEAR(Scale(*s, "Logo").x, 1.06f, 1e-5);
    EXPECT_FLOAT_EQ(Scale(*s, "Logo/Bar2").y, 1);
}

TEST_F(Splash, TapsSkipOnlyAfterOneSecondAndPassThroughLate)
{
    StartupSplash* s = Launch();
    // 47 frames of 1/60 s make 0.78 s. One more after the early tap gives 0.80 s, so a clock under
    // 0.82 s shows that nothing jumped.
    Frames(47); // 0.78 s
    s->RequestSkip();
    Frames(1);
    EXPECT_LT(s->Time(), 0.82f) << "a tap before 1.1 s is ignored";

    Frames(24); // 1.2 s
    // A skip jumps to the start of the exit, not to the end, so the fade-out still plays and still
    // blocks taps at first.
    s->RequestSkip();
    Frames(1);
    EXPECT_FLOAT_EQ(s->Time(), StartupSplash::ExitStart);
    EXPECT_TRUE(FadeGroup::BlocksTaps(s->GetCanvas().Root()));

    Frames(13); // past 2.35 s, halfway through the fade-out: taps reach the app beneath
    EXPECT_FALSE(FadeGroup::BlocksTaps(s->GetCanvas().Root()));
    Frames(14);
    EXPECT_EQ(Current(), nullptr) << "gone once 2.55 s have passed";
}

// A run in a language of its own (not stored) has the caption in it, not in the stored or phone's one.
TEST_F(Splash, TheCaptionIsInTheLanguageOfTheRun)
{
    // The splash is launched and run inside the callback, while the language applies. Only EXPECT
    // fits here, as a gtest ASSERT returns no value and would not compile in a lambda that returns
    // a string.
    Loc::In("ru", [&] {
        StartupSplash* s = Launch();
        Frames(60);
        EXPECT_EQ(s->GetCanvas().Root().Find("Caption/Text")->Get<Text>()->text, Loc::TIn("ru", "launch.caption"));
        return std::string();
    });
}

TEST_F(Splash, ALongFirstFrameMovesOnlyAThirtiethOfASecond)
{
    StartupSplash* s = Launch();
    // A two-second frame counts as 1/30 s, so a slow start can't swallow the animation.
    Frames(1, 2.0);
    EXPECT_FLOAT_EQ(s->Time(), 1.0f / 30);
}

TEST_F(Splash, RunsItsCourseAndGoes)
{
    Launch();
    // 152 frames make 2.53 s, just short of the 2.55 s end; three more make 2.58 s.
    Frames(152);
    ASSERT_NE(Current(), nullptr);
    Frames(3);
    EXPECT_EQ(Current(), nullptr);
}

} // namespace
} // namespace kavero
