#pragma once

#include "engine/ar/plane_finder.h"

#include <optional>

namespace kavero {

/// A plane finder for a table at a known height (y = 0 unless set) seen by the main camera: the
/// desk of a fixed camera, and the scene of the table demo. Hits are turned as the viewer stands:
/// their forward axis points away from the camera, level with the table, so +x is the viewer's right.
class FixedPlaneFinder final : public engine::ar::PlaneFinder {
public:
    float TableHeight = 0;
    /// How far from the table's centre (x = z = 0) a hit still counts, in metres.
    float Extent = 1.5f;

    void PerformHitTest(engine::Vec2 screen) override;
    /// The ray through a screen point against the table, or absent.
    std::optional<engine::ar::HitResult> HitTest(engine::Vec2 screen) const;

protected:
    void Update() override;
};

} // namespace kavero
