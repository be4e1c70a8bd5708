#include "kavero/table/fixed_plane_finder.h"

#include "engine/render/camera.h"
#include "engine/scene/input/screen.h"

#include <cmath>

namespace kavero {

using engine::Vec3;

std::optional<engine::ar::HitResult> FixedPlaneFinder::HitTest(engine::Vec2 screen) const
{
    engine::Camera* camera = engine::Camera::Main();
    if (!camera) {
        return std::nullopt;
    }
    const engine::Ray ray = camera->ScreenPointToRay(screen);
    if (std::abs(ray.direction.y) < 1e-6f) {
        return std::nullopt;
    }
    const float t = (TableHeight - ray.origin.y) / ray.direction.y;
    if (!(t > 0)) {
        return std::nullopt;
    }
    const Vec3 point = ray.GetPoint(t);
    if (std::abs(point.x) > Extent || std::abs(point.z) > Extent) {
        return std::nullopt;
    }
    Vec3 away = point - camera->GetNode().Position();
    away.y = 0;
    const engine::Quat rotation =
        away.SquaredLength() > 1e-8f ? engine::Quat::LookRotation(away, Vec3::Up()) : engine::Quat::Identity();
    return engine::ar::HitResult{point, rotation};
}

void FixedPlaneFinder::PerformHitTest(engine::Vec2 screen)
{
    InteractiveHitTestResult.Raise(HitTest(screen));
}

void FixedPlaneFinder::Update()
{
    AutomaticHitTestResult.Raise(
        HitTest({static_cast<float>(engine::Screen::Width()) * 0.5f, static_cast<float>(engine::Screen::Height()) * 0.5f}));
}

} // namespace kavero
