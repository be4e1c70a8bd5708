#include "engine/ar/plane_finder.h"

#include "engine/scene/input/screen.h"
#include "engine/scene/node.h"

namespace engine::ar {

std::optional<Pose> PlaneFinder::Test(Vec2 screen) const
{
    Session* session = Session::Current();
    if (!session || !session->Running()) {
        return std::nullopt;
    }
    const auto width = static_cast<float>(Screen::Width());
    const auto height = static_cast<float>(Screen::Height());
    return session->HitTestPlane(session->ScreenPointToRay(screen, width, height));
}

std::optional<Pose> PlaneFinder::HitTest(Vec2 screen)
{
    const std::optional<Pose> hit = Test(screen);
    InteractiveHit.Raise(hit);
    return hit;
}

void PlaneFinder::Update()
{
    _last = Test({static_cast<float>(Screen::Width()) / 2, static_cast<float>(Screen::Height()) / 2});
    if (Node* indicator = GetNode().Find("PlaneIndicator")) {
        indicator->SetActive(_last.has_value());
        if (_last) {
            indicator->SetPosition(_last->Position);
            indicator->SetRotation(_last->Rotation);
        }
    }
    if (_last) {
        AutomaticHit.Raise(*_last);
    }
}

bool ContentPositioner::PositionContentAtPlaneAnchor(const Pose& pose)
{
    if (!_stage) {
        return false;
    }
    _stage->SetPosition(pose.Position);
    _stage->SetRotation(pose.Rotation);
    return true;
}

} // namespace engine::ar
