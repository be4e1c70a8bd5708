/*
 * Draws icons by computing, for a point of the unit square, a signed distance to the shape, with y
 * pointing up. The shape helpers build on a few primitives: taking the minimum of two distances
 * joins shapes, the maximum intersects them, and subtracting a width turns a line into a stroke
 * with round ends. Render samples that distance at each pixel centre and turns it into alpha,
 * while the coloured logo takes its own path through LogoPixel. Get wraps the bitmap in a sprite
 * and keeps it in a map shared by the whole process.
 */
#include "kavero/ui/icon_factory.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <map>
#include <utility>

namespace kavero {

namespace {

using engine::canvas::Bitmap;
using engine::canvas::Sprite;

struct P {
    float x, y;
};

constexpr float Stroke = 0.045f;

float Length(float x, float y)
{
    return std::sqrt(x * x + y * y);
}

float Dist(P p, P c)
{
    return Length(p.x - c.x, p.y - c.y);
}

// Projects p onto the line from a to b and clamps the position t to 0..1, so points past an end
// measure to that end, which gives strokes round caps. If a equals b, t stays 0 and the result is
// the distance to a.
float Seg(P p, P a, P b)
{
    const float bx = b.x - a.x, by = b.y - a.y;
    const float px = p.x - a.x, py = p.y - a.y;
    const float len2 = bx * bx + by * by;
    const float t = len2 > 0 ? std::clamp((px * bx + py * by) / len2, 0.0f, 1.0f) : 0.0f;
    return Length(px - bx * t, py - by * t);
}

// Rounded box with centre c, half extents h and corner radius k. At the centre of a box with h
// 0.46 and k 0.14, qx and qy are -0.32 and the result is -0.32 - 0.14 = -0.46, the depth to the
// nearest edge.
float Box(P p, P c, P h, float k)
{
    const float qx = std::abs(p.x - c.x) - h.x + k;
    const float qy = std::abs(p.y - c.y) - h.y + k;
    return std::min(std::max(qx, qy), 0.0f) + Length(std::max(qx, 0.0f), std::max(qy, 0.0f)) - k;
}

// Four-pointed star with concave sides: zero at the tips (r from the centre along an axis) and at
// points such as dx = dy = r/4, where the roots give 0.5 + 0.5 - 1. The factor only brings the
// value near the scale of a distance.
float Star(P p, P c, float r)
{
    return (std::sqrt(std::abs(p.x - c.x) / r) + std::sqrt(std::abs(p.y - c.y) / r) - 1) * r * 0.35f;
}

// Distance to a chain of segments through the given points.
float Polyline(P p, std::initializer_list<P> points)
{
    float d = 1e9f;
    const P* previous = nullptr;
    for (const P& point : points) {
        if (previous) {
            d = std::min(d, Seg(p, *previous, point));
        }
        previous = &point;
    }
    return d;
}

float Scan(P p)
{
    float d = Seg(p, {0.3f, 0.5f}, {0.7f, 0.5f});
    for (const P c : {P{0.2f, 0.2f}, P{0.8f, 0.2f}, P{0.2f, 0.8f}, P{0.8f, 0.8f}}) {
        // The arms point towards the middle of the square: from x 0.2 to 0.4 on the left, from 0.8
        // to 0.6 on the right.
        const float sx = c.x <= 0.5f ? 0.2f : -0.2f;
        const float sy = c.y <= 0.5f ? 0.2f : -0.2f;
        d = std::min({d, Seg(p, c, {c.x + sx, c.y}), Seg(p, c, {c.x, c.y + sy})});
    }
    return d - Stroke;
}

// The cosine makes eight teeth around the circle, and scaling by 3 before clamping flattens their
// tops and gaps. The outer radius thus runs between 0.24 and 0.36, and the max cuts out a hole of
// radius 0.11.
float Gear(P p, float r)
{
    const float theta = std::atan2(p.y - 0.5f, p.x - 0.5f);
    const float t = std::clamp(3 * std::cos(8 * theta), -1.0f, 1.0f);
    const float outer = 0.3f + 0.06f * t;
    return std::max(r - outer, 0.11f - r);
}

float Pin(P p)
{
    const float q = Dist(p, {0.5f, 0.6f});
    const float ring = std::abs(q - 0.21f);
    float sides = std::min(Seg(p, {0.317f, 0.5f}, {0.5f, 0.13f}), Seg(p, {0.683f, 0.5f}, {0.5f, 0.13f}));
    // Drops the slanted sides inside the lower part of the ring, where their stroke would
    // otherwise show within the outline.
    if (p.y < 0.5f && q < 0.21f) {
        sides = 1;
    }
    return std::min(std::min(ring, sides) - Stroke, q - 0.075f);
}

float Move(P p)
{
    float d = std::min(Seg(p, {0.14f, 0.5f}, {0.86f, 0.5f}), Seg(p, {0.5f, 0.14f}, {0.5f, 0.86f}));
    for (const P v : {P{1, 0}, P{-1, 0}, P{0, 1}, P{0, -1}}) {
        const P t{0.5f + 0.36f * v.x, 0.5f + 0.36f * v.y};
        const P perp{-v.y, v.x};
        // The barbs run back and sideways by 0.11 each, at 45 degrees: for v = (1, 0) the tip is
        // (0.86, 0.5) and they end at (0.75, 0.61) and (0.75, 0.39).
        const P a{t.x - 0.11f * v.x + 0.11f * perp.x, t.y - 0.11f * v.y + 0.11f * perp.y};
        const P b{t.x - 0.11f * v.x - 0.11f * perp.x, t.y - 0.11f * v.y - 0.11f * perp.y};
        d = std::min({d, Seg(p, t, a), Seg(p, t, b)});
    }
    return d - Stroke;
}

float Sliders(P p)
{
    float d = 1e9f;
    for (const auto& [y, knob] : {std::pair{0.72f, 0.34f}, std::pair{0.5f, 0.66f}, std::pair{0.28f, 0.44f}}) {
        d = std::min({d, Seg(p, {0.14f, y}, {0.86f, y}) - Stroke, Dist(p, {knob, y}) - 0.085f});
    }
    return d;
}

float Speaker(P p)
{
    const float body = Box(p, {0.24f, 0.5f}, {0.08f, 0.1f}, 0.02f);
    // A trapezoid between x 0.3 and 0.5 whose half height grows from 0.1 to 0.1 + 1.1 * 0.2 =
    // 0.32.
    const float cone =
        std::max({p.x - 0.5f, 0.3f - p.x, std::abs(p.y - 0.5f) - (1.1f * (p.x - 0.3f) + 0.1f)});
    float arcs = 1;
    if (std::abs(std::atan2(p.y - 0.5f, p.x - 0.52f)) <= 0.8f) {
        const float s = Dist(p, {0.52f, 0.5f});
        const float w = Stroke * 0.9f;
        arcs = std::min(std::abs(s - 0.16f) - w, std::abs(s - 0.3f) - w);
    }
    return std::min({body, cone, arcs});
}

float Share(P p)
{
    const P a{0.7f, 0.76f}, b{0.28f, 0.5f}, c{0.7f, 0.24f};
    const float nodes = std::min({Dist(p, a), Dist(p, b), Dist(p, c)}) - 0.1f;
    const float links = std::min(Seg(p, a, b), Seg(p, b, c)) - Stroke * 0.8f;
    return std::min(nodes, links);
}

float Barcode(P p)
{
    constexpr std::array<float, 7> xs{0.17f, 0.28f, 0.37f, 0.5f, 0.61f, 0.71f, 0.83f};
    constexpr std::array<float, 7> ws{0.035f, 0.05f, 0.025f, 0.05f, 0.025f, 0.05f, 0.035f};
    float d = 1e9f;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        d = std::min(d, Box(p, {xs[i], 0.5f}, {ws[i], 0.3f}, 0.01f));
    }
    return d;
}

std::array<std::uint8_t, 4> LogoPixel(P p, float aa)
{
    auto coverage = [aa](float d) {
        return std::clamp(0.5f - d / aa, 0.0f, 1.0f);
    };
    // The mask becomes the alpha, and the colours are not multiplied by it. The layers below are
    // blended in order, so the glass covers the bars wherever they meet.
    const float mask = coverage(Box(p, {0.5f, 0.5f}, {0.46f, 0.46f}, 0.14f));
    if (mask == 0) {
        return {0, 0, 0, 0};
    }
    const float bar1 = coverage(Seg(p, {0.355f, 0.47f}, {0.355f, 0.53f}) - 0.03f);
    const float bar2 = coverage(Seg(p, {0.455f, 0.47f}, {0.455f, 0.59f}) - 0.03f);
    const float bar3 = coverage(Seg(p, {0.555f, 0.47f}, {0.555f, 0.66f}) - 0.03f);
    const float glass = coverage(std::min(std::abs(Dist(p, {0.455f, 0.555f}) - 0.235f) - 0.038f,
                                          Seg(p, {0.636f, 0.374f}, {0.785f, 0.225f}) - 0.046f));
    std::array<float, 3> c{0.09f, 0.125f, 0.259f};
    auto blend = [&c](std::array<float, 3> target, float t) {
        for (int i = 0; i < 3; ++i) {
            c[i] += (target[i] - c[i]) * t;
        }
    };
    blend({0.886f, 0.282f, 0.239f}, bar1);
    blend({0.949f, 0.604f, 0.18f}, bar2);
    blend({0.204f, 0.749f, 0.416f}, bar3);
    blend({1, 1, 1}, glass);
    auto byte = [](float v) {
        return static_cast<std::uint8_t>(std::nearbyint(std::clamp(v, 0.0f, 1.0f) * 255));
    };
    return {byte(c[0]), byte(c[1]), byte(c[2]), byte(mask)};
}

std::map<std::pair<Icon, int>, std::shared_ptr<Sprite>>& Cache()
{
    static std::map<std::pair<Icon, int>, std::shared_ptr<Sprite>> cache;
    return cache;
}

} // namespace

