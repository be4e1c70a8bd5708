/*
 * Builds the geometry and surfaces of the table's pieces in code. Small point functions give a
 * position and a normal on a curved surface, loops join neighbouring points into quads, and Shape
 * gathers these until Finish hands them to a mesh. Fixed meshes and materials stay in two
 * function-local caches and are shared by whoever asks, while a partial salt fill is handed out
 * fresh. The salt's dimensions follow the spoon's inner bowl, so a change to one needs a matching
 * change to the other.
 */
#include "kavero/table/table_models.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <sstream>
#include <vector>

namespace kavero {

using engine::Vec2;
using engine::Vec3;

namespace {

constexpr float Pi = std::numbers::pi_v<float>;

// A vector of 1e-5 or shorter has no usable direction and gives zero instead of a division by
// almost nothing.
Vec3 Normalise(Vec3 v)
{
    const float length = v.Length();
    return length > 1e-5f ? v / length : Vec3::Zero();
}

// A UV-mapped mesh under construction; vertices are never shared between triangles.
struct Shape {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<Vec2> uv;
    std::vector<std::uint32_t> triangles;

    void Tri(Vec3 a, Vec3 b, Vec3 c, Vec3 na, Vec3 nb, Vec3 nc, Vec2 ua, Vec2 ub, Vec2 uc)
    {
        const Vec3 g = engine::Cross(b - a, c - a);
        // Where ring points coincide the triangle has no area.
        if (g.SquaredLength() < 1e-20f) {
            return;
        }
        // Index of the first new corner, so it has to be read before the three positions are
        // appended.
        const auto n = static_cast<std::uint32_t>(positions.size());
        positions.insert(positions.end(), {a, b, c});
        normals.insert(normals.end(), {na, nb, nc});
        uv.insert(uv.end(), {ua, ub, uc});
        // The winding always agrees with the supplied normals.
        if (engine::Dot(g, na + nb + nc) < 0) {
            // Swapping the last two corners turns the face over. Callers can therefore use one
            // corner order for both sides of the bowl and for opposite faces of a box; only their
            // normals differ.
            triangles.insert(triangles.end(), {n, n + 2, n + 1});
        } else {
            triangles.insert(triangles.end(), {n, n + 1, n + 2});
        }
    }

    // One texture repeat every 25 mm, projected by the corner's own normal.
    static Vec2 Uv(Vec3 p, Vec3 n)
    {
        // The largest part of a unit normal is at least 0.577, so an even diagonal passes neither
        // 0.6 test and takes the x/y projection. A factor of 40 per metre gives a 16 mm cube face
        // 0.64 of a repeat.
        if (std::abs(n.y) > 0.6f) {
            return Vec2{p.x, p.z} * 40.0f;
        }
        if (std::abs(n.x) > 0.6f) {
            return Vec2{p.z, p.y} * 40.0f;
        }
        return Vec2{p.x, p.y} * 40.0f;
    }

    // The corners must run round the outline, because the split follows the diagonal a–c. If a and
    // d coincide, as at the centre of a bowl or disc, the second triangle is empty and Tri drops
    // it.
    void Quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 na, Vec3 nb, Vec3 nc, Vec3 nd)
    {
        const Vec2 ua = Uv(a, na), ub = Uv(b, nb), uc = Uv(c, nc), ud = Uv(d, nd);
        Tri(a, b, c, na, nb, nc, ua, ub, uc);
        Tri(a, c, d, na, nc, nd, ua, uc, ud);
    }

