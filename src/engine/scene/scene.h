#pragma once

#include "engine/scene/node.h"
#include "engine/scene/object.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Component;

/// The tree of nodes and the registry of their components; drives the components' notifications.
/// The app has one (`Main()`); tests may make their own.
class Scene {
public:
    Scene();
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    static Scene& Main();
    /// Destroys everything in the main scene at once (each component's `OnDestroy` runs).
    static void ResetForTests();

    /// A new top-level node, or a child of `parent`.
    Node& CreateNode(std::string name, Node* parent = nullptr);
    std::vector<Node*> Roots() const;
    /// A top-level node by name, or a path from one ("KaveroLaunch/Logo"); nullptr when absent.
    Node* Find(std::string_view path) const;
    /// Every live component of type T in the scene, in tree order.
    template <typename T> std::vector<T*> FindComponents(bool includeInactive = false) const
    {
        std::vector<T*> found;
        for (const auto& root : _roots) {
            auto part = root->GetComponentsInChildren<T>(includeInactive);
            found.insert(found.end(), part.begin(), part.end());
        }
        return found;
    }

    // The frame's phases, called by the frame loop.
    /// Starts the components that have not started yet, then calls every active component's `Update`.
    void Update();
    void LateUpdate();
    /// Carries out the destroys asked for during the frame.
    void FlushDestroys();
    /// Tells every active component that the app was paused or resumed.
    void SetPaused(bool paused);
    bool Paused() const { return _paused; }

    /// Destroys everything at once.
    void Clear();
    std::size_t ComponentCount() const { return _components.size(); }

private:
    friend class Node;
    friend class Component;

    void Register(Component& component) { _components.push_back(&component); }
    void QueueDestroy(Object& object) { _pendingDestroy.emplace_back(&object); }
    std::unique_ptr<Node> TakeRoot(Node& node);
    void AddRoot(std::unique_ptr<Node> node) { _roots.push_back(std::move(node)); }
    void DestroyNow(Node& node);
    void DestroyNow(Component& component);
    void Forget(Component& component);

    std::vector<std::unique_ptr<Node>> _roots;
    std::vector<Component*> _components;
    std::vector<Weak<Object>> _pendingDestroy;
    bool _paused = false;
    bool _clearing = false;
};

} // namespace engine
