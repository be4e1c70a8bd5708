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

/// The state of touches, mouse, back key and typed text for the current frame, built from SDL events.
/// The frame loop calls `BeginFrame` and then `HandleEvent` for each event; everything else reads.
class Input {
public:
    /// The mouse's primary button is also reported as a touch with this id, so that the app can be
    /// used with a mouse as with a finger.
    static constexpr long long MouseFingerId = -1;

    static const std::vector<Touch>& Touches() { return _touches; }
    static int TouchCount() { return static_cast<int>(_touches.size()); }

    /// Pixels, origin at the lower-left corner.
    static Vec2 MousePosition() { return _mousePosition; }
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

    static void SetMouseAsTouch(bool enabled) { _mouseAsTouch = enabled; }
    /// Input fields ask for typed text while they have the focus (on-screen keyboards open then).
    static void StartTextInput();
    static void StopTextInput();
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
    static inline bool _buttons[3] = {false, false, false};
    static inline bool _down[3] = {false, false, false};
    static inline bool _up[3] = {false, false, false};
    static inline float _scroll = 0;
    static inline bool _back = false;
    static inline std::string _text;
    static inline std::vector<int> _keys;
    static inline bool _mouseAsTouch = true;
};

} // namespace engine
