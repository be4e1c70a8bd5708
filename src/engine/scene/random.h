#pragma once

#include "engine/scene/vector_math.h"

#include <cstdint>
#include <random>

namespace engine {

/// The engine's shared pseudo-random generator. Seeded (with 1 unless told), so a run repeats: the
/// same seed and the same calls give the same numbers on every machine.
class Random {
public:
    static void Seed(std::uint32_t seed);
    /// Uniform in [0, 1).
    static float Value();
    /// Uniform in [min, max).
    static float Range(float min, float max) { return min + (max - min) * Value(); }
    /// A uniform point inside the unit disc.
    static Vec2 InsideUnitCircle();
    /// A uniformly distributed rotation.
    static Quat Rotation();

private:
    static std::mt19937& Generator();
};

} // namespace engine
