#include "engine/ar/image_target.h"

#include "engine/scene/node.h"
#include "engine/scene/scene.h"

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

ImageTarget& ImageTarget::Create(const std::string& name, float widthMeters, int pictureWidth, int pictureHeight)
{
    Node* root = Scene::Main().Find("ARTargets");
    if (!root) {
        root = &Scene::Main().CreateNode("ARTargets");
    }
    const float height = widthMeters * static_cast<float>(pictureHeight) / static_cast<float>(pictureWidth);
    Node& node = root->CreateChild("ImageTarget " + name);
    return node.AddComponent<ImageTarget>(name, Vec2{widthMeters, height});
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
