/*
 * Finds what lies under a screen pixel and turns pointer input into calls on components. A raycast
 * yields the topmost graphic, and a walk up its parents finds the element that handles presses or
 * drags. PointerDown fixes both targets, PointerMove hovers or drags, and PointerUp replays a last
 * move before it settles release, tap and drag end. Targets are kept as weak pointers between
 * calls, so a destroyed element simply reads as null.
 */
#include "engine/canvas/event_system.h"

#include "engine/canvas/fade_group.h"
#include "engine/canvas/scroll_area.h"
#include "engine/scene/input/screen.h"

#include <algorithm>
#include <cmath>

namespace engine::canvas {

namespace {

// Checks the element itself and each ancestor, every enabled mask in its own local space, so a
// rotated or scaled mask still clips correctly.
bool ClippedAway(const Element& element, Vec2 rootPoint)
{
    for (const Element* e = &element; e; e = e->Parent()) {
        if (const auto* mask = e->Get<RectMask>(); mask && mask->Enabled()) {
            const Vec2 local = e->LocalToRoot().Inverse().Apply(rootPoint);
            if (!e->LocalRect().Contains(local)) {
                return true;
            }
        }
    }
    return false;
}

// Depth first in drawing order; the last hit is the topmost.
void Collect(Element& element, Vec2 rootPoint, Graphic*& top)
{
    // Leaving here drops the whole subtree, so an active child of an inactive parent is not hit.
    if (!element.ActiveSelf()) {
        return;
    }
    for (const auto& component : element.Components()) {
        auto* graphic = dynamic_cast<Graphic*>(component.get());
        if (!graphic || !graphic->Enabled() || !graphic->raycastTarget) {
            continue;
        }
        const Vec2 local = element.LocalToRoot().Inverse().Apply(rootPoint);
        if (graphic->HitTest(local) && FadeGroup::BlocksTaps(element) && !ClippedAway(element, rootPoint)) {
            // Each later hit overwrites the earlier one: a button drawn over its panel replaces
            // the panel.
            top = graphic;
        }
    }
    const auto children = element.Children();
    for (const auto& child : children) {
        Collect(*child, rootPoint, top);
    }
}

// The search starts at the element itself and skips disabled components. It returns the element,
// not the component, so callers reach all enabled components there.
template <typename Predicate> Element* NearestHandler(Element* element, Predicate wants)
{
    for (Element* e = element; e; e = e->Parent()) {
        for (const auto& component : e->Components()) {
            if (component->Enabled() && wants(*component)) {
                return e;
            }
        }
    }
    return nullptr;
}

template <typename Call> void ForEachComponent(Element* element, Call call)
{
    if (!element) {
        return;
    }
    // A callback may drop the last other reference to the element; this one keeps it alive until
    // the loop ends. The loop indexes and rereads the size because a callback may also change the
    // component list.
    auto keep = element->shared_from_this();
    for (std::size_t i = 0; i < element->Components().size(); ++i) {
        Component& component = *element->Components()[i];
        if (component.Enabled()) {
            call(component);
        }
    }
}

} // namespace

EventSystem& EventSystem::Main()
{
    static EventSystem system;
    return system;
}

std::optional<RaycastHit> EventSystem::Raycast(Vec2 screenPixel)
{
    for (Canvas* canvas : Canvas::ByTapOrder()) {
        if (!canvas->InScene()) {
            continue;
        }
        const auto rootPoint = canvas->ScreenToRoot(screenPixel);
        if (!rootPoint) {
            continue;
        }
        Graphic* top = nullptr;
        Collect(canvas->Root(), *rootPoint, top);
        // The first canvas with a hit ends the search, so those later in tap order are not asked.
        if (top) {
            return RaycastHit{top, canvas, *rootPoint};
        }
    }
    return std::nullopt;
}

PointerEvent EventSystem::MakeEvent(Vec2 pixel, Canvas* canvas) const
{
    // The delta is measured from the stored position, so a caller that wants movement must build
    // the event before it updates `_position`.
    return PointerEvent{pixel, _pressPosition, pixel - _position, canvas};
}

void EventSystem::SetFocused(Element* element)
{
    Element* current = Focused();
    if (current == element) {
        return;
    }
    // The focus changes before the old control hears of it, so a handler that asks for Focused()
    // already sees the new one.
    _focused = element ? element->Weak() : std::weak_ptr<Element>();
    ForEachComponent(current, [](Component& c) { c.OnDeselect(); });
}

void EventSystem::PointerDown(Vec2 screenPixel)
{
    const auto hit = Raycast(screenPixel);
    Element* target = hit ? &hit->graphic->Owner() : nullptr;
    Element* press = NearestHandler(target, [](const Component& c) { return c.HandlesPress(); });
    // Press and drag targets are sought separately: a press on a button inside a scroll area can
    // give the button the press and the area the drag.
    Element* drag = NearestHandler(target, [](const Component& c) { return c.HandlesDrag(); });
    _down = true;
    _dragging = false;
    _tapEligible = press != nullptr;
    _pressPosition = screenPixel;
    _position = screenPixel;
    _pressCanvas = hit ? hit->canvas : nullptr;
    _press = press ? press->Weak() : std::weak_ptr<Element>();
    _drag = drag ? drag->Weak() : std::weak_ptr<Element>();
    // A press that finds no handler passes null here and so clears the focus.
    SetFocused(press);
    const PointerEvent event = MakeEvent(screenPixel, _pressCanvas);
    ForEachComponent(press, [&](Component& c) { c.OnPointerDown(event); });
}

void EventSystem::PointerMove(Vec2 screenPixel)
{
    // Built before `_position` moves on; afterwards the delta would be zero.
    const PointerEvent event = MakeEvent(screenPixel, _pressCanvas);
    _position = screenPixel;
    // Hover is only worked out with the pointer up, so it stays as it was during a press.
    if (!_down) {
        const auto hit = Raycast(screenPixel);
        Element* target = hit ? &hit->graphic->Owner() : nullptr;
        Element* hover = NearestHandler(target, [](const Component& c) { return c.HandlesPress(); });
        if (hover != Hovered()) {
            ForEachComponent(Hovered(), [](Component& c) { c.OnPointerExit(); });
            _hover = hover ? hover->Weak() : std::weak_ptr<Element>();
            ForEachComponent(hover, [](Component& c) { c.OnPointerEnter(); });
        }
        return;
    }
    const Vec2 moved = screenPixel - _pressPosition;
    // With the default of 10, a scale of 2 gives 20 pixels, while a scale of 0.5 still gives 10.
    const float threshold = dragThreshold * std::max(1.0f, Screen::PixelsPerPoint());
    if (!_dragging && std::hypot(moved.x, moved.y) > threshold) {
        // Past the threshold the press is a drag, never a tap.
        _tapEligible = false;
        if (Element* drag = _drag.lock().get()) {
            _dragging = true;
            // The drag takes over from another element's press. That element gets its release now
            // and is forgotten, so PointerUp does not send it a second one.
            if (Element* press = Pressed(); press && press != drag) {
                ForEachComponent(press, [&](Component& c) { c.OnPointerUp(event); });
                _press.reset();
            }
            ForEachComponent(drag, [&](Component& c) {
                // The target may also hold components that do not handle drags, and the loop
                // visits those too.
                if (c.HandlesDrag()) {
                    c.OnBeginDrag(event);
                }
            });
        }
    }
    if (_dragging) {
        ForEachComponent(_drag.lock().get(), [&](Component& c) {
            if (c.HandlesDrag()) {
                c.OnDrag(event);
            }
        });
    }
}

void EventSystem::PointerUp(Vec2 screenPixel)
{
    if (!_down) {
        return;
    }
    // This move can still cross the threshold, which starts a drag and rules out the tap, so it
    // must come before the targets are read.
    PointerMove(screenPixel);
    const PointerEvent event = MakeEvent(screenPixel, _pressCanvas);
    auto press = _press.lock();
    auto drag = _drag.lock();
    _down = false;
    ForEachComponent(press.get(), [&](Component& c) { c.OnPointerUp(event); });
    if (press && _tapEligible) {
        const auto hit = Raycast(screenPixel);
        Element* target = hit ? &hit->graphic->Owner() : nullptr;
        // The release must resolve to the pressed element again; sliding off its edge gives no tap
        // even within the threshold.
        if (NearestHandler(target, [](const Component& c) { return c.HandlesPress(); }) == press.get()) {
            ForEachComponent(press.get(), [&](Component& c) { c.OnTap(event); });
        }
    }
    if (_dragging && drag) {
        ForEachComponent(drag.get(), [&](Component& c) {
            if (c.HandlesDrag()) {
                c.OnEndDrag(event);
            }
        });
    }
    _dragging = false;
    _tapEligible = false;
    _press.reset();
    _drag.reset();
}

void EventSystem::PointerCancel()
{
    // Only the tap is ruled out: the pressed element still gets its release and a running drag its
    // end.
    _tapEligible = false;
    PointerUp(_position);
}

void EventSystem::PointerLeave()
{
    // A held press outlives the pointer's leaving, so a drag can go on outside.
    if (_down) {
        return;
    }
    _position = {-1e9f, -1e9f};
    if (Element* hovered = Hovered()) {
        ForEachComponent(hovered, [](Component& c) { c.OnPointerExit(); });
    }
    _hover.reset();
}

void EventSystem::Wheel(Vec2 screenPixel, float clicks)
{
    const auto hit = Raycast(screenPixel);
    Element* target = hit ? &hit->graphic->Owner() : nullptr;
    if (auto* scroll = target ? target->GetInParents<ScrollArea>() : nullptr) {
        // One click moves the content by 120 units, the height of a list row or so.
        scroll->ScrollBy(-clicks * 120);
    }
}

bool EventSystem::IsPointerOverElement() const
{
    return Raycast(_position).has_value();
}

} // namespace engine::canvas
