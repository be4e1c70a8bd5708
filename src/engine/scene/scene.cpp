/*
 * Owns the node tree and drives its components through each frame. Nodes are held by the root list
 * or by their parent, while components belong to their nodes and are merely pointed to by a flat
 * registry. Update, LateUpdate and SetPaused first copy that registry into weak handles, so a
 * handler may add or destroy components while the phase runs. Destroyed nodes and components wait
 * in a queue until FlushDestroys, which notifies components before freeing them. Clear sends each
 * root through the same queue.
 */
#include "engine/scene/scene.h"

#include "engine/scene/component.h"

#include <algorithm>

namespace engine {

Scene::Scene() = default;

Scene::~Scene()
{
    Clear();
}

Scene& Scene::Main()
{
    static Scene scene;
    return scene;
}

void Scene::ResetForTests()
{
    Main().Clear();
    Main()._paused = false;
}

Node& Scene::CreateNode(std::string name, Node* parent)
{
    auto node = std::make_unique<Node>(*this, std::move(name));
    // Taken before the move empties `node`; it stays valid because growing the owning vector moves
    // pointers, not nodes.
    Node& created = *node;
    if (parent == nullptr) {
        _roots.push_back(std::move(node));
    } else {
        created._parent = parent;
        parent->_children.push_back(std::move(node));
    }
    return created;
}

std::vector<Node*> Scene::Roots() const
{
    std::vector<Node*> roots;
    for (const auto& root : _roots) {
        if (!root->IsDestroying()) {
            roots.push_back(root.get());
        }
    }
    return roots;
}

// For "A/B/C" the first live root named "A" gets "B/C" to resolve; a second root of that name is
// not tried even if this fails.
Node* Scene::Find(std::string_view path) const
{
    const auto slash = path.find('/');
    const std::string_view first = path.substr(0, slash);
    for (const auto& root : _roots) {
        if (root->Name() == first && !root->IsDestroying()) {
            return slash == std::string_view::npos ? root.get() : root->Find(path.substr(slash + 1));
        }
    }
    return nullptr;
}

void Scene::Update()
{
    // Components added during this phase start next frame, before their first update.
    const std::size_t count = _components.size();
    std::vector<Weak<Component>> snapshot(_components.begin(), _components.begin() + count);
    for (const auto& weak : snapshot) {
        Component* component = weak.Get();
        if (component != nullptr && !component->_started && component->IsActiveAndEnabled()) {
            // Set before the call, so Start is not repeated for this component whatever the
            // handler does.
            component->_started = true;
            component->Start();
        }
    }
    // A component that became active only after the first loop passed it has not started, so it
    // waits for the next frame.
    for (const auto& weak : snapshot) {
        Component* component = weak.Get();
        if (component != nullptr && component->_started && component->IsActiveAndEnabled()) {
            component->Update();
        }
    }
}

void Scene::LateUpdate()
{
    const std::vector<Weak<Component>> snapshot(_components.begin(), _components.end());
    for (const auto& weak : snapshot) {
        Component* component = weak.Get();
        if (component != nullptr && component->_started && component->IsActiveAndEnabled()) {
            component->LateUpdate();
        }
    }
}

void Scene::SetPaused(bool paused)
{
    if (_paused == paused) {
        return;
    }
    // Stored before the handlers run, so Paused() already gives them the new state. Components
    // that have not started are told too.
    _paused = paused;
    const std::vector<Weak<Component>> snapshot(_components.begin(), _components.end());
    for (const auto& weak : snapshot) {
        Component* component = weak.Get();
        if (component != nullptr && component->IsActiveAndEnabled()) {
            component->OnPause(paused);
        }
    }
}

void Scene::FlushDestroys()
{
    // Destroys asked for by OnDestroy handlers are carried out in the same flush.
    for (std::size_t i = 0; i < _pendingDestroy.size(); ++i) {
        Object* object = _pendingDestroy[i].Get();
        if (object == nullptr) {
            continue;
        }
        if (auto* node = dynamic_cast<Node*>(object)) {
            DestroyNow(*node);
        } else if (auto* component = dynamic_cast<Component*>(object)) {
            DestroyNow(*component);
        }
    }
    _pendingDestroy.clear();
}

void Scene::DestroyNow(Component& component)
{
    if (component._active) {
        component._active = false;
        component.OnDisable();
    }
    component.OnDestroy();
    // Must come before the component is freed, or the registry would keep a dangling pointer that
    // the next snapshot reads.
    Forget(component);
    auto& owned = component._node->_components;
    const auto it =
        std::find_if(owned.begin(), owned.end(), [&](const auto& c) { return c.get() == &component; });
    if (it != owned.end()) {
        // Moved out first, so the destructor runs after the erase, when the node's list is
        // consistent again.
        std::unique_ptr<Component> doomed = std::move(*it);
        owned.erase(it);
    }
}

void Scene::DestroyNow(Node& node)
{
    // Components not yet flushed (destroyed together with the node) hear OnDisable and OnDestroy first.
    std::vector<Component*> remaining;
    // Collects a node's components before its children's. The lambda takes itself as an argument
    // because it cannot name itself.
    auto gather = [&](auto& self, Node& n) -> void {
        for (auto& component : n._components) {
            remaining.push_back(component.get());
        }
        for (auto& child : n._children) {
            self(self, *child);
        }
    };
    gather(gather, node);
    for (Component* component : remaining) {
        if (component->_active) {
            component->_active = false;
            component->OnDisable();
        }
        component->OnDestroy();
    }
    // Held until the function ends, so the subtree is freed only after its gathered components
    // were notified.
    std::unique_ptr<Node> doomed = node.Detach();
}

void Scene::Forget(Component& component)
{
    const auto it = std::find(_components.begin(), _components.end(), &component);
    if (it != _components.end()) {
        _components.erase(it);
    }
}

std::unique_ptr<Node> Scene::TakeRoot(Node& node)
{
    const auto it =
        std::find_if(_roots.begin(), _roots.end(), [&](const auto& r) { return r.get() == &node; });
    if (it == _roots.end()) {
        return nullptr;
    }
    std::unique_ptr<Node> taken = std::move(*it);
    _roots.erase(it);
    return taken;
}

void Scene::Clear()
{
    // An OnDestroy handler that calls Clear returns here instead of starting a nested teardown.
    if (_clearing) {
        return;
    }
    _clearing = true;
    // Handlers may create new roots during teardown, so the list is checked afresh each round.
    while (!_roots.empty()) {
        Node& root = *_roots.back();
        Object::Destroy(&root);
        FlushDestroys();
        if (!_roots.empty() && _roots.back().get() == &root) {
            _roots.pop_back(); // already going: take it down at once
        }
    }
    FlushDestroys();
    _pendingDestroy.clear();
    _clearing = false;
}

} // namespace engine
