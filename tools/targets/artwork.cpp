#include "artwork.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/core/json.h"

namespace kavero::artwork {

namespace {

constexpr int PixelsPerMm = 8;
constexpr int ModulePixels = 3; // 0.375 mm: about 113 % of the nominal EAN module

std::uint8_t Channel(std::uint32_t color, int shift)
{
    return static_cast<std::uint8_t>((color >> shift) & 0xff);
}

std::u32string Decode(const std::string& utf8)
{
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        char32_t cp = c;
        int extra = 0;
        if (c >= 0xf0) {
            cp = c & 0x07;
            extra = 3;
        } else if (c >= 0xe0) {
            cp = c & 0x0f;
            extra = 2;
        } else if (c >= 0xc0) {
            cp = c & 0x1f;
            extra = 1;
        }
        ++i;
        for (int k = 0; k < extra && i < utf8.size(); ++k, ++i) {
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3f);
        }
        out.push_back(cp);
    }
    return out;
}

// A small deterministic generator: the same pattern for the same code on every machine.
struct Lcg {
    std::uint32_t state;
    std::uint32_t Next()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }
};

std::uint32_t Mix(std::uint32_t a, std::uint32_t b, float t)
{
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const float v = Channel(a, shift) * (1 - t) + Channel(b, shift) * t;
        out |= static_cast<std::uint32_t>(std::lround(v)) << shift;
    }
    return out;
}

} // namespace

Canvas::Canvas(int w, int h, std::uint32_t color) : width(w), height(h), rgb(std::size_t(w) * h * 3)
{
    Fill(0, 0, w, h, color);
}

void Canvas::Fill(int x, int y, int w, int h, std::uint32_t color)
{
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int x1 = std::min(width, x + w), y1 = std::min(height, y + h);
    for (int row = y0; row < y1; ++row) {
        for (int col = x0; col < x1; ++col) {
            auto* p = &rgb[(std::size_t(row) * width + col) * 3];
            p[0] = Channel(color, 16);
            p[1] = Channel(color, 8);
            p[2] = Channel(color, 0);
        }
    }
}

void Canvas::Disc(int cx, int cy, int radius, std::uint32_t color)
{
    for (int row = cy - radius; row <= cy + radius; ++row) {
        for (int col = cx - radius; col <= cx + radius; ++col) {
            const int dx = col - cx, dy = row - cy;
            if (dx * dx + dy * dy <= radius * radius) {
                Fill(col, row, 1, 1, color);
            }
        }
    }
}

bool Canvas::SavePng(const std::filesystem::path& path) const
{
    return stbi_write_png(path.string().c_str(), width, height, 3, rgb.data(), width * 3) != 0;
}

Pen::Pen(const std::filesystem::path& font)
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        return;
    }
    _library = library;
    FT_Face face = nullptr;
    if (FT_New_Face(library, font.string().c_str(), 0, &face) == 0) {
        _face = face;
    }
}

Pen::~Pen()
{
    if (_face) {
        FT_Done_Face(static_cast<FT_Face>(_face));
    }
    if (_library) {
        FT_Done_FreeType(static_cast<FT_Library>(_library));
    }
}

int Pen::Draw(Canvas& canvas, int x, int baseline, int pixelSize, const std::string& utf8, std::uint32_t color)
{
    if (!_face) {
        return 0;
    }
    auto face = static_cast<FT_Face>(_face);
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize));
    int penX = x;
    for (char32_t cp : Decode(utf8)) {
        if (FT_Load_Char(face, cp, FT_LOAD_RENDER) != 0) {
            continue;
        }
        const FT_GlyphSlot glyph = face->glyph;
        const FT_Bitmap& bitmap = glyph->bitmap;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            for (unsigned col = 0; col < bitmap.width; ++col) {
                const float a = bitmap.buffer[row * bitmap.pitch + col] / 255.0f;
                const int px = penX + glyph->bitmap_left + static_cast<int>(col);
                const int py = baseline - glyph->bitmap_top + static_cast<int>(row);
                if (a <= 0 || px < 0 || py < 0 || px >= canvas.width || py >= canvas.height) {
                    continue;
                }
                auto* p = &canvas.rgb[(std::size_t(py) * canvas.width + px) * 3];
                const std::uint32_t under = (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
                const std::uint32_t mixed = Mix(under, color, a);
                p[0] = Channel(mixed, 16);
                p[1] = Channel(mixed, 8);
                p[2] = Channel(mixed, 0);
            }
        }
        penX += static_cast<int>(glyph->advance.x >> 6);
    }
    return penX - x;
}

int Pen::Measure(int pixelSize, const std::string& utf8)
{
    if (!_face) {
        return 0;
    }
    auto face = static_cast<FT_Face>(_face);
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize));
    int width = 0;
    for (char32_t cp : Decode(utf8)) {
        if (FT_Load_Char(face, cp, FT_LOAD_DEFAULT) == 0) {
            width += static_cast<int>(face->glyph->advance.x >> 6);
        }
    }
    return width;
}

