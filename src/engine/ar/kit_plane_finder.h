#pragma once

#include "engine/ar/ar_session.h"
#include "engine/ar/plane_finder.h"

#include <optional>

namespace engine::ar {

/// The plane finder on the current kit: the ray through a screen point against the kit's table plane.
/// While its node is active it raises `AutomaticHitTestResult` each frame with the hit under the
/// screen centre (absent while there is none) and shows its child "PlaneIndicator" (when it has one)
/// at that hit, hidden while there is none.
class KitPlaneFinder final : public PlaneFinder {
public:
    void PerformHitTest(Vec2 screen) override;
    /// The hit at a screen point (pixels, origin lower-left); absent without a running kit.
    std::optional<HitResult> HitTest(Vec2 screen) const;
    /// The last automatic hit, absent when the last frame found none.
    const std::optional<HitResult>& LastAutomaticHit() const { return _last; }

    void Update() override;

private:
    std::optional<HitResult> _last;
};

} // namespace engine::ar
