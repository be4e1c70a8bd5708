#pragma once

#include "engine/ar/ar_session.h"
#include "engine/core/event.h"
#include "engine/scene/component.h"
#include "engine/scene/vector_math.h"

#include <optional>

namespace engine::ar {

/// Finds the table under the screen: while its node is active it tests the ray through the screen
/// centre against the kit's plane every frame and raises `AutomaticHit` while the ray meets it; a
/// `HitTest` at a screen point answers through `InteractiveHit`. Its child named "PlaneIndicator"
/// (when there is one) is shown at the automatic hit and hidden while there is none.
class PlaneFinder final : public Component {
public:
    /// Raised each frame that a surface lies under the screen centre, with the hit's pose.
    Event<const Pose&> AutomaticHit;
    /// The answer to `HitTest`: the pose where the ray meets the table, or absent.
    Event<const std::optional<Pose>&> InteractiveHit;

    /// Tests the ray through `screen` (pixels, origin lower-left) against the table; raises
    /// `InteractiveHit` with the result and returns it. Absent while there is no running kit.
    std::optional<Pose> HitTest(Vec2 screen);
    /// The last automatic hit, absent when the last frame found none.
    const std::optional<Pose>& LastAutomaticHit() const { return _last; }

    void Update() override;

private:
    std::optional<Pose> Test(Vec2 screen) const;
    std::optional<Pose> _last;
};

/// Puts the anchor stage at a hit's pose: the stage's node moves, its children go with it.
class ContentPositioner final : public Component {
public:
    /// The stage to move; the one stage is moved each time (it is never duplicated).
    void SetAnchorStage(Node* stage) { _stage = stage; }
    Node* AnchorStage() const { return _stage; }
    /// Moves the stage to `pose`; false without a stage.
    bool PositionContentAtPlaneAnchor(const Pose& pose);

private:
    Node* _stage = nullptr;
};

} // namespace engine::ar
