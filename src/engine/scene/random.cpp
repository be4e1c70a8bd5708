#include "engine/scene/random.h"

#include <cmath>
#include <numbers>

namespace engine {

std::mt19937& Random::Generator()
{
    static std::mt19937 generator(1);
    return generator;
}

void Random::Seed(std::uint32_t seed)
{
    Generator().seed(seed);
}

float Random::Value()
{
    // 24 bits fill a float's mantissa exactly; the standard distributions differ between libraries.
    return static_cast<float>(Generator()() >> 8) * (1.0f / 16777216.0f);
}

Vec2 Random::InsideUnitCircle()
{
    const float r = std::sqrt(Value());
    const float angle = Value() * 2 * std::numbers::pi_v<float>;
    return {r * std::cos(angle), r * std::sin(angle)};
}

Quat Random::Rotation()
{
    // Shoemake's uniform quaternion from three uniform numbers.
    const float u1 = Value(), u2 = Value(), u3 = Value();
    const float twoPi = 2 * std::numbers::pi_v<float>;
    const float a = std::sqrt(1 - u1), b = std::sqrt(u1);
    return Quat{a * std::sin(twoPi * u2), a * std::cos(twoPi * u2), b * std::sin(twoPi * u3), b * std::cos(twoPi * u3)}
        .Normalized();
}

} // namespace engine
