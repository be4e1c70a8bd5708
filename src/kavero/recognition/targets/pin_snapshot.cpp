#include "kavero/recognition/targets/pin_snapshot.h"

#include "engine/ar/ar_session.h"
#include "engine/scene/input/screen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace kavero {

float PinSnapshot::Detail(std::span<const std::uint8_t> gray, int w, int h)
{
    if (h - 1 <= 1 || w <= 0 || gray.size() < std::size_t(w) * h) {
        return 0;
    }
    auto at = [&](int y, int x) { return static_cast<int>(gray[std::size_t(y) * w + x]); };
    long long edges = 0;
    long long samples = 0;
    for (int y = 1; y < h - 1; y += 2) {
        for (int x = 1; x < w - 1; x += 2) {
            ++samples;
            if (std::abs(at(y, x + 1) - at(y, x - 1)) + std::abs(at(y + 1, x) - at(y - 1, x)) > 40) {
                ++edges;
            }
        }
    }
    return samples == 0 ? 0 : static_cast<float>(static_cast<double>(edges) / static_cast<double>(samples));
}

std::shared_ptr<engine::Texture> PinSnapshot::Capture(engine::Rect viewfinder, float& detail)
{
    detail = 0;
    engine::ar::Session* session = engine::ar::Session::Current();
    engine::ar::Camera* camera = session ? session->Camera() : nullptr;
    if (!camera || !session->Running()) {
        return nullptr;
    }
    const auto image = camera->CurrentGrayImage();
    if (!image || image->Pixels.empty() || image->Width < 64 || image->Height < 64) {
        return nullptr;
    }
    const int W = image->Width;
    const int H = image->Height;
    const int rowBytes = std::max(image->Stride, W);
    if (image->Pixels.size() < std::size_t(rowBytes) * (H - 1) + W) {
        return nullptr;
    }
    using engine::ar::ScreenOrientation;
    const ScreenOrientation orientation = session->Orientation();
    const bool landscape =
        orientation == ScreenOrientation::LandscapeLeft || orientation == ScreenOrientation::LandscapeRight;
    const double G = landscape ? W : H;
    const double Hs = landscape ? H : W;
    const double sw = engine::Screen::Width();
    const double sh = engine::Screen::Height();
    const double scale = std::max(sw / G, sh / Hs);
    // Halves to even: the default rounding mode.
    auto round = [](double v) { return static_cast<int>(std::nearbyint(v)); };
    const double xMin = viewfinder.x;
    const double xMax = viewfinder.x + viewfinder.width;
    const double yMin = viewfinder.y;
    const double yMax = viewfinder.y + viewfinder.height;
    int left = round(G / 2 + (xMin - sw / 2) / scale);
    int right = round(G / 2 + (xMax - sw / 2) / scale);
    int top = round(Hs / 2 + (sh - yMax - sh / 2) / scale);
    int bottom = round(Hs / 2 + (sh - yMin - sh / 2) / scale);
    left = std::clamp(left, 0, static_cast<int>(G) - 1);
    right = std::clamp(right, 1, static_cast<int>(G));
    top = std::clamp(top, 0, static_cast<int>(Hs) - 1);
    bottom = std::clamp(bottom, 1, static_cast<int>(Hs));
    const int cw = right - left;
    const int ch = bottom - top;
    if (cw < 48 || ch < 48) {
        return nullptr;
    }
    const int v = std::max(1, (std::max(cw, ch) + MaxSide - 1) / MaxSide);
    const int outW = cw / v;
    const int outH = ch / v;
    std::vector<std::uint8_t> gray(std::size_t(outW) * outH);
    for (int i = 0; i < outH; ++i) {
        for (int j = 0; j < outW; ++j) {
            const int X = left + v * j;
            const int Y = top + v * i;
            int cx = 0, cy = 0;
            switch (orientation) {
            case ScreenOrientation::LandscapeLeft:
                cx = X;
                cy = Y;
                break;
            case ScreenOrientation::LandscapeRight:
                cx = W - 1 - X;
                cy = H - 1 - Y;
                break;
            case ScreenOrientation::PortraitUpsideDown:
                cx = W - 1 - Y;
                cy = X;
                break;
            default:
                cx = Y;
                cy = H - 1 - X;
                break;
            }
            cx = std::clamp(cx, 0, W - 1);
            cy = std::clamp(cy, 0, H - 1);
            gray[std::size_t(i) * outW + j] = image->Pixels[std::size_t(cy) * rowBytes + cx];
        }
    }
    detail = Detail(gray, outW, outH);
    auto texture = engine::Texture::Create(outW, outH, engine::TextureFormat::RGBA8, false, true);
    texture->SetName("PinSnapshot");
    std::vector<std::uint8_t> rgba(gray.size() * 4);
    for (std::size_t k = 0; k < gray.size(); ++k) {
        rgba[k * 4] = rgba[k * 4 + 1] = rgba[k * 4 + 2] = gray[k];
        rgba[k * 4 + 3] = 255;
    }
    // Rows from the top: the picture's top row is the texture's top row.
    texture->SetPixels(std::move(rgba));
    return texture;
}

} // namespace kavero
