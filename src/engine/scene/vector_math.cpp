/*
 * Implements the rotation, matrix and box arithmetic behind placing and projecting objects.
 * Products of quaternions and of matrices read right to left: in a * b, b acts first. Angles
 * arrive in degrees and are turned into radians before any trigonometry. Quaternions carry the
 * rotations, and Rotate and Trs build matrix columns by turning the three axes with one, so
 * handedness is settled in the quaternion code. Too short a vector, a zero quaternion and a
 * singular matrix give zero or identity instead of a division by zero.
 */
#include "engine/scene/vector_math.h"

#include <algorithm>
#include <numbers>

namespace engine {

namespace {

constexpr float DegToRad = std::numbers::pi_v<float> / 180.0f;

} // namespace

Vec3 Min(Vec3 a, Vec3 b)
{
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
}
Vec3 Max(Vec3 a, Vec3 b)
{
    return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
}

Vec3 Normalize(Vec3 v)
{
    const float length = v.Length();
    return length > 1e-5f ? v / length : Vec3::Zero();
}

Quat Quat::AngleAxis(float degrees, Vec3 axis)
{
    const Vec3 n = Normalize(axis);
    // A quaternion stores half the turn: 90 degrees about up gives sin and cos of 45, so (0,
    // 0.707, 0, 0.707).
    const float half = degrees * DegToRad * 0.5f;
    const float s = std::sin(half);
    return {n.x * s, n.y * s, n.z * s, std::cos(half)};
}

// EulerAngles undoes exactly this order, so the two must change together.
Quat Quat::Euler(float xDegrees, float yDegrees, float zDegrees)
{
    return AngleAxis(yDegrees, Vec3::Up()) * AngleAxis(xDegrees, Vec3::Right()) *
           AngleAxis(zDegrees, Vec3::Forward());
}

// Builds three perpendicular axes and converts them to a quaternion. With forward (1, 0, 0) and
// the default up, r is (0, 0, -1), u is (0, 1, 0) and the trace is 1, giving (0, 0.707, 0, 0.707),
// a quarter turn about y.
Quat Quat::LookRotation(Vec3 forward, Vec3 up)
{
    const Vec3 f = Normalize(forward);
    if (f.SquaredLength() == 0) {
        return Identity();
    }
    Vec3 r = Normalize(Cross(up, f));
    if (r.SquaredLength() == 0) {
        // Forward along up: any right angle serves.
        r = Normalize(Cross(std::abs(f.z) < 0.9f ? Vec3::Forward() : Vec3::Right(), f));
    }
    // Needs no normalizing, since f and r are perpendicular unit vectors.
    const Vec3 u = Cross(f, r);
    // Rotation matrix with columns r, u, f to a quaternion.
    const float trace = r.x + u.y + f.z;
    Quat q;
    // Each branch takes the root for a component that is large enough to divide by. Facing -z
    // gives a trace of -1 and u.y as the largest diagonal, so s is 4 and the result is (0, 1, 0,
    // 0); dividing by w there would divide by zero.
    if (trace > 0) {
        const float s = std::sqrt(trace + 1.0f) * 2;
        q = {(u.z - f.y) / s, (f.x - r.z) / s, (r.y - u.x) / s, 0.25f * s};
    } else if (r.x > u.y && r.x > f.z) {
        const float s = std::sqrt(1.0f + r.x - u.y - f.z) * 2;
        q = {0.25f * s, (u.x + r.y) / s, (f.x + r.z) / s, (u.z - f.y) / s};
    } else if (u.y > f.z) {
        const float s = std::sqrt(1.0f + u.y - r.x - f.z) * 2;
        q = {(u.x + r.y) / s, 0.25f * s, (f.y + u.z) / s, (f.x - r.z) / s};
    } else {
        const float s = std::sqrt(1.0f + f.z - r.x - u.y) * 2;
        q = {(f.x + r.z) / s, (f.y + u.z) / s, 0.25f * s, (r.y - u.x) / s};
    }
    return q.Normalized();
}

Quat Quat::Normalized() const
{
    const float length = std::sqrt(x * x + y * y + z * z + w * w);
    return length > 0 ? Quat{x / length, y / length, z / length, w / length} : Identity();
}

Vec3 Quat::EulerAngles() const
{
    // Inverse of Euler(): y, then x, then z.
    const Vec3 f = *this * Vec3::Forward();
    const Vec3 u = *this * Vec3::Up();
    // Rounding can push -f.y just past 1, where asin would return NaN, hence the clamp.
    const float xAngle = std::asin(std::clamp(-f.y, -1.0f, 1.0f));
    const float yAngle = std::atan2(f.x, f.z);
    // Rebuilds the rotation without its z turn; the angle from its up to the real up is then z.
    // For a pure 90 degree z turn, u is (-1, 0, 0) and r0 is (1, 0, 0), so atan2(1, 0) gives 90.
    const Quat noRoll = Euler(xAngle / DegToRad, yAngle / DegToRad, 0);
    const Vec3 u0 = noRoll * Vec3::Up();
    const Vec3 r0 = noRoll * Vec3::Right();
    const float zAngle = std::atan2(Dot(u, r0) * -1.0f, Dot(u, u0));
    // Negative angles move up by a full turn: -90 becomes 270.
    auto wrap = [](float degrees) {
        return degrees < 0 ? degrees + 360.0f : degrees;
    };
    return {wrap(xAngle / DegToRad), wrap(yAngle / DegToRad), wrap(zAngle / DegToRad)};
}

Quat operator*(Quat a, Quat b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Expands q * v * inverse(q) into two cross products, which holds only for a unit quaternion. A 90
// degree turn about up takes (0, 0, 1) to t = (1.414, 0, 0), and the sum is (1, 0, 0).
Vec3 operator*(Quat q, Vec3 v)
{
    const Vec3 u{q.x, q.y, q.z};
    const Vec3 t = Cross(u, v) * 2.0f;
    return v + t * q.w + Cross(u, t);
}

Quat Slerp(Quat a, Quat b, float t)
{
    float cosine = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // q and -q are the same rotation, so flipping b picks the shorter arc.
    if (cosine < 0) {
        b = {-b.x, -b.y, -b.z, -b.w};
        cosine = -cosine;
    }
    // Nearly equal rotations make sin(angle) approach zero, so a normalized straight blend
    // replaces the division below.
    if (cosine > 0.9995f) {
        return Quat{Lerp(a.x, b.x, t), Lerp(a.y, b.y, t), Lerp(a.z, b.z, t), Lerp(a.w, b.w, t)}.Normalized();
    }
    const float angle = std::acos(cosine);
    const float sa = std::sin((1 - t) * angle) / std::sin(angle);
    const float sb = std::sin(t * angle) / std::sin(angle);
    return Quat{a.x * sa + b.x * sb, a.y * sa + b.y * sb, a.z * sa + b.z * sb, a.w * sa + b.w * sb}
        .Normalized();
}

Mat4 Mat4::Translate(Vec3 t)
{
    Mat4 r;
    r.m[3][0] = t.x;
    r.m[3][1] = t.y;
    r.m[3][2] = t.z;
    return r;
}

Mat4 Mat4::Scale(Vec3 s)
{
    Mat4 r;
    r.m[0][0] = s.x;
    r.m[1][1] = s.y;
    r.m[2][2] = s.z;
    return r;
}

Mat4 Mat4::Rotate(Quat q)
{
    const Vec3 x = q * Vec3::Right();
    const Vec3 y = q * Vec3::Up();
    const Vec3 z = q * Vec3::Forward();
    Mat4 r;
    r.m[0] = {x.x, x.y, x.z, 0};
    r.m[1] = {y.x, y.y, y.z, 0};
    r.m[2] = {z.x, z.y, z.z, 0};
    return r;
}

Mat4 Mat4::Trs(Vec3 position, Quat rotation, Vec3 scale)
{
    Mat4 r = Rotate(rotation);
    // Scaling the rotation's columns equals multiplying by a scale matrix on the right, so scale
    // acts before rotation.
    for (int row = 0; row < 3; ++row) {
        r.m[0][row] *= scale.x;
        r.m[1][row] *= scale.y;
        r.m[2][row] *= scale.z;
    }
    r.m[3] = {position.x, position.y, position.z, 1};
    return r;
}

// Writes -z into w for the later divide. With near 1 and far 3, z = -1 gives clip z -1 over w 1,
// and z = -3 gives 3 over 3, so depth spans -1 to 1. Near and far must differ, and aspect must not
// be zero.
Mat4 Mat4::Perspective(float fovYDegrees, float aspect, float near, float far)
{
    const float f = 1.0f / std::tan(fovYDegrees * DegToRad * 0.5f);
    Mat4 r;
    r.m[0][0] = f / aspect;
    r.m[1][1] = f;
    r.m[2][2] = (far + near) / (near - far);
    r.m[2][3] = -1;
    r.m[3][2] = 2 * far * near / (near - far);
    r.m[3][3] = 0;
    return r;
}

// Maps each range linearly onto -1 to 1: with left 0 and right 800, x = 800 becomes 2 - 1 = 1.
// Opposite edges must differ.
Mat4 Mat4::Orthographic(float left, float right, float bottom, float top, float near, float far)
{
    Mat4 r;
    r.m[0][0] = 2 / (right - left);
    r.m[1][1] = 2 / (top - bottom);
    r.m[2][2] = -2 / (far - near);
    r.m[3][0] = -(right + left) / (right - left);
    r.m[3][1] = -(top + bottom) / (top - bottom);
    r.m[3][2] = -(far + near) / (far - near);
    return r;
}

Mat4 operator*(const Mat4& a, const Mat4& b)
{
    Mat4 r;
    for (int c = 0; c < 4; ++c) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) {
                // Column c of the result is a applied to column c of b.
                sum += a.m[k][row] * b.m[c][k];
            }
            r.m[c][row] = sum;
        }
    }
    return r;
}

