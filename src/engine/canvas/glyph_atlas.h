#pragma once

#include "engine/canvas/bitmap.h"

#include <memory>
#include <vector>

namespace engine::canvas {

/// Pages of 1024 × 1024 white pixels whose alpha holds glyph coverage, filled shelf by shelf.
class GlyphAtlas {
public:
    static constexpr int PageSize = 1024;

    /// Copies a coverage raster (top row first, `pitch` bytes per row) into a free spot.
    /// Returns the page and the box (row 0 at the bottom of the page).
    std::pair<std::shared_ptr<Bitmap>, Rect> Insert(int width, int height, const unsigned char* rows,
                                                    int pitch);

    static GlyphAtlas& Shared();
    const std::vector<std::shared_ptr<Bitmap>>& Pages() const { return _pages; }

private:
    void NewPage();

    std::vector<std::shared_ptr<Bitmap>> _pages;
    int _shelfX = 0;
    int _shelfY = 0;
    int _shelfHeight = 0;
};

} // namespace engine::canvas
