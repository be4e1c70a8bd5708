#pragma once

#include "engine/core/event.h"
#include "engine/render/graphics.h"
#include "engine/render/render_target.h"

namespace engine {

class Camera;
class Light;
class Scene;

/// Draws a scene: each active camera in order of depth (the main light's shadow map of what the camera
/// sees, when something it sees shows shadows; clear, background, opaque objects front to back,
/// transparent objects back to front) into its own target or into the screen target, then the
/// overlay handlers over the screen.
class SceneRenderer {
public:
    static void Render(Scene& scene, RenderTarget& screen);
    /// Draws one camera into `target` (its own target when it has one).
    static void RenderCamera(Scene& scene, Camera& camera, RenderTarget& screen);
    /// Raised after all cameras with the screen's resolved colour bound (one sample, no depth):
    /// screen-space canvases draw here.
    static Event<RenderTarget&>& Overlay();
    /// Releases the shadow map and internal programs (before the GL context goes).
    static void ReleaseGpu();
};

} // namespace engine
