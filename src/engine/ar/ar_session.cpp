#include "engine/ar/ar_session.h"

#include "engine/ar/image_target.h"
#include "engine/scene/frame_loop.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine::ar {
namespace {

Session* current = nullptr;

float Radians(float degrees)
{
    return degrees * std::numbers::pi_v<float> / 180.0f;
}

float Degrees(float radians)
{
    return radians * 180.0f / std::numbers::pi_v<float>;
}

} // namespace

Session* Session::Current()
{
    return current;
}

void Session::SetCurrent(Session* session)
{
    static Subscription frames = FrameLoop::Main().Input.Subscribe([] {
        if (current) {
            current->BeginFrame();
        }
    });
    current = session;
}

Pose Session::CameraPose() const
{
    return DeskPose();
}

ImageTarget* Session::CreateImageTarget(const TargetPicture&, float, const std::string&)
{
    return nullptr;
}

std::optional<Pose> Session::HitTestPlane(const Ray& ray) const
{
    // The plane y = 0, hit from above only.
    if (ray.direction.y >= -1e-6f || ray.origin.y <= 0) {
        return std::nullopt;
    }
    const float distance = -ray.origin.y / ray.direction.y;
    Vec3 point = ray.GetPoint(distance);
    point.y = 0;
    // The pose faces the camera: its forward is the ray's direction laid flat on the plane.
    Vec3 flat{ray.direction.x, 0, ray.direction.z};
    const Quat rotation = flat.Length() > 1e-6f ? Quat::LookRotation(Normalize(flat), Vec3::Up()) : Quat{};
    return Pose{point, rotation};
}

bool Session::FrameTurned() const
{
    const ScreenOrientation orientation = Orientation();
    return orientation != ScreenOrientation::LandscapeLeft && orientation != ScreenOrientation::LandscapeRight;
}

namespace {

// Focal length in screen pixels of a frame shown aspect-filled on the screen.
float ScreenFocal(const Session& session, float width, float height)
{
    const float w = static_cast<float>(session.FrameWidth());
    const float h = static_cast<float>(session.FrameHeight());
    if (w <= 0 || h <= 0 || width <= 0 || height <= 0) {
        return height / 2 / std::tan(Radians(30));
    }
    const bool turned = session.FrameTurned();
    const float shownWidth = turned ? h : w;
    const float shownHeight = turned ? w : h;
    const float scale = std::max(width / shownWidth, height / shownHeight);
    const float focal = w / 2 / std::tan(Radians(session.SensorFieldOfView()) / 2);
    return focal * scale;
}

} // namespace

float Session::ScreenFieldOfView(float width, float height) const
{
    return Degrees(2 * std::atan(height / 2 / ScreenFocal(*this, width, height)));
}

Ray Session::ScreenPointToRay(Vec2 point, float width, float height) const
{
    const float focal = ScreenFocal(*this, width, height);
    const Vec3 local = Normalize(Vec3{(point.x - width / 2) / focal, (point.y - height / 2) / focal, 1});
    const Pose pose = CameraPose();
    return {pose.Position, Normalize(pose.Rotation * local)};
}

Pose DeskPose()
{
    return {{0, 0.40f, -0.40f}, Quat::Euler(45, 0, 0)};
}

} // namespace engine::ar
