#pragma once

#include "engine/render/render_target.h"
#include "engine/render/texture.h"
#include "engine/scene/component.h"
#include "engine/scene/vector_math.h"

#include <cstdint>
#include <memory>

namespace engine {

enum class Projection { Perspective, Orthographic };
enum class ClearMode { SolidColor, DepthOnly, Nothing };

/// Looks along its node's forward axis (+z) with +y up and draws the layers in its mask into the
/// screen or its target. Cameras draw in the order of `Depth`, lowest first.
class Camera final : public Component {
public:
    Projection GetProjection() const { return _projection; }
    void SetProjection(Projection projection) { _projection = projection; }
    /// Vertical field of view in degrees.
    float FieldOfView() const { return _fieldOfView; }
    void SetFieldOfView(float degrees) { _fieldOfView = degrees; }
    /// Half the height of the orthographic view, in world units.
    float OrthographicSize() const { return _orthographicSize; }
    void SetOrthographicSize(float size) { _orthographicSize = size; }
    float NearClip() const { return _near; }
    float FarClip() const { return _far; }
    void SetClipPlanes(float near, float far);

    /// Bit n set: draws the nodes of layer n.
    std::uint32_t CullingMask() const { return _cullingMask; }
    void SetCullingMask(std::uint32_t mask) { _cullingMask = mask; }
    ClearMode GetClearMode() const { return _clearMode; }
    void SetClearMode(ClearMode mode) { _clearMode = mode; }
    Color BackgroundColor() const { return _backgroundColor; }
    void SetBackgroundColor(Color color) { _backgroundColor = color; }
    float Depth() const { return _depth; }
    void SetDepth(float depth) { _depth = depth; }

    /// Drawn aspect-filled (centred, cropped) behind everything after the clear; nullptr for none.
    const std::shared_ptr<Texture>& Background() const { return _background; }
    void SetBackground(std::shared_ptr<Texture> texture) { _background = std::move(texture); }

    /// Where it draws: nullptr for the screen.
    const std::shared_ptr<RenderTarget>& Target() const { return _target; }
    void SetTarget(std::shared_ptr<RenderTarget> target) { _target = std::move(target); }

    /// Size in pixels of what it draws into (the target, else the screen).
    int PixelWidth() const;
    int PixelHeight() const;
    float Aspect() const;

    Mat4 ViewMatrix() const;
    Mat4 ProjectionMatrix() const;
    /// Screen pixels (origin lower-left) and the distance in front of the camera in z.
    Vec3 WorldToScreenPoint(Vec3 world) const;
    /// The ray from the camera through a screen point in pixels (origin lower-left).
    Ray ScreenPointToRay(Vec2 screen) const;

    /// The first camera in the main scene tagged as main, else the enabled camera of lowest depth.
    static Camera* Main();
    bool IsMain() const { return _main; }
    void SetMain(bool main) { _main = main; }

private:
    Projection _projection = Projection::Perspective;
    float _fieldOfView = 60;
    float _orthographicSize = 5;
    float _near = 0.01f;
    float _far = 100;
    std::uint32_t _cullingMask = 0xffffffffu;
    ClearMode _clearMode = ClearMode::SolidColor;
    Color _backgroundColor{0.19f, 0.30f, 0.47f, 1};
    float _depth = 0;
    bool _main = false;
    std::shared_ptr<Texture> _background;
    std::shared_ptr<RenderTarget> _target;
};

} // namespace engine
