#include "engine/ar/kit_plane_finder.h"

#include "engine/scene/input/screen.h"
#include "engine/scene/node.h"

namespace engine::ar {

std::optional<HitResult> KitPlaneFinder::HitTest(Vec2 screen) const
{
    Session* session = Session::Current();
    if (!session || !session->Running()) {
        return std::nullopt;
    }
    const auto width = static_cast<float>(Screen::Width());
    const auto height = static_cast<float>(Screen::Height());
    const auto pose = session->HitTestPlane(session->ScreenPointToRay(screen, width, height));
    if (!pose) {
        return std::nullopt;
    }
    return HitResult{pose->Position, pose->Rotation};
}

void KitPlaneFinder::PerformHitTest(Vec2 screen)
{
    InteractiveHitTestResult.Raise(HitTest(screen));
}

void KitPlaneFinder::Update()
{
    _last = HitTest({static_cast<float>(Screen::Width()) / 2, static_cast<float>(Screen::Height()) / 2});
    if (Node* indicator = GetNode().Find("PlaneIndicator")) {
        indicator->SetActive(_last.has_value());
        if (_last) {
            indicator->SetPosition(_last->Position);
            indicator->SetRotation(_last->Rotation);
        }
    }
    AutomaticHitTestResult.Raise(_last);
}

} // namespace engine::ar
