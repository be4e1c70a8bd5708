/*
 * Puts the interface into a scene: a node gets the host component, the controller is attached to
 * the UI, and the canvas system is installed on the main frame loop.
 */
#include "kavero/ui/app_ui_host.h"

#include "engine/canvas/canvas_system.h"
#include "engine/scene/frame_loop.h"
#include "engine/scene/node.h"
#include "engine/scene/scene.h"

namespace kavero {

AppUIHost& AppUIHost::AddTo(engine::Scene& scene, std::unique_ptr<UiController> controller)
{
    engine::Node& node = scene.CreateNode("AppUI");
    AppUIHost& host = node.AddComponent<AppUIHost>();
    // Ownership moves to the host first, because the UI is handed only a raw pointer to the
    // controller.
    host._controller = std::move(controller);
    host.UI().Configure(host._controller.get());
    engine::canvas::CanvasSystem::Install(engine::FrameLoop::Main());
    return host;
}

} // namespace kavero
