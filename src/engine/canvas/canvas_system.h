#pragma once

namespace engine {
class FrameLoop;
}

namespace engine::canvas {

/// Runs the canvases in the frame loop's layout phase: the pointer, wheel, typed text and editing
/// keys of the frame go to the main event system, then every canvas's components update and the
/// layout passes run. Screen overlays are drawn on the scene renderer's overlay pass.
class CanvasSystem {
public:
    static void Install(FrameLoop& loop);
    /// One frame of input and updates over all canvases (what the layout phase calls).
    static void RunFrame(float deltaSeconds);
};

} // namespace engine::canvas
