/*
 * Turns SDL events and injected events into one shared, static picture of the current frame's
 * touches, mouse, keys and text. HandleEvent converts SDL events to InputEvents in pixels from the
 * lower-left corner and Take applies them, so injected input follows the same path as the
 * window's. Touches go on through Press, Move and Release, which keep their phases in order.
 * BeginFrame has to run before the frame's new events are taken: it ages the touches, clears what
 * lasts one frame and then plays the injected queue.
 */
#include "engine/scene/input/input.h"

#include "engine/scene/input/screen.h"

#include <SDL.h>
#include <algorithm>
#include <utility>

namespace engine {

namespace {

// SDL numbers the middle button before the right one, so the engine's index cannot be had by
// subtracting one. Buttons without an index give -1, which HandleEvent checks before building an
// event.
int ButtonIndex(Uint8 sdlButton)
{
    switch (sdlButton) {
    case SDL_BUTTON_LEFT:
        return 0;
    case SDL_BUTTON_RIGHT:
        return 1;
    case SDL_BUTTON_MIDDLE:
        return 2;
    default:
        return -1;
    }
}

// Finger positions come normalised with the origin at the top-left.
Vec2 FromNormalized(float x, float y)
{
    // On a 540 by 960 screen, (0.5, 0.25) becomes (270, 720): a quarter down from the top is three
    // quarters up from the bottom.
    return {x * static_cast<float>(Screen::Width()), (1.0f - y) * static_cast<float>(Screen::Height())};
}

} // namespace

// An index outside 0 to 2 reads as not pressed instead of reaching past the array; the two queries
// below do the same.
bool Input::GetMouseButtonDown(int button)
{
    return button >= 0 && button < 3 && _down[button];
}
bool Input::GetMouseButton(int button)
{
    return button >= 0 && button < 3 && _buttons[button];
}
bool Input::GetMouseButtonUp(int button)
{
    return button >= 0 && button < 3 && _up[button];
}

void Input::BeginFrame()
{
    // The order of these steps matters. Touches that readers have already seen as ended go first;
    // only then are the delayed ends applied, so that those touches stay listed as Ended for one
    // whole frame. The other way round, a quick tap would vanish without its end being seen.
    std::erase_if(_touches, [](const Touch& touch) { return touch.phase == TouchPhase::Ended; });
    for (Touch& touch : _touches) {
        touch.phase = TouchPhase::Stationary;
        touch.deltaPosition = {};
    }
    for (long long id : _endNextFrame) {
        if (Touch* touch = FindTouch(id)) {
            touch->phase = TouchPhase::Ended;
        }
    }
    _endNextFrame.clear();
    std::fill(std::begin(_down), std::end(_down), false);
    std::fill(std::begin(_up), std::end(_up), false);
    _scroll = 0;
    _back = false;
    _text.clear();
    _keys.clear();
    // Comes after the clearing, which would otherwise wipe what these events set. The exchange
    // leaves the queue empty, so each event is played once.
    for (const InputEvent& event : std::exchange(_injected, {})) {
        Take(event);
    }
}

void Input::Inject(InputEvent event)
{
    _injected.push_back(std::move(event));
}

Vec2 Input::FromWindowPoints(float x, float y)
{
    const float scale = Screen::PixelsPerPoint();
    // Points count down from the top, so y is scaled to pixels and then flipped: at 2 pixels per
    // point and a height of 960, (100, 30) becomes (200, 900).
    return {x * scale, static_cast<float>(Screen::Height()) - y * scale};
}

void Input::HandleEvent(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_MOUSEMOTION: {
        auto move = InputEvent::MouseMove(
            FromWindowPoints(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y)));
        // SDL reports the finger itself too, so the flag keeps Take from making a second touch out
        // of the same movement.
        move.fromTouch = event.motion.which == SDL_TOUCH_MOUSEID;
        Take(move);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const Vec2 position =
            FromWindowPoints(static_cast<float>(event.button.x), static_cast<float>(event.button.y));
        const int button = ButtonIndex(event.button.button);
        if (button < 0) {
            // Of another button only the position counts.
            _mousePosition = position;
            break;
        }
        auto press = InputEvent::MouseButton(button, event.type == SDL_MOUSEBUTTONDOWN, position);
        press.fromTouch = event.button.which == SDL_TOUCH_MOUSEID;
        Take(press);
        break;
    }
    case SDL_MOUSEWHEEL:
        Take(InputEvent::Scroll(event.wheel.preciseY));
        break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
        if (event.tfinger.touchId == SDL_MOUSE_TOUCHID) {
            // SDL's touches made from the mouse: the mouse is already a touch of its own.
            break;
        }
        const TouchPhase phase = event.type == SDL_FINGERDOWN     ? TouchPhase::Began
                                 : event.type == SDL_FINGERMOTION ? TouchPhase::Moved
                                                                  : TouchPhase::Ended;
        Take(InputEvent::Touch(static_cast<long long>(event.tfinger.fingerId), phase,
                               FromNormalized(event.tfinger.x, event.tfinger.y)));
        break;
    }
    case SDL_KEYDOWN:
        // SDL repeats this event while a key is held, and the repeats are not filtered out, so a
        // held key can show up in KeysDown again in later frames.
        Take(InputEvent::Key(event.key.keysym.sym));
        break;
    case SDL_TEXTINPUT:
        Take(InputEvent::Text(event.text.text));
        break;
    default:
        break;
    }
}

