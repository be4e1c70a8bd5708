#pragma once

#include "engine/scene/vector_math.h"

#include <string>
#include <vector>

union SDL_Event;

namespace engine {

enum class TouchPhase { Began, Moved, Stationary, Ended };

/// One finger (or the mouse's primary button, with `MouseFingerId`) on the screen.
struct Touch {
    long long fingerId = 0;
    /// Pixels, origin at the lower-left corner of the screen.
    Vec2 position;
    /// How far it moved since the last frame, in pixels.
    Vec2 deltaPosition;
    TouchPhase phase = TouchPhase::Began;
};

/// One input event in the engine's terms: what the window makes of an SDL event, and what the script
/// driver, tests and the app inject. Positions in pixels, origin at the lower-left corner.
struct InputEvent {
    enum class Kind { MouseMove, MouseButton, Scroll, Touch, Key, Text };
    Kind kind = Kind::MouseMove;
    Vec2 position;
    /// MouseButton: 0 the primary (left) button, 1 the right, 2 the middle.
    int button = 0;
    bool pressed = false;
    /// A mouse event SDL made from a touch: it moves the mouse but is not reported as a touch again.
    bool fromTouch = false;
    /// Touch: the finger and what it did (Began, Moved or Ended).
    long long fingerId = 0;
    TouchPhase phase = TouchPhase::Began;
    float scroll = 0;
    /// Key: an SDL key code (SDLK_ESCAPE and SDLK_AC_BACK are the back key).
    int key = 0;
    /// Text: typed UTF-8.
    std::string text;

    static InputEvent MouseMove(Vec2 position);
    static InputEvent MouseButton(int button, bool pressed, Vec2 position);
    static InputEvent Scroll(float delta);
    static InputEvent Touch(long long fingerId, TouchPhase phase, Vec2 position);
    static InputEvent Key(int key);
    static InputEvent Text(std::string text);
};

/// The state of touches, mouse, back key and typed text for the current frame. The frame loop calls
/// `BeginFrame`, which takes the injected events, and the window then hands over its SDL events;
/// everything else reads.
class Input {
public:
    /// The mouse's primary button is also reported as a touch with this id, so that the app can be
    /// used with a mouse as with a finger.
    static constexpr long long MouseFingerId = -1;

    static const std::vector<Touch>& Touches() { return _touches; }
    static int TouchCount() { return static_cast<int>(_touches.size()); }

    /// Pixels, origin at the lower-left corner.
    static Vec2 MousePosition() { return _mousePosition; }
    /// The mouse was last moved by SDL after a finger (there may be no mouse at all): nothing hovers.
    static bool MouseFollowsTouch() { return _mouseFromTouch; }
    /// Button 0 is the primary (left) button, 1 the right, 2 the middle.
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButton(int button);
    static bool GetMouseButtonUp(int button);
    static float ScrollDelta() { return _scroll; }

    /// Escape or the AC back key was pressed this frame.
    static bool BackPressed() { return _back; }
    /// Text typed this frame (UTF-8), for input fields.
    static const std::string& TextInput() { return _text; }
    /// Editing keys pressed this frame, for input fields: SDL key codes.
    static const std::vector<int>& KeysDown() { return _keys; }

    /// Ended touches are dropped, the others become stationary; the per-frame flags are cleared.
    static void BeginFrame();
    /// Takes one SDL event into the current frame's state; positions are converted with `Screen`.
    static void HandleEvent(const SDL_Event& event);
    /// Takes one event into the current frame's state, as an SDL event is taken.
    static void Take(const InputEvent& event);
    /// Queues an event for the next frame: `BeginFrame` takes the queue, in order, before the window's
    /// events. For drivers that run between frames (scripts, tests, the app).
    static void Inject(InputEvent event);

    static void SetMouseAsTouch(bool enabled) { _mouseAsTouch = enabled; }
    /// Input fields ask for typed text while they have the focus (on-screen keyboards open then).
    static void StartTextInput();
    static void StopTextInput();
    /// Where the field that takes the text is, in pixels from the lower-left: input methods put their
    /// candidate windows, and on-screen keyboards their suggestions, next to it.
    static void SetTextInputArea(Rect pixels);
    static Rect TextInputArea() { return _textArea; }
    static void ResetForTests();

private:
    static Touch* FindTouch(long long fingerId);
    static void Press(long long fingerId, Vec2 position);
    static void Move(long long fingerId, Vec2 position);
    static void Release(long long fingerId, Vec2 position);
    static Vec2 FromWindowPoints(float x, float y);

    static inline std::vector<Touch> _touches;
    static inline std::vector<long long> _endNextFrame; // touches that began and ended in one frame
    static inline Vec2 _mousePosition;
    static inline bool _mouseFromTouch = false;
    static inline bool _buttons[3] = {false, false, false};
    static inline bool _down[3] = {false, false, false};
    static inline bool _up[3] = {false, false, false};
    static inline float _scroll = 0;
    static inline bool _back = false;
    static inline std::string _text;
    static inline std::vector<int> _keys;
    static inline bool _mouseAsTouch = true;
    static inline std::vector<InputEvent> _injected;
    static inline Rect _textArea;
};

} // namespace engine
