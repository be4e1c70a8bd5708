#pragma once

#include <array>
#include <cmath>

// Small value types for positions, rotations and colours. The world is left-handed: x right, y up,
// z forward (away from a camera with no rotation); angles of `Quat::Euler` are degrees.
namespace engine {

struct Vec2 {
    float x = 0, y = 0;

    constexpr Vec2() = default;
    constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}
    constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
    constexpr Vec2 operator/(float s) const { return {x / s, y / s}; }
    constexpr float operator[](int axis) const { return axis == 0 ? x : y; }
    constexpr float& operator[](int axis) { return axis == 0 ? x : y; }
    constexpr Vec2& operator+=(Vec2 o) { return *this = *this + o; }
    constexpr Vec2& operator-=(Vec2 o) { return *this = *this - o; }
    constexpr bool operator==(const Vec2&) const = default;
    float Length() const { return std::sqrt(x * x + y * y); }
};

struct Vec3 {
    float x = 0, y = 0, z = 0;

    constexpr Vec3() = default;
    constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    constexpr Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vec3 operator-() const { return {-x, -y, -z}; }
    constexpr Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Vec3 operator/(float s) const { return {x / s, y / s, z / s}; }
    constexpr Vec3& operator+=(Vec3 o) { return *this = *this + o; }
    constexpr Vec3& operator-=(Vec3 o) { return *this = *this - o; }
    constexpr Vec3& operator*=(float s) { return *this = *this * s; }
    constexpr bool operator==(const Vec3&) const = default;
    constexpr float operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
    constexpr float& operator[](int i) { return i == 0 ? x : i == 1 ? y : z; }
    float Length() const { return std::sqrt(x * x + y * y + z * z); }
    constexpr float SquaredLength() const { return x * x + y * y + z * z; }

    static constexpr Vec3 Zero() { return {0, 0, 0}; }
    static constexpr Vec3 One() { return {1, 1, 1}; }
    static constexpr Vec3 Up() { return {0, 1, 0}; }
    static constexpr Vec3 Right() { return {1, 0, 0}; }
    static constexpr Vec3 Forward() { return {0, 0, 1}; }
};

struct Vec4 {
    float x = 0, y = 0, z = 0, w = 0;

    constexpr Vec4() = default;
    constexpr Vec4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    constexpr Vec4(Vec3 v, float w_) : x(v.x), y(v.y), z(v.z), w(w_) {}
    constexpr Vec3 Xyz() const { return {x, y, z}; }
    constexpr bool operator==(const Vec4&) const = default;
};

/// Linear RGBA, each 0 to 1.
struct Color {
    float r = 1, g = 1, b = 1, a = 1;

    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1) : r(r_), g(g_), b(b_), a(a_) {}
    constexpr Color operator*(Color o) const { return {r * o.r, g * o.g, b * o.b, a * o.a}; }
    constexpr Color operator*(float s) const { return {r * s, g * s, b * s, a * s}; }
    constexpr bool operator==(const Color&) const = default;

    static constexpr Color White() { return {1, 1, 1, 1}; }
    static constexpr Color Black() { return {0, 0, 0, 1}; }
    static constexpr Color Clear() { return {0, 0, 0, 0}; }
};

