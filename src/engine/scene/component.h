#pragma once

#include "engine/scene/object.h"

namespace engine {

class Node;
class Scene;

/// Behaviour attached to a node. The scene calls, in this order over a component's life:
/// `Awake` when it is added; `OnEnable` whenever it becomes active (enabled on an active node);
/// `Start` once, before the first `Update` it sees; then each frame `Update`, and after every
/// component's `Update` (and the routines and fixed steps) `LateUpdate`; `OnPause` when the app is
/// paused or resumed; `OnDisable` when it stops being active; `OnDestroy` at the end of the frame in
/// which it (or its node) was destroyed. After `Destroy` only `OnDisable` and `OnDestroy` still come.
class Component : public Object {
public:
    Component() = default;

    Node& GetNode() const { return *_node; }
    Scene& GetScene() const;

    bool Enabled() const { return _enabled; }
    void SetEnabled(bool enabled);
    /// Enabled, on a node that is active with all its parents, and not being destroyed.
    bool IsActiveAndEnabled() const;

protected:
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnPause(bool /*paused*/) {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}

private:
    friend class Node;
    friend class Scene;
    void OnDestroyRequested() override;
    void RefreshActive();

    Node* _node = nullptr;
    bool _enabled = true;
    bool _active = false; // OnEnable has been called and OnDisable not yet
    bool _started = false;
};

} // namespace engine
