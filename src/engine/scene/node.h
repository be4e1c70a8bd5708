#pragma once

#include "engine/scene/component.h"
#include "engine/scene/object.h"
#include "engine/scene/vector_math.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace engine {

class Scene;

/// A scene object: a name, an active flag, a layer, a place in the tree and a transform relative to
/// its parent, and the components that give it behaviour. Nodes are made by `Scene::CreateNode` or
/// `CreateChild` and owned by their parent (or the scene); `Object::Destroy` removes one with its
/// children at the end of the frame.
class Node final : public Object {
public:
    Node(Scene& scene, std::string name);
    ~Node() override;

    Scene& GetScene() const { return *_scene; }

    Node& CreateChild(std::string name);

    // Tree.
    Node* Parent() const { return _parent; }
    /// Moves the node under `parent` (nullptr: to the top level). With `keepWorld` the node keeps its
    /// place in the world; otherwise it keeps its local transform.
    void SetParent(Node* parent, bool keepWorld = false);
    std::size_t ChildCount() const { return _children.size(); }
    Node& Child(std::size_t index) const { return *_children[index]; }
    std::vector<Node*> Children() const;
    int SiblingIndex() const;
    void SetSiblingIndex(int index);
    /// A descendant by a path of names ("Logo/Ring"); nullptr when there is none.
    Node* Find(std::string_view path) const;
    bool IsChildOf(const Node& ancestor) const;

    // Activity and layer.
    bool ActiveSelf() const { return _active; }
    bool ActiveInHierarchy() const;
    void SetActive(bool active);
    /// 0 to 31; cameras draw the layers in their culling mask.
    int Layer() const { return _layer; }
    void SetLayer(int layer) { _layer = layer; }

    // Transform, relative to the parent.
    Vec3 LocalPosition() const { return _localPosition; }
    Quat LocalRotation() const { return _localRotation; }
    Vec3 LocalScale() const { return _localScale; }
    void SetLocalPosition(Vec3 position);
    void SetLocalRotation(Quat rotation);
    void SetLocalScale(Vec3 scale);
    Mat4 LocalMatrix() const;

    // Transform in the world.
    const Mat4& WorldMatrix() const;
    Mat4 WorldToLocalMatrix() const { return WorldMatrix().Inverse(); }
    Vec3 Position() const { return WorldMatrix().GetPosition(); }
    Quat Rotation() const;
    void SetPosition(Vec3 position);
    void SetRotation(Quat rotation);
    Vec3 Forward() const { return Rotation() * Vec3::Forward(); }
    Vec3 Right() const { return Rotation() * Vec3::Right(); }
    Vec3 Up() const { return Rotation() * Vec3::Up(); }
    /// Turns the node so that its forward axis points at `target`.
    void LookAt(Vec3 target, Vec3 up = Vec3::Up());
    Vec3 TransformPoint(Vec3 local) const { return WorldMatrix().MultiplyPoint3x4(local); }
    Vec3 InverseTransformPoint(Vec3 world) const { return WorldToLocalMatrix().MultiplyPoint3x4(world); }

    // Components.
    template <typename T, typename... Args> T& AddComponent(Args&&... args)
    {
        static_assert(std::is_base_of_v<Component, T>);
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T& result = *component;
        Attach(std::move(component));
        return result;
    }
    /// The first live component of type T (or derived from it), or nullptr.
    template <typename T> T* GetComponent() const
    {
        for (const auto& component : _components) {
            if (auto* match = dynamic_cast<T*>(component.get()); match && !component->IsDestroying()) {
                return match;
            }
        }
        return nullptr;
    }
    /// Every live component of type T on this node and below it, in tree order; nodes that are not
    /// active in the hierarchy are skipped unless `includeInactive`.
    template <typename T> std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const
    {
        std::vector<T*> found;
        Collect<T>(found, includeInactive);
        return found;
    }
    std::vector<Component*> Components() const;

private:
    friend class Scene;
    friend class Component;

    void Attach(std::unique_ptr<Component> component);
    void OnDestroyRequested() override;
    void MarkSubtreeDestroying();
    void RefreshActiveSubtree();
    void InvalidateWorld() const;
    std::unique_ptr<Node> Detach();
    template <typename T> void Collect(std::vector<T*>& found, bool includeInactive) const
    {
        if (!includeInactive && !_active) {
            return;
        }
        for (const auto& component : _components) {
            if (auto* match = dynamic_cast<T*>(component.get()); match && !component->IsDestroying()) {
                found.push_back(match);
            }
        }
        for (const auto& child : _children) {
            child->Collect<T>(found, includeInactive);
        }
    }

    Scene* _scene;
    Node* _parent = nullptr;
    std::vector<std::unique_ptr<Node>> _children;
    std::vector<std::unique_ptr<Component>> _components;
    bool _active = true;
    int _layer = 0;
    Vec3 _localPosition;
    Quat _localRotation;
    Vec3 _localScale = Vec3::One();
    mutable Mat4 _world;
    mutable bool _worldValid = false;
};

} // namespace engine
