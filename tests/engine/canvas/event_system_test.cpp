/*
 * Sends made-up pointer presses, moves and releases to an EventSystem and checks which button
 * callbacks ran, or how far a scroll area's content moved. The elements stand on a Canvas that is
 * not handed to the EventSystem, so a canvas takes part just by existing. A tap is a press
 * followed by a release; a drag needs moves in between. The scroll tests also call the canvas's
 * Update, because springing back and gliding advance with the time passed to it.
 */
#include "engine/canvas/button.h"
#include "engine/canvas/event_system.h"
#include "engine/canvas/fade_group.h"
#include "engine/canvas/image.h"
#include "engine/canvas/scroll_area.h"

#include <gtest/gtest.h>

namespace engine::canvas {
namespace {

// A 1080 × 1920 screen: one pixel is one unit, and the root's centre is pixel (540, 960).
struct Events : ::testing::Test {
    Canvas canvas;
    EventSystem events;

    // Offsets count from the screen's centre with y growing upwards, so Pixel(80, 0) is {620, 960}
    // and can be compared directly with the centres given to Box.
    static Vec2 Pixel(float x, float y) { return {540 + x, 960 + y}; }

    // The Image gives the element a graphic for raycasts to hit. The parent's tree owns the
    // element; the returned pointer does not keep it alive.
    Element* Box(Element& parent, const char* name, Vec2 center, Vec2 size)
    {
        Element* e = parent.AddChild(name);
        e->SetAnchoredPosition(center);
        e->SetSizeDelta(size);
        e->Add<Image>();
        return e;
    }
    Button& Clickable(Element* e, int& taps)
    {
        auto& button = e->Add<Button>();
        // The callback holds a reference to the caller's counter, so the counter must outlive the
        // last tap sent to this button.
        button.onClick = [&taps] {
            ++taps;
        };
        return button;
    }
    void Tap(Vec2 pixel)
    {
        events.PointerDown(pixel);
        events.PointerUp(pixel);
    }
};

TEST_F(Events, TheTopmostTargetTakesTheTap)
{
    // The lower box covers x from -100 to 100 and the upper one from -50 to 150, so 80 lies in
    // both and -80 in the lower alone.
    int below = 0, above = 0;
    Clickable(Box(canvas.Root(), "below", {0, 0}, {200, 200}), below);
    Element* top = Box(canvas.Root(), "above", {50, 0}, {200, 200});
    Clickable(top, above);

    Tap(Pixel(80, 0));  // both overlap here; the later sibling is on top
    Tap(Pixel(-80, 0)); // only the lower one
    EXPECT_EQ(above, 1);
    EXPECT_EQ(below, 1);

    // A graphic that does not take taps lets them through; one that does blocks them.
    Element* cover = Box(canvas.Root(), "cover", {0, 0}, {400, 400});
    cover->Get<Image>()->raycastTarget = false;
    Tap(Pixel(-80, 0));
    EXPECT_EQ(below, 2);
    // The cover has no button, yet as a raycast target it swallows the tap, so the count stays at
    // 2.
    cover->Get<Image>()->raycastTarget = true;
    Tap(Pixel(-80, 0));
    EXPECT_EQ(below, 2);
    cover->SetActive(false);
    Tap(Pixel(-80, 0));
    EXPECT_EQ(below, 3);
}

TEST_F(Events, ChildrenWithoutHandlersTapTheirButton)
{
    int taps = 0;
    Element* button = Box(canvas.Root(), "button", {0, 0}, {300, 100});
    Clickable(button, taps);
    Box(*button, "icon", {-100, 0}, {40, 40});
    Tap(Pixel(-100, 0));
    EXPECT_EQ(taps, 1);
    // The raycast still reports the icon, the graphic actually hit; finding the button that
    // handles the tap is a separate climb through the parents.
    EXPECT_EQ(EventSystem::Raycast(Pixel(-100, 0))->graphic->Owner().Name(), "icon");
}

TEST_F(Events, HigherSortingOrderCanvasesAreOnTop)
{
    // A second root canvas, local to this test, so it is gone before the fixture's own canvas. The
    // front box reaches 50 pixels from the centre and the back one 100, which leaves pixel 90 to
    // the back.
    Canvas overlay;
    overlay.sortingOrder = 10;
    int back = 0, front = 0;
    Clickable(Box(canvas.Root(), "back", {0, 0}, {200, 200}), back);
    Clickable(Box(overlay.Root(), "front", {0, 0}, {100, 100}), front);
    Tap(Pixel(0, 0));
    Tap(Pixel(90, 0));
    EXPECT_EQ(front, 1);
    EXPECT_EQ(back, 1);
}

TEST_F(Events, TapNeedsPressAndReleaseOnTheSameElementWithinTheThreshold)
{
    int a = 0, b = 0;
    // Box a spans x from -350 to -50, so the 50-pixel drag ends inside it and distance alone rules
    // out the tap.
    Clickable(Box(canvas.Root(), "a", {-200, 0}, {300, 300}), a);
    Clickable(Box(canvas.Root(), "b", {200, 0}, {100, 100}), b);
    struct Case {
        Vec2 down, up;
        int taps;
    };
    const Case cases[] = {
        {Pixel(-200, 0), Pixel(-200, 0), 1},
        {Pixel(-200, 0), Pixel(-194, 0), 1}, // 6 px: still a tap
        {Pixel(-200, 0), Pixel(-150, 0), 0}, // 50 px: a drag
        {Pixel(-200, 0), Pixel(200, 0), 0},  // released over another button
    };
    for (const Case& c : cases) {
        a = b = 0;
        events.PointerDown(c.down);
        events.PointerMove(c.up);
        events.PointerUp(c.up);
        EXPECT_EQ(a, c.taps);
        EXPECT_EQ(b, 0);
    }
}

TEST_F(Events, FadeGroupsStopTapsOrInteraction)
{
    int taps = 0, below = 0;
    Clickable(Box(canvas.Root(), "below", {0, 0}, {400, 400}), below);
    Element* panel = canvas.Root().AddChild("panel");
    auto& group = panel->Add<FadeGroup>();
    Element* button = Box(*panel, "button", {0, 0}, {200, 200});
    Clickable(button, taps);

    // The two flags act separately: a group that is not interactable silences its button but still
    // stops the tap from reaching what lies behind. Only with blocksTaps off as well does the box
    // below get it.
    group.interactable = false;
    Tap(Pixel(0, 0));
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(below, 0); // still blocks
    group.blocksTaps = false;
    Tap(Pixel(0, 0));
    EXPECT_EQ(below, 1); // passes through
    group.blocksTaps = true;
    group.interactable = true;
    // Half transparency does not stop taps, and AlphaOf finds the group on the button's parent.
    group.alpha = 0.5f;
    Tap(Pixel(0, 0));
    EXPECT_EQ(taps, 1);
    EXPECT_FLOAT_EQ(FadeGroup::AlphaOf(*button), 0.5f);
}

TEST_F(Events, MasksClipTapsAndPointerOverElement)
{
    Element* viewport = Box(canvas.Root(), "viewport", {0, 0}, {200, 200});
    // With the viewport's own image out of the way, any hit must come from the long child. That
    // child reaches y = 300, but the mask cuts it at 100, so 250 misses and 50 hits.
    viewport->Get<Image>()->raycastTarget = false;
    viewport->Add<RectMask>();
    int taps = 0;
    Clickable(Box(*viewport, "long", {0, 0}, {100, 600}), taps);
    Tap(Pixel(0, 250)); // outside the viewport
    Tap(Pixel(0, 50));
    EXPECT_EQ(taps, 1);
    // A move without a press is enough to update what the pointer is over.
    events.PointerMove(Pixel(0, 250));
    EXPECT_FALSE(events.IsPointerOverElement());
    events.PointerMove(Pixel(0, 50));
    EXPECT_TRUE(events.IsPointerOverElement());
}

TEST_F(Events, DragsGoToTheNearestScrollAreaAndCancelTheTap)
{
    Element* viewport = Box(canvas.Root(), "viewport", {0, 0}, {400, 400});
    viewport->Add<RectMask>();
    auto& scroll = viewport->Add<ScrollArea>();
    Element* content = viewport->AddChild("content");
    // The content is as wide as the viewport and hangs from its top edge by its own top edge.
    // Position y = 0 therefore shows the start, and a larger y shows later content, up to 1000 -
    // 400 = 600.
    content->SetAnchors({0, 1}, {1, 1});
    content->SetPivot({0.5f, 1});
    content->SetSizeDelta({0, 1000});
    scroll.content = content;
    scroll.elastic = false;
    scroll.inertia = false;
    int taps = 0;
    Clickable(Box(*content, "row", {0, -100}, {400, 100}), taps);

    events.PointerDown(Pixel(0, 100));
    events.PointerMove(Pixel(0, 130));
    events.PointerMove(Pixel(0, 250));
    events.PointerUp(Pixel(0, 250));
    EXPECT_EQ(taps, 0);
    // The scroll counts from the press, 250 - 100 = 150, so the first 30 pixels are not lost.
    EXPECT_FLOAT_EQ(content->AnchoredPosition().y, 150);

    // Beyond the end the content stops (without elasticity).
    events.PointerDown(Pixel(0, 0));
    events.PointerMove(Pixel(0, 900));
    events.PointerUp(Pixel(0, 900));
    canvas.Update(0.016f);
    // The drag asks for 150 + 900 = 1050 and is held at 600, where the normalized position is 0.
    EXPECT_FLOAT_EQ(content->AnchoredPosition().y, 600);
    EXPECT_NEAR(scroll.VerticalNormalizedPosition(), 0, 1e-5);
}

TEST_F(Events, ElasticScrollSpringsBackAndInertiaGlides)
{
    Element* viewport = Box(canvas.Root(), "viewport", {0, 0}, {400, 400});
    auto& scroll = viewport->Add<ScrollArea>();
    Element* content = viewport->AddChild("content");
    content->SetAnchors({0, 1}, {1, 1});
    content->SetPivot({0.5f, 1});
    content->SetSizeDelta({0, 1000});
    scroll.content = content;

    // Pulled down past the top: it moves less than the finger, then springs back.
    events.PointerDown(Pixel(0, 0));
    events.PointerMove(Pixel(0, -20));
    events.PointerMove(Pixel(0, -200));
    EXPECT_LT(content->AnchoredPosition().y, 0);
    EXPECT_GT(content->AnchoredPosition().y, -200);
    events.PointerUp(Pixel(0, -200));
    // Two seconds of frames, enough for the spring to settle within half a unit.
    for (int i = 0; i < 120; ++i) {
        canvas.Update(1.0f / 60);
    }
    EXPECT_NEAR(content->AnchoredPosition().y, 0, 0.5);

    // A fling keeps moving after the release, slower and slower.
    events.PointerDown(Pixel(0, -100));
    // An update after each move gives the scroll area time to measure speed by: 30 units per frame
    // of 1/60 second is 1800 units per second.
    for (int i = 1; i <= 5; ++i) {
        events.PointerMove(Pixel(0, -100 + 30.0f * i));
        canvas.Update(1.0f / 60);
    }
    events.PointerUp(Pixel(0, 50));
    const float released = content->AnchoredPosition().y;
    canvas.Update(1.0f / 60);
    const float first = content->AnchoredPosition().y - released;
    for (int i = 0; i < 30; ++i) {
        canvas.Update(1.0f / 60);
    }
    EXPECT_GT(first, 0);
    EXPECT_GT(content->AnchoredPosition().y, released + first);
    // The first frame's glide times 60 is its average speed per second; after 30 more frames the
    // velocity must have dropped below that.
    EXPECT_LT(scroll.Velocity(), first * 60);
}

} // namespace
} // namespace engine::canvas
