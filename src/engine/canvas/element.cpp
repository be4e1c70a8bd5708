#include "engine/canvas/element.h"

#include <algorithm>

namespace engine::canvas {

Element::Element(std::string name) : _name(std::move(name))
{
}

Element::~Element()
{
    for (const auto& child : _children) {
        child->_parent = nullptr;
    }
}

std::shared_ptr<Element> Element::Create(std::string name)
{
    return std::make_shared<Element>(std::move(name));
}

Element* Element::AddChild(std::string name)
{
    auto child = Create(std::move(name));
    child->_parent = this;
    _children.push_back(child);
    return child.get();
}

void Element::Detach()
{
    if (!_parent) {
        return;
    }
    // The parent may hold the last owner of this element: keep it alive until this call is done.
    std::shared_ptr<Element> keep;
    auto& siblings = _parent->_children;
    std::erase_if(siblings, [this, &keep](const std::shared_ptr<Element>& e) {
        if (e.get() != this) {
            return false;
        }
        keep = e;
        return true;
    });
    _parent = nullptr;
}

void Element::SetParent(Element* parent)
{
    if (parent == _parent || parent == this) {
        return;
    }
    auto self = shared_from_this();
    Detach();
    if (parent) {
        _parent = parent;
        parent->_children.push_back(self);
    }
}

int Element::SiblingIndex() const
{
    if (!_parent) {
        return 0;
    }
    const auto& siblings = _parent->_children;
    for (std::size_t i = 0; i < siblings.size(); ++i) {
        if (siblings[i].get() == this) {
            return static_cast<int>(i);
        }
    }
    return 0;
}

void Element::SetSiblingIndex(int index)
{
    if (!_parent) {
        return;
    }
    auto self = shared_from_this();
    auto& siblings = _parent->_children;
    std::erase(siblings, self);
    const auto at = static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(siblings.size())));
    siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(at), self);
}

void Element::SetAsLastSibling()
{
    if (_parent) {
        SetSiblingIndex(static_cast<int>(_parent->_children.size()));
    }
}

Element* Element::Find(std::string_view path) const
{
    const auto slash = path.find('/');
    const std::string_view head = path.substr(0, slash);
    for (const auto& child : _children) {
        if (child->_name == head) {
            if (slash == std::string_view::npos) {
                return child.get();
            }
            if (Element* found = child->Find(path.substr(slash + 1))) {
                return found;
            }
        }
    }
    return nullptr;
}

void Element::Destroy()
{
    Detach();
}

void Element::DestroyChildren()
{
    auto children = std::move(_children);
    _children.clear();
    for (const auto& child : children) {
        child->_parent = nullptr;
    }
}

Element& Element::Root()
{
    Element* e = this;
    while (e->_parent) {
        e = e->_parent;
    }
    return *e;
}

Canvas* Element::GetCanvas()
{
    return Root()._canvas;
}

bool Element::ActiveInHierarchy() const
{
    for (const Element* e = this; e; e = e->_parent) {
        if (!e->_active) {
            return false;
        }
    }
    return true;
}

void Element::SetOffsetMin(Vec2 v)
{
    const Vec2 offset = v - OffsetMin();
    _sizeDelta = _sizeDelta - offset;
    _anchoredPosition = _anchoredPosition + Scale(offset, Vec2{1, 1} - _pivot);
}

void Element::SetOffsetMax(Vec2 v)
{
    const Vec2 offset = v - OffsetMax();
    _sizeDelta = _sizeDelta + offset;
    _anchoredPosition = _anchoredPosition + Scale(offset, _pivot);
}

void Element::SetSizeWithCurrentAnchors(int axis, float size)
{
    _sizeDelta[axis] = size - ParentSize()[axis] * (_anchorMax[axis] - _anchorMin[axis]);
}

void Element::SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size)
{
    const int axis = (edge == Edge::Top || edge == Edge::Bottom) ? 1 : 0;
    const bool fromEnd = edge == Edge::Top || edge == Edge::Right;
    const float anchor = fromEnd ? 1.0f : 0.0f;
    _anchorMin[axis] = anchor;
    _anchorMax[axis] = anchor;
    _sizeDelta[axis] = size;
    _anchoredPosition[axis] = fromEnd ? -inset - size * (1 - _pivot[axis]) : inset + size * _pivot[axis];
}

Vec2 Element::ParentSize() const
{
    return _parent ? _parent->Size() : Vec2{};
}

Vec2 Element::Size() const
{
    const Vec2 parent = ParentSize();
    return Scale(parent, _anchorMax - _anchorMin) + _sizeDelta;
}

Rect Element::LocalRect() const
{
    const Vec2 size = Size();
    const Vec2 min = Scale(size, _pivot) * -1.0f;
    return {min.x, min.y, size.x, size.y};
}

Vec2 Element::LocalPosition() const
{
    if (!_parent) {
        return _anchoredPosition;
    }
    const Rect parent = _parent->LocalRect();
    const Vec2 anchorBox = _anchorMin + Scale(_anchorMax - _anchorMin, _pivot);
    return parent.Min() + Scale(parent.Size(), anchorBox) + _anchoredPosition;
}

Affine2 Element::LocalToParent() const
{
    return Affine2::Trs(LocalPosition(), _rotation, _scale);
}

Affine2 Element::LocalToRoot() const
{
    if (!_parent) {
        return {};
    }
    return _parent->LocalToRoot() * LocalToParent();
}

void Element::Attach(std::unique_ptr<Component> component)
{
    component->_owner = this;
    Component& ref = *component;
    _components.push_back(std::move(component));
    ref.OnAttached();
}

} // namespace engine::canvas