    // Moves the arrays out, so a Shape can be finished once. Tangents are derived from normals and
    // UVs and therefore come last.
    std::shared_ptr<engine::Mesh> Finish(std::string name)
    {
        auto mesh = engine::Mesh::Create(std::move(name));
        mesh->SetVertices(std::move(positions));
        mesh->SetNormals(std::move(normals));
        mesh->SetUVs(std::move(uv));
        mesh->SetTriangles(std::move(triangles));
        mesh->RecalculateBounds();
        mesh->RecalculateTangents();
        return mesh;
    }
};

// The fraction in the invariant pattern "0.###": up to three decimals, no trailing zeros.
std::string Fraction(float f)
{
    const long thousandths = std::lround(static_cast<double>(f) * 1000.0);
    std::ostringstream out;
    out << thousandths / 1000;
    if (const long rest = thousandths % 1000; rest != 0) {
        std::string digits = std::to_string(rest);
        // Restores the leading zeros lost in the number: 0.05 gives 50, then "050", and ends as
        // "0.05" once the trailing zero is gone.
        digits.insert(0, 3 - digits.size(), '0');
        while (!digits.empty() && digits.back() == '0') {
            digits.pop_back();
        }
        out << '.' << digits;
    }
    return out.str();
}

// One side of the bowl as an elliptic paraboloid: half-axes along x and z, depth below the rim,
// and the direction of its normals, 1 for up and −1 for down.
struct BowlSurface {
    float rx, rz, depth, sign;
};
constexpr BowlSurface Inner{0.020f, 0.014f, 0.009f, 1};
// 1 mm larger than Inner in both half-axes and in depth, which gives the wall its thickness.
constexpr BowlSurface Outer{0.021f, 0.015f, 0.010f, -1};
constexpr float RimY = 0.013f;

// `r` runs from 0 at the lowest point to 1 at the rim, where both surfaces reach RimY. On Inner, r
// = 0 lies at 13 − 9 = 4 mm and r = 0.5 at 13 − 0.75 · 9 = 6.25 mm.
void BowlPoint(const BowlSurface& s, float r, int side, Vec3& p, Vec3& n)
{
    const float angle = static_cast<float>(side) * 2 * Pi / 32;
    p = {s.rx * r * std::cos(angle), RimY - (1 - r * r) * s.depth, s.rz * r * std::sin(angle)};
    // The gradient of the paraboloid's height, so shading is smooth across the facets.
    n = Normalise({-2 * s.depth * p.x / (s.rx * s.rx), 1, -2 * s.depth * p.z / (s.rz * s.rz)}) * s.sign;
}

// `t` runs from 0 at the bowl to 1 at the tip, x from −18 to −122 mm. The start lies 3 mm inside
// the outer rim, so handle and bowl overlap without a gap. The cross-section is an ellipse of
// half-width w and half-height 0.65 mm.
void HandlePoint(float t, int side, Vec3& p, Vec3& n)
{
    float w = 0.003f + 0.0025f * std::clamp(std::sin(0.65f * Pi * t), 0.0f, 1.0f);
    // The last 15% rounds off the tip. The floor of 0.001 keeps w at about 0.17 mm at t = 1, so
    // the end ring doesn't collapse to zero width.
    if (t > 0.85f) {
        const float c = (t - 0.85f) / 0.15f;
        w *= std::sqrt(std::max(1 - c * c, 0.001f));
    }
    const float angle = static_cast<float>(side) * 2 * Pi / 8;
    p = {-0.104f * t - 0.018f, 0.011f + 0.003f * std::sin(Pi * t) + 0.00065f * std::sin(angle), w * std::cos(angle)};
    n = Normalise({0, std::sin(angle) / 0.00065f, std::cos(angle) / std::max(w, 0.0001f)});
}

// Inner and outer bowl share one loop; their normals decide which way the triangles face. Side s +
// 1 reaches a full turn at the last step and closes the ring without any index wrapping.
std::shared_ptr<engine::Mesh> BuildSpoon()
{
    Shape shape;
    for (const BowlSurface* surface : {&Inner, &Outer}) {
        for (int j = 0; j < 5; ++j) {
            for (int s = 0; s < 32; ++s) {
                Vec3 a, b, c, d, na, nb, nc, nd;
                BowlPoint(*surface, j / 5.0f, s, a, na);
                BowlPoint(*surface, (j + 1) / 5.0f, s, b, nb);
                BowlPoint(*surface, (j + 1) / 5.0f, s + 1, c, nc);
                BowlPoint(*surface, j / 5.0f, s + 1, d, nd);
                shape.Quad(a, b, c, d, na, nb, nc, nd);
            }
        }
    }
    // Closes the 1 mm gap between the two bowl surfaces. Both edges lie at RimY, so the strip is
    // flat and its normals point straight up.
    for (int s = 0; s < 32; ++s) {
        Vec3 a, b, c, d, unused;
        BowlPoint(Inner, 1, s, a, unused);
        BowlPoint(Outer, 1, s, b, unused);
        BowlPoint(Outer, 1, s + 1, c, unused);
        BowlPoint(Inner, 1, s + 1, d, unused);
        shape.Quad(a, b, c, d, Vec3::Up(), Vec3::Up(), Vec3::Up(), Vec3::Up());
    }
    for (int i = 0; i < 12; ++i) {
        for (int s = 0; s < 8; ++s) {
            Vec3 a, b, c, d, na, nb, nc, nd;
            HandlePoint(i / 12.0f, s, a, na);
            HandlePoint((i + 1) / 12.0f, s, b, nb);
            HandlePoint((i + 1) / 12.0f, s + 1, c, nc);
            HandlePoint(i / 12.0f, s + 1, d, nd);
            shape.Quad(a, b, c, d, na, nb, nc, nd);
        }
    }
    return shape.Finish("Teaspoon");
}

// A cached mesh or material while it lives; built anew once it is gone.
template <typename T, typename Make> std::shared_ptr<T> Cached(std::shared_ptr<T>& slot, Make make)
{
    if (!slot || !slot->IsAlive()) {
        slot = make();
    }
    return slot;
}

struct ModelCache {
    std::shared_ptr<engine::Mesh> sugar, fat, spoon, salt;
};
// A function-local static exists from the first call on, whatever the order in which other files
// initialise their globals. The reference lets Cached fill the slots in place.
ModelCache& Models()
{
    static ModelCache cache;
    return cache;
}

struct MaterialCache {
    std::shared_ptr<engine::Material> shadowCatcher, sugar, fat, spoon, salt;
};
MaterialCache& MaterialSlots()
{
    static MaterialCache cache;
    return cache;
}

// Pieces differ just in these numbers; the shader is the same for all that come through here.
std::shared_ptr<engine::Material> Table(std::string name, engine::Color colour, float metallic, float smoothness,
                                        float grain)
{
    auto material = engine::Material::Create("Kavero/TableSurface", std::move(name));
    material->SetColor(colour);
    material->SetFloat("_Metallic", metallic);
    material->SetFloat("_Smoothness", smoothness);
    material->SetFloat("_Grain", grain);
    return material;
}

} // namespace

