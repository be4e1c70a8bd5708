/*
 * Sets text in a box: markup is split from the characters, runs of one face and style are shaped
 * into glyphs, the glyphs are broken into lines, and Build aligns the lines and places each glyph.
 * The measuring functions use the same shaping and breaking steps, so their sizes agree with what
 * Build produces. Lines refer to ranges in the shaped glyph list, not to characters of the source
 * string.
 */
#include "engine/canvas/text_layout.h"

#include <cstdlib>

namespace engine::canvas {

namespace {

// The markup state of one character. Its equality decides where a shaping run ends, so a change of
// colour alone also starts a new run.
struct Styled {
    bool bold = false;
    bool italic = false;
    std::optional<Color> color;
    bool operator==(const Styled&) const = default;
};

std::optional<Color> ParseColor(std::u32string_view value)
{
    // Counts the leading hash: six digits, or eight with alpha.
    if (value.size() != 7 && value.size() != 9) {
        return std::nullopt;
    }
    if (value[0] != U'#') {
        return std::nullopt;
    }
    const std::string hex = EncodeUtf8(value.substr(1));
    char* end = nullptr;
    const unsigned long v = std::strtoul(hex.c_str(), &end, 16);
    // strtoul stops at the first character it cannot read, so #12G456 is refused here.
    if (end != hex.c_str() + hex.size()) {
        return std::nullopt;
    }
    if (hex.size() == 6) {
        // #FF8000 gives red 1, green 128 / 255, blue 0 and full alpha.
        return Color{float((v >> 16) & 0xFF) / 255, float((v >> 8) & 0xFF) / 255, float(v & 0xFF) / 255, 1};
    }
    return Color{float((v >> 24) & 0xFF) / 255, float((v >> 16) & 0xFF) / 255, float((v >> 8) & 0xFF) / 255,
                 float(v & 0xFF) / 255};
}

// Splits markup from the characters; unknown tags stay as text.
void ParseMarkup(const std::u32string& source, bool rich, std::u32string& chars, std::vector<Styled>& styles)
{
    Styled current;
    // Colours form a stack, so closing an inner colour brings back the one around it.
    std::vector<std::optional<Color>> colors;
    // Depth counters rather than flags: closing an inner bold tag keeps the text bold while an
    // outer one is open.
    int bold = 0, italic = 0;
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (rich && source[i] == U'<') {
            const std::size_t close = source.find(U'>', i);
            if (close != std::u32string::npos) {
                const std::u32string_view tag(source.data() + i + 1, close - i - 1);
                bool known = true;
                if (tag == U"b") {
                    ++bold;
                } else if (tag == U"/b") {
                    // A stray closing tag is swallowed and must not push the count below zero, or
                    // the next opening tag would have no effect.
                    bold = std::max(0, bold - 1);
                } else if (tag == U"i") {
                    ++italic;
                } else if (tag == U"/i") {
                    italic = std::max(0, italic - 1);
                } else if (tag.starts_with(U"color=") && ParseColor(tag.substr(6))) {
                    colors.push_back(ParseColor(tag.substr(6)));
                } else if (tag == U"/color") {
                    if (!colors.empty()) {
                        colors.pop_back();
                    }
                } else {
                    known = false;
                }
                if (known) {
                    current.bold = bold > 0;
                    current.italic = italic > 0;
                    current.color = colors.empty() ? std::nullopt : colors.back();
                    // The loop's own increment then steps past the closing bracket.
                    i = close;
                    continue;
                }
            }
        }
        // For an unknown tag only its opening bracket is stored here, and the scan goes on with
        // the next character, so a valid tag that starts inside it is still found. Characters and
        // styles grow together and share indices.
        chars.push_back(source[i]);
        styles.push_back(current);
    }
}

bool IsSpace(char32_t c)
{
    return c == U' ' || c == U'\t';
}

bool BreaksAfter(char32_t c)
{
    return c == U' ' || c == U'\t' || c == U'-' || c == U'/' || c == U'\u2013' || c == U'\u2014';
}

struct Shaped {
    PlacedGlyph glyph;
    float advance = 0;
    char32_t character = 0;
};

// Picks the first face that has the character: the base, its fallback chain, then the built-in
// font. When none has it the base is returned anyway, so the result is never null for a valid
// base.
Font* FaceFor(char32_t c, Font* base)
{
    // Blanks and newlines stay with the base face, so a font without them does not send them to a
    // fallback and split the run.
    if (c == U'\n' || IsSpace(c) || base->HasGlyph(c)) {
        return base;
    }
    for (Font* f = base->Fallback().get(); f; f = f->Fallback().get()) {
        if (f->HasGlyph(c)) {
            return f;
        }
    }
    if (Font* builtIn = Font::BuiltIn().get(); builtIn && builtIn->HasGlyph(c)) {
        return builtIn;
    }
    return base;
}

// Shapes the text in runs of one face and one style.
std::vector<Shaped> ShapeAll(const std::string& text, const TextSettings& settings)
{
    std::vector<Shaped> out;
    if (!settings.font) {
        return out;
    }
    std::u32string chars;
    std::vector<Styled> styles;
    ParseMarkup(DecodeUtf8(text), settings.richText, chars, styles);
    std::vector<Font*> faces(chars.size());
    std::vector<bool> synthetic(chars.size());
    for (std::size_t i = 0; i < chars.size(); ++i) {
        Font* base = settings.font.get();
        if (styles[i].bold && base->Bold()) {
            base = base->Bold().get();
        } else if (styles[i].bold) {
            // With no bold face the regular one is used and its glyphs are marked to be emboldened
            // when rasterised.
            synthetic[i] = true;
        }
        faces[i] = FaceFor(chars[i], base);
    }
    std::size_t start = 0;
    while (start < chars.size()) {
        std::size_t end = start + 1;
        // A run grows while face, style and synthetic weight all match, because each glyph below
        // takes these from the run's first character.
        while (end < chars.size() && faces[end] == faces[start] && styles[end] == styles[start] &&
               synthetic[end] == synthetic[start]) {
            ++end;
        }
        for (const ShapedGlyph& g : faces[start]->Shape(chars, start, end)) {
            Shaped s;
            // Clusters index the whole character array, not the run. Line breaking needs the
            // character behind each glyph.
            s.character = chars[g.cluster];
            s.advance = s.character == U'\n' ? 0 : g.advance * settings.size;
            s.glyph.font = faces[start];
            s.glyph.glyph = g.glyph;
            s.glyph.x = g.offsetX * settings.size;
            // Shaping offsets point up while baselines grow downwards, so the sign is turned.
            s.glyph.baseline = -g.offsetY * settings.size;
            s.glyph.scale = settings.size;
            s.glyph.italic = settings.italic || styles[start].italic;
            s.glyph.emboldened = synthetic[start];
            s.glyph.color = styles[start].color;
            out.push_back(s);
        }
        start = end;
    }
    return out;
}

struct Line {
    std::size_t begin = 0;
    std::size_t end = 0; // exclusive
    float width = 0;     // without trailing spaces
};

float WidthOf(const std::vector<Shaped>& glyphs, std::size_t begin, std::size_t end)
{
    // Trailing blanks do not count, so centred and right-aligned lines are placed by their visible
    // text. A line of blanks has width 0.
    while (end > begin && (IsSpace(glyphs[end - 1].character) || glyphs[end - 1].character == U'\n')) {
        --end;
    }
    float width = 0;
    for (std::size_t i = begin; i < end; ++i) {
        width += glyphs[i].advance;
    }
    return width;
}

// Greedy breaking: a line ends at a newline, or before the glyph that would cross the width, at
// the last break opportunity when the line has one.
std::vector<Line> BreakLines(const std::vector<Shaped>& glyphs, bool wrap, float maxWidth)
{
    std::vector<Line> lines;
    Line line;
    float pen = 0;
    std::optional<std::size_t> lastBreak;
    // The small tolerance keeps text from wrapping through rounding alone in a box of exactly its
    // preferred width.
    const float limit = maxWidth + 1e-3f;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const Shaped& g = glyphs[i];
        if (g.character == U'\n') {
            line.end = i;
            line.width = WidthOf(glyphs, line.begin, line.end);
            lines.push_back(line);
            // The newline glyph belongs to neither line. Text that ends in a newline therefore
            // gets an empty last line.
            line = Line{i + 1, i + 1, 0};
            pen = 0;
            lastBreak.reset();
            continue;
        }
        // A line takes at least one glyph however narrow the box is, and blanks may hang past the
        // edge without causing a break.
        if (wrap && i > line.begin && !IsSpace(g.character) && pen + g.advance > limit) {
            // For "aa bb" with advances of 10 and a width of 40, the last b would reach 50, so the
            // cut falls at index 3 and the first line has width 20.
            const std::size_t cut = lastBreak.value_or(i);
            line.end = cut;
            line.width = WidthOf(glyphs, line.begin, cut);
            lines.push_back(line);
            line = Line{cut, cut, 0};
            pen = 0;
            // Glyphs between the cut and the current one move to the new line, so the pen restarts
            // with their advances: 10 in that example.
            for (std::size_t k = cut; k < i; ++k) {
                pen += glyphs[k].advance;
            }
            lastBreak.reset();
        }
        pen += g.advance;
        if (BreaksAfter(g.character)) {
            // The break lies after this character, which keeps a hyphen or slash at the end of its
            // line.
            lastBreak = i + 1;
        }
    }
    if (!glyphs.empty()) {
        line.end = glyphs.size();
        line.width = WidthOf(glyphs, line.begin, line.end);
        lines.push_back(line);
    }
    return lines;
}