void Input::Take(const InputEvent& event)
{
    switch (event.kind) {
    case InputEvent::Kind::MouseMove:
        _mousePosition = event.position;
        _mouseFromTouch = event.fromTouch;
        // A mouse that moves with the button up is hovering, which a finger cannot do, so it makes
        // no touch.
        if (_mouseAsTouch && !event.fromTouch && _buttons[0]) {
            Move(MouseFingerId, _mousePosition);
        }
        break;
    case InputEvent::Kind::MouseButton:
        _mousePosition = event.position;
        _mouseFromTouch = event.fromTouch;
        if (event.button < 0 || event.button >= 3) {
            break;
        }
        // A press and a release within one frame leave the button up but set both its down and up
        // flags, so a fast click still shows.
        _buttons[event.button] = event.pressed;
        (event.pressed ? _down : _up)[event.button] = true;
        if (event.button == 0 && _mouseAsTouch && !event.fromTouch) {
            event.pressed ? Press(MouseFingerId, _mousePosition) : Release(MouseFingerId, _mousePosition);
        }
        break;
    case InputEvent::Kind::Scroll:
        _scroll += event.scroll;
        break;
    case InputEvent::Kind::Touch:
        switch (event.phase) {
        case TouchPhase::Began:
            Press(event.fingerId, event.position);
            break;
        case TouchPhase::Moved:
            Move(event.fingerId, event.position);
            break;
        case TouchPhase::Ended:
            Release(event.fingerId, event.position);
            break;
        case TouchPhase::Stationary:
            break;
        }
        break;
    case InputEvent::Kind::Key:
        // The back keys are reported through BackPressed alone and are kept out of KeysDown.
        if (event.key == SDLK_ESCAPE || event.key == SDLK_AC_BACK) {
            _back = true;
        } else {
            _keys.push_back(event.key);
        }
        break;
    case InputEvent::Kind::Text:
        _text += event.text;
        break;
    }
}

// This and the factories below fill only the fields their kind uses; the rest keep their defaults.
// fromTouch therefore starts false, and HandleEvent sets it afterwards where needed.
InputEvent InputEvent::MouseMove(Vec2 position)
{
    InputEvent event;
    event.kind = Kind::MouseMove;
    event.position = position;
    return event;
}

InputEvent InputEvent::MouseButton(int button, bool pressed, Vec2 position)
{
    InputEvent event;
    event.kind = Kind::MouseButton;
    event.button = button;
    event.pressed = pressed;
    event.position = position;
    return event;
}

InputEvent InputEvent::Scroll(float delta)
{
    InputEvent event;
    event.kind = Kind::Scroll;
    event.scroll = delta;
    return event;
}

InputEvent InputEvent::Touch(long long fingerId, TouchPhase phase, Vec2 position)
{
    InputEvent event;
    event.kind = Kind::Touch;
    event.fingerId = fingerId;
    event.phase = phase;
    event.position = position;
    return event;
}