float IconFactory::Distance(Icon icon, float x, float y)
{
    const P p{x, y};
    const float r = Dist(p, {0.5f, 0.5f});
    switch (icon) {
    case Icon::Scan:
        return Scan(p);
    case Icon::History:
        return std::min({std::abs(r - 0.32f), Seg(p, {0.5f, 0.5f}, {0.5f, 0.7f}),
                         Seg(p, {0.5f, 0.5f}, {0.64f, 0.42f})}) -
               Stroke;
    case Icon::Settings:
        return Gear(p, r);
    case Icon::Back:
        return Polyline(p, {{0.62f, 0.2f}, {0.32f, 0.5f}, {0.62f, 0.8f}}) - Stroke;
    case Icon::Chevron:
        return Polyline(p, {{0.4f, 0.25f}, {0.62f, 0.5f}, {0.4f, 0.75f}}) - Stroke;
    case Icon::Close:
        return std::min(Seg(p, {0.28f, 0.28f}, {0.72f, 0.72f}), Seg(p, {0.28f, 0.72f}, {0.72f, 0.28f})) -
               Stroke;
    case Icon::Ring:
        return std::abs(r - 0.44f) - Stroke;
    case Icon::Circle:
    case Icon::Logo:
        return r - 0.48f;
    case Icon::Pin:
        return Pin(p);
    case Icon::Cube:
        return std::min({Polyline(p, {{0.5f, 0.86f},
                                      {0.82f, 0.68f},
                                      {0.82f, 0.32f},
                                      {0.5f, 0.14f},
                                      {0.18f, 0.32f},
                                      {0.18f, 0.68f},
                                      {0.5f, 0.86f}}),
                         Seg(p, {0.18f, 0.68f}, {0.5f, 0.5f}), Seg(p, {0.82f, 0.68f}, {0.5f, 0.5f}),
                         Seg(p, {0.5f, 0.5f}, {0.5f, 0.14f})}) -
               Stroke;
    case Icon::Layers:
        return std::min(
                   Polyline(p, {{0.5f, 0.82f}, {0.86f, 0.62f}, {0.5f, 0.42f}, {0.14f, 0.62f}, {0.5f, 0.82f}}),
                   Polyline(p, {{0.14f, 0.42f}, {0.5f, 0.22f}, {0.86f, 0.42f}})) -
               Stroke;
    case Icon::Search:
        return std::min(std::abs(Dist(p, {0.44f, 0.56f}) - 0.24f), Seg(p, {0.62f, 0.38f}, {0.82f, 0.18f})) -
               Stroke;
    case Icon::Barcode:
        return Barcode(p);
    case Icon::Sparkle:
        return std::min(Star(p, {0.44f, 0.46f}, 0.36f), Star(p, {0.79f, 0.8f}, 0.15f));
    case Icon::Move:
        return Move(p);
    case Icon::Sliders:
        return Sliders(p);
    case Icon::Check:
        return Polyline(p, {{0.2f, 0.5f}, {0.42f, 0.28f}, {0.8f, 0.7f}}) - Stroke * 1.15f;
    case Icon::Leaf: {
        const float lens = std::max(Dist(p, {0.3f, 0.3f}) - 0.5f, Dist(p, {0.7f, 0.7f}) - 0.5f);
        // The second term cuts a slit of half width 0.03 out of the overlap of the two discs.
        return std::max(lens, 0.03f - Seg(p, {0.24f, 0.24f}, {0.62f, 0.62f}));
    }
    case Icon::Plus:
        return std::min(Seg(p, {0.5f, 0.2f}, {0.5f, 0.8f}), Seg(p, {0.2f, 0.5f}, {0.8f, 0.5f})) -
               Stroke * 1.1f;
    case Icon::Speaker:
        return Speaker(p);
    case Icon::Share:
        return Share(p);
    case Icon::LogoRing:
        return std::abs(r - 0.42f) - 0.068f;
    }
    // A value outside the enum counts as far outside the shape, so Render gives it a fully
    // transparent bitmap.
    return 1;
}

