#pragma once

#include "engine/core/event.h"
#include "engine/scene/component.h"
#include "engine/scene/node.h"
#include "engine/scene/vector_math.h"

#include <optional>

namespace engine::ar {

/// A pose on a detected surface: where a ray met it, turned so that its up is the surface's normal.
struct HitResult {
    Vec3 Position;
    Quat Rotation;
};

/// The kit's ground-plane finder. While active it raises `AutomaticHitTestResult` every frame with
/// the surface under the screen centre (absent when there is none); `PerformHitTest` answers through
/// `InteractiveHitTestResult`. Its child nodes draw the plane indicator.
class PlaneFinder : public Component {
public:
    Event<std::optional<HitResult>> AutomaticHitTestResult;
    Event<std::optional<HitResult>> InteractiveHitTestResult;

    /// Tests the ray through a screen point (pixels, origin lower-left) against the surface.
    virtual void PerformHitTest(Vec2 screen) = 0;
};

/// Puts an anchor stage at a hit result's pose: the same stage moved each time, or (duplicating) a
/// copy of it left behind at every placement.
class ContentPositioner {
public:
    bool DuplicateStage = true;
    Node* AnchorStage = nullptr;

    /// Moves the anchor stage to the hit; false without a stage.
    bool PositionContentAtHit(const HitResult& hit)
    {
        if (!AnchorStage) {
            return false;
        }
        AnchorStage->SetPosition(hit.Position);
        AnchorStage->SetRotation(hit.Rotation);
        return true;
    }
};

} // namespace engine::ar