float LinePitch(const TextSettings& s)
{
    return s.font ? s.font->LineHeight() * s.size * s.lineSpacing : 0;
}

float HeightOf(int lines, const TextSettings& s)
{
    if (lines <= 0 || !s.font) {
        return 0;
    }
    // The first line takes ascender to descender, each further one a line pitch. With 0.8, -0.2, a
    // line height of 1.2, size 10 and normal spacing, three lines take 10 + 2 * 12 = 34.
    return (s.font->Ascender() - s.font->Descender()) * s.size + float(lines - 1) * LinePitch(s);
}

} // namespace

TextLayout TextLayout::Build(const std::string& text, const TextSettings& settings, Vec2 extents)
{
    TextLayout layout;
    const std::vector<Shaped> glyphs = ShapeAll(text, settings);
    const bool wrap = settings.wrap && !settings.horizontalOverflow;
    std::vector<Line> lines = BreakLines(glyphs, wrap, extents.x);
    // Lines are cut before anything is measured, so the reported count, width and height, and the
    // vertical alignment, cover only the lines that stay.
    if (!settings.verticalOverflow) {
        // The first line always shows, so that a label in a tight box never vanishes.
        while (lines.size() > 1 && HeightOf(int(lines.size()), settings) > extents.y + 1e-3f) {
            lines.pop_back();
        }
    }
    layout.lineCount = int(lines.size());
    layout.height = HeightOf(layout.lineCount, settings);
    const float alignX = AlignmentOnAxis(settings.alignment, 0);
    const float alignY = AlignmentOnAxis(settings.alignment, 1);
    const float top = (extents.y - layout.height) * alignY;
    const float ascender = settings.font ? settings.font->Ascender() * settings.size : 0;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const Line& line = lines[n];
        layout.width = std::max(layout.width, line.width);
        layout.lineWidths.push_back(line.width);
        // The alignment is the share of spare width left of the line: 100 wide, a line of 60 and a
        // share of 0.5 start at 20. An overflowing line has negative spare width and starts left
        // of the box unless the share is 0.
        float pen = (extents.x - line.width) * alignX;
        const float baseline = top + ascender + float(n) * LinePitch(settings);
        for (std::size_t i = line.begin; i < line.end; ++i) {
            PlacedGlyph g = glyphs[i].glyph;
            // Glyph positions so far hold only shaping offsets; the pen and the line's baseline
            // are added to them.
            g.x += pen;
            g.baseline += baseline;
            pen += glyphs[i].advance;
            // Blanks move the pen but leave no glyph to draw.
            if (glyphs[i].character != U'\n' && !IsSpace(glyphs[i].character)) {
                layout.glyphs.push_back(g);
            }
        }
    }
    return layout;
}

float TextLayout::PreferredWidth(const std::string& text, const TextSettings& settings)
{
    const std::vector<Shaped> glyphs = ShapeAll(text, settings);
    float width = 0;
    // Without wrapping only newlines end a line, and the width passed here has no effect.
    for (const Line& line : BreakLines(glyphs, false, 0)) {
        width = std::max(width, line.width);
    }
    return width;
}

float TextLayout::PreferredHeight(const std::string& text, const TextSettings& settings, float width)
{
    const std::vector<Shaped> glyphs = ShapeAll(text, settings);
    const bool wrap = settings.wrap && !settings.horizontalOverflow;
    // Counts all lines even when vertical overflow is off, so a box of this height has nothing to
    // cut.
    return HeightOf(int(BreakLines(glyphs, wrap, width).size()), settings);
}

std::string StripMarkup(const std::string& text)
{
    std::u32string chars;
    std::vector<Styled> styles;
    // Markup is always parsed here, whatever a text's own settings say; unknown tags stay in the
    // result.
    ParseMarkup(DecodeUtf8(text), true, chars, styles);
    return EncodeUtf8(chars);
}

} // namespace engine::canvas
