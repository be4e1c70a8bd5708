#pragma once

#include "engine/canvas/ui_math.h"

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace engine::canvas {

class Canvas;
class Element;

/// What the event system hands to the components of the element under the pointer.
struct PointerEvent {
    Vec2 screenPosition; // pixels, origin at the lower-left corner
    Vec2 pressPosition;  // where the press began, in pixels
    Vec2 delta;          // movement since the last event, in pixels
    Canvas* canvas = nullptr;
};

/// A part attached to an element: a graphic, a size wish, a layout controller or a control. The
/// layout, frame and pointer hooks do nothing unless a component overrides them.
class Component {
public:
    virtual ~Component() = default;
    Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    Element& Owner() const { return *_owner; }
    bool Enabled() const { return _enabled; }
    void SetEnabled(bool enabled) { _enabled = enabled; }

    // Size wishes (negative means "no wish"); the component of highest priority that states a
    // value wins, equal priorities take the largest value.
    virtual bool IsLayoutElement() const { return false; }
    virtual int LayoutPriority() const { return 0; }
    virtual void CalculateLayoutInput(int /*axis*/) {}
    virtual float MinSize(int /*axis*/) const { return -1; }
    virtual float PreferredSize(int /*axis*/) const { return -1; }
    virtual float FlexibleSize(int /*axis*/) const { return -1; }

    // Layout controllers set sizes and positions along one axis; self controllers (fitters) run
    // before the controllers of children on the same element.
    virtual bool IsLayoutController() const { return false; }
    virtual bool IsSelfController() const { return false; }
    virtual void SetLayout(int /*axis*/) {}

    /// Once per frame, after layout and events.
    virtual void Update(float /*deltaSeconds*/) {}

    // Pointer handling; the event system looks for the nearest element that handles taps or drags.
    virtual bool HandlesPress() const { return false; }
    virtual bool HandlesDrag() const { return false; }
    virtual void OnPointerDown(const PointerEvent&) {}
    virtual void OnPointerUp(const PointerEvent&) {}
    virtual void OnPointerEnter() {}
    virtual void OnPointerExit() {}
    virtual void OnTap(const PointerEvent&) {}
    virtual void OnBeginDrag(const PointerEvent&) {}
    virtual void OnDrag(const PointerEvent&) {}
    virtual void OnEndDrag(const PointerEvent&) {}
    /// The element lost the keyboard focus (another element was pressed).
    virtual void OnDeselect() {}

protected:
    virtual void OnAttached() {}

private:
    friend class Element;
    Element* _owner = nullptr;
    bool _enabled = true;
};

enum class Edge { Left, Right, Top, Bottom };

/// An element of a canvas: a node of the UI tree carrying a rect transform and components. Children
/// are drawn after their parent, later siblings on top. The rectangle follows from the parent's:
/// size = parent size × (anchorMax − anchorMin) + sizeDelta, and the pivot sits `anchoredPosition`
/// away from the anchor reference point (the anchors' box interpolated by the pivot).
class Element : public std::enable_shared_from_this<Element> {
public:
    explicit Element(std::string name);
    ~Element();
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    static std::shared_ptr<Element> Create(std::string name);

    // Tree
    const std::string& Name() const { return _name; }
    void SetName(std::string name) { _name = std::move(name); }
    Element* Parent() const { return _parent; }
    const std::vector<std::shared_ptr<Element>>& Children() const { return _children; }
    std::size_t ChildCount() const { return _children.size(); }
    Element* Child(std::size_t index) const
    {
        return index < _children.size() ? _children[index].get() : nullptr;
    }
    /// A new last child with default rect values (anchors and pivot at the centre, size 100 × 100).
    Element* AddChild(std::string name);
    /// Moves this element under `parent` as its last child, keeping its local values.
    void SetParent(Element* parent);
    int SiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsFirstSibling() { SetSiblingIndex(0); }
    void SetAsLastSibling();
    /// A descendant by a path of names ("Row/Label"); null when there is none.
    Element* Find(std::string_view path) const;
    /// Takes the element out of the tree; it is freed when nothing else holds it.
    void Destroy();
    void DestroyChildren();
    std::weak_ptr<Element> Weak() { return weak_from_this(); }
    Element& Root();
    /// The canvas this element belongs to (through its root), or null.
    Canvas* GetCanvas();

    bool ActiveSelf() const { return _active; }
    void SetActive(bool active) { _active = active; }
    bool ActiveInHierarchy() const;

    // Rect transform
    Vec2 AnchorMin() const { return _anchorMin; }
    Vec2 AnchorMax() const { return _anchorMax; }
    Vec2 Pivot() const { return _pivot; }
    Vec2 AnchoredPosition() const { return _anchoredPosition; }
    Vec2 SizeDelta() const { return _sizeDelta; }
    float Rotation() const { return _rotation; }
    Vec2 LocalScale() const { return _scale; }
    void SetAnchorMin(Vec2 v) { _anchorMin = v; }
    void SetAnchorMax(Vec2 v) { _anchorMax = v; }
    void SetAnchors(Vec2 min, Vec2 max)
    {
        _anchorMin = min;
        _anchorMax = max;
    }
    void SetPivot(Vec2 v) { _pivot = v; }
    void SetAnchoredPosition(Vec2 v) { _anchoredPosition = v; }
    void SetSizeDelta(Vec2 v) { _sizeDelta = v; }
    void SetRotation(float degrees) { _rotation = degrees; }
    void SetLocalScale(Vec2 v) { _scale = v; }
    /// The lower-left corner relative to the lower-left anchor.
    Vec2 OffsetMin() const { return _anchoredPosition - Scale(_sizeDelta, _pivot); }
    /// The upper-right corner relative to the upper-right anchor.
    Vec2 OffsetMax() const { return _anchoredPosition + Scale(_sizeDelta, Vec2{1, 1} - _pivot); }
    void SetOffsetMin(Vec2 v);
    void SetOffsetMax(Vec2 v);
    void SetSizeWithCurrentAnchors(int axis, float size);
    /// Anchors to one edge of the parent, `inset` from it, with the given size along that axis.
    void SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size);

    /// The size of the parent's rectangle (the element's own root size when it has no parent).
    Vec2 ParentSize() const;
    Vec2 Size() const;
    /// The rectangle in the element's own space, whose origin is the pivot.
    Rect LocalRect() const;
    /// Where the pivot lies in the parent's space (whose origin is the parent's pivot).
    Vec2 LocalPosition() const;
    Affine2 LocalToParent() const;
    /// From the element's space to the space of its root.
    Affine2 LocalToRoot() const;

    // Components
    template <typename T, typename... Args> T& Add(Args&&... args)
    {
        static_assert(std::is_base_of_v<Component, T>);
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *component;
        Attach(std::move(component));
        return ref;
    }
    template <typename T> T* Get() const
    {
        for (const auto& component : _components) {
            if (auto* typed = dynamic_cast<T*>(component.get())) {
                return typed;
            }
        }
        return nullptr;
    }
    template <typename T> T& GetOrAdd()
    {
        if (T* found = Get<T>()) {
            return *found;
        }
        return Add<T>();
    }
    template <typename T> T* GetInParents() const
    {
        for (const Element* e = this; e; e = e->_parent) {
            if (T* found = e->Get<T>()) {
                return found;
            }
        }
        return nullptr;
    }
    const std::vector<std::unique_ptr<Component>>& Components() const { return _components; }

private:
    friend class Canvas;
    void Attach(std::unique_ptr<Component> component);
    void Detach();

    std::string _name;
    Element* _parent = nullptr;
    Canvas* _canvas = nullptr; // set on a canvas's root only
    std::vector<std::shared_ptr<Element>> _children;
    std::vector<std::unique_ptr<Component>> _components;
    bool _active = true;

    Vec2 _anchorMin{0.5f, 0.5f};
    Vec2 _anchorMax{0.5f, 0.5f};
    Vec2 _pivot{0.5f, 0.5f};
    Vec2 _anchoredPosition{};
    Vec2 _sizeDelta{100, 100};
    float _rotation = 0;
    Vec2 _scale{1, 1};
};

} // namespace engine::canvas
