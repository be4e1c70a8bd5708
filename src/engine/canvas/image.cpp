/*
 * Builds an image's mesh as a plain quad, a nine-part sliced frame or a radial fan, and reports
 * the size the image would like. Populate picks the shape from the type, the sprite and its
 * borders, and appends at most one mesh. Sprite measures are in texture pixels: they are divided
 * by pixels per unit for positions and by the texture's size for texture coordinates.
 */
#include "engine/canvas/image.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace engine::canvas {

namespace {

constexpr float Pi = 3.14159265358979f;

// The sprite must have a texture, since its size is the divisor.
Vec2 UvOf(const Sprite& sprite, Vec2 pixel)
{
    return {pixel.x / float(sprite.texture->Width()), pixel.y / float(sprite.texture->Height())};
}

} // namespace

float Image::PreferredSize(int axis) const
{
    if (!sprite) {
        return 0;
    }
    // A sliced image asks for no more than its borders; any other for its sprite's size.
    if (type == Type::Sliced) {
        const float border =
            axis == 0 ? sprite->borderLeft + sprite->borderRight : sprite->borderBottom + sprite->borderTop;
        return border / PixelsPerUnit();
    }
    return sprite->rect.Size()[axis] / PixelsPerUnit();
}

Rect Image::SliceBordersInUnits() const
{
    if (!sprite) {
        return {};
    }
    const float ppu = PixelsPerUnit() * pixelsPerUnitMultiplier;
    // The Rect serves as four border widths here: x is left, y bottom, width right and height top.
    Rect border{sprite->borderLeft / ppu, sprite->borderBottom / ppu, sprite->borderRight / ppu,
                sprite->borderTop / ppu};
    const Vec2 size = Owner().Size();
    // Borders that do not fit the rectangle shrink together, keeping their ratio.
    const float horizontal = border.x + border.width;
    if (size.x < horizontal && horizontal != 0) {
        // Borders of 30 and 10 in a width of 20 get the ratio 0.5 and become 15 and 5. Each axis
        // shrinks on its own.
        const float ratio = size.x / horizontal;
        border.x *= ratio;
        border.width *= ratio;
    }
    const float vertical = border.y + border.height;
    if (size.y < vertical && vertical != 0) {
        const float ratio = size.y / vertical;
        border.y *= ratio;
        border.height *= ratio;
    }
    return border;
}

Rect Image::DrawingRect() const
{
    Rect r = Owner().LocalRect();
    // A sliced image fills its rectangle whatever its proportions, and zero heights would break
    // the ratios below.
    if (!preserveAspect || !sprite || sprite->rect.height <= 0 || r.height <= 0 || type == Type::Sliced) {
        return r;
    }
    const float spriteRatio = sprite->rect.width / sprite->rect.height;
    const float rectRatio = r.width / r.height;
    const Vec2 pivot = Owner().Pivot();
    if (spriteRatio > rectRatio) {
        const float height = r.width / spriteRatio;
        // The pivot shares out the spare space. A 200 by 100 sprite in a 100 by 100 rectangle gets
        // height 50; a pivot of 0.5 lifts it by 25, and a pivot of 0 leaves it at the bottom.
        r.y += (r.height - height) * pivot.y;
        r.height = height;
    } else {
        const float width = r.height * spriteRatio;
        r.x += (r.width - width) * pivot.x;
        r.width = width;
    }
    return r;
}

void Image::Populate(std::vector<UIMesh>& meshes, const PopulateContext& /*context*/)
{
    UIMesh mesh;
    mesh.texture = sprite ? sprite->texture.get() : nullptr;
    const Color c = color * Tint();
    const Rect r = DrawingRect();
    if (r.width <= 0 || r.height <= 0) {
        return;
    }
    if (type == Type::Filled) {
        if (fillAmount <= 0) {
            return;
        }
        PopulateRadial(mesh, c, r);
    } else if (type == Type::Sliced && sprite && sprite->HasBorder()) {
        PopulateSliced(mesh, c);
    } else if (sprite) {
        mesh.AddQuad(r.Min(), r.Max(), UvOf(*sprite, sprite->rect.Min()), UvOf(*sprite, sprite->rect.Max()),
                     c);
    } else {
        mesh.AddQuad(r.Min(), r.Max(), {0, 0}, {1, 1}, c);
    }
    meshes.push_back(std::move(mesh));
}