Vec4 Mat4::operator*(Vec4 v) const
{
    return {m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z + m[3][0] * v.w,
            m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z + m[3][1] * v.w,
            m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z + m[3][2] * v.w,
            m[0][3] * v.x + m[1][3] * v.y + m[2][3] * v.z + m[3][3] * v.w};
}

Vec3 Mat4::MultiplyPoint(Vec3 p) const
{
    const Vec4 r = *this * Vec4(p, 1);
    // A point whose w is 0 has no finite image, so its coordinates come back undivided.
    return r.w != 0 ? r.Xyz() / r.w : r.Xyz();
}

Vec3 Mat4::MultiplyPoint3x4(Vec3 p) const
{
    return (*this * Vec4(p, 1)).Xyz();
}
Vec3 Mat4::MultiplyVector(Vec3 v) const
{
    return (*this * Vec4(v, 0)).Xyz();
}

Mat4 Mat4::Transposed() const
{
    Mat4 r;
    for (int c = 0; c < 4; ++c) {
        for (int row = 0; row < 4; ++row) {
            r.m[c][row] = m[row][c];
        }
    }
    return r;
}

// Divides the matrix of cofactors by the determinant. The flat indexing works for either storage
// order, because the inverse of a transpose is the transpose of the inverse.
Mat4 Mat4::Inverse() const
{
    const float* a = Data();
    float inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    const float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    Mat4 r;
    // Only an exactly zero determinant yields identity; a tiny one still divides and gives very
    // large entries.
    if (det == 0) {
        return r;
    }
    for (int i = 0; i < 16; ++i) {
        r.m[i / 4][i % 4] = inv[i] / det;
    }
    return r;
}

void Bounds::Encapsulate(Vec3 p)
{
    // Both corners are computed before the box is overwritten, since each depends on the old
    // center and extents. The engine:: prefix is needed because the member Min and Max hide the
    // free functions.
    const Vec3 min = engine::Min(Min(), p);
    const Vec3 max = engine::Max(Max(), p);
    *this = FromMinMax(min, max);
}

void Bounds::Encapsulate(const Bounds& b)
{
    *this = FromMinMax(engine::Min(Min(), b.Min()), engine::Max(Max(), b.Max()));
}

Bounds Bounds::Transformed(const Mat4& matrix) const
{
    const Vec3 c = matrix.MultiplyPoint3x4(center);
    Vec3 e;
    for (int row = 0; row < 3; ++row) {
        // Absolute values add up the farthest reach of any corner without visiting all eight. A
        // quarter turn about z takes extents (2, 1, 0) to (1, 2, 0).
        e[row] = std::abs(matrix.m[0][row]) * extents.x + std::abs(matrix.m[1][row]) * extents.y +
                 std::abs(matrix.m[2][row]) * extents.z;
    }
    return {c, e};
}

} // namespace engine
