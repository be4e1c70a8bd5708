#include "engine/canvas/button.h"
#include "engine/canvas/canvas_system.h"
#include "engine/canvas/event_system.h"
#include "engine/canvas/fade_group.h"
#include "engine/canvas/image.h"
#include "engine/canvas/input_field.h"
#include "engine/canvas/scroll_area.h"
#include "engine/scene/frame_loop.h"
#include "engine/scene/input/input.h"
#include "engine/scene/input/screen.h"

#include <SDL.h>
#include <functional>
#include <string>
#include <vector>
#include <gtest/gtest.h>

namespace engine::canvas {
namespace {

// A phone of 720 × 1440 pixels that scales by 2: the window is 360 × 720 points, and the 1080-unit
// reference is 720 pixels wide, so one unit is 2/3 of a pixel and the root is 1080 × 2160 units.
// Events go in as SDL delivers them, through the app's input, one frame at a time.
struct Phone : ::testing::Test {
    Canvas canvas;

    Phone()
    {
        Input::ResetForTests();
        Screen::SetFromWindow(360, 720, 1440);
        CanvasSystem::Install(FrameLoop::Main());
    }
    ~Phone() override
    {
        Input::ResetForTests();
        Screen::ResetForTests();
        EventSystem::Main().SetFocused(nullptr);
        Frame(); // the pointer lets go of this test's elements
    }

    static constexpr float Scale = 720.0f / 1080.0f;
    // Where a point of the root (units from its centre, y up) is on the glass, in pixels from the
    // top-left, as a finger sees it.
    static Vec2 Glass(Vec2 units) { return {360 + units.x * Scale, 720 - units.y * Scale}; }