void Image::PopulateSliced(UIMesh& mesh, Color c) const
{
    const Rect r = Owner().LocalRect();
    const Rect b = SliceBordersInUnits();
    const Sprite& s = *sprite;
    // Four cuts on each axis make nine cells: a width of 100 with borders of 10 is cut at 0, 10,
    // 90 and 100. Corners keep their size while the middle stretches.
    const std::array<float, 4> xs{r.x, r.x + b.x, r.x + r.width - b.width, r.x + r.width};
    const std::array<float, 4> ys{r.y, r.y + b.y, r.y + r.height - b.height, r.y + r.height};
    const Rect sr = s.rect;
    const std::array<float, 4> us{sr.x, sr.x + s.borderLeft, sr.x + sr.width - s.borderRight,
                                  sr.x + sr.width};
    const std::array<float, 4> vs{sr.y, sr.y + s.borderBottom, sr.y + sr.height - s.borderTop,
                                  sr.y + sr.height};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Cells without area are left out, such as the middle column when the side borders use
            // up the whole width.
            if (xs[i + 1] <= xs[i] || ys[j + 1] <= ys[j]) {
                continue;
            }
            mesh.AddQuad({xs[i], ys[j]}, {xs[i + 1], ys[j + 1]}, UvOf(s, {us[i], vs[j]}),
                         UvOf(s, {us[i + 1], vs[j + 1]}), c);
        }
    }
}

// A fan from the centre over the part of the rectangle swept clockwise from the top.
void Image::PopulateRadial(UIMesh& mesh, Color c, Rect r) const
{
    const Vec2 center = r.Center();
    const Vec2 half = r.Size() / 2;
    auto uvAt = [&](Vec2 p) {
        // Texture coordinates follow the position in the rectangle, so a growing fill uncovers the
        // picture instead of stretching it.
        const Vec2 t{(p.x - r.x) / r.width, (p.y - r.y) / r.height};
        if (!sprite) {
            return t;
        }
        const Rect sr = sprite->rect;
        return UvOf(*sprite, {sr.x + t.x * sr.width, sr.y + t.y * sr.height});
    };
    // The point where a ray from the centre at `angle` (clockwise from the top) leaves the rectangle.
    auto edgeAt = [&](float angle) {
        // Sine for x and cosine for y put angle 0 at the top and make it grow clockwise.
        const Vec2 dir{std::sin(angle), std::cos(angle)};
        // A ray almost parallel to an axis never meets the sides across that axis; the huge
        // distance leaves the choice to the other pair.
        const float sx = std::abs(dir.x) > 1e-6f ? half.x / std::abs(dir.x) : 1e30f;
        const float sy = std::abs(dir.y) > 1e-6f ? half.y / std::abs(dir.y) : 1e30f;
        return center + dir * std::min(sx, sy);
    };
    const float sweep = Clamp01(fillAmount) * 2 * Pi;
    std::vector<float> angles{0};
    for (int k = 0; k < 4; ++k) {
        // The corners, clockwise from the upper right.
        const Vec2 corner{k < 2 ? half.x : -half.x, (k == 0 || k == 3) ? half.y : -half.y};
        // The swapped arguments match the clockwise angles above. Left corners come out negative
        // and are moved up by a full turn.
        float a = std::atan2(corner.x, corner.y);
        if (a < 0) {
            a += 2 * Pi;
        }
        // Corners inside the sweep become fan points, or the edge would cut straight across them.
        // In a square, a fill of 0.5 gives 0, 45, 135 and 180 degrees.
        if (a < sweep) {
            angles.push_back(a);
        }
    }
    angles.push_back(sweep);
    std::sort(angles.begin(), angles.end());
    const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
    mesh.vertices.push_back({center, uvAt(center), c});
    for (float a : angles) {
        const Vec2 p = edgeAt(a);
        mesh.vertices.push_back({p, uvAt(p), c});
    }
    // Neighbouring edge points share a triangle with the centre, so four of them make three
    // triangles. The fan does not close on itself; at a full fill the last point meets the first.
    for (std::uint32_t i = 1; i + 1 < mesh.vertices.size() - base; ++i) {
        mesh.indices.insert(mesh.indices.end(), {base, base + i, base + i + 1});
    }
}

} // namespace engine::canvas
