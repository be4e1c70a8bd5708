#include "engine/canvas/canvas_system.h"

#include "engine/canvas/canvas_renderer.h"
#include "engine/canvas/event_system.h"
#include "engine/canvas/input_field.h"
#include "engine/core/clock.h"
#include "engine/core/event.h"
#include "engine/scene/frame_loop.h"
#include "engine/scene/input/input.h"
#include "engine/scene/input/screen.h"

#include <SDL.h>
#include <algorithm>
#include <cmath>

namespace engine::canvas {

namespace {

// The finger that pressed drives the pointer until it lifts; other fingers neither press nor tap.
long long& DrivingFinger()
{
    static long long id = 0;
    return id;
}

const Touch* FindTouch(long long id)
{
    for (const Touch& touch : Input::Touches()) {
        if (touch.fingerId == id) {
            return &touch;
        }
    }
    return nullptr;
}

void FeedPointer(EventSystem& events)
{
    const Touch* driver = nullptr;
    if (events.IsPointerDown()) {
        driver = FindTouch(DrivingFinger());
        if (driver == nullptr) {
            // Its end was never seen (the input was reset): the press ends where it was, untapped.
            events.PointerCancel();
        }
    }
    if (driver == nullptr) {
        for (const Touch& touch : Input::Touches()) {
            if (touch.phase == TouchPhase::Began) {
                driver = &touch;
                DrivingFinger() = touch.fingerId;
                break;
            }
        }
    }
    if (driver != nullptr) {
        const Vec2 at{driver->position.x, driver->position.y};
        if (driver->phase == TouchPhase::Began) {
            events.PointerDown(at);
        } else if (driver->phase == TouchPhase::Ended) {
            events.PointerUp(at);
        } else {
            events.PointerMove(at);
        }
    } else if (Input::Touches().empty() && !events.IsPointerDown()) {
        if (Input::MouseFollowsTouch()) {
            events.PointerLeave();
        } else {
            const auto mouse = Input::MousePosition();
            events.PointerMove({mouse.x, mouse.y});
        }
    }
    if (Input::ScrollDelta() != 0) {
        const auto mouse = Input::MousePosition();
        events.Wheel({mouse.x, mouse.y}, Input::ScrollDelta());
    }
}

void FeedKeys(EventSystem& events)
{
    Element* focused = events.Focused();
    if (focused != nullptr && (!focused->ActiveInHierarchy() || focused->GetCanvas() == nullptr)) {
        // A field hidden or taken away with its dialog ends editing, and the on-screen keyboard
        // goes with it.
        events.SetFocused(nullptr);
        return;
    }
    InputField* field = focused ? focused->Get<InputField>() : nullptr;
    if (!field || !field->IsFocused()) {
        return;
    }
    if (Canvas* canvas = focused->GetCanvas(); canvas->GetMode() == Canvas::Mode::ScreenOverlay) {
        const Rect r = focused->LocalRect();
        const Vec2 a = canvas->RootToScreen(focused->LocalToRoot().Apply(r.Min()));
        const Vec2 b = canvas->RootToScreen(focused->LocalToRoot().Apply(r.Max()));
        Input::SetTextInputArea({std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)});
    }
    const bool control = (SDL_GetModState() & KMOD_CTRL) != 0;
    for (int key : Input::KeysDown()) {
        switch (key) {
        case SDLK_BACKSPACE:
            field->Key(EditKey::Backspace);
            break;
        case SDLK_DELETE:
            field->Key(EditKey::Delete);
            break;
        case SDLK_LEFT:
            field->Key(EditKey::Left);
            break;
        case SDLK_RIGHT:
            field->Key(EditKey::Right);
            break;
        case SDLK_HOME:
            field->Key(EditKey::Home);
            break;
        case SDLK_END:
            field->Key(EditKey::End);
            break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            // Editing ends here, and a form sent by Enter may take the field away with it.
            field->Key(EditKey::Enter);
            return;
        case SDLK_ESCAPE:
            field->Key(EditKey::Escape);
            return;
        case SDLK_a:
            if (control) {
                field->Key(EditKey::SelectAll);
            }
            break;
        case SDLK_v:
            if (control && SDL_HasClipboardText()) {
                char* text = SDL_GetClipboardText();
                field->InsertText(text ? text : "");
                SDL_free(text);
            }
            break;
        default:
            break;
        }
    }
    if (!Input::TextInput().empty() && !control) {
        field->InsertText(Input::TextInput());
    }
}

Subscription& LayoutSubscription()
{
    static Subscription subscription;
    return subscription;
}

} // namespace

void CanvasSystem::RunFrame(float deltaSeconds)
{
    // Overlays take the screen's size before taps are matched against them.
    for (Canvas* canvas : Canvas::ByTapOrder()) {
        if (canvas->GetMode() == Canvas::Mode::ScreenOverlay) {
            canvas->SetScreenSize(Screen::Width(), Screen::Height());
        }
    }
    EventSystem& events = EventSystem::Main();
    FeedPointer(events);
    FeedKeys(events);
    for (Canvas* canvas : Canvas::ByTapOrder()) {
        canvas->Update(deltaSeconds);
        canvas->UpdateLayout();
    }
}

void CanvasSystem::Install(FrameLoop& loop)
{
    if (!LayoutSubscription()) {
        LayoutSubscription() = loop.Layout.Subscribe([] { RunFrame(float(Time::Frame().DeltaTime())); });
        InputField::textInputSwitch = [](bool on) {
            if (on) {
                Input::StartTextInput();
            } else {
                Input::StopTextInput();
            }
        };
    }
    CanvasRenderer::Install();
}

} // namespace engine::canvas
