/*
 * Paints the session's colour frame behind the scene and keeps the node's camera in step with the
 * session. On each update the node takes the session's pose and the camera its field of view; then
 * the pixels go into a texture, a quad is sized to cover the screen, and the quad's child node and
 * material are made on first use. The field of view has to be set before the quad is placed,
 * because the quad's size is worked out from it. Pixels stay in sensor orientation, and the turn
 * for the screen is made in the texture coordinates.
 */
#include "engine/ar/view/camera_view.h"

#include "engine/ar/ar_session.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/texture.h"
#include "engine/scene/input/screen.h"
#include "engine/scene/node.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace engine::ar {

// Works through the corners in the order of the quad's vertices, so `uvs[i]` belongs to vertex `i`
// in `Place`. For an upright screen the top-left corner (0, 0) gives s = 0 and t = 1, stored as
// (0, 0), and the top-right corner (1, 0) gives s = 0 and t = 0, stored as (0, 1).
void CameraView::CornerUvs(int orientation, float (&uvs)[4][2])
{
    // Screen corners as (x right, y down) in 0…1; the frame's texel (s right, t down) under each.
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        const float x = corners[i][0], y = corners[i][1];
        float s = x, t = y;
        switch (static_cast<ScreenOrientation>(orientation)) {
        case ScreenOrientation::LandscapeLeft:
            break;
        case ScreenOrientation::LandscapeRight:
            s = 1 - x;
            t = 1 - y;
            break;
        case ScreenOrientation::PortraitUpsideDown:
            s = 1 - y;
            t = x;
            break;
        default: // upright: the sensor's top row is the screen's right column
            s = y;
            t = 1 - x;
            break;
        }
        uvs[i][0] = s;
        uvs[i][1] = 1 - t; // texture v runs up
    }
}

void CameraView::Place(int frameWidth, int frameHeight, int orientation)
{
    auto* camera = GetNode().GetComponent<engine::Camera>();
    const auto sw = static_cast<float>(std::max(1, Screen::Width()));
    const auto sh = static_cast<float>(std::max(1, Screen::Height()));
    const auto o = static_cast<ScreenOrientation>(orientation);
    const bool landscape = o == ScreenOrientation::LandscapeLeft || o == ScreenOrientation::LandscapeRight;
    const float shownWidth = static_cast<float>(landscape ? frameWidth : frameHeight);
    const float shownHeight = static_cast<float>(landscape ? frameHeight : frameWidth);
    // The larger ratio fills the screen and lets the other axis overhang. A 640 × 480 frame on an
    // upright 1080 × 1920 screen is shown as 480 × 640; the ratios are 2.25 and 3, so it becomes
    // 1440 × 1920 and loses 180 pixels on each side.
    const float scale = std::max(sw / shownWidth, sh / shownHeight);
    // Near the far plane, so that everything of the scene stands in front of it.
    const float distance = camera->FarClip() * 0.9f;
    // `FieldOfView` is in degrees over the screen's height, so dividing by 360 gives the half
    // angle in radians.
    const float halfScreen = distance * std::tan(camera->FieldOfView() * std::numbers::pi_v<float> / 360);
    const float perPixel = 2 * halfScreen / sh;
    const float hx = shownWidth * scale * perPixel / 2;
    const float hy = shownHeight * scale * perPixel / 2;
    float uvs[4][2];
    CornerUvs(orientation, uvs);
    if (!_mesh) {
        _mesh = Mesh::Create("Camera background");
        _mesh->SetColors({Color{1, 1, 1, 1}, Color{1, 1, 1, 1}, Color{1, 1, 1, 1}, Color{1, 1, 1, 1}});
        _mesh->SetNormals({Vec3{0, 0, -1}, Vec3{0, 0, -1}, Vec3{0, 0, -1}, Vec3{0, 0, -1}});
        // Front towards the camera (−z).
        _mesh->SetTriangles({0, 1, 2, 0, 2, 3});
    }
    _mesh->SetVertices({Vec3{-hx, hy, distance}, Vec3{hx, hy, distance}, Vec3{hx, -hy, distance},
                        Vec3{-hx, -hy, distance}});
    _mesh->SetUVs({Vec2{uvs[0][0], uvs[0][1]}, Vec2{uvs[1][0], uvs[1][1]}, Vec2{uvs[2][0], uvs[2][1]},
                   Vec2{uvs[3][0], uvs[3][1]}});
    _mesh->RecalculateBounds();
}

void CameraView::Update()
{
    Session* session = Session::Current();
    auto* camera = GetNode().GetComponent<engine::Camera>();
    if (!session || !camera) {
        return;
    }
    camera->SetCullingMask(camera->CullingMask() & ~(1u << SimulatedWorldLayer));
    const Pose pose = session->CameraPose();
    GetNode().SetPosition(pose.Position);
    GetNode().SetRotation(pose.Rotation);
    camera->SetFieldOfView(session->ScreenFieldOfView(static_cast<float>(Screen::Width()),
                                                      static_cast<float>(Screen::Height())));
    ar::Camera* device = session->Running() ? session->Camera() : nullptr;
    const auto color = device ? device->CurrentColorImage() : std::nullopt;
    // Without a usable frame the last picture stays up, still following the node's pose.
    if (!color || color->Width <= 0 || color->Height <= 0 ||
        color->Pixels.size() < std::size_t(color->Width) * color->Height * 4) {
        return;
    }
    if (!_texture || !_texture->IsAlive() || _texture->Width() != color->Width || _texture->Height() != color->Height) {
        _texture = Texture::Create(color->Width, color->Height);
    }
    // Rows from the top, as the frame comes; copied into the texture's own buffer, the GPU does the rest.
    _texture->SetPixels(color->Pixels.first(std::size_t(color->Width) * color->Height * 4));
    Place(color->Width, color->Height, static_cast<int>(session->Orientation()));
    // `Place` has to run before this, since the renderer is given the mesh made there.
    if (!_quad) {
        _quad = &GetNode().CreateChild("CameraBackground");
        _material = Material::Create("Unlit/VertexColor", "Camera background");
        auto& renderer = _quad->AddComponent<MeshRenderer>(_mesh, _material);
        renderer.SetCastShadows(false);
        renderer.SetReceiveShadows(false);
        renderer.SetBackdrop(true);
    }
    // Set with every frame, because a change of frame size replaces the texture object.
    _material->SetMainTexture(_texture);
}

} // namespace engine::ar
