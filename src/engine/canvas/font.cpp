/*
 * Opens typefaces, shapes text into glyphs measured in ems, rasterises glyphs into the shared
 * atlas, and converts between UTF-8 and code points. Load and BuiltIn only find bytes; FromBytes
 * opens them with both FreeType and HarfBuzz. Both libraries read the font's own byte string in
 * place, so it must not change while their handles exist. The glyph indices that Shape returns are
 * what Raster expects.
 */
#include "engine/canvas/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include "engine/canvas/glyph_atlas.h"
#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/core/resources.h"

#include <array>
#include <cmath>
#include <hb.h>

namespace engine::canvas {

namespace {

FT_Library Library()
{
    // One library serves the whole process. A failed start is remembered as null, and FromBytes
    // then returns null each time.
    static FT_Library library = [] {
        FT_Library lib = nullptr;
        if (FT_Init_FreeType(&lib) != 0) {
            Log::Error("fonts: FreeType did not start");
            return static_cast<FT_Library>(nullptr);
        }
        return lib;
    }();
    return library;
}

} // namespace

Font::~Font()
{
    // Either handle may be null when FromBytes gave up early. The byte string is a member, so it
    // is freed only after this body has released both readers.
    if (_hbFont) {
        hb_font_destroy(_hbFont);
    }
    if (_face) {
        FT_Done_Face(_face);
    }
}

std::shared_ptr<Font> Font::FromBytes(std::string bytes, std::string name)
{
    FT_Library library = Library();
    if (!library || bytes.empty()) {
        return nullptr;
    }
    std::shared_ptr<Font> font(new Font());
    font->_name = std::move(name);
    // The bytes must reach their final place before the face opens, because FreeType keeps the
    // pointer and makes no copy.
    font->_bytes = std::move(bytes);
    const auto* data = reinterpret_cast<const FT_Byte*>(font->_bytes.data());
    if (FT_New_Memory_Face(library, data, static_cast<FT_Long>(font->_bytes.size()), 0, &font->_face) != 0) {
        font->_face = nullptr;
        Log::Warning("font " + font->_name + ": not a font file");
        return nullptr;
    }
    hb_blob_t* blob = hb_blob_create(font->_bytes.data(), static_cast<unsigned>(font->_bytes.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    font->_hbFont = hb_font_create(face);
    // The HarfBuzz font holds its own reference to the face, and the face to the blob, so the
    // local references can go.
    hb_face_destroy(face);
    hb_blob_destroy(blob);

    const FT_Face f = font->_face;
    // Faces without outlines can report zero here; the fallback keeps later divisions valid.
    font->_unitsPerEm = f->units_per_EM > 0 ? float(f->units_per_EM) : 1000.0f;
    // With this scale HarfBuzz answers in font units, which Shape divides back into ems: at 2048
    // units per em, an advance of 1024 becomes 0.5.
    hb_font_set_scale(font->_hbFont, int(font->_unitsPerEm), int(font->_unitsPerEm));
    // A face that is not scalable keeps the default metrics from the class.
    if (FT_IS_SCALABLE(f)) {
        font->_ascender = float(f->ascender) / font->_unitsPerEm;
        font->_descender = float(f->descender) / font->_unitsPerEm;
        font->_lineHeight = float(f->height) / font->_unitsPerEm;
    }
    return font;
}

std::shared_ptr<Font> Font::Load(std::string_view resourceName)
{
    for (const char* extension : {".ttf", ".otf"}) {
        const std::string file = std::string(resourceName) + extension;
        if (auto bytes = Resources::LoadBytes(file)) {
            // The first resource found decides the result; `.otf` is tried only when there is no
            // `.ttf`.
            return FromBytes(std::move(*bytes), std::string(resourceName));
        }
    }
    return nullptr;
}

std::shared_ptr<Font> Font::BuiltIn()
{
    static std::shared_ptr<Font> builtIn = [] {
        static const std::array<const char*, 4> candidates{
            "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
            "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
            "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
            "/usr/share/fonts/TTF/DejaVuSans.ttf",
        };
        for (const char* path : candidates) {
            if (auto bytes = Files::ReadAll(path)) {
                // A file that exists but does not open as a font leads on to the next candidate.
                // The outcome, even null, is kept for the rest of the run.
                if (auto font = FromBytes(std::move(*bytes), "built-in")) {
                    return font;
                }
            }
        }
        Log::Warning("fonts: no built-in font on this system");
        return std::shared_ptr<Font>();
    }();
    return builtIn;
}

std::uint32_t Font::GlyphIndex(char32_t codePoint) const
{
    // Index 0 is the font's missing-glyph slot, which is why HasGlyph compares with it.
    return _face ? FT_Get_Char_Index(_face, codePoint) : 0;
}

bool Font::HasGlyph(char32_t codePoint) const
{
    return GlyphIndex(codePoint) != 0;
}

std::vector<ShapedGlyph> Font::Shape(const std::u32string& text, std::size_t begin, std::size_t end) const
{
    std::vector<ShapedGlyph> result;
    if (!_hbFont || begin >= end) {
        return result;
    }
    hb_buffer_t* buffer = hb_buffer_create();
    // HarfBuzz receives the whole text plus a range, so letters that join can see their neighbours
    // outside it, and clusters count from the start of `text`. `end` must not exceed the text's
    // length.
    hb_buffer_add_utf32(buffer, reinterpret_cast<const std::uint32_t*>(text.data()), int(text.size()),
                        unsigned(begin), int(end - begin));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(_hbFont, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    result.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        // After shaping, HarfBuzz's `codepoint` field holds a glyph index, no longer a character.
        result.push_back({info[i].codepoint, info[i].cluster, float(pos[i].x_advance) / _unitsPerEm,
                          float(pos[i].x_offset) / _unitsPerEm, float(pos[i].y_offset) / _unitsPerEm});
    }
    hb_buffer_destroy(buffer);
    return result;
}

const AtlasGlyph& Font::Raster(std::uint32_t glyph, int pixelSize, bool italic, bool emboldened)
{
    pixelSize = std::clamp(pixelSize, 1, 512);
    // Bit 0 is italic, bit 1 bold, the size starts at bit 2 and the glyph at bit 16. The clamp
    // keeps the size clear of the glyph: 512 shifted by 2 is 2048. Glyph 5 at size 16 in italic
    // gives 327680 + 64 + 1 = 327745.
    const std::uint64_t key = (std::uint64_t(glyph) << 16) | (std::uint64_t(pixelSize) << 2) |
                              (italic ? 1u : 0u) | (emboldened ? 2u : 0u);
    if (auto found = _rasters.find(key); found != _rasters.end()) {
        return found->second;
    }
    // The entry is stored before any work, so a glyph that fails stays cached without a page and
    // is not tried again. References into an unordered_map survive rehashing, so the returned one
    // stays valid as the cache grows.
    AtlasGlyph& entry = _rasters[key];
    if (!_face || FT_Set_Pixel_Sizes(_face, 0, FT_UInt(pixelSize)) != 0 ||
        FT_Load_Glyph(_face, glyph, FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP) != 0) {
        return entry;
    }
    FT_GlyphSlot slot = _face->glyph;
    // Slant and weight change the outline, so they must come before rendering.
    if (italic) {
        FT_GlyphSlot_Oblique(slot);
    }
    if (emboldened) {
        FT_GlyphSlot_Embolden(slot);
    }
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) {
        return entry;
    }
    const FT_Bitmap& bitmap = slot->bitmap;
    // A blank glyph such as a space has no pixels; its page stays null.
    if (bitmap.width > 0 && bitmap.rows > 0) {
        auto [page, box] =
            GlyphAtlas::Shared().Insert(int(bitmap.width), int(bitmap.rows), bitmap.buffer, bitmap.pitch);
        entry.page = std::move(page);
        entry.box = box;
    }
    entry.left = float(slot->bitmap_left);
    entry.top = float(slot->bitmap_top);
    return entry;
}

std::u32string DecodeUtf8(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        char32_t cp = c;
        if (c >= 0x80) {
            if ((c >> 5) == 0x6) {
                extra = 1, cp = c & 0x1F;
            } else if ((c >> 4) == 0xE) {
                extra = 2, cp = c & 0x0F;
            } else if ((c >> 3) == 0x1E) {
                extra = 3, cp = c & 0x07;
            } else {
                extra = 99;
            }
        }
        // The last byte of the sequence must lie inside the text, so one cut off at the end is
        // invalid.
        bool valid = i + extra < text.size();
        for (std::size_t k = 1; valid && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next >> 6) == 0x2;
            // Each following byte adds six bits: E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
            cp = (cp << 6) | (next & 0x3F);
        }
        if (!valid) {
            out.push_back(U'\uFFFD');
            // Only one byte is skipped, so E2 41 gives U+FFFD and then the letter A.
            ++i;
            continue;
        }
        out.push_back(cp);
        i += extra + 1;
    }
    return out;
}

std::string EncodeUtf8(std::u32string_view text)
{
    std::string out;
    for (char32_t cp : text) {
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            // The lead byte takes the high bits and each later byte six more: U+00E9 becomes C3
            // A9.
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

} // namespace engine::canvas
