#pragma once

#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/texture.h"
#include "engine/scene/vector_math.h"

#include <optional>

namespace engine {

/// Where a draw is seen from.
struct DrawView {
    Mat4 view;
    Mat4 projection;
    Vec3 cameraPosition;
};

/// What lit shaders see of the light in the frame being drawn (set by `SceneRenderer`).
struct FrameLighting {
    Vec3 directionToLight{0, 1, 0};
    Color color{0, 0, 0, 1};
    Color ambient{0.4f, 0.4f, 0.4f, 1};
    bool shadows = false;
    Mat4 shadowMatrix;
    unsigned shadowMap = 0;
    float shadowTexel = 0;
    float shadowStrength = 0;
    float shadowNormalOffset = 0;
};

/// Immediate drawing into whatever target is bound, for passes that are not scene cameras (the
/// canvas overlay). Lit shaders see the light and shadow map of the frame being drawn.
class Graphics {
public:
    /// Draws `mesh` with `material` (its shader's blend, depth and cull options) at `model`.
    static void DrawMesh(Mesh& mesh, Material& material, const Mat4& model, const DrawView& view,
                         bool receiveShadows = true);
    /// Fills the bound target: colour and/or depth.
    static void Clear(std::optional<Color> color, bool depth = true);
    /// Limits drawing to a rectangle in pixels (origin lower-left); nullopt draws everywhere.
    static void SetScissor(std::optional<Rect> pixels);
    /// Draws `texture` over the viewport, aspect-filled: centred, scaled to cover, the rest cropped.
    /// False when nothing was drawn.
    static bool DrawAspectFilled(Texture& texture, int viewportWidth, int viewportHeight);
    /// Draw calls since the last `ResetStats`.
    static int DrawCalls() { return _drawCalls; }
    static void ResetStats() { _drawCalls = 0; }

    static const FrameLighting& CurrentLighting() { return _lighting; }
    static void SetLighting(const FrameLighting& lighting) { _lighting = lighting; }

private:
    static inline int _drawCalls = 0;
    static inline FrameLighting _lighting;
};

} // namespace engine
