#include "engine/render/camera.h"

#include "engine/scene/input/screen.h"
#include "engine/scene/node.h"
#include "engine/scene/scene.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// The world is left-handed with the camera looking along +z; GL's eye space looks along −z.
const Mat4 FlipZ = Mat4::Scale({1, 1, -1});

} // namespace

void Camera::SetClipPlanes(float near, float far)
{
    _near = std::max(near, 1e-5f);
    _far = std::max(far, _near * 1.001f);
}

int Camera::PixelWidth() const
{
    return _target ? _target->Width() : Screen::Width();
}
int Camera::PixelHeight() const
{
    return _target ? _target->Height() : Screen::Height();
}

float Camera::Aspect() const
{
    const int height = std::max(1, PixelHeight());
    return static_cast<float>(std::max(1, PixelWidth())) / static_cast<float>(height);
}

Mat4 Camera::ViewMatrix() const
{
    const Node& node = GetNode();
    // Scale does not belong in a view: only position and rotation count.
    const Mat4 cameraToWorld = Mat4::Trs(node.Position(), node.Rotation(), Vec3::One());
    return FlipZ * cameraToWorld.Inverse();
}

Mat4 Camera::ProjectionMatrix() const
{
    if (_projection == Projection::Orthographic) {
        const float halfHeight = _orthographicSize;
        const float halfWidth = halfHeight * Aspect();
        return Mat4::Orthographic(-halfWidth, halfWidth, -halfHeight, halfHeight, _near, _far);
    }
    return Mat4::Perspective(_fieldOfView, Aspect(), _near, _far);
}

Vec3 Camera::WorldToScreenPoint(Vec3 world) const
{
    const Vec4 clip = ProjectionMatrix() * (ViewMatrix() * Vec4(world, 1));
    const Vec3 eye = (ViewMatrix() * Vec4(world, 1)).Xyz();
    const float w = clip.w != 0 ? clip.w : 1e-6f;
    const float ndcX = clip.x / w;
    const float ndcY = clip.y / w;
    return {(ndcX * 0.5f + 0.5f) * static_cast<float>(PixelWidth()),
            (ndcY * 0.5f + 0.5f) * static_cast<float>(PixelHeight()), -eye.z};
}

Ray Camera::ScreenPointToRay(Vec2 screen) const
{
    const float ndcX = screen.x / static_cast<float>(std::max(1, PixelWidth())) * 2 - 1;
    const float ndcY = screen.y / static_cast<float>(std::max(1, PixelHeight())) * 2 - 1;
    const Mat4 inverse = (ProjectionMatrix() * ViewMatrix()).Inverse();
    const Vec3 nearPoint = inverse.MultiplyPoint({ndcX, ndcY, -1});
    const Vec3 farPoint = inverse.MultiplyPoint({ndcX, ndcY, 1});
    return {nearPoint, Normalize(farPoint - nearPoint)};
}

Camera* Camera::Main()
{
    Camera* best = nullptr;
    for (Camera* camera : Scene::Main().FindComponents<Camera>()) {
        if (!camera->IsActiveAndEnabled()) {
            continue;
        }
        if (camera->_main) {
            return camera;
        }
        if (best == nullptr || camera->_depth < best->_depth) {
            best = camera;
        }
    }
    return best;
}

} // namespace engine
