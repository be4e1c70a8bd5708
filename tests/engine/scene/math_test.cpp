/*
 * Checks vector, rotation, matrix and bounds maths against known values, within a small tolerance
 * because floating-point results carry rounding error.
 */
#include "engine/scene/vector_math.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

void ExpectNear(Vec3 actual, Vec3 expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5);
    EXPECT_NEAR(actual.y, expected.y, 1e-5);
    EXPECT_NEAR(actual.z, expected.z, 1e-5);
}

TEST(VectorMath, EulerTurnsYThenXThenZ)
{
    ExpectNear(Quat::Euler(0, 90, 0) * Vec3::Forward(), Vec3::Right());
    ExpectNear(Quat::Euler(0, 90, 0) * Vec3{-1, 0, 0}, Vec3::Forward()); // a spoon's handle to +z
    ExpectNear(Quat::Euler(90, 0, 0) * Vec3::Forward(), {0, -1, 0});
    ExpectNear(Quat::Euler(30, 40, 50).EulerAngles(), {30, 40, 50});
}

TEST(VectorMath, LookRotationPointsForwardWithUpKept)
{
    const Quat q = Quat::LookRotation({1, 0, 1});
    ExpectNear(q * Vec3::Forward(), Normalize({1, 0, 1}));
    ExpectNear(q * Vec3::Up(), Vec3::Up());
    // The view direction is parallel to the default up vector here, so their cross product is zero
    // and cannot supply a sideways axis.
    ExpectNear(Quat::LookRotation(Vec3::Up()) * Vec3::Forward(), Vec3::Up()); // straight up still works
}

TEST(VectorMath, InverseUndoesTrs)
{
    const Mat4 m = Mat4::Trs({1, 2, 3}, Quat::Euler(10, 20, 30), {2, 3, 4});
    ExpectNear(m.Inverse().MultiplyPoint3x4(m.MultiplyPoint3x4({0.5f, -1, 2})), {0.5f, -1, 2});
}

TEST(VectorMath, NormalizeGivesZeroForTinyVectors)
{
    ExpectNear(Normalize({3, 0, 4}), {0.6f, 0, 0.8f});
    // A length of 1e-6 counts as zero; the vector is not scaled up to unit length.
    ExpectNear(Normalize({1e-6f, 0, 0}), Vec3::Zero());
}

TEST(VectorMath, TransformedBoundsContainTheTurnedBox)
{
    const Bounds box{{0, 0, 0}, {1, 1, 1}};
    const Bounds turned = box.Transformed(Mat4::Trs({5, 0, 0}, Quat::Euler(0, 45, 0), Vec3::One()));
    EXPECT_NEAR(turned.center.x, 5, 1e-5);
    // Turned by 45 degrees, the unit half-extents reach cos 45° + sin 45° = √2 along x, while y is
    // unaffected.
    EXPECT_NEAR(turned.extents.x, std::sqrt(2.0f), 1e-5);
    EXPECT_NEAR(turned.extents.y, 1, 1e-5);
}

} // namespace
} // namespace engine
