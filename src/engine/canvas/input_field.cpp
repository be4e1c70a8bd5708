/*
 * Keeps the text as UTF-8 in `_text`, while the edits and both caret indices count code points. An
 * edit decodes the text, changes the code points, sets `_caret` and `_anchor`, then hands the
 * result to `Apply`, which stores it, redraws and reports a change. `Refresh` derives the caret
 * and selection boxes by measuring pieces of the text, so the indices must fit the text before it
 * runs. The range between `_anchor` and `_caret` is the selection; equal indices mean there is
 * none.
 */
#include "engine/canvas/input_field.h"

#include "engine/canvas/event_system.h"
#include "engine/canvas/image.h"

namespace engine::canvas {

// Needs no focus. The text is filtered as if typed at the end, so "1-2" in an `IntegerNumber`
// field becomes "12". The caret is set before `Apply`, because `Apply` already draws it.
void InputField::SetText(const std::string& text)
{
    std::u32string chars;
    const std::u32string source = DecodeUtf8(text);
    for (char32_t c : source) {
        if (Accepts(c, chars, int(chars.size()))) {
            chars.push_back(c);
        }
    }
    _caret = _anchor = int(chars.size());
    Apply(std::move(chars));
}

// `current` is the text accepted so far, with any selection already removed, and `at` is the
// insertion index. A second separator is refused: "1.5,2" typed into an empty `DecimalNumber`
// field becomes "1.52".
bool InputField::Accepts(char32_t c, const std::u32string& current, int at) const
{
    if (characterLimit > 0 && int(current.size()) >= characterLimit) {
        return false;
    }
    // Holds for all content kinds, `Standard` included: a pasted "a", line break, "b" becomes
    // "ab", which keeps the field on one line.
    if (c == U'\n' || c == U'\r' || c < 0x20) {
        return false;
    }
    const bool digit = c >= U'0' && c <= U'9';
    const bool leadingMinus = c == U'-' && at == 0 && current.find(U'-') == std::u32string::npos;
    switch (content) {
    case Content::Standard:
        return true;
    case Content::IntegerNumber:
        return digit || leadingMinus;
    case Content::Digits:
        return digit;
    case Content::DecimalNumber: {
        // One decimal separator, either the point or the comma of the app's languages.
        const bool separator =
            (c == U'.' || c == U',') && current.find_first_of(U".,") == std::u32string::npos;
        return digit || leadingMinus || separator;
    }
    }
    return false;
}

InputField::~InputField()
{
    // Only the switch is called: going away in mid-edit neither redraws nor runs `onEndEdit`.
    if (_focused && textInputSwitch) {
        textInputSwitch(false);
    }
}

void InputField::Focus()
{
    if (_focused || !IsInteractable()) {
        return;
    }
    // Comes before the switch below, so that if a previously focused field ends its editing here,
    // its `false` precedes this field's `true`.
    EventSystem::Main().SetFocused(&Owner());
    _focused = true;
    // Selects the whole text, so the first typed character replaces it. A tap while already
    // focused returned above and keeps the selection.
    _anchor = 0;
    _caret = int(DecodeUtf8(_text).size());
    if (textInputSwitch) {
        textInputSwitch(true);
    }
    Refresh();
}

void InputField::EndEdit()
{
    if (!_focused) {
        return;
    }
    // Cleared before any callback, so a nested `EndEdit` returns at once and `onEndEdit` runs once
    // per edit.
    _focused = false;
    _anchor = _caret;
    if (textInputSwitch) {
        textInputSwitch(false);
    }
    Refresh();
    if (onEndEdit) {
        // The copy keeps the callable alive if the handler replaces `onEndEdit` while it runs.
        auto action = onEndEdit;
        action(_text);
    }
}

void InputField::OnDeselect()
{
    Selectable::OnDeselect();
    EndEdit();
}

// Changes only `chars` and the indices; the caller must pass `chars` to `Apply`. An empty
// selection erases nothing.
void InputField::DeleteSelection(std::u32string& chars)
{
    const auto [begin, end] = Selection();
    chars.erase(std::size_t(begin), std::size_t(end - begin));
    _caret = _anchor = begin;
}

void InputField::InsertText(const std::string& utf8)
{
    if (!_focused) {
        return;
    }
    std::u32string chars = DecodeUtf8(_text);
    // Removed first so that the limit counts only what stays: with a limit of 5 and "hello"
    // selected, "abcdef" gives "abcde".
    DeleteSelection(chars);
    for (char32_t c : DecodeUtf8(utf8)) {
        if (Accepts(c, chars, _caret)) {
            chars.insert(chars.begin() + _caret, c);
            ++_caret;
        }
    }
    _anchor = _caret;
    Apply(std::move(chars));
}

void InputField::Key(EditKey key)
{
    if (!_focused) {
        return;
    }
    std::u32string chars = DecodeUtf8(_text);
    const int length = int(chars.size());
    const bool hasSelection = _anchor != _caret;
    switch (key) {
    case EditKey::Backspace:
    case EditKey::Delete:
        // Without a selection, one code point is selected and then deleted as usual: in "abc" with
        // the caret at 2, Backspace selects [1, 2) and leaves "ac". At either end nothing is
        // selected, so the text stays the same and no change is reported.
        if (!hasSelection) {
            if (key == EditKey::Backspace && _caret > 0) {
                _anchor = _caret - 1;
            } else if (key == EditKey::Delete && _caret < length) {
                _anchor = _caret + 1;
            }
        }
        DeleteSelection(chars);
        Apply(std::move(chars));
        return;
    case EditKey::Left:
        // With a selection, the caret jumps to its near end instead of moving one step.
        _caret = hasSelection ? Selection().first : std::max(0, _caret - 1);
        break;
    case EditKey::Right:
        _caret = hasSelection ? Selection().second : std::min(length, _caret + 1);
        break;
    case EditKey::Home:
        _caret = 0;
        break;
    case EditKey::End:
        _caret = length;
        break;
    case EditKey::SelectAll:
        _anchor = 0;
        _caret = length;
        // Returns here because the shared tail below would collapse the new selection.
        Refresh();
        return;
    case EditKey::Enter:
        EndEdit();
        if (onSubmit) {
            // Run from a copy, and nothing of the field is read afterwards, since the handler may
            // destroy it.
            auto action = onSubmit;
            action();
        }
        return;
    case EditKey::Escape:
        EndEdit();
        return;
    }
    // A plain caret move drops the selection, and restarting the blink shows the caret at once.
    _anchor = _caret;
    _blink = 0;
    Refresh();
}

void InputField::Apply(std::u32string chars)
{
    std::string text = EncodeUtf8(chars);
    const bool changed = text != _text;
    _text = std::move(text);
    _blink = 0;
    Refresh();
    // Runs last, when text and caret are already up to date. A handler that sets the same text
    // again causes no further call.
    if (changed && onValueChanged) {
        auto action = onValueChanged;
        action(_text);
    }
}

// Shows the text or the placeholder, and puts the caret and the selection under the text.
void InputField::Refresh()
{
    if (textComponent) {
        textComponent->text = _text;
        // Typed markup is shown literally.
        textComponent->settings.richText = false;
    }
    if (placeholder) {
        placeholder->Owner().SetActive(_text.empty());
    }
    if (!textComponent) {
        return;
    }
    Element& host = textComponent->Owner();
    if (!_caretElement) {
        _selectionElement = host.AddChild("Selection");
        _selectionElement->Add<Image>().raycastTarget = false;
        _caretElement = host.AddChild("Caret");
        _caretElement->Add<Image>().raycastTarget = false;
    }
    const std::u32string chars = DecodeUtf8(_text);
    // Measured unwrapped and without markup, to match the single line shown.
    TextSettings single = textComponent->settings;
    single.wrap = false;
    single.richText = false;
    const float full = TextLayout::PreferredWidth(_text, single);
    const Vec2 size = host.Size();
    // Left edge of the text: a box 200 wide with text 80 wide starts at 0, 60 or 120 for left,
    // centre or right.
    const float start = (size.x - full) * AlignmentOnAxis(single.alignment, 0);
    auto xAt = [&](int index) {
        return start + TextLayout::PreferredWidth(
                           EncodeUtf8(std::u32string_view(chars).substr(0, std::size_t(index))), single);
    };
    const float height =
        single.font ? (single.font->Ascender() - single.font->Descender()) * single.size : single.size;
    const float top = -(size.y - height) * AlignmentOnAxis(single.alignment, 1);
    for (Element* e : {_caretElement, _selectionElement}) {
        e->SetAnchors({0, 1}, {0, 1});
        e->SetPivot({0, 1});
    }
    const auto [begin, end] = Selection();
    _caretElement->SetAnchoredPosition({xAt(_caret) - 1, top});
    _caretElement->SetSizeDelta({std::max(2.0f, single.size * 0.06f), height});
    _caretElement->Get<Image>()->color = caretColor;
    _selectionElement->SetAnchoredPosition({xAt(begin), top});
    _selectionElement->SetSizeDelta({xAt(end) - xAt(begin), height});
    _selectionElement->Get<Image>()->color = selectionColor;
    _selectionElement->SetActive(_focused && end > begin);
    _caretElement->SetActive(_focused && end == begin && _blink < 0.5f);
}

void InputField::Update(float deltaSeconds)
{
    Selectable::Update(deltaSeconds);
    if (_focused) {
        // The caret blinks 0.5 s on, 0.5 s off.
        const bool wasOn = _blink < 0.5f;
        _blink = std::fmod(_blink + deltaSeconds, 1.0f);
        // Redraws only when the caret flips, as `Refresh` measures text.
        if (wasOn != (_blink < 0.5f)) {
            Refresh();
        }
    }
}

} // namespace engine::canvas