    static void Send(const SDL_Event& event) { Input::HandleEvent(event); }
    // A finger at a glass pixel: SDL gives it normalised to the window.
    static void Finger(Uint32 type, SDL_FingerID id, Vec2 glass)
    {
        SDL_Event event{};
        event.type = type;
        event.tfinger.touchId = 1;
        event.tfinger.fingerId = id;
        event.tfinger.x = glass.x / 720;
        event.tfinger.y = glass.y / 1440;
        Send(event);
    }
    // A mouse event at a glass pixel: SDL gives it in points. `which` tells SDL's mouse made from
    // the first finger (SDL_TOUCH_MOUSEID) from a real one.
    static void Mouse(Uint32 type, Vec2 glass, Uint32 which = 0)
    {
        SDL_Event event{};
        event.type = type;
        if (type == SDL_MOUSEMOTION) {
            event.motion.which = which;
            event.motion.x = int(glass.x / 2);
            event.motion.y = int(glass.y / 2);
        } else {
            event.button.which = which;
            event.button.button = SDL_BUTTON_LEFT;
            event.button.x = int(glass.x / 2);
            event.button.y = int(glass.y / 2);
        }
        Send(event);
    }
    // What SDL sends for a finger with mouse emulation on (its default): the mouse first.
    static void FingerWithMouse(Uint32 type, SDL_FingerID id, Vec2 glass)
    {
        Mouse(SDL_MOUSEMOTION, glass, SDL_TOUCH_MOUSEID);
        if (type != SDL_FINGERMOTION) {
            Mouse(type == SDL_FINGERDOWN ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP, glass, SDL_TOUCH_MOUSEID);
        }
        Finger(type, id, glass);
    }
    // What SDL sends for a mouse with touch emulation on: a touch of the mouse's own device too.
    static void MouseWithTouch(Uint32 type, Vec2 glass)
    {
        Mouse(type, glass);
        SDL_Event event{};
        event.type = type == SDL_MOUSEBUTTONDOWN ? SDL_FINGERDOWN : SDL_FINGERUP;
        event.tfinger.touchId = SDL_MOUSE_TOUCHID;
        event.tfinger.x = glass.x / 720;
        event.tfinger.y = glass.y / 1440;
        Send(event);
    }
    static void Frame() { CanvasSystem::RunFrame(1.0f / 60); }
    static void NextFrame() { Input::BeginFrame(); }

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
        button.onClick = [&taps] {
            ++taps;
        };
        return button;
    }
};

TEST_F(Phone, TheScreenIsTheDrawableAndTheCanvasMatchesItsWidth)
{
    EXPECT_EQ(Screen::Width(), 720);
    EXPECT_EQ(Screen::Height(), 1440);
    EXPECT_FLOAT_EQ(Screen::PixelsPerPoint(), 2);
    Frame();
    EXPECT_FLOAT_EQ(canvas.ScaleFactor(), Scale);
    EXPECT_FLOAT_EQ(canvas.Root().Size().x, 1080);
    EXPECT_FLOAT_EQ(canvas.Root().Size().y, 2160);

    // The on-screen keyboard takes the lower part of the window: the width, and so every size,
    // stays; only the root gets shorter.
    Screen::SetFromWindow(360, 720, 900);
    Frame();
    EXPECT_FLOAT_EQ(canvas.ScaleFactor(), Scale);
    EXPECT_FLOAT_EQ(canvas.Root().Size().y, 1350);

    // A desktop window dragged wider at scale 1 scales the canvas with it.
    Screen::SetFromWindow(540, 540, 960);
    EXPECT_FLOAT_EQ(Screen::PixelsPerPoint(), 1);
    Frame();
    EXPECT_FLOAT_EQ(canvas.ScaleFactor(), 0.5f);
    EXPECT_FLOAT_EQ(canvas.Root().Size().y, 1920);
}

TEST_F(Phone, AFingerTapsAButtonOnceHoweverSdlReportsIt)
{
    int taps = 0;
    Element* button = Box(canvas.Root(), "button", {0, 400}, {400, 200});
    Clickable(button, taps);
    const Vec2 on = Glass({150, 450});
    const Vec2 below = Glass({150, 280}); // 20 units under its lower edge

    struct Case {
        const char* name;
        std::function<void(Uint32 type, Vec2 glass)> send;
        bool pressAndReleaseInOneFrame;
        bool hoveredAfter; // a mouse stays over the button; a lifted finger does not
    };
    const std::vector<Case> cases = {
        {"finger", [](Uint32 t, Vec2 g) { Finger(t, 7, g); }, false, false},
        {"finger with SDL's mouse", [](Uint32 t, Vec2 g) { FingerWithMouse(t, 7, g); }, false, false},
        {"quick finger with SDL's mouse", [](Uint32 t, Vec2 g) { FingerWithMouse(t, 7, g); }, true, false},
        {"mouse", [](Uint32 t, Vec2 g) { Mouse(t == SDL_FINGERDOWN ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP, g); },
         false, true},
        {"mouse with SDL's touches",
         [](Uint32 t, Vec2 g) { MouseWithTouch(t == SDL_FINGERDOWN ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP, g); },
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Vec2 at : {on, below}) {
            taps = 0;
            NextFrame();
            c.send(SDL_FINGERDOWN, at);
            EXPECT_EQ(Input::TouchCount(), 1) << "one touch, not one per way SDL reports it";
            if (!c.pressAndReleaseInOneFrame) {
                Frame();
                EXPECT_EQ(button->Get<Button>()->CurrentState() == Selectable::State::Pressed, at == on);
                NextFrame();
            }
            c.send(SDL_FINGERUP, at);
            Frame();
            NextFrame();
            Frame();
            NextFrame();
            Frame();
            EXPECT_EQ(taps, at == on ? 1 : 0);
            EXPECT_EQ(Input::TouchCount(), 0);
        }
        Mouse(SDL_MOUSEMOTION, on, c.hoveredAfter ? 0 : SDL_TOUCH_MOUSEID);
        NextFrame();
        Frame();
        EXPECT_EQ(button->Get<Button>()->CurrentState() == Selectable::State::Highlighted, c.hoveredAfter);
        // Move a real mouse away so that the next case starts without a hover.
        Mouse(SDL_MOUSEMOTION, {0, 0});
        NextFrame();
        Frame();
    }
}

TEST_F(Phone, OnlyTheFingerThatPressedTaps)
{
    int taps = 0;
    Clickable(Box(canvas.Root(), "button", {0, 400}, {400, 200}), taps);
    const Vec2 on = Glass({0, 400});
    const Vec2 off = Glass({0, -600});

    // A second finger that lands on the button and lifts there, before or after the first, is no tap...
    for (const bool firstLiftsFirst : {false, true}) {
        SCOPED_TRACE(firstLiftsFirst ? "first lifts first" : "second lifts first");
        NextFrame();
        Finger(SDL_FINGERDOWN, 1, off);
        Frame();
        NextFrame();
        Finger(SDL_FINGERDOWN, 2, on);
        Frame();
        for (const SDL_FingerID id : firstLiftsFirst ? std::vector<SDL_FingerID>{1, 2} : std::vector<SDL_FingerID>{2, 1}) {
            NextFrame();
            Finger(SDL_FINGERUP, id, id == 1 ? off : on);
            Frame();
        }
        NextFrame();
        Frame();
        EXPECT_EQ(taps, 0);
    }

    // ...and a second finger elsewhere does not take the first one's tap away.
    NextFrame();
    Finger(SDL_FINGERDOWN, 3, on);
    Frame();
    NextFrame();
    Finger(SDL_FINGERDOWN, 4, off);
    Frame();
    NextFrame();
    Finger(SDL_FINGERUP, 3, on);
    Frame();
    NextFrame();
    Finger(SDL_FINGERUP, 4, off);
    Frame();
    NextFrame();
    Frame();
    EXPECT_EQ(taps, 1);
}

struct PhoneList : Phone {
    Element* viewport = nullptr;
    Element* content = nullptr;
    ScrollArea* scroll = nullptr;
    int rowTaps = 0;

