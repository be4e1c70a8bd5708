#pragma once

#include "engine/core/event.h"
#include "engine/scene/component.h"
#include "engine/scene/vector_math.h"

#include <string>
#include <string_view>

namespace engine::ar {

enum class TrackingStatus { NoPose, Limited, Tracked, ExtendedTracked };

/// "NoPose", "Limited", "Tracked", "ExtendedTracked".
std::string_view TrackingStatusName(TrackingStatus status);

/// An image target the kit made at run time. It sits on its own node: while tracked, the node stands
/// at the centre of the printed picture with +y out of its face and +z along the picture's up, in
/// metres. The kit sets the status and the pose each frame.
class ImageTarget final : public Component {
public:
    ImageTarget(std::string name, Vec2 sizeMeters) : _name(std::move(name)), _size(sizeMeters) {}

    /// For the kits: a target on a node of its own, "ImageTarget NAME" under the main scene's
    /// "ARTargets", printed `widthMeters` wide with the picture's aspect.
    static ImageTarget& Create(const std::string& name, float widthMeters, int pictureWidth, int pictureHeight);

    const std::string& TargetName() const { return _name; }
    /// Printed width and height in metres.
    Vec2 Size() const { return _size; }
    TrackingStatus Status() const { return _status; }

    /// Raised on the main thread with the new status each time it changes.
    Event<TrackingStatus> StatusChanged;

    /// For the kit: changes the status, raising `StatusChanged` when it differs.
    void SetStatus(TrackingStatus status);

private:
    std::string _name;
    Vec2 _size;
    TrackingStatus _status = TrackingStatus::NoPose;
};

} // namespace engine::ar
