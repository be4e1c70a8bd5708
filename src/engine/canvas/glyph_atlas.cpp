/*
 * Packs glyph rasters into pages from left to right on shelves as tall as their tallest cell. A
 * full row opens a new shelf and a full page a new page; only the last page is filled, while older
 * ones stay for the glyphs already on them.
 */
#include "engine/canvas/glyph_atlas.h"

#include <algorithm>

namespace engine::canvas {

GlyphAtlas& GlyphAtlas::Shared()
{
    static GlyphAtlas atlas;
    return atlas;
}

void GlyphAtlas::NewPage()
{
    auto page = std::make_shared<Bitmap>(PageSize, PageSize);
    for (std::size_t i = 0; i < page->Pixels().size(); i += 4) {
        // The colour stays white so that a glyph's alpha alone gives its shape.
        page->Pixels()[i] = page->Pixels()[i + 1] = page->Pixels()[i + 2] = 255;
    }
    _pages.push_back(std::move(page));
    _shelfX = _shelfY = _shelfHeight = 0;
}

std::pair<std::shared_ptr<Bitmap>, Rect> GlyphAtlas::Insert(int width, int height, const unsigned char* rows,
                                                            int pitch)
{
    constexpr int Gap = 1; // keeps bilinear sampling from bleeding between glyphs
    // A raster above 1022 pixels loses its right or bottom part, so whatever remains fits on an
    // empty page.
    width = std::min(width, PageSize - 2 * Gap);
    height = std::min(height, PageSize - 2 * Gap);
    if (_pages.empty()) {
        NewPage();
    }
    if (_shelfX + width + 2 * Gap > PageSize) {
        _shelfX = 0;
        _shelfY += _shelfHeight;
        _shelfHeight = 0;
    }
    if (_shelfY + height + 2 * Gap > PageSize) {
        NewPage();
    }
    const int x0 = _shelfX + Gap;
    const int y0 = _shelfY + Gap;
    Bitmap& page = *_pages.back();
    for (int row = 0; row < height; ++row) {
        // Rasters come top row first; the page keeps row 0 at the bottom.
        const int y = y0 + (height - 1 - row);
        for (int col = 0; col < width; ++col) {
            page.Pixel(x0 + col, y)[3] = rows[row * pitch + col];
        }
    }
    page.MarkChanged();
    // A glyph 10 wide takes 12, with a gap on either side.
    _shelfX += width + 2 * Gap;
    _shelfHeight = std::max(_shelfHeight, height + 2 * Gap);
    return {_pages.back(), Rect{float(x0), float(y0), float(width), float(height)}};
}

} // namespace engine::canvas
