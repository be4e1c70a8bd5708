#pragma once

#include "engine/canvas/canvas.h"
#include "engine/render/render_target.h"
#include "engine/scene/component.h"
#include "engine/scene/vector_math.h"

#include <memory>

namespace engine {
class Camera;
}

namespace engine::canvas {

/// Draws canvases with OpenGL: every batch of a canvas's draw list as a mesh with the canvas shader
/// (premultiplied alpha, soft clip rectangles), bitmaps uploaded as textures when they change.
class CanvasRenderer {
public:
    /// Draws the canvas over the whole bound target of `width` × `height` pixels.
    static void Draw(Canvas& canvas, int width, int height);
    /// Lays out and draws a canvas into a render target, clearing it to `background` first (a target
    /// canvas: the share card).
    static void RenderToTarget(Canvas& canvas, RenderTarget& target, Color background);
    /// The same through a camera: into its target, cleared to its background colour; false when the
    /// camera has no target.
    static bool RenderWithCamera(Canvas& canvas, Camera& camera);
    /// Lays out and draws every screen overlay over the screen target, lowest sorting order first;
    /// the overlays take the screen's size. Installed on the scene renderer's overlay pass.
    static void DrawOverlays(RenderTarget& screen);
    /// Subscribes `DrawOverlays` to the scene renderer once.
    static void Install();
    /// Forgets the GPU objects (before the GL context goes).
    static void ReleaseGpu();
};

/// A world-space canvas on a scene node: drawn into its own texture at `pixelsPerUnit` in each frame
/// it changed and shown on a quad of `worldUnitsPerUnit` per canvas unit, centred on the node, facing
/// −z (the viewer of a camera looking along +z), tested against depth and lit by nothing.
class WorldCanvas final : public engine::Component {
public:
    explicit WorldCanvas(Vec2 size, float pixelsPerUnit = 2, float worldUnitsPerUnit = 0.001f);
    ~WorldCanvas() override;

    Canvas& GetCanvas() { return *_canvas; }

protected:
    void Start() override;
    void LateUpdate() override;

private:
    void FitQuad();

    struct Parts;
    std::unique_ptr<Canvas> _canvas;
    std::unique_ptr<Parts> _parts;
    float _worldUnitsPerUnit;
};

} // namespace engine::canvas