// Lays a grid over each face of the sharp box and pulls every point onto the rounded surface.
// `radius` must not exceed half the shortest side: the inner box would turn negative, and
// std::clamp needs its lower bound below its upper one.
std::shared_ptr<engine::Mesh> TableModels::RoundedBox(Vec3 size, float radius, std::string name)
{
    const Vec3 half = size * 0.5f;
    const Vec3 inner = half - Vec3{radius, radius, radius};
    // Grid lines crowd into the rounded margins and leave the flat middle coarse. For the sugar
    // cube they lie at 0, ±6.6, ±7.59 and ±8 mm.
    const auto steps = [radius](float h) {
        return std::array<float, 7>{-h, -h + 0.2929f * radius, -h + radius, 0, h - radius, h - 0.2929f * radius, h};
    };
    Shape shape;
    for (int f = 0; f < 6; ++f) {
        const int axis = f / 2;
        const float sign = f % 2 == 0 ? 1.0f : -1.0f;
        // The two axes that span the face, taken in cyclic order: for axis 1 they are 2 and 0.
        const int u = (axis + 1) % 3;
        const int v = (axis + 2) % 3;
        const auto us = steps(half[u]);
        const auto vs = steps(half[v]);
        const auto point = [&](int x, int y, Vec3& n) {
            Vec3 p;
            p[axis] = sign * half[axis];
            p[u] = us[static_cast<std::size_t>(x)];
            p[v] = vs[static_cast<std::size_t>(y)];
            Vec3 c;
            for (int k = 0; k < 3; ++k) {
                // The nearest point of the inner box is the centre of the rounding. On the sugar
                // cube the edge point (8, 8, 0) mm clamps to (6.6, 6.6, 0) and lands at (7.59,
                // 7.59, 0). The neighbouring face computes the same point, so the faces meet
                // without a seam.
                c[k] = std::clamp(p[k], -inner[k], inner[k]);
            }
            n = Normalise(p - c);
            return c + n * radius;
        };
        for (int j = 0; j < 6; ++j) {
            for (int k = 0; k < 6; ++k) {
                Vec3 na, nb, nc, nd;
                const Vec3 a = point(j, k, na);
                const Vec3 b = point(j + 1, k, nb);
                const Vec3 c = point(j + 1, k + 1, nc);
                const Vec3 d = point(j, k + 1, nd);
                shape.Quad(a, b, c, d, na, nb, nc, nd);
            }
        }
    }
    return shape.Finish(std::move(name));
}

std::shared_ptr<engine::Mesh> TableModels::Sugar()
{
    return Cached(Models().sugar, [] { return RoundedBox(SugarSize, 0.0014f, "Sugar cube"); });
}

std::shared_ptr<engine::Mesh> TableModels::Fat()
{
    return Cached(Models().fat, [] { return RoundedBox(FatSize, 0.0032f, "Fat portion"); });
}

std::shared_ptr<engine::Mesh> TableModels::Spoon()
{
    return Cached(Models().spoon, BuildSpoon);
}

std::shared_ptr<engine::Mesh> TableModels::Salt()
{
    // A full fill is the same for every level spoon, so this one is kept, unlike other results of
    // SaltFill.
    return Cached(Models().salt, [] { return SaltFill(1); });
}

