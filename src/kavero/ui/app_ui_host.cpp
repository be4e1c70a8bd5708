#include "kavero/ui/app_ui_host.h"

#include "engine/canvas/canvas_system.h"
#include "engine/scene/frame_loop.h"
#include "engine/scene/node.h"
#include "engine/scene/scene.h"

namespace kavero {

AppUIHost& AppUIHost::AddTo(engine::Scene& scene, UiController* controller)
{
    engine::Node& node = scene.CreateNode("AppUI");
    AppUIHost& host = node.AddComponent<AppUIHost>();
    host.UI().Configure(controller);
    engine::canvas::CanvasSystem::Install(engine::FrameLoop::Main());
    return host;
}

} // namespace kavero
