/*
 * Measures a string for the layout pass and turns its placed glyphs into textured quads.
 * Measurements and the placed layout are cached beside copies of their inputs, and each call
 * compares these before doing the work again, so the text and settings fields can be changed
 * freely without a notification. Populate draws from the same cached layout that CurrentLayout
 * returns.
 */
#include "engine/canvas/text.h"

#include <cmath>
#include <map>

namespace engine::canvas {

void Text::CalculateLayoutInput(int axis)
{
    if (axis == 0) {
        _preferredWidth = PreferredWidth();
    } else {
        // The height depends on the element's current width, so the width has to be settled before
        // the vertical axis is asked for.
        _preferredHeight = PreferredHeight();
    }
}

float Text::PreferredWidth()
{
    Measured& m = _measuredWidth;
    if (!m.valid || m.text != text || !(m.settings == settings)) {
        // The width field stays 0 and is not compared, since unwrapped text does not depend on the
        // element's width.
        m = {text, settings, 0, TextLayout::PreferredWidth(text, settings), true};
    }
    return m.value;
}

float Text::PreferredHeight()
{
    const float width = Owner().Size().x;
    Measured& m = _measuredHeight;
    if (!m.valid || m.width != width || m.text != text || !(m.settings == settings)) {
        m = {text, settings, width, TextLayout::PreferredHeight(text, settings, width), true};
    }
    return m.value;
}

const TextLayout& Text::CurrentLayout()
{
    const Vec2 extents = Owner().Size();
    if (extents != _layoutExtents || text != _layoutText || !(settings == _layoutSettings)) {
        _layout = TextLayout::Build(text, settings, extents);
        _layoutText = text;
        // This copy also shares ownership of the main font, which the layout's glyphs refer to by
        // plain pointers.
        _layoutSettings = settings;
        _layoutExtents = extents;
    }
    return _layout;
}

void Text::Populate(std::vector<UIMesh>& meshes, const PopulateContext& context)
{
    const TextLayout& layout = CurrentLayout();
    const Rect r = Owner().LocalRect();
    const float ppu = context.pixelsPerUnit > 0 ? context.pixelsPerUnit : 1;
    const Color tint = Tint();
    std::map<const Bitmap*, UIMesh> byPage;
    for (const PlacedGlyph& g : layout.glyphs) {
        // Glyphs are rasterised at their size on screen: 14 units at 1.5 pixels per unit gives 21
        // pixels.
        const int pixelSize = std::max(1, int(std::lround(g.scale * ppu)));
        const AtlasGlyph& raster = g.font->Raster(g.glyph, pixelSize, g.italic, g.emboldened);
        if (!raster.page) {
            continue;
        }
        // Pen positions snap to whole pixels so that glyphs stay crisp.
        const float penX = std::round((r.x + g.x) * ppu) / ppu;
        // Baselines are measured down from the top edge while canvas y grows upwards, hence the
        // subtraction.
        const float baseY = std::round((r.y + r.height - g.baseline) * ppu) / ppu;
        // Raster measures are in pixels. A top of 12 with a box height of 15 puts the quad's lower
        // edge 3 pixels below the baseline.
        const Vec2 min{penX + raster.left / ppu, baseY + (raster.top - raster.box.height) / ppu};
        const Vec2 max{min.x + raster.box.width / ppu, min.y + raster.box.height / ppu};
        const float pw = float(raster.page->Width()), ph = float(raster.page->Height());
        // A mesh has one texture, so glyphs are grouped by atlas page.
        UIMesh& mesh = byPage[raster.page.get()];
        mesh.texture = raster.page.get();
        // A markup colour replaces the graphic's colour but is still faded by its alpha: 0.5 in
        // both gives 0.25 before the tint.
        const Color c =
            (g.color ? Color{g.color->r, g.color->g, g.color->b, g.color->a * color.a} : color) * tint;
        mesh.AddQuad(min, max, {raster.box.x / pw, raster.box.y / ph},
                     {(raster.box.x + raster.box.width) / pw, (raster.box.y + raster.box.height) / ph}, c);
    }
    for (auto& [page, mesh] : byPage) {
        meshes.push_back(std::move(mesh));
    }
}

} // namespace engine::canvas