std::shared_ptr<engine::Mesh> TableModels::SaltFill(float fraction)
{
    // NaN is caught first because std::clamp would pass it on; it counts as an empty spoon.
    const float f = std::isnan(fraction) ? 0 : std::clamp(fraction, 0.0f, 1.0f);
    // Volume goes with width squared times height: (f^¼)² · √f = f. For f = 0.0625 the width is
    // halved and the height is a quarter of 9 mm, and 0.25 · 0.25 = 0.0625.
    const float a = std::pow(f, 0.25f);
    const float height = std::sqrt(f) * 0.009f;
    // 0.2 mm above the lowest point of the inner bowl, so salt and steel don't share a surface.
    constexpr float bottom = 0.0042f;
    const float top = bottom + height;
    const float rx = 0.0198f * a;
    const float rz = 0.0138f * a;
    const Vec3 up = Vec3::Up();
    const Vec3 down{0, -1, 0};
    Shape shape;
    for (int i = 0; i < 4; ++i) {
        const float e = i / 4.0f;
        const float g = (i + 1) / 4.0f;
        for (int j = 0; j < 32; ++j) {
            const float a0 = static_cast<float>(j) * 2 * Pi / 32;
            const float a1 = static_cast<float>(j + 1) * 2 * Pi / 32;
            const auto at = [&](float ring, float angle, float y) {
                return Vec3{rx * ring * std::cos(angle), y, rz * ring * std::sin(angle)};
            };
            shape.Quad(at(e, a0, top), at(g, a0, top), at(g, a1, top), at(e, a1, top), up, up, up, up);
            // The underside rises with the square of the ring, as the bowl does, and meets the
            // flat top at the outermost ring.
            const float ye = bottom + height * e * e;
            const float yg = bottom + height * g * g;
            shape.Quad(at(e, a0, ye), at(g, a0, yg), at(g, a1, yg), at(e, a1, ye), down, down, down, down);
        }
    }
    // Equal fractions give equal grains.
    std::mt19937 random(13);
    // The top 24 bits fit a float exactly, so the result stays below 1. The generator's sequence
    // is fixed by the standard, whereas std::uniform_real_distribution may differ between
    // libraries.
    const auto uniform = [](std::mt19937& g) { return static_cast<float>(g() >> 8) * (1.0f / 16777216.0f); };
    for (int k = 0; k < 28; ++k) {
        const float r1 = uniform(random);
        const float r2 = uniform(random);
        const float r3 = uniform(random);
        // The square root spreads the grains evenly over the area instead of crowding them at the
        // centre; 0.88 keeps their centres off the edge.
        const float s = std::sqrt(r1) * 0.88f;
        const float angle = r2 * 2 * Pi;
        const float x = rx * s * std::cos(angle);
        const float z = rz * s * std::sin(angle);
        const float y = top + 0.00015f;
        const float q = 0.00035f + 0.00025f * r3;
        shape.Quad({x - q, y, z - q}, {x + q, y, z - q}, {x, y + q, z}, {x, y, z + q}, up, up, up, up);
    }
    return shape.Finish("Salt fill " + Fraction(f));
}

void TableModels::ResetForTests()
{
    // Drops the cache's own references; a mesh still held by a piece stays with it, and the next
    // request builds a new one.
    Models() = {};
}

std::shared_ptr<engine::Material> Materials::ShadowCatcher()
{
    return Cached(MaterialSlots().shadowCatcher,
                  [] { return engine::Material::Create("Bramble/ShadowCatcher", "ShadowCatcher"); });
}

std::shared_ptr<engine::Material> Materials::Sugar()
{
    return Cached(MaterialSlots().sugar, [] { return Table("Sugar", {0.98f, 0.975f, 0.94f, 1}, 0, 0.16f, 0.95f); });
}

std::shared_ptr<engine::Material> Materials::Fat()
{
    return Cached(MaterialSlots().fat, [] { return Table("Fat", {0.96f, 0.78f, 0.35f, 1}, 0, 0.38f, 0.12f); });
}

std::shared_ptr<engine::Material> Materials::Spoon()
{
    // The one surface here with a metallic part, and without grain.
    return Cached(MaterialSlots().spoon, [] { return Table("Steel", {0.77f, 0.82f, 0.87f, 1}, 0.86f, 0.82f, 0); });
}

std::shared_ptr<engine::Material> Materials::Salt()
{
    return Cached(MaterialSlots().salt, [] { return Table("Salt", {0.99f, 0.99f, 0.975f, 1}, 0, 0.23f, 1); });
}

void Materials::ResetForTests()
{
    MaterialSlots() = {};
}

} // namespace kavero
