#pragma once

#include "engine/canvas/canvas.h"
#include "engine/canvas/text.h"
#include "engine/core/json.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavero {

/// Looks at the interface as a person or a script sees it: the tree of every canvas with rectangles
/// in canvas units (origin at the lower-left of the screen), what can be tapped, what text shows.
namespace UiTreeDump {

/// The element's rectangle in canvas units, origin at the lower-left corner of its canvas.
engine::canvas::Rect ScreenRect(const engine::canvas::Element& e);
/// Something on it reacts to a tap (a button, an input field, a slider), and it is active.
bool Tappable(const engine::canvas::Element& e);
/// "Canvas/Safe/TabBar": the names from the root down.
std::string PathOf(const engine::canvas::Element& e);
/// The colour as "#RRGGBBAA".
std::string Hex(engine::Color c);

/// One canvas's tree; every element inactive when the canvas is out of the scene (a hidden badge).
engine::OrderedJson DumpTree(engine::canvas::Element& root, bool inScene = true);
/// Every live canvas, with the interface's screen and dialog.
engine::OrderedJson Dump();
bool WriteDump(const std::filesystem::path& path, std::string* error);

/// The first active tappable element whose name, or whose path's end, is `name`.
engine::canvas::Element* FindTappable(std::string_view name);
/// The active tappable element nearest above (or at) a visible text equal to `text`; failing that,
/// one above a text that contains it.
engine::canvas::Element* FindTappableByText(std::string_view text);
/// The text with its no-break spaces as plain ones: what a person types for "56,3 г".
std::string PlainSpaces(std::string_view text);
/// The texts that can be seen now: active, not faded out, on the screen.
std::vector<std::string> VisibleTexts();

/// Where a person taps an element: the centre of its rectangle, in screen pixels (origin lower-left).
engine::canvas::Vec2 CentrePixel(const engine::canvas::Element& e);

} // namespace UiTreeDump

} // namespace kavero
