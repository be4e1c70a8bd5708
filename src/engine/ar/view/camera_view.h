#pragma once

#include "engine/scene/component.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {
class Material;
class Mesh;
class Node;
class Texture;
} // namespace engine

namespace engine::ar {

/// Makes the camera on its node the kit's eye: each frame the node takes the kit's camera pose and
/// the camera its field of view, and the kit's colour frame is shown behind everything, aspect-filled
/// and turned upright for the screen. The frame goes to the GPU as it comes; the turn is in the
/// texture coordinates of a quad near the far plane ("CameraBackground"), so the main thread only
/// copies the pixels. The simulated world's layer is left out of this camera.
class CameraView final : public Component {
public:
    void Update() override;
    /// The last colour frame as a texture (nullptr before the first one).
    const std::shared_ptr<Texture>& Frame() const { return _texture; }

    /// Texture coordinates of the four corners of the screen (top-left, top-right, bottom-right,
    /// bottom-left) on a frame in sensor orientation, for a screen held in `orientation`.
    static void CornerUvs(int orientation, float (&uvs)[4][2]);

private:
    void Place(int frameWidth, int frameHeight, int orientation);

    std::shared_ptr<Texture> _texture;
    std::shared_ptr<Material> _material;
    std::shared_ptr<Mesh> _mesh;
    Node* _quad = nullptr;
};

} // namespace engine::ar