std::shared_ptr<Bitmap> IconFactory::Render(Icon icon, int size)
{
    size = std::max(size, 1);
    auto texture = std::make_shared<Bitmap>(size, size);
    texture->bilinear = true;
    texture->clampEdges = true;
    // Width of the soft edge, 1.2 pixels in unit-square terms: 0.0125 at size 96. Alpha is half on
    // the outline and reaches 0 or full at 0.6 pixels to either side.
    const float aa = 1.2f / float(size);
    for (int i = 0; i < size; ++i) {
        for (int j = 0; j < size; ++j) {
            const P p{(float(j) + 0.5f) / float(size), (float(i) + 0.5f) / float(size)};
            std::uint8_t* pixel = texture->Pixel(j, i);
            if (icon == Icon::Logo) {
                const auto rgba = LogoPixel(p, aa);
                std::copy(rgba.begin(), rgba.end(), pixel);
                continue;
            }
            const float coverage = std::clamp(0.5f - Distance(icon, p.x, p.y) / aa, 0.0f, 1.0f);
            // Transparent pixels are white too, so bilinear filtering does not pull a dark fringe
            // into the edge of a tinted icon.
            pixel[0] = pixel[1] = pixel[2] = 255;
            pixel[3] = static_cast<std::uint8_t>(coverage * 255);
        }
    }
    return texture;
}

std::shared_ptr<Sprite> IconFactory::Get(Icon icon, int size)
{
    // The lookup inserts an empty slot on a miss, which is then filled in place. The key holds the
    // size as passed while Render raises it to at least 1, so sizes 0 and 1 get separate entries
    // with equal bitmaps.
    auto& slot = Cache()[{icon, size}];
    if (!slot || !slot->texture) {
        slot = Sprite::Whole(Render(icon, size), 100);
    }
    return slot;
}

void IconFactory::ResetForTests()
{
    Cache().clear();
}

} // namespace kavero
