#include "engine/canvas/screen_canvas.h"

#include "engine/canvas/canvas_system.h"
#include "engine/scene/frame_loop.h"
#include "engine/scene/node.h"
#include "engine/scene/scene.h"

namespace engine::canvas {

ScreenCanvas::ScreenCanvas(int sortingOrder, std::string name)
    : _canvas(std::make_unique<Canvas>(Canvas::Mode::ScreenOverlay, std::move(name)))
{
    _canvas->sortingOrder = sortingOrder;
    CanvasSystem::Install(FrameLoop::Main());
}

ScreenCanvas::~ScreenCanvas() = default;

ScreenCanvas& ScreenCanvas::AddTo(Scene& scene, std::string nodeName, int sortingOrder)
{
    return scene.CreateNode(std::move(nodeName)).AddComponent<ScreenCanvas>(sortingOrder);
}

// The canvas leaves the overlays and the taps with its node, not only when the node's memory goes.
void ScreenCanvas::OnDestroy()
{
    _canvas.reset();
}

} // namespace engine::canvas