const std::vector<Package>& DemoPackages()
{
    // Products of the demo documents and the offline set; the faces are our own drawings.
    static const std::vector<Package> packages = {
        {"3017620422003", "Nutella", "400 g", 0xf4efe6, 0xc8102e, 0x3b2314, 0.095f, 0.11f},
        {"5449000000996", "Coca-Cola", "330 ml", 0xd81e1e, 0xffffff, 0xffffff, 0.066f, 0.115f},
        {"4001686735145", "Cherry babies", "300 g", 0xfbd10a, 0xe4032e, 0x1d1d6b, 0.14f, 0.20f},
        {"4016993104836", "Emmentaler", "400 g", 0x2a6fb0, 0xfff3b0, 0xffffff, 0.12f, 0.09f},
        {"4056489161424", "Miele di tiglio", "400 g", 0x3c7a3a, 0xf2b705, 0xffffff, 0.08f, 0.11f},
    };
    return packages;
}

std::optional<Canvas> DrawFace(const Package& package, Pen& regular, Pen& bold, std::string* error)
{
    const int width = static_cast<int>(std::lround(package.widthMeters * 1000 * PixelsPerMm));
    const int height = static_cast<int>(std::lround(package.heightMeters * 1000 * PixelsPerMm));
    Canvas canvas(width, height, package.background);
    Lcg random{0x9e3779b9u};
    for (char c : package.barcode) {
        random.state = random.state * 31u + static_cast<std::uint32_t>(c);
    }

    // A name band across the top.
    const int band = height / 5;
    canvas.Fill(0, height / 12, width, band, package.accent);
    int size = band * 6 / 10;
    while (size > 12 && bold.Measure(size, package.name) > width - width / 10) {
        size -= 2;
    }
    const int nameWidth = bold.Measure(size, package.name);
    bold.Draw(canvas, (width - nameWidth) / 2, height / 12 + band / 2 + size * 35 / 100, size, package.name,
              Mix(package.accent, package.ink == package.accent ? 0x000000 : package.ink, 1));

    // Scattered discs and bars: corners and edges for feature matching, in the package's colours.
    const int patternTop = height / 12 + band + height / 30;
    const int barcodeHeight = 26 * PixelsPerMm + 14 * PixelsPerMm;
    const int patternBottom = height - barcodeHeight - height / 20;
    for (int i = 0; i < 70 && patternBottom > patternTop + 20; ++i) {
        const int x = random.Below(width);
        const int y = patternTop + random.Below(patternBottom - patternTop);
        const std::uint32_t color = Mix(package.background, i % 2 ? package.accent : package.ink,
                                        0.35f + 0.65f * static_cast<float>(random.Below(100)) / 100.0f);
        if (random.Below(3) == 0) {
            canvas.Fill(x, y, 8 + random.Below(width / 6), 6 + random.Below(height / 20), color);
        } else {
            canvas.Disc(x, y, 5 + random.Below(width / 16), color);
        }
    }

    // The quantity, bottom left.
    const int qSize = std::max(24, width / 11);
    regular.Draw(canvas, width / 16, height - height / 25, qSize, package.quantity,
                 Mix(package.background, package.ink, 1));

    // The barcode in a white box, bottom right, 26 mm high with its digits.
    ZXing::BitMatrix bits;
    try {
        bits = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::EAN13).setMargin(0).encode(package.barcode, 95 * ModulePixels, 10);
    } catch (const std::exception& e) {
        if (error) {
            *error = e.what();
        }
        return std::nullopt;
    }
    const int quiet = 11 * ModulePixels;
    const int boxWidth = bits.width() + 2 * quiet;
    const int barHeight = 20 * PixelsPerMm;
    const int digits = 4 * PixelsPerMm;
    const int boxHeight = barHeight + digits + 2 * PixelsPerMm;
    const int boxX = width - boxWidth - width / 24;
    const int boxY = height - boxHeight - height / 30;
    canvas.Fill(boxX, boxY, boxWidth, boxHeight, 0xffffff);
    for (int x = 0; x < bits.width(); ++x) {
        if (bits.get(x, 0)) {
            canvas.Fill(boxX + quiet + x, boxY + PixelsPerMm, 1, barHeight, 0x000000);
        }
    }
    const int textSize = digits - 4;
    const int textWidth = regular.Measure(textSize, package.barcode);
    regular.Draw(canvas, boxX + (boxWidth - textWidth) / 2, boxY + PixelsPerMm + barHeight + digits - 4, textSize,
                 package.barcode, 0x000000);
    return canvas;
}

Canvas DrawSheet(const std::vector<std::string>& lines, int width, int pixelSize, Pen& pen, Pen& bold)
{
    const int lineHeight = pixelSize * 3 / 2;
    const int margin = pixelSize * 2;
    Canvas canvas(width, margin * 2 + lineHeight * static_cast<int>(lines.size()), 0xfbfaf5);
    int baseline = margin + pixelSize;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        (i == 0 ? bold : pen).Draw(canvas, margin, baseline, pixelSize, lines[i], 0x161616);
        baseline += lineHeight;
    }
    return canvas;
}

std::string TargetListJson(const std::vector<Package>& packages)
{
    engine::OrderedJson targets = engine::OrderedJson::array();
    for (const Package& package : packages) {
        engine::OrderedJson entry;
        entry["barcode"] = package.barcode;
        entry["image"] = package.barcode + ".png";
        entry["widthMeters"] = std::round(double(package.widthMeters) * 1000) / 1000;
        targets.push_back(std::move(entry));
    }
    return engine::OrderedJson{{"targets", std::move(targets)}}.dump(2) + "\n";
}

} // namespace kavero::artwork
