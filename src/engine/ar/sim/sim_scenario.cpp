#include "engine/ar/sim/sim_scenario.h"

#include <algorithm>
#include <cmath>

namespace engine::ar::sim {

namespace {

constexpr float Tau = 6.2831853f;

std::vector<Prop> Shelf()
{
    // The demo packages side by side on the table, in the order of the target list.
    return {
        {"Package 3017620422003", "Targets/3017620422003.png", {-0.30f, 0, 0}, 0.095f, 0.095f},
        {"Package 5449000000996", "Targets/5449000000996.png", {-0.16f, 0, 0}, 0.066f, 0.066f},
        {"Package 4001686735145", "Targets/4001686735145.png", {0.0f, 0, 0}, 0.14f, 0.05f},
        {"Package 4016993104836", "Targets/4016993104836.png", {0.17f, 0, 0}, 0.12f, 0.12f},
        {"Package 4056489161424", "Targets/4056489161424.png", {0.31f, 0, 0}, 0.08f, 0.08f},
    };
}

float Ease(float t)
{
    t = std::clamp(t, 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// A hand that holds the phone: a few millimetres and a few tenths of a degree, several slow sines.
void Shake(double seconds, Vec3& position, Vec3& euler)
{
    const auto t = static_cast<float>(seconds);
    position += Vec3{0.0020f * std::sin(Tau * 0.71f * t) + 0.0008f * std::sin(Tau * 2.3f * t + 1.0f),
                     0.0016f * std::sin(Tau * 0.53f * t + 2.0f) + 0.0007f * std::sin(Tau * 1.9f * t),
                     0.0012f * std::sin(Tau * 0.37f * t + 0.5f)};
    euler += Vec3{0.30f * std::sin(Tau * 0.61f * t + 0.3f), 0.30f * std::sin(Tau * 0.47f * t + 1.7f),
                  0.25f * std::sin(Tau * 0.83f * t + 2.9f)};
}

// Looking straight at a point of a face standing at z = 0 from `distance` in front of it.
Pose Facing(Vec3 point, float distance, Vec3 shakePosition, Vec3 shakeEuler)
{
    const Vec3 eye = point + Vec3{0, 0, -distance} + shakePosition;
    return {eye, Quat::Euler(shakeEuler)};
}

} // namespace

const std::vector<Scenario>& Scenarios()
{
    static const std::vector<Scenario> scenarios = [] {
        std::vector<Scenario> list;
        list.push_back({"scan", "approach the hazelnut spread jar until its barcode reads",
                        {{"Package 3017620422003", "Targets/3017620422003.png", {0, 0, 0}, 0.095f, 0.095f}}});
        list.push_back({"shelf", "pan along a shelf of the five demo packages", Shelf()});
        list.push_back({"table", "look down at the empty table", {}});
        list.push_back({"table_pair", "look down at the empty table from higher up, for two piles side by side", {}});
        list.push_back({"label", "an ingredient list with E-numbers",
                        {{"Label", "Sim/label.png", {0, 0.02f, 0}, 0.12f, 0}}});
        list.push_back({"nutrition", "a printed nutrition table",
                        {{"Nutrition table", "Sim/nutrition.png", {0, 0.02f, 0}, 0.12f, 0}}});
        list.push_back({"text", "a package front with its name, for package search",
                        {{"Package 4001686735145", "Targets/4001686735145.png", {0, 0, 0}, 0.14f, 0.05f}}});
        return list;
    }();
    return scenarios;
}

const Scenario* FindScenario(std::string_view name)
{
    for (const Scenario& scenario : Scenarios()) {
        if (scenario.name == name) {
            return &scenario;
        }
    }
    return nullptr;
}

Pose PhonePose(const Scenario& scenario, std::span<const float> faceHeights, double seconds)
{
    Vec3 shakePosition;
    Vec3 shakeEuler;
    Shake(seconds, shakePosition, shakeEuler);
    const auto t = static_cast<float>(seconds);
    const float firstHeight = faceHeights.empty() ? 0.1f : faceHeights[0];

    if (scenario.name == "scan") {
        // From arm's length to 12 cm in front of the barcode over four seconds, then held there.
        const Prop& jar = scenario.props[0];
        const Vec3 barcode = jar.position + Vec3{0.228f * jar.widthMeters, 0.151f * firstHeight, 0};
        const Vec3 start = jar.position + Vec3{0, 0.5f * firstHeight, 0};
        const float k = Ease((t - 0.5f) / 4.0f);
        return Facing(Lerp(start, barcode, k), Lerp(0.55f, 0.12f, k), shakePosition, shakeEuler);
    }
    if (scenario.name == "shelf") {
        // Along the shelf and back at 45 cm, eight seconds each way.
        const float phase = std::fmod(t, 16.0f) / 8.0f;
        const float k = Ease(phase <= 1 ? phase : 2 - phase);
        const Vec3 point{Lerp(-0.34f, 0.34f, k), 0.07f, 0};
        return Facing(point, 0.45f, shakePosition, shakeEuler + Vec3{4, 0, 0});
    }
    if (scenario.name == "table") {
        // 35 cm above the table, pitched down, drifting slowly over it.
        const Vec3 eye = Vec3{0.04f * std::sin(Tau * t / 10), 0.35f, -0.35f + 0.03f * std::sin(Tau * t / 7)} +
                         shakePosition;
        return {eye, Quat::Euler(Vec3{50, 0, 0} + shakeEuler)};
    }
    if (scenario.name == "table_pair") {
        // Two piles 20 cm apart with their labels are wider than the portrait view at 35 cm: from 50 cm up
        // the pair and the drift fit, with the view's middle on the table's origin.
        const Vec3 eye = Vec3{0.03f * std::sin(Tau * t / 10), 0.5f, -0.42f + 0.02f * std::sin(Tau * t / 7)} +
                         shakePosition;
        return {eye, Quat::Euler(Vec3{50, 0, 0} + shakeEuler)};
    }
    // The sheet or the package front, filling most of the view.
    const Prop& prop = scenario.props[0];
    const float distance = prop.widthMeters / 0.716f / 0.92f;
    const Vec3 centre = prop.position + Vec3{0, 0.5f * firstHeight, 0};
    // The front is seen from above its middle, so that its name is in view and its barcode, at the
    // bottom edge, is not: the name is what finds the product.
    Vec3 point = scenario.name == "text" ? centre + Vec3{0, 0.42f * firstHeight, 0} : centre;
    if (scenario.name == "nutrition") {
        // The table is held in the viewfinder, whose middle stands 15 % of the upright frame's height
        // above the frame's middle; the hint under the viewfinder then covers none of its lines.
        const float seenHeight = distance * 0.716f * 16.0f / 9.0f;
        point.y -= 0.15f * seenHeight;
    }
    return Facing(point, distance, shakePosition, shakeEuler);
}

} // namespace engine::ar::sim
