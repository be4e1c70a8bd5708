#include "engine/canvas/button.h"
#include "engine/canvas/canvas_system.h"
#include "engine/canvas/event_system.h"
#include "engine/canvas/image.h"
#include "engine/canvas/input_field.h"
#include "engine/scene/input/input.h"
#include "engine/scene/input/screen.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace engine::canvas {
namespace {

// Input events through the app's input, as the window hands them over, one frame at a time.
struct CanvasFrames : ::testing::Test {
    Canvas canvas;

    CanvasFrames()
    {
        Input::ResetForTests();
        Screen::SetSize(540, 960); // half the reference: one pixel is two units
    }
    ~CanvasFrames() override
    {
        Input::ResetForTests();
        Screen::ResetForTests();
        EventSystem::Main().SetFocused(nullptr);
    }

    static void Mouse(bool pressed, int x, int yFromTop)
    {
        const Vec2 pixel{float(x), float(Screen::Height() - yFromTop)};
        Input::Take(InputEvent::MouseButton(0, pressed, pixel));
    }
    static void Typed(const char* text) { Input::Take(InputEvent::Text(text)); }
    static void Key(SDL_Keycode key) { Input::Take(InputEvent::Key(key)); }
    static void Frame() { CanvasSystem::RunFrame(1.0f / 60); }
    static void NextFrame() { Input::BeginFrame(); }
};

TEST_F(CanvasFrames, MouseTapsAButtonAndTypingFillsAField)
{
    int taps = 0;
    Element* button = canvas.Root().AddChild("button");
    button->SetSizeDelta({400, 200});
    button->SetAnchoredPosition({0, 400}); // pixels 170..370 across, 230..330 from the top
    button->Add<Image>();
    button->Add<Button>().onClick = [&] {
        ++taps;
    };

    Element* box = canvas.Root().AddChild("field");
    box->SetSizeDelta({600, 120}); // around the centre
    box->Add<Image>();
    Element* label = box->AddChild("Text");
    auto& text = label->Add<Text>();
    text.settings.font = Font::Load("Fonts/NotoSans-Regular");
    auto& field = box->Add<InputField>();
    field.textComponent = &text;
    field.content = InputField::Content::IntegerNumber;

    NextFrame();
    Mouse(true, 270, 280);
    Frame();
    EXPECT_EQ(button->Get<Button>()->CurrentState(), Selectable::State::Pressed);
    NextFrame();
    Mouse(false, 270, 280);
    Frame();
    EXPECT_EQ(taps, 1);
    EXPECT_FLOAT_EQ(canvas.ScaleFactor(), 0.5f);

    // A press and release within one frame still taps (the release is reported a frame later).
    NextFrame();
    Mouse(true, 270, 480);
    Mouse(false, 270, 480);
    Frame();
    NextFrame();
    Frame();
    ASSERT_TRUE(field.IsFocused());
    NextFrame();
    Typed("4x2");
    Frame();
    NextFrame();
    Key(SDLK_BACKSPACE);
    Typed("7");
    Frame();
    EXPECT_EQ(field.Value(), "47");
    NextFrame();
    Key(SDLK_RETURN);
    Frame();
    EXPECT_FALSE(field.IsFocused());
}

} // namespace
} // namespace engine::canvas