InputEvent InputEvent::Key(int key)
{
    InputEvent event;
    event.kind = Kind::Key;
    event.key = key;
    return event;
}

InputEvent InputEvent::Text(std::string text)
{
    InputEvent event;
    event.kind = Kind::Text;
    event.text = std::move(text);
    return event;
}

// The pointer leads into _touches, so it must not be kept across anything that adds or removes
// touches.
Touch* Input::FindTouch(long long fingerId)
{
    const auto it = std::find_if(_touches.begin(), _touches.end(),
                                 [&](const Touch& t) { return t.fingerId == fingerId; });
    return it == _touches.end() ? nullptr : &*it;
}

void Input::Press(long long fingerId, Vec2 position)
{
    if (Touch* touch = FindTouch(fingerId)) {
        // A finger that comes back down before its end was reported starts over.
        *touch = {fingerId, position, {}, TouchPhase::Began};
        // The queued end belongs to the earlier press; left in place, it would end the new touch
        // at the next BeginFrame.
        std::erase(_endNextFrame, fingerId);
        return;
    }
    _touches.push_back({fingerId, position, {}, TouchPhase::Began});
}

void Input::Move(long long fingerId, Vec2 position)
{
    Touch* touch = FindTouch(fingerId);
    // A finger that was never pressed, or has already lifted, cannot move.
    if (touch == nullptr || touch->phase == TouchPhase::Ended) {
        return;
    }
    // Moves within a frame add up: from x 10 to 14 and then to 20 gives a delta of 10, not 6.
    touch->deltaPosition += position - touch->position;
    touch->position = position;
    // A new touch stays Began for its whole first frame even if it moves, or readers would miss
    // its start.
    if (touch->phase != TouchPhase::Began) {
        touch->phase = TouchPhase::Moved;
    }
}

void Input::Release(long long fingerId, Vec2 position)
{
    Touch* touch = FindTouch(fingerId);
    if (touch == nullptr) {
        return;
    }
    touch->deltaPosition += position - touch->position;
    touch->position = position;
    if (touch->phase == TouchPhase::Began) {
        // Seen as began this frame, as ended the next: a quick tap is never lost.
        _endNextFrame.push_back(fingerId);
    } else {
        touch->phase = TouchPhase::Ended;
    }
}

void Input::StartTextInput()
{
    // Runs without a window may not have started SDL's video part, which text input belongs to;
    // the call is then skipped.
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        SDL_StartTextInput();
    }
}

void Input::StopTextInput()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        SDL_StopTextInput();
    }
}

void Input::SetTextInputArea(Rect pixels)
{
    // Callers can repeat the same area every frame without SDL being told again.
    if (pixels == _textArea) {
        return;
    }
    // Stored before the video check, so TextInputArea also answers in headless runs.
    _textArea = pixels;
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        // SDL wants window points from the top-left.
        const float scale = Screen::PixelsPerPoint() > 0 ? Screen::PixelsPerPoint() : 1;
        // The top edge is y plus height counted from below. At a height of 960 and a scale of 2,
        // an area with y 100 and height 40 starts at (960 - 100 - 40) / 2 = 410 points from the
        // top.
        SDL_Rect rect{static_cast<int>(pixels.x / scale),
                      static_cast<int>((static_cast<float>(Screen::Height()) - pixels.y - pixels.height) / scale),
                      static_cast<int>(pixels.width / scale), static_cast<int>(pixels.height / scale)};
        SDL_SetTextInputRect(&rect);
    }
}

// All the state is static and outlives any one test, so a new field needs its default restored
// here too.
void Input::ResetForTests()
{
    _touches.clear();
    _endNextFrame.clear();
    _mousePosition = {};
    _mouseFromTouch = false;
    std::fill(std::begin(_buttons), std::end(_buttons), false);
    std::fill(std::begin(_down), std::end(_down), false);
    std::fill(std::begin(_up), std::end(_up), false);
    _scroll = 0;
    _back = false;
    _text.clear();
    _keys.clear();
    _mouseAsTouch = true;
    _injected.clear();
    _textArea = {};
}

} // namespace engine
