#pragma once

#include "engine/canvas/bitmap.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct FT_FaceRec_;
struct hb_font_t;

namespace engine::canvas {

/// A glyph placed by shaping, in em units (multiply by the font size for canvas units).
struct ShapedGlyph {
    std::uint32_t glyph = 0;
    std::uint32_t cluster = 0; // index of the first code point it stands for
    float advance = 0;
    float offsetX = 0;
    float offsetY = 0;
};

/// A rasterised glyph in the shared atlas: its page, its box in page pixels, and where that box
/// sits against the pen position (pixels, y up).
struct AtlasGlyph {
    std::shared_ptr<Bitmap> page;
    Rect box;
    float left = 0;
    float top = 0;
};

/// A typeface: FreeType for outlines and rasters, HarfBuzz for shaping. Faces are shared; a face
/// may name a fallback for code points it lacks and a bold companion used by `<b>` markup.
class Font {
public:
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    /// A face from font file bytes; null when FreeType cannot read them.
    static std::shared_ptr<Font> FromBytes(std::string bytes, std::string name);
    /// A face from a resource name ("Fonts/NotoSans-Regular", found as .ttf or .otf); null when
    /// there is no such resource.
    static std::shared_ptr<Font> Load(std::string_view resourceName);
    /// The platform's built-in face (a system sans-serif); null only on a system without fonts.
    static std::shared_ptr<Font> BuiltIn();

    const std::string& Name() const { return _name; }
    bool HasGlyph(char32_t codePoint) const;
    std::uint32_t GlyphIndex(char32_t codePoint) const;

    void SetFallback(std::shared_ptr<Font> fallback) { _fallback = std::move(fallback); }
    const std::shared_ptr<Font>& Fallback() const { return _fallback; }
    void SetBold(std::shared_ptr<Font> bold) { _bold = std::move(bold); }
    const std::shared_ptr<Font>& Bold() const { return _bold; }

    // Vertical metrics in em units.
    float Ascender() const { return _ascender; }
    float Descender() const { return _descender; } // negative
    float LineHeight() const { return _lineHeight; }

    /// Shapes code points [begin, end) of `text`; clusters are indices into `text`.
    std::vector<ShapedGlyph> Shape(const std::u32string& text, std::size_t begin, std::size_t end) const;

    /// The glyph rasterised at a pixel size (slanted for italic, thickened when bold is synthetic).
    const AtlasGlyph& Raster(std::uint32_t glyph, int pixelSize, bool italic, bool emboldened);

private:
    Font() = default;

    std::string _name;
    std::string _bytes;
    FT_FaceRec_* _face = nullptr;
    hb_font_t* _hbFont = nullptr;
    float _unitsPerEm = 1000;
    float _ascender = 0.8f;
    float _descender = -0.2f;
    float _lineHeight = 1.0f;
    std::shared_ptr<Font> _fallback;
    std::shared_ptr<Font> _bold;
    std::unordered_map<std::uint64_t, AtlasGlyph> _rasters;
};

/// UTF-8 to code points; invalid bytes become U+FFFD.
std::u32string DecodeUtf8(std::string_view text);
std::string EncodeUtf8(std::u32string_view text);

} // namespace engine::canvas
