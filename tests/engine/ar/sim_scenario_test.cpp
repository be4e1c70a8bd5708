#include <gtest/gtest.h>

#include "engine/ar/sim/sim_scenario.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace engine::ar::sim {
namespace {

// Where a printed sheet's middle is seen, as a share of the upright frame's height from its top: the
// simulated sensor sees 65 degrees across its long side, which stands upright.
TEST(SimScenarioTest, PrintedSheetsAreHeldWhereTheScreenAsksForThem)
{
    struct Case {
        const char* scenario;
        float fromTop; // the viewfinder's middle for a table; the frame's middle for a label
    };
    const Case cases[] = {{"nutrition", 0.35f}, {"label", 0.5f}};
    const float halfHeight = std::tan(65.0f / 2 * std::numbers::pi_v<float> / 180);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        const Scenario* scenario = FindScenario(c.scenario);
        ASSERT_NE(scenario, nullptr);
        const std::vector<float> heights = {0.1f};
        const Vec3 middle = scenario->props[0].position + Vec3{0, 0.05f, 0};
        for (const double seconds : {0.0, 1.3, 4.7, 9.1}) {
            const Pose pose = PhonePose(*scenario, heights, seconds);
            const Vec3 seen = pose.Rotation.Inverse() * (middle - pose.Position);
            ASSERT_GT(seen.z, 0);
            // The hand's shake moves it by a few thousandths of the frame.
            EXPECT_NEAR(0.5f - seen.y / seen.z / halfHeight / 2, c.fromTop, 0.02f) << seconds;
        }
    }
}

} // namespace
} // namespace engine::ar::sim