    PhoneList()
    {
        viewport = Box(canvas.Root(), "viewport", {0, 0}, {1080, 1200});
        viewport->Add<RectMask>();
        scroll = &viewport->Add<ScrollArea>();
        content = viewport->AddChild("content");
        content->SetAnchors({0, 1}, {1, 1});
        content->SetPivot({0.5f, 1});
        content->SetSizeDelta({0, 3000});
        scroll->content = content;
        Element* row = Box(*content, "row", {0, -150}, {1080, 300});
        row->SetAnchors({0.5f, 1}, {0.5f, 1}); // the first row, at the top
        Clickable(row, rowTaps);
        Frame();
    }
    // The finger moves by `pixels` (up the glass is negative) in `steps` frames.
    void Drag(SDL_FingerID id, Vec2 from, float pixels, int steps)
    {
        for (int i = 1; i <= steps; ++i) {
            NextFrame();
            FingerWithMouse(SDL_FINGERMOTION, id, {from.x, from.y + pixels * float(i) / float(steps)});
            Frame();
        }
    }
};

TEST_F(PhoneList, AFingerWobbleStaysATapAndADragScrollsWithoutTapping)
{
    const Vec2 row = Glass({0, 450}); // on the first row, near the viewport's top

    // 16 pixels are 8 points on this screen: a finger's wobble, still a tap.
    NextFrame();
    FingerWithMouse(SDL_FINGERDOWN, 5, row);
    Frame();
    Drag(5, row, -16, 2);
    NextFrame();
    FingerWithMouse(SDL_FINGERUP, 5, {row.x, row.y - 16});
    Frame();
    EXPECT_EQ(rowTaps, 1);
    EXPECT_FLOAT_EQ(content->AnchoredPosition().y, 0);

    // A drag up the glass moves the content with the finger, unit for unit, and taps nothing.
    NextFrame();
    FingerWithMouse(SDL_FINGERDOWN, 6, row);
    Frame();
    Drag(6, row, -200, 10);
    EXPECT_NEAR(content->AnchoredPosition().y, 200 / Scale, 0.5f);
    NextFrame();
    FingerWithMouse(SDL_FINGERUP, 6, {row.x, row.y - 200});
    Frame();
    NextFrame();
    Frame();
    EXPECT_EQ(rowTaps, 1);

    // After the release it glides on, slower and slower (inertia).
    const float released = content->AnchoredPosition().y;
    for (int i = 0; i < 30; ++i) {
        NextFrame();
        Frame();
    }
    EXPECT_GT(content->AnchoredPosition().y, released + 20);
    EXPECT_LT(scroll->Velocity(), 200 / Scale * 6);
}

TEST_F(PhoneList, AFingerPullingPastTheTopSpringsBack)
{
    const Vec2 row = Glass({0, 450});
    NextFrame();
    Finger(SDL_FINGERDOWN, 1, row);
    Frame();
    Drag(1, row, 300, 10); // down the glass, past the top
    EXPECT_LT(content->AnchoredPosition().y, 0);
    EXPECT_GT(content->AnchoredPosition().y, -300 / Scale) << "pulled past the end it moves less than the finger";
    NextFrame();
    Finger(SDL_FINGERUP, 1, {row.x, row.y + 300});
    Frame();
    for (int i = 0; i < 120; ++i) {
        NextFrame();
        Frame();
    }
    EXPECT_NEAR(content->AnchoredPosition().y, 0, 0.5f);
    EXPECT_EQ(rowTaps, 0);
}

// Text input is what opens the on-screen keyboard: SDL's own state is checked, on its offscreen video.
struct PhoneField : Phone {
    Element* dialog = nullptr;
    Element* box = nullptr;
    InputField* field = nullptr;

