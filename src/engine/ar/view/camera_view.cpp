#include "engine/ar/view/camera_view.h"

#include "engine/ar/ar_session.h"
#include "engine/render/camera.h"
#include "engine/render/texture.h"
#include "engine/scene/input/screen.h"
#include "engine/scene/node.h"

namespace engine::ar {

void CameraView::Upright(const std::uint8_t* rgb, int width, int height, int orientation,
                         std::vector<std::uint8_t>& out, int& outWidth, int& outHeight)
{
    const auto o = static_cast<ScreenOrientation>(orientation);
    const bool landscape = o == ScreenOrientation::LandscapeLeft || o == ScreenOrientation::LandscapeRight;
    outWidth = landscape ? width : height;
    outHeight = landscape ? height : width;
    out.resize(std::size_t(outWidth) * outHeight * 4);
    std::uint8_t* dst = out.data();
    for (int y = 0; y < outHeight; ++y) {
        for (int x = 0; x < outWidth; ++x, dst += 4) {
            int sx = x, sy = y;
            switch (o) {
            case ScreenOrientation::LandscapeLeft:
                break;
            case ScreenOrientation::LandscapeRight:
                sx = width - 1 - x;
                sy = height - 1 - y;
                break;
            case ScreenOrientation::PortraitUpsideDown:
                sx = width - 1 - y;
                sy = x;
                break;
            default:
                sx = y;
                sy = height - 1 - x;
                break;
            }
            const std::uint8_t* src = rgb + (std::size_t(sy) * width + sx) * 3;
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            dst[3] = 255;
        }
    }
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
    if (!color || color->Width <= 0 || color->Height <= 0) {
        return;
    }
    int width = 0, height = 0;
    Upright(color->Pixels.data(), color->Width, color->Height, static_cast<int>(session->Orientation()), _pixels,
            width, height);
    if (!_texture || _texture->Width() != width || _texture->Height() != height || !_texture->IsAlive()) {
        _texture = Texture::Create(width, height);
    }
    _texture->SetPixels(std::move(_pixels));
    _pixels = {};
    camera->SetBackground(_texture);
}

} // namespace engine::ar
