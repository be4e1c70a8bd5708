#include "engine/scene/component.h"

#include "engine/scene/node.h"
#include "engine/scene/scene.h"

namespace engine {

Scene& Component::GetScene() const
{
    return _node->GetScene();
}

void Component::SetEnabled(bool enabled)
{
    if (_enabled == enabled) {
        return;
    }
    _enabled = enabled;
    RefreshActive();
}

bool Component::IsActiveAndEnabled() const
{
    return _enabled && !IsDestroying() && _node != nullptr && _node->ActiveInHierarchy();
}

void Component::RefreshActive()
{
    const bool active = IsActiveAndEnabled();
    if (active == _active) {
        return;
    }
    _active = active;
    if (active) {
        OnEnable();
    } else {
        OnDisable();
    }
}

void Component::OnDestroyRequested()
{
    if (_node == nullptr) {
        MarkDead(); // never attached: nothing to notify
        return;
    }
    // It gets no more updates from now on; it goes at the end of the frame.
    GetScene().QueueDestroy(*this);
}

} // namespace engine
