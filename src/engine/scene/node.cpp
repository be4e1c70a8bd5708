/*
 * Keeps the scene tree: each node owns its children and components, while top-level nodes are
 * owned by the scene. Moving a node passes that ownership along, then refreshes what depends on
 * its ancestors, namely the cached world matrix and the active state of its components. World
 * matrices are computed on demand and marked stale down the subtree when a local transform or
 * parent changes. Destroying marks a whole subtree at once, but leaves the removal to the scene's
 * queue.
 */
#include "engine/scene/node.h"

#include "engine/scene/scene.h"

#include <algorithm>

namespace engine {

Node::Node(Scene& scene, std::string name) : Object(std::move(name)), _scene(&scene)
{
}

Node::~Node()
{
    // Children first, so that nothing outlives its parent.
    while (!_children.empty()) {
        _children.pop_back();
    }
    // The components are still alive here and are freed only after this body, so the scene can let
    // go of them first.
    for (auto& component : _components) {
        _scene->Forget(*component);
    }
}

Node& Node::CreateChild(std::string name)
{
    return _scene->CreateNode(std::move(name), this);
}

std::vector<Node*> Node::Children() const
{
    std::vector<Node*> children;
    children.reserve(_children.size());
    // Children being destroyed are still listed, unlike in Components.
    for (const auto& child : _children) {
        children.push_back(child.get());
    }
    return children;
}

std::vector<Component*> Node::Components() const
{
    std::vector<Component*> components;
    for (const auto& component : _components) {
        if (!component->IsDestroying()) {
            components.push_back(component.get());
        }
    }
    return components;
}

// Hands over the node's ownership: the caller has to place it in a new list, or the whole subtree
// is deleted with the returned pointer.
std::unique_ptr<Node> Node::Detach()
{
    if (_parent == nullptr) {
        return _scene->TakeRoot(*this);
    }
    auto& siblings = _parent->_children;
    const auto it =
        std::find_if(siblings.begin(), siblings.end(), [this](const auto& c) { return c.get() == this; });
    std::unique_ptr<Node> self = std::move(*it);
    siblings.erase(it);
    _parent = nullptr;
    return self;
}

void Node::SetParent(Node* parent, bool keepWorld)
{
    // Moving a node below itself or its own descendant would make a ring that owns itself and that
    // the walks up the parents never leave.
    if (parent == _parent || parent == this || (parent != nullptr && parent->IsChildOf(*this))) {
        return;
    }
    // Both are read while the old parent is still in place. The matrix is copied because
    // WorldMatrix returns a reference to the cache, which is overwritten later.
    const Mat4 world = WorldMatrix();
    const Quat worldRotation = Rotation();
    std::unique_ptr<Node> self = Detach();
    if (parent == nullptr) {
        _scene->AddRoot(std::move(self));
    } else {
        _parent = parent;
        parent->_children.push_back(std::move(self));
    }
    InvalidateWorld();
    if (keepWorld) {
        // Solves parent * local = world for local: a node at world x 5 under an unrotated,
        // unscaled parent at x 3 gets local x 2.
        const Mat4 parentInverse = _parent ? _parent->WorldMatrix().Inverse() : Mat4::Identity();
        const Mat4 local = parentInverse * world;
        _localPosition = local.GetPosition();
        _localRotation = (_parent ? _parent->Rotation().Inverse() : Quat::Identity()) * worldRotation;
        const Vec3 lx = local.MultiplyVector(Vec3::Right());
        const Vec3 ly = local.MultiplyVector(Vec3::Up());
        const Vec3 lz = local.MultiplyVector(Vec3::Forward());
        // The length of each transformed unit axis is the scale along it.
        _localScale = {lx.Length(), ly.Length(), lz.Length()};
        InvalidateWorld();
    }
    // The new ancestors may differ from the old ones in being active.
    RefreshActiveSubtree();
}

int Node::SiblingIndex() const
{
    if (_parent == nullptr) {
        const auto roots = _scene->Roots();
        return static_cast<int>(std::find(roots.begin(), roots.end(), this) - roots.begin());
    }
    const auto& siblings = _parent->_children;
    for (std::size_t i = 0; i < siblings.size(); ++i) {
        if (siblings[i].get() == this) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void Node::SetSiblingIndex(int index)
{
    auto& siblings = _parent ? _parent->_children : _scene->_roots;
    const auto it =
        std::find_if(siblings.begin(), siblings.end(), [this](const auto& c) { return c.get() == this; });
    std::unique_ptr<Node> self = std::move(*it);
    siblings.erase(it);
    // Clamped after the removal, so the index is the node's final place: with 4 siblings, 9
    // becomes 3, the last.
    index = std::clamp(index, 0, static_cast<int>(siblings.size()));
    siblings.insert(siblings.begin() + index, std::move(self));
}

// Takes one name off the path per level: "Logo/Ring" looks for "Logo" here and for "Ring" below
// it. The first live match decides; a later sibling of the same name is not tried if the rest of
// the path fails.
Node* Node::Find(std::string_view path) const
{
    const auto slash = path.find('/');
    const std::string_view first = path.substr(0, slash);
    for (const auto& child : _children) {
        if (child->Name() == first && !child->IsDestroying()) {
            return slash == std::string_view::npos ? child.get() : child->Find(path.substr(slash + 1));
        }
    }
    return nullptr;
}

bool Node::IsChildOf(const Node& ancestor) const
{
    for (const Node* node = _parent; node != nullptr; node = node->_parent) {
        if (node == &ancestor) {
            return true;
        }
    }
    return false;
}

bool Node::ActiveInHierarchy() const
{
    for (const Node* node = this; node != nullptr; node = node->_parent) {
        if (!node->_active) {
            return false;
        }
    }
    return true;
}

void Node::SetActive(bool active)
{
    if (_active == active) {
        return;
    }
    _active = active;
    RefreshActiveSubtree();
}

void Node::RefreshActiveSubtree()
{
    // Counting by index and rereading the size keeps both loops valid if components or children
    // are added meanwhile, which could invalidate iterators.
    for (std::size_t i = 0; i < _components.size(); ++i) {
        _components[i]->RefreshActive();
    }
    for (std::size_t i = 0; i < _children.size(); ++i) {
        _children[i]->RefreshActiveSubtree();
    }
}

void Node::SetLocalPosition(Vec3 position)
{
    _localPosition = position;
    InvalidateWorld();
}

void Node::SetLocalRotation(Quat rotation)
{
    _localRotation = rotation.Normalized();
    InvalidateWorld();
}

void Node::SetLocalScale(Vec3 scale)
{
    _localScale = scale;
    InvalidateWorld();
}

Mat4 Node::LocalMatrix() const
{
    return Mat4::Trs(_localPosition, _localRotation, _localScale);
}

void Node::InvalidateWorld() const
{
    // Relies on a valid node having only valid ancestors, which WorldMatrix ensures by computing
    // the parent first. Below a stale node there is thus nothing valid left to mark.
    if (!_worldValid) {
        return; // its children were invalidated with it
    }
    _worldValid = false;
    for (const auto& child : _children) {
        child->InvalidateWorld();
    }
}

const Mat4& Node::WorldMatrix() const
{
    if (!_worldValid) {
        _world = _parent ? _parent->WorldMatrix() * LocalMatrix() : LocalMatrix();
        _worldValid = true;
    }
    return _world;
}

Quat Node::Rotation() const
{
    Quat rotation = _localRotation;
    for (const Node* node = _parent; node != nullptr; node = node->_parent) {
        // Ancestors multiply from the left, nearest first, so the result is root * ... * parent *
        // local.
        rotation = node->_localRotation * rotation;
    }
    return rotation;
}

void Node::SetPosition(Vec3 position)
{
    SetLocalPosition(_parent ? _parent->InverseTransformPoint(position) : position);
}

void Node::SetRotation(Quat rotation)
{
    SetLocalRotation(_parent ? _parent->Rotation().Inverse() * rotation : rotation);
}

void Node::LookAt(Vec3 target, Vec3 up)
{
    SetRotation(Quat::LookRotation(target - Position(), up));
}

// The node is set and the component registered before Awake, so that Awake can already use both.
// The reference stays good even if Awake adds components and the vector grows, since the component
// itself does not move. One that destroys itself in Awake is not activated.
void Node::Attach(std::unique_ptr<Component> component)
{
    Component& added = *component;
    added._node = this;
    _components.push_back(std::move(component));
    _scene->Register(added);
    added.Awake();
    if (!added.IsDestroying()) {
        added.RefreshActive();
    }
}

void Node::OnDestroyRequested()
{
    MarkSubtreeDestroying();
    _scene->QueueDestroy(*this);
}

// Marked objects are still owned by this node, but Components, GetComponent and Find pass over
// them from here on.
void Node::MarkSubtreeDestroying()
{
    // Everything below stops at once; OnDisable and OnDestroy come at the end of the frame.
    for (auto& component : _components) {
        Object::Destroy(component.get());
    }
    for (auto& child : _children) {
        Object::Destroy(child.get());
    }
}

} // namespace engine
