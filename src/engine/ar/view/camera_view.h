#pragma once

#include "engine/scene/component.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {
class Texture;
}

namespace engine::ar {

/// Makes the camera on its node the kit's eye: each frame the node takes the kit's camera pose and
/// the camera its field of view, and the kit's colour frame, turned upright for the screen, becomes
/// the background (aspect-filled). The simulated world's layer is left out of this camera.
class CameraView final : public Component {
public:
    void Update() override;
    /// The last background picture (nullptr before the first colour frame).
    const std::shared_ptr<Texture>& Background() const { return _texture; }

    /// Turns a frame of `width` × `height` RGB pixels upright for the screen into RGBA `out`,
    /// `outWidth` × `outHeight`: as delivered when `orientation` is landscape left, else as the
    /// screen shows a sensor frame in that orientation.
    static void Upright(const std::uint8_t* rgb, int width, int height, int orientation, std::vector<std::uint8_t>& out,
                        int& outWidth, int& outHeight);

private:
    std::shared_ptr<Texture> _texture;
    std::vector<std::uint8_t> _pixels;
};

} // namespace engine::ar
