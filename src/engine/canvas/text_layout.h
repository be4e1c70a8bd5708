#pragma once

#include "engine/canvas/font.h"
#include "engine/canvas/layout.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine::canvas {

/// How a text is set: face, size in canvas units, alignment, wrapping, overflow, spacing, markup.
struct TextSettings {
    std::shared_ptr<Font> font;
    float size = 14;
    bool italic = false;
    Alignment alignment = Alignment::UpperLeft;
    bool wrap = true;
    bool horizontalOverflow = false; // lines may run past the width (no wrapping then)
    bool verticalOverflow = false;   // lines past the height are kept instead of cut
    float lineSpacing = 1;
    bool richText = true; // <b>, <i>, <color=#RRGGBB>

    bool operator==(const TextSettings&) const = default;
};

/// A glyph placed in the text's rectangle: x from its left edge, baseline y down from its top edge.
struct PlacedGlyph {
    Font* font = nullptr;
    std::uint32_t glyph = 0;
    float x = 0;
    float baseline = 0;
    float scale = 0; // font size in units
    bool italic = false;
    bool emboldened = false;
    std::optional<Color> color;
};

/// The text broken into lines and placed in a rectangle of the given size.
struct TextLayout {
    std::vector<PlacedGlyph> glyphs;
    std::vector<float> lineWidths;
    int lineCount = 0; // lines shown
    float width = 0;   // the widest line
    float height = 0;  // of the lines shown

    static TextLayout Build(const std::string& text, const TextSettings& settings, Vec2 extents);
    /// The width of the longest line when nothing wraps.
    static float PreferredWidth(const std::string& text, const TextSettings& settings);
    /// The height of all lines when wrapped at `width`.
    static float PreferredHeight(const std::string& text, const TextSettings& settings, float width);
};

/// The text without its markup tags.
std::string StripMarkup(const std::string& text);

} // namespace engine::canvas
