#pragma once

#include "engine/canvas/canvas.h"
#include "engine/scene/component.h"

#include <memory>
#include <string>

namespace engine {
class Scene;
}

namespace engine::canvas {

/// A screen-overlay canvas carried by a scene node, as `WorldCanvas` carries a world-space one: the
/// canvas lives as long as the node, and the canvas system runs (input, updates, layout, the overlay
/// pass) in the main frame loop from the moment one is added.
class ScreenCanvas final : public engine::Component {
public:
    explicit ScreenCanvas(int sortingOrder = 0, std::string name = "Canvas");
    ~ScreenCanvas() override;

    Canvas& GetCanvas() { return *_canvas; }

    /// A new top-level node of `scene` named `nodeName`, holding a screen canvas.
    static ScreenCanvas& AddTo(Scene& scene, std::string nodeName, int sortingOrder = 0);

protected:
    void OnDestroy() override;

private:
    std::unique_ptr<Canvas> _canvas;
};

} // namespace engine::canvas