constexpr Vec3 operator*(float s, Vec3 v)
{
    return v * s;
}
constexpr float Dot(Vec3 a, Vec3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
constexpr Vec3 Cross(Vec3 a, Vec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
constexpr Vec3 Scale(Vec3 a, Vec3 b)
{
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}
/// Component-wise product.
constexpr Vec2 Scale(Vec2 a, Vec2 b)
{
    return {a.x * b.x, a.y * b.y};
}
constexpr Color Lerp(const Color& a, const Color& b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
constexpr Vec3 Lerp(Vec3 a, Vec3 b, float t)
{
    return a + (b - a) * t;
}
constexpr float Lerp(float a, float b, float t)
{
    return a + (b - a) * t;
}
Vec3 Min(Vec3 a, Vec3 b);
Vec3 Max(Vec3 a, Vec3 b);
/// The unit vector along `v`; the zero vector when `v` is shorter than 1e-5.
Vec3 Normalize(Vec3 v);

/// A rotation as a unit quaternion.
struct Quat {
    float x = 0, y = 0, z = 0, w = 1;

    constexpr Quat() = default;
    constexpr Quat(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    constexpr bool operator==(const Quat&) const = default;

    static constexpr Quat Identity() { return {}; }
    /// Turns by `degrees` about `axis`.
    static Quat AngleAxis(float degrees, Vec3 axis);
    /// Turns about z, then x, then y, each in degrees.
    static Quat Euler(float xDegrees, float yDegrees, float zDegrees);
    static Quat Euler(Vec3 degrees) { return Euler(degrees.x, degrees.y, degrees.z); }
    /// The rotation that points +z along `forward` with +y as near to `up` as it can be.
    static Quat LookRotation(Vec3 forward, Vec3 up = Vec3::Up());

    Quat Normalized() const;
    Quat Inverse() const { return {-x, -y, -z, w}; }
    Vec3 EulerAngles() const;
};

Quat operator*(Quat a, Quat b);
Vec3 operator*(Quat q, Vec3 v);
Quat Slerp(Quat a, Quat b, float t);

/// Column-major 4×4 matrix (m[column][row]), as OpenGL takes it.
struct Mat4 {
    std::array<std::array<float, 4>, 4> m{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

    static Mat4 Identity() { return {}; }
    static Mat4 Translate(Vec3 t);
    static Mat4 Scale(Vec3 s);
    static Mat4 Rotate(Quat q);
    /// Translation × rotation × scale.
    static Mat4 Trs(Vec3 position, Quat rotation, Vec3 scale);
    /// An OpenGL projection (clip z −1 to 1) of eye space looking along −z; `fovYDegrees` vertical.
    static Mat4 Perspective(float fovYDegrees, float aspect, float near, float far);
    static Mat4 Orthographic(float left, float right, float bottom, float top, float near, float far);

    const float* Data() const { return &m[0][0]; }
    float operator()(int row, int column) const { return m[column][row]; }
    float& operator()(int row, int column) { return m[column][row]; }

    Mat4 Inverse() const;
    Mat4 Transposed() const;
    Vec3 MultiplyPoint(Vec3 p) const;    // with the perspective divide
    Vec3 MultiplyPoint3x4(Vec3 p) const; // affine part only
    Vec3 MultiplyVector(Vec3 v) const;   // no translation
    Vec4 operator*(Vec4 v) const;
    Vec3 GetPosition() const { return {m[3][0], m[3][1], m[3][2]}; }
};

Mat4 operator*(const Mat4& a, const Mat4& b);

/// An axis-aligned box.
struct Bounds {
    Vec3 center;
    Vec3 extents; // half the size

    Vec3 Min() const { return center - extents; }
    Vec3 Max() const { return center + extents; }
    Vec3 Size() const { return extents * 2; }
    static Bounds FromMinMax(Vec3 min, Vec3 max) { return {(min + max) * 0.5f, (max - min) * 0.5f}; }
    void Encapsulate(Vec3 p);
    void Encapsulate(const Bounds& b);
    /// The box around this one after `matrix`.
    Bounds Transformed(const Mat4& matrix) const;
};

/// A rectangle in pixels or canvas units: x, y of the lower-left corner.
struct Rect {
    float x = 0, y = 0, width = 0, height = 0;

    constexpr bool Contains(Vec2 p) const
    {
        return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height;
    }
    constexpr Vec2 Center() const { return {x + width / 2, y + height / 2}; }
    constexpr bool operator==(const Rect&) const = default;
};

/// A half-line from `origin` along the unit vector `direction`.
struct Ray {
    Vec3 origin;
    Vec3 direction;
    Vec3 GetPoint(float distance) const { return origin + direction * distance; }
};

} // namespace engine
