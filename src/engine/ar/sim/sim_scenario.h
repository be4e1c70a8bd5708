#pragma once

#include "engine/ar/ar_session.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine::ar::sim {

/// Something the simulated phone's world holds besides the table: a package standing on the table
/// with its printed face towards −z, or a printed sheet standing upright.
struct Prop {
    std::string name;
    /// Texture resource of the front face ("Targets/3017620422003.png", "Sim/label.png").
    std::string picture;
    /// Centre of the bottom of the front face, metres.
    Vec3 position;
    /// Printed width of the face; its height follows from the picture's aspect.
    float widthMeters = 0.1f;
    /// Depth of the box (0 for a sheet).
    float depthMeters = 0.05f;
};

/// A scripted scene: what stands on the table and where the phone is at each moment.
struct Scenario {
    std::string name;
    std::string description;
    std::vector<Prop> props;
};

/// The scenarios, in the order `--camera help` lists them; "scan" first (the default).
const std::vector<Scenario>& Scenarios();
const Scenario* FindScenario(std::string_view name);

/// The phone's pose `seconds` into the scenario, hand shake included; same answer on every call.
/// `faceHeights` gives each prop's face height (from its picture), in the order of `props`.
Pose PhonePose(const Scenario& scenario, std::span<const float> faceHeights, double seconds);

} // namespace engine::ar::sim
