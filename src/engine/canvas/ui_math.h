#pragma once

#include <algorithm>
#include <cmath>

#include "engine/scene/vector_math.h"

namespace engine::canvas {

// Points, sizes and colours are the engine's own; canvas units have y growing upwards.
using engine::Color;
using engine::Vec2;

/// An axis-aligned rectangle by its lower-left corner and size.
struct Rect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;

    constexpr Vec2 Min() const { return {x, y}; }
    constexpr Vec2 Max() const { return {x + width, y + height}; }
    constexpr Vec2 Size() const { return {width, height}; }
    constexpr Vec2 Center() const { return {x + width / 2, y + height / 2}; }
    constexpr bool Contains(Vec2 p) const
    {
        return p.x >= x && p.y >= y && p.x <= x + width && p.y <= y + height;
    }
    constexpr bool operator==(const Rect&) const = default;
};

/// A 2D affine map: p' = (a·x + c·y + tx, b·x + d·y + ty).
struct Affine2 {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    constexpr Vec2 Apply(Vec2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    constexpr Vec2 ApplyVector(Vec2 v) const { return {a * v.x + c * v.y, b * v.x + d * v.y}; }
    constexpr Affine2 operator*(const Affine2& o) const
    {
        return {a * o.a + c * o.b, b * o.a + d * o.b,        a * o.c + c * o.d,
                b * o.c + d * o.d, a * o.tx + c * o.ty + tx, b * o.tx + d * o.ty + ty};
    }
    Affine2 Inverse() const
    {
        const float det = a * d - b * c;
        if (std::abs(det) < 1e-12f) {
            return {0, 0, 0, 0, 0, 0};
        }
        const float ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
        return {ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
    }
    static Affine2 Translation(Vec2 t) { return {1, 0, 0, 1, t.x, t.y}; }
    /// Translation, then rotation (degrees, counter-clockwise about the axis facing the viewer), then scale.
    static Affine2 Trs(Vec2 t, float degrees, Vec2 s)
    {
        const float rad = degrees * 3.14159265358979f / 180.0f;
        const float cs = std::cos(rad), sn = std::sin(rad);
        return {cs * s.x, sn * s.x, -sn * s.y, cs * s.y, t.x, t.y};
    }
};

inline float Clamp01(float v)
{
    return std::clamp(v, 0.0f, 1.0f);
}

/// The clamp of rect-transform toolkits: a value below `lo` gives `lo` even when `lo` exceeds `hi`.
inline float ClampMinFirst(float v, float lo, float hi)
{
    if (v < lo) {
        return lo;
    }
    if (v > hi) {
        return hi;
    }
    return v;
}

} // namespace engine::canvas
