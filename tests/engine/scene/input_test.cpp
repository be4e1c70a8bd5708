/*
 * Feeds hand-built SDL events straight into Input::HandleEvent, without a window or the SDL event
 * queue, and checks the frame state that comes out. Input and Screen keep shared static state, so
 * the fixture resets them around each test and sets the screen size on which the expected
 * positions depend. BeginFrame is the frame boundary: it ages touches, drops one-frame state such
 * as text, and applies injected events. One test reduces the whole state to a string, to show that
 * injected events end in the same state as SDL ones.
 */
#include "engine/scene/input/input.h"
#include "engine/scene/input/screen.h"

#include <SDL.h>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include <gtest/gtest.h>

namespace engine {
namespace {

class InputTest : public ::testing::Test {
protected:
    InputTest()
    {
        Input::ResetForTests();
        Screen::SetSize(400, 800, 2); // a window of 200 × 400 points on a double-density screen
    }
    ~InputTest() override
    {
        Input::ResetForTests();
        // A test here changes the screen size, which is shared, so it must not leak into later
        // tests.
        Screen::ResetForTests();
    }

    // Takes x and y in window points from the top-left. SDL keeps the coordinates of motion and
    // button events in different members of the event union, so the type decides which to fill;
    // anything but motion is sent as a left-button event.
    static void Mouse(Uint32 type, int x, int y)
    {
        SDL_Event event;
        std::memset(&event, 0, sizeof(event));
        event.type = type;
        if (type == SDL_MOUSEMOTION) {
            event.motion.x = x;
            event.motion.y = y;
        } else {
            event.button.button = SDL_BUTTON_LEFT;
            event.button.x = x;
            event.button.y = y;
        }
        Input::HandleEvent(event);
    }
    // Takes x and y as fractions of the window from the top-left, as SDL reports touches. The id
    // ties the down, motion and up events of one finger together.
    static void Finger(Uint32 type, SDL_FingerID id, float x, float y)
    {
        SDL_Event event;
        std::memset(&event, 0, sizeof(event));
        event.type = type;
        event.tfinger.fingerId = id;
        event.tfinger.x = x;
        event.tfinger.y = y;
        Input::HandleEvent(event);
    }
    // Sends only the press. No key-up follows, so a back press that is gone in the next frame was
    // ended by BeginFrame, not by a release.
    static void Key(SDL_Keycode key)
    {
        SDL_Event event;
        std::memset(&event, 0, sizeof(event));
        event.type = SDL_KEYDOWN;
        event.key.keysym.sym = key;
        Input::HandleEvent(event);
    }
};

TEST_F(InputTest, MousePositionsArePixelsFromTheLowerLeft)
{
    Input::BeginFrame();
    Mouse(SDL_MOUSEMOTION, 50, 100); // points from the top-left
    // x is 50 × 2 = 100; y is 800 − 100 × 2 = 600, because the axis is flipped to grow upwards.
    EXPECT_EQ(Input::MousePosition(), (Vec2{100, 600}));
    Mouse(SDL_MOUSEMOTION, 0, 400);
    EXPECT_EQ(Input::MousePosition(), (Vec2{0, 0}));
}

TEST_F(InputTest, FingerPositionsAreConvertedFromNormalisedTopLeft)
{
    Input::BeginFrame();
    Finger(SDL_FINGERDOWN, 7, 0.25f, 0.25f);
    ASSERT_EQ(Input::TouchCount(), 1);
    EXPECT_EQ(Input::Touches()[0].fingerId, 7);
    // 0.25 × 400 = 100 and (1 − 0.25) × 800 = 600. Fractions scale by the pixel size, so the
    // density plays no part.
    EXPECT_EQ(Input::Touches()[0].position, (Vec2{100, 600}));
    EXPECT_EQ(Input::Touches()[0].phase, TouchPhase::Began);
}

TEST_F(InputTest, TouchPhasesFollowTheFrames)
{
    Input::BeginFrame();
    Finger(SDL_FINGERDOWN, 1, 0.5f, 0.5f);
    EXPECT_EQ(Input::Touches()[0].phase, TouchPhase::Began);

    // No event arrives in this frame, so BeginFrame alone must turn Began into Stationary.
    Input::BeginFrame();
    EXPECT_EQ(Input::Touches()[0].phase, TouchPhase::Stationary);

    Input::BeginFrame();
    Finger(SDL_FINGERMOTION, 1, 0.5f, 0.25f);
    EXPECT_EQ(Input::Touches()[0].phase, TouchPhase::Moved);
    // As the fraction drops from 0.5 to 0.25, y goes from 400 to 600 pixels.
    EXPECT_EQ(Input::Touches()[0].deltaPosition, (Vec2{0, 200})); // up the screen is +y

    Input::BeginFrame();
    Finger(SDL_FINGERUP, 1, 0.5f, 0.25f);
    EXPECT_EQ(Input::Touches()[0].phase, TouchPhase::Ended);

    // An ended touch stays readable for the frame it ended in and goes at the next BeginFrame.
    Input::BeginFrame();
    EXPECT_EQ(Input::TouchCount(), 0);
}

TEST_F(InputTest, ATapWithinOneFrameIsSeenBeganThenEnded)
{
    Input::BeginFrame();
    Finger(SDL_FINGERDOWN, 3, 0.1f, 0.9f);
    // A touch shows one phase per frame, so the release is held back until the next BeginFrame;
    // otherwise code that looks for Began would miss a quick tap.
    Finger(SDL_FINGERUP, 3, 0.1f, 0.9f);
    ASSERT_EQ(Input::TouchCount(), 1);
    EXPECT_EQ(Input::Touches()[0].phase, TouchPhase::Began);
    Input::BeginFrame();
    ASSERT_EQ(Input::TouchCount(), 1);
    EXPECT_EQ(Input::Touches()[0].phase, TouchPhase::Ended);
    Input::BeginFrame();
    EXPECT_EQ(Input::TouchCount(), 0);
}

TEST_F(InputTest, PrimaryMouseButtonActsAsATouchAndReportsDownHeldUp)
{
    Input::BeginFrame();
    Mouse(SDL_MOUSEBUTTONDOWN, 20, 40);
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    EXPECT_TRUE(Input::GetMouseButton(0));
    ASSERT_EQ(Input::TouchCount(), 1);
    EXPECT_EQ(Input::Touches()[0].fingerId, Input::MouseFingerId);
    // 20 × 2 = 40 and 800 − 40 × 2 = 720.
    EXPECT_EQ(Input::Touches()[0].position, (Vec2{40, 720}));

    Input::BeginFrame();
    Mouse(SDL_MOUSEMOTION, 30, 40);
    EXPECT_FALSE(Input::GetMouseButtonDown(0));
    EXPECT_TRUE(Input::GetMouseButton(0));
    EXPECT_EQ(Input::Touches()[0].phase, TouchPhase::Moved);

    Input::BeginFrame();
    Mouse(SDL_MOUSEBUTTONUP, 30, 40);
    EXPECT_TRUE(Input::GetMouseButtonUp(0));
    // In the release frame, up is true while held is already false.
    EXPECT_FALSE(Input::GetMouseButton(0));
    EXPECT_EQ(Input::Touches()[0].phase, TouchPhase::Ended);
}

TEST_F(InputTest, BackKeyAndTextLastOneFrame)
{
    Input::BeginFrame();
    Key(SDLK_ESCAPE);
    SDL_Event text;
    std::memset(&text, 0, sizeof(text));
    text.type = SDL_TEXTINPUT;
    std::strcpy(text.text.text, "ā");
    Input::HandleEvent(text);
    EXPECT_TRUE(Input::BackPressed());
    EXPECT_EQ(Input::TextInput(), "ā");
    Input::BeginFrame();
    EXPECT_FALSE(Input::BackPressed());
    EXPECT_TRUE(Input::TextInput().empty());
    // Android's back button arrives as this key; it counts as back just as Escape does.
    Key(SDLK_AC_BACK);
    EXPECT_TRUE(Input::BackPressed());
}

// What a frame's input amounts to, for comparing two ways of getting there.
std::string Snapshot()
{
    std::string out = "mouse " + std::to_string(Input::MousePosition().x) + "," +
                      std::to_string(Input::MousePosition().y);
    // Adds one letter per true state: a button pressed in this frame and still held reads "b0dh",
    // an idle one just "b0".
    for (int b = 0; b < 3; ++b) {
        out += " b" + std::to_string(b) + (Input::GetMouseButtonDown(b) ? "d" : "") +
               (Input::GetMouseButton(b) ? "h" : "") + (Input::GetMouseButtonUp(b) ? "u" : "");
    }
    for (const Touch& t : Input::Touches()) {
        // std::to_string keeps six decimals, so a smaller difference in position can go unseen.
        out += " touch " + std::to_string(t.fingerId) + "@" + std::to_string(t.position.x) + "," +
               std::to_string(t.position.y) + "/" + std::to_string(int(t.phase));
    }
    out += " scroll " + std::to_string(Input::ScrollDelta()) + (Input::BackPressed() ? " back" : "");
    for (int key : Input::KeysDown()) {
        out += " key " + std::to_string(key);
    }
    return out + " text " + Input::TextInput();
}

TEST_F(InputTest, InjectedEventsChangeWhatTheirSdlEventsChangeFromTheNextFrame)
{
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    // Only the fractional field is set, so matching Scroll(1.5f) needs Input to read it rather
    // than the whole-number one.
    wheel.wheel.preciseY = 1.5f;
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::strcpy(text.text.text, "ž");
    // Pairs SDL calls with the injected events that must leave the same state. Injected positions
    // are already pixels from the lower left, so mouse point (30, 40) is written as (60, 720).
    struct Case {
        const char* name;
        std::function<void()> sdl;
        std::vector<InputEvent> injected;
    };
    const std::vector<Case> cases = {
        {"mouse move", [] { Mouse(SDL_MOUSEMOTION, 50, 100); }, {InputEvent::MouseMove({100, 600})}},
        {"mouse press and drag",
         [] {
             Mouse(SDL_MOUSEBUTTONDOWN, 20, 40);
             Mouse(SDL_MOUSEMOTION, 30, 40);
         },
         {InputEvent::MouseButton(0, true, {40, 720}), InputEvent::MouseMove({60, 720})}},
        {"mouse click", [] {
             Mouse(SDL_MOUSEBUTTONDOWN, 20, 40);
             Mouse(SDL_MOUSEBUTTONUP, 20, 40);
         },
         {InputEvent::MouseButton(0, true, {40, 720}), InputEvent::MouseButton(0, false, {40, 720})}},
        {"finger down and up",
         [] {
             Finger(SDL_FINGERDOWN, 3, 0.25f, 0.25f);
             Finger(SDL_FINGERUP, 3, 0.25f, 0.25f);
         },
         {InputEvent::Touch(3, TouchPhase::Began, {100, 600}), InputEvent::Touch(3, TouchPhase::Ended, {100, 600})}},
        {"scroll", [&] { Input::HandleEvent(wheel); }, {InputEvent::Scroll(1.5f)}},
        {"back key", [] { Key(SDLK_ESCAPE); }, {InputEvent::Key(SDLK_ESCAPE)}},
        {"editing key", [] { Key(SDLK_BACKSPACE); }, {InputEvent::Key(SDLK_BACKSPACE)}},
        {"text", [&] { Input::HandleEvent(text); }, {InputEvent::Text("ž")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SDL events act at once, so they are sent after BeginFrame; injected ones are sent before
        // it.
        Input::ResetForTests();
        Input::BeginFrame();
        c.sdl();
        const std::string bySdl = Snapshot();
        // The second snapshot catches what shows up a frame late, such as the Ended phase of a
        // finger that went down and up in one frame.
        Input::BeginFrame();
        const std::string bySdlNextFrame = Snapshot();

        Input::ResetForTests();
        const std::string before = Snapshot();
        for (const InputEvent& event : c.injected) {
            Input::Inject(event);
        }
        EXPECT_EQ(Snapshot(), before) << "injected events wait for the next frame";
        Input::BeginFrame();
        EXPECT_EQ(Snapshot(), bySdl);
        Input::BeginFrame();
        EXPECT_EQ(Snapshot(), bySdlNextFrame);
    }
}

TEST_F(InputTest, InjectedEventsComeBeforeTheWindowsOwnInTheirFrame)
{
    Input::Inject(InputEvent::Text("a"));
    Input::Inject(InputEvent::Text("b"));
    // Applies the queue in the order of injection, giving "ab"; the SDL text that follows is
    // appended to it.
    Input::BeginFrame();
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::strcpy(text.text.text, "c");
    Input::HandleEvent(text);
    EXPECT_EQ(Input::TextInput(), "abc");
    Input::BeginFrame();
    EXPECT_EQ(Input::TextInput(), "");
}

TEST_F(InputTest, ScreenOrientationAndSafeArea)
{
    EXPECT_EQ(Screen::Orientation(), ScreenOrientation::Portrait);
    // With no safe area set, it covers the whole screen.
    EXPECT_EQ(Screen::SafeArea(), (Rect{0, 0, 400, 800}));
    Screen::SetSize(800, 400);
    EXPECT_EQ(Screen::Orientation(), ScreenOrientation::LandscapeLeft);
}

} // namespace
} // namespace engine
