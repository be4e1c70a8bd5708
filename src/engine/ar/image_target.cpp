#include "engine/ar/image_target.h"

namespace engine::ar {

std::string_view TrackingStatusName(TrackingStatus status)
{
    switch (status) {
    case TrackingStatus::NoPose:
        return "NoPose";
    case TrackingStatus::Limited:
        return "Limited";
    case TrackingStatus::Tracked:
        return "Tracked";
    case TrackingStatus::ExtendedTracked:
        return "ExtendedTracked";
    }
    return "NoPose";
}

void ImageTarget::SetStatus(TrackingStatus status)
{
    if (status == _status) {
        return;
    }
    _status = status;
    StatusChanged.Raise(status);
}

} // namespace engine::ar
