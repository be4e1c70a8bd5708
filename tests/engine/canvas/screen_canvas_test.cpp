/*
 * Drives a screen canvas the way a running program does: injected mouse events are picked up by
 * the main frame loop and end in a button's callback. Scene, input, screen, focus, frame loop and
 * frame time are shared by the whole process, so the fixture resets them around the test.
 */
#include "engine/canvas/button.h"
#include "engine/canvas/event_system.h"
#include "engine/canvas/image.h"
#include "engine/canvas/screen_canvas.h"
#include "engine/core/clock.h"
#include "engine/scene/frame_loop.h"
#include "engine/scene/input/input.h"
#include "engine/scene/input/screen.h"
#include "engine/scene/node.h"
#include "engine/scene/scene.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace engine::canvas {
namespace {

// A screen canvas in the main scene, driven by the main frame loop and injected taps.
struct ScreenCanvasTest : ::testing::Test {
    ScreenCanvasTest()
    {
        Input::ResetForTests();
        // Half the 1080-unit reference width, so one pixel covers two units.
        Screen::SetSize(540, 960);
    }
    ~ScreenCanvasTest() override
    {
        Scene::ResetForTests();
        Input::ResetForTests();
        Screen::ResetForTests();
        EventSystem::Main().SetFocused(nullptr);
        FrameLoop::Main().ResetForTests();
        Time::Frame().Reset();
    }

    // Press and release go into separate frames, so the button sees them one after the other.
    static void Tap(Vec2 pixel)
    {
        Input::Inject(InputEvent::MouseButton(0, true, pixel));
        FrameLoop::Main().RunFrame(FrameLoop::FixedFrameSeconds);
        Input::Inject(InputEvent::MouseButton(0, false, pixel));
        FrameLoop::Main().RunFrame(FrameLoop::FixedFrameSeconds);
    }
    // Compares addresses without following the pointer, so it can be asked about a canvas that is
    // already gone. The list is kept in a variable because the iterator points into it.
    static bool Live(const Canvas* canvas)
    {
        const auto live = Canvas::ByTapOrder();
        return std::ranges::find(live, canvas) != live.end();
    }
};

TEST_F(ScreenCanvasTest, TapsReachItsElementsUntilItsNodeGoes)
{
    ScreenCanvas& host = ScreenCanvas::AddTo(Scene::Main(), "Overlay", 3);
    Canvas* canvas = &host.GetCanvas();
    EXPECT_EQ(canvas->GetMode(), Canvas::Mode::ScreenOverlay);
    EXPECT_EQ(canvas->sortingOrder, 3);
    int taps = 0;
    Element* button = canvas->Root().AddChild("button");
    button->SetSizeDelta({400, 200}); // pixels 170..370 across, 430..530 up, around the centre
    button->Add<Image>();
    button->Add<Button>().onClick = [&] { ++taps; };

    Tap({270, 480});
    EXPECT_EQ(taps, 1);
    Tap({20, 20});
    EXPECT_EQ(taps, 1) << "a tap beside the button";

    Object::Destroy(&host.GetNode());
    EXPECT_TRUE(Live(canvas)) << "destroys wait for the end of the frame";
    // This frame carries out the pending destroy; host and button must not be used after it.
    FrameLoop::Main().RunFrame(FrameLoop::FixedFrameSeconds);
    EXPECT_FALSE(Live(canvas));
    Tap({270, 480});
    EXPECT_EQ(taps, 1);
}

} // namespace
} // namespace engine::canvas
