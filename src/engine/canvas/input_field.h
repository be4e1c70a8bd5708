#pragma once

#include "engine/canvas/button.h"
#include "engine/canvas/text.h"

#include <functional>
#include <string>

namespace engine::canvas {

/// Keys an input field understands besides typed text.
enum class EditKey { Backspace, Delete, Left, Right, Home, End, SelectAll, Enter, Escape };

/// A single-line text entry: focus by a tap, typed text through `InsertText` (SDL text input),
/// editing keys, a content rule and a character limit; Enter or losing the focus ends editing.
class InputField final : public Selectable {
public:
    enum class Content { Standard, IntegerNumber, DecimalNumber, Digits };

    Text* textComponent = nullptr;
    Graphic* placeholder = nullptr; // shown while the text is empty
    Content content = Content::Standard;
    int characterLimit = 0; // code points; 0 for none
    Color caretColor{0.2f, 0.2f, 0.2f, 1};
    Color selectionColor{0.66f, 0.81f, 1, 0.75f};
    std::function<void(const std::string&)> onValueChanged;
    std::function<void(const std::string&)> onEndEdit;
    /// Called after `onEndEdit` when Enter ends the editing (a form sends itself); the field may be
    /// gone when it returns.
    std::function<void()> onSubmit;
    /// Called with true when editing starts and false when it ends (to switch SDL text input).
    static inline std::function<void(bool)> textInputSwitch;

    InputField() = default;
    InputField(const InputField&) = delete;
    InputField& operator=(const InputField&) = delete;
    /// A field that goes while it is edited (its dialog closed) ends the text input it started.
    ~InputField() override;

    const std::string& Value() const { return _text; }
    void SetText(const std::string& text);
    bool IsFocused() const { return _focused; }
    /// Starts editing and takes the keys (the event system's focus), as a tap on the field does.
    void Focus();
    void EndEdit();

    /// Typed (or pasted) text: each code point passes the content rule and the limit or is dropped.
    void InsertText(const std::string& utf8);
    void Key(EditKey key);
    int CaretPosition() const { return _caret; }
    /// The selected range [begin, end) in code points.
    std::pair<int, int> Selection() const { return {std::min(_anchor, _caret), std::max(_anchor, _caret)}; }

    void OnTap(const PointerEvent&) override { Focus(); }
    void OnDeselect() override;
    void Update(float deltaSeconds) override;

private:
    bool Accepts(char32_t c, const std::u32string& current, int at) const;
    void DeleteSelection(std::u32string& chars);
    void Apply(std::u32string chars);
    void Refresh();

    std::string _text;
    bool _focused = false;
    int _caret = 0;
    int _anchor = 0;
    float _blink = 0;
    Element* _caretElement = nullptr;
    Element* _selectionElement = nullptr;
};

} // namespace engine::canvas