    PhoneField()
    {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        videoUp = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        SDL_StopTextInput();
        dialog = Box(canvas.Root(), "dialog", {0, 0}, {1000, 1000});
        box = Box(*dialog, "field", {0, 200}, {800, 140});
        Element* label = box->AddChild("Text");
        auto& text = label->Add<Text>();
        text.settings.font = Font::Load("Fonts/NotoSans-Regular");
        field = &box->Add<InputField>();
        field->textComponent = &text;
    }
    ~PhoneField() override
    {
        SDL_StopTextInput();
        if (videoUp) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
    }
    void Tap(Vec2 glass)
    {
        NextFrame();
        FingerWithMouse(SDL_FINGERDOWN, 9, glass);
        Frame();
        NextFrame();
        FingerWithMouse(SDL_FINGERUP, 9, glass);
        Frame();
        NextFrame();
        Frame();
    }
    bool videoUp = false;
};

TEST_F(PhoneField, ATappedFieldOpensTheKeyboardUntilEditingEnds)
{
    ASSERT_TRUE(videoUp) << SDL_GetError();
    struct Case {
        const char* name;
        std::function<void(PhoneField&)> end;
    };
    const std::vector<Case> cases = {
        {"a tap beside the field", [](PhoneField& t) { t.Tap(Glass({0, -300})); }},
        {"a tap outside the dialog", [](PhoneField& t) { t.Tap(Glass({0, -900})); }},
        {"Enter",
         [](PhoneField&) {
             NextFrame();
             SDL_Event enter{};
             enter.type = SDL_KEYDOWN;
             enter.key.keysym.sym = SDLK_RETURN;
             Send(enter);
             Frame();
         }},
        {"the dialog hidden", [](PhoneField& t) {
             t.dialog->SetActive(false);
             NextFrame();
             Frame();
             t.dialog->SetActive(true);
         }},
        {"the dialog closed", [](PhoneField& t) {
             t.dialog->Destroy();
             t.dialog = nullptr;
             NextFrame();
             Frame();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(dialog, nullptr) << "the closing case comes last";
        Tap(Glass({0, 200}));
        ASSERT_TRUE(field->IsFocused());
        EXPECT_TRUE(SDL_IsTextInputActive());
        // The input method learns where the field is drawn: 800 × 140 units around (0, 200).
        const engine::Rect area = Input::TextInputArea();
        EXPECT_NEAR(area.x, (540 - 400) * Scale, 0.01f);
        EXPECT_NEAR(area.y, (1080 + 130) * Scale, 0.01f);
        EXPECT_NEAR(area.width, 800 * Scale, 0.01f);
        EXPECT_NEAR(area.height, 140 * Scale, 0.01f);

        // What the keyboard types arrives as SDL text.
        NextFrame();
        SDL_Event typed{};
        typed.type = SDL_TEXTINPUT;
        typed.text.text[0] = 'k';
        Send(typed);
        Frame();
        EXPECT_EQ(field->Value().back(), 'k');

        c.end(*this);
        EXPECT_FALSE(SDL_IsTextInputActive());
    }
}

} // namespace
} // namespace engine::canvas
