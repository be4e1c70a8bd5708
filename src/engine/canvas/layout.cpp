/*
 * Works out sizes and positions for a tree of elements, one axis at a time. `Rebuild` first lets
 * components gather their wishes from the leaves up; a stack keeps the sums in its totals. It then
 * runs the controllers from the root down, where a stack divides its own size among its children
 * using those totals. `SetLayout` therefore relies on `CalculateLayoutInput` having run for the
 * same axis with the same children and settings.
 */
#include "engine/canvas/layout.h"

#include <algorithm>
#include <vector>

namespace engine::canvas {

// Relies on the enum order, three per row: `MiddleRight` is 5, so the column is 5 % 3 = 2, giving
// 1.0, and the row is 5 / 3 = 1, giving 0.5.
float AlignmentOnAxis(Alignment alignment, int axis)
{
    const int value = static_cast<int>(alignment);
    return axis == 0 ? static_cast<float>(value % 3) * 0.5f : static_cast<float>(value / 3) * 0.5f;
}

namespace {

enum class Wish { Min, Preferred, Flexible };

// The stated value of highest priority; equal priorities give the largest value.
float StatedWish(const Element& element, int axis, Wish wish, float fallback)
{
    float value = fallback;
    // Low enough that a stated value normally replaces the fallback, even a smaller one.
    int bestPriority = -1000000;
    for (const auto& component : element.Components()) {
        if (!component->Enabled() || !component->IsLayoutElement()) {
            continue;
        }
        const float v = wish == Wish::Min         ? component->MinSize(axis)
                        : wish == Wish::Preferred ? component->PreferredSize(axis)
                                                  : component->FlexibleSize(axis);
        // Skipped before priorities are compared, so a `SizeWishes` that states only `minWidth`
        // still lets the preferred width of a lower-priority component through.
        if (v < 0) {
            continue;
        }
        const int priority = component->LayoutPriority();
        if (priority > bestPriority) {
            bestPriority = priority;
            value = v;
        } else if (priority == bestPriority && v > value) {
            value = v;
        }
    }
    return value;
}

} // namespace

namespace Layout {

float MinSize(const Element& element, int axis)
{
    return StatedWish(element, axis, Wish::Min, 0);
}

// A min of 80 with a preferred of 50 gives 80, which keeps the min-to-preferred range in a stack
// from turning negative.
float PreferredSize(const Element& element, int axis)
{
    return std::max(MinSize(element, axis), StatedWish(element, axis, Wish::Preferred, 0));
}

float FlexibleSize(const Element& element, int axis)
{
    return StatedWish(element, axis, Wish::Flexible, 0);
}

// Looks at the element's own active flag, not its parents'. A disabled `SizeWishes` cannot take
// the element out of the layout.
bool TakesPart(const Element& element)
{
    if (!element.ActiveSelf()) {
        return false;
    }
    const auto* wishes = element.Get<SizeWishes>();
    return !(wishes && wishes->Enabled() && wishes->ignoreLayout);
}

namespace {

// Wishes are gathered children first, so that a stack sees the totals of its own children.
void CalculateInputs(Element& element, int axis)
{
    // An inactive subtree is skipped whole, so its stacks keep their earlier totals.
    if (!element.ActiveSelf()) {
        return;
    }
    const auto children = element.Children();
    for (const auto& child : children) {
        CalculateInputs(*child, axis);
    }
    for (const auto& component : element.Components()) {
        if (component->Enabled() && component->IsLayoutElement()) {
            component->CalculateLayoutInput(axis);
        }
    }
}

// Sizes are set parents first: an element's own fitter, then the controllers of its children.
void ApplyControllers(Element& element, int axis)
{
    if (!element.ActiveSelf()) {
        return;
    }
    // Two rounds make the result independent of the order in which components were added: the
    // fitter sets the element's size before a stack on the same element divides it.
    for (const bool selfPass : {true, false}) {
        for (const auto& component : element.Components()) {
            if (component->Enabled() && component->IsLayoutController() &&
                component->IsSelfController() == selfPass) {
                component->SetLayout(axis);
            }
        }
    }
    // Descends last, because the controllers above may just have changed the children's sizes.
    const auto children = element.Children();
    for (const auto& child : children) {
        ApplyControllers(*child, axis);
    }
}

} // namespace

void Rebuild(Element& root)
{
    // Pass 1: minimum, preferred and flexible widths, bottom-up.
    CalculateInputs(root, 0);
    // Pass 2: widths and horizontal positions, top-down.
    ApplyControllers(root, 0);
    // Pass 3: heights bottom-up, now that every width is final.
    CalculateInputs(root, 1);
    // Pass 4: heights and vertical positions, top-down.
    ApplyControllers(root, 1);
}

} // namespace Layout

LayoutStack::ChildSizes LayoutStack::SizesOf(const Element& child, int axis) const
{
    const bool control = axis == 0 ? controlChildWidth : controlChildHeight;
    const bool expand = axis == 0 ? forceExpandWidth : forceExpandHeight;
    ChildSizes sizes{};
    if (control) {
        sizes = {Layout::MinSize(child, axis), Layout::PreferredSize(child, axis),
                 Layout::FlexibleSize(child, axis)};
    } else {
        // A child the stack does not control counts with its present size as both min and
        // preferred. `SizeDelta` equals the size when both anchors meet in one point, as
        // `PlaceChild` sets them.
        const float size = child.SizeDelta()[axis];
        sizes = {size, size, 0};
    }
    if (expand) {
        // Raises the share to at least 1: a flexible size of 0 becomes 1, while 3 stays 3. An
        // uncontrolled child gets a larger slot this way but keeps its own size.
        sizes.flexible = std::max(sizes.flexible, 1.0f);
    }
    return sizes;
}

// Across the stack the largest child counts; along it the children add up. Mins of 50 and 30 with
// spacing 10 and padding 20 in total give 20 + 50 + 10 + 30 = 110.
void LayoutStack::CalculateLayoutInput(int axis)
{
    const float pad = PaddingOn(axis);
    float totalMin = pad, totalPreferred = pad, totalFlexible = 0;
    const bool across = IsAcross(axis);
    int count = 0;
    for (const auto& child : Owner().Children()) {
        if (!Layout::TakesPart(*child)) {
            continue;
        }
        ++count;
        const ChildSizes sizes = SizesOf(*child, axis);
        if (across) {
            totalMin = std::max(sizes.min + pad, totalMin);
            totalPreferred = std::max(sizes.preferred + pad, totalPreferred);
            totalFlexible = std::max(sizes.flexible, totalFlexible);
        } else {
            totalMin += sizes.min + spacing;
            totalPreferred += sizes.preferred + spacing;
            totalFlexible += sizes.flexible;
        }
    }
    // The loop added spacing after each child, one more than there are gaps. The count check
    // leaves an empty stack at its padding alone.
    if (!across && count > 0) {
        totalMin -= spacing;
        totalPreferred -= spacing;
    }
    _totalMin[axis] = totalMin;
    _totalPreferred[axis] = std::max(totalMin, totalPreferred);
    _totalFlexible[axis] = totalFlexible;
}

// Puts the alignment's fraction of the free space before the content: size 200, padding 10 on both
// sides and content 100 leave 80, so centred content starts at 10 + 40 = 50. With content too
// large the surplus is negative, and centred or far-aligned content moves back past the padding.
float LayoutStack::StartOffset(int axis, float requiredWithoutPadding) const
{
    const float required = requiredWithoutPadding + PaddingOn(axis);
    const float surplus = Owner().Size()[axis] - required;
    const float start = axis == 0 ? padding.left : padding.top;
    return start + surplus * AlignmentOnAxis(childAlignment, axis);
}

// Children of a stack hang from its upper-left corner; vertical positions run down from the top.
void LayoutStack::PlaceChild(Element& child, int axis, float position, float size) const
{
    child.SetAnchors({0, 1}, {0, 1});
    Vec2 sizeDelta = child.SizeDelta();
    // Only this axis is changed, so the vertical passes keep the widths and horizontal positions
    // already set.
    sizeDelta[axis] = size;
    child.SetSizeDelta(sizeDelta);
    Vec2 anchored = child.AnchoredPosition();
    // Turns the near edge into the pivot's position. With position 10, size 40 and pivot 0.5, x
    // becomes 10 + 20 = 30 and y becomes -10 - 20 = -30.
    anchored[axis] =
        axis == 0 ? position + size * child.Pivot()[axis] : -position - size * (1 - child.Pivot()[axis]);
    child.SetAnchoredPosition(anchored);
}

// For children the stack does not control: moves the child and leaves its size alone.
void LayoutStack::PlaceChild(Element& child, int axis, float position) const
{
    PlaceChild(child, axis, position, child.SizeDelta()[axis]);
}

void LayoutStack::SetLayout(int axis)
{
    const float size = Owner().Size()[axis];
    const bool control = axis == 0 ? controlChildWidth : controlChildHeight;
    const float alignment = AlignmentOnAxis(childAlignment, axis);
    std::vector<Element*> children;
    for (const auto& child : Owner().Children()) {
        // Must be the same test as in `CalculateLayoutInput`, or the totals would not match the
        // children placed here.
        if (Layout::TakesPart(*child)) {
            children.push_back(child.get());
        }
    }

    if (IsAcross(axis)) {
        // Across the stack: each child takes the inner size within its min and (preferred, or the
        // whole size when it may grow), placed by the alignment.
        const float inner = size - PaddingOn(axis);
        for (Element* child : children) {
            const ChildSizes sizes = SizesOf(*child, axis);
            // With size 200 and padding 20, a child with min 0 and preferred 100 gets 100, or the
            // inner 180 if its flexible size is above 0.
            const float required =
                ClampMinFirst(inner, sizes.min, sizes.flexible > 0 ? size : sizes.preferred);
            const float start = StartOffset(axis, required);
            if (control) {
                PlaceChild(*child, axis, start, required);
            } else {
                // The child keeps its size and is aligned within the slot: 40 wide in a slot of
                // 100, centred, it moves in by 30.
                PlaceChild(*child, axis, start + (required - child->SizeDelta()[axis]) * alignment);
            }
        }
        return;
    }

    // Along the stack: short of the preferred total, every child gets its min plus the same
    // fraction of (preferred − min); beyond it, preferred plus a share of the surplus by flexible
    // size. Space nobody takes is placed by the alignment.
    float position = axis == 0 ? padding.left : padding.top;
    float flexibleMultiplier = 0;
    const float surplus = size - _totalPreferred[axis];
    if (surplus > 0) {
        if (_totalFlexible[axis] == 0) {
            // Nobody can grow, so the children move as one block. The padding is taken off because
            // `StartOffset` adds it again.
            position = StartOffset(axis, _totalPreferred[axis] - PaddingOn(axis));
        } else if (_totalFlexible[axis] > 0) {
            // Space per unit of flexible size: a surplus of 60 over a total of 3 gives 20, so a
            // child with flexible 2 grows by 40.
            flexibleMultiplier = surplus / _totalFlexible[axis];
        }
    }
    float minToPreferred = 0;
    // Avoids dividing by zero; when both totals match, a fraction of 0 leaves the children at min.
    // Otherwise, totals of 100 and 200 in a size of 150 give 0.5, so a child with min 40 and
    // preferred 100 gets 70. Below the min total the clamp holds the fraction at 0, and the
    // children run past the end instead of shrinking further.
    if (_totalMin[axis] != _totalPreferred[axis]) {
        minToPreferred = Clamp01((size - _totalMin[axis]) / (_totalPreferred[axis] - _totalMin[axis]));
    }
    for (Element* child : children) {
        const ChildSizes sizes = SizesOf(*child, axis);
        const float childSize =
            sizes.min + (sizes.preferred - sizes.min) * minToPreferred + sizes.flexible * flexibleMultiplier;
        if (control) {
            PlaceChild(*child, axis, position, childSize);
        } else {
            PlaceChild(*child, axis, position + (childSize - child->SizeDelta()[axis]) * alignment);
        }
        // Advances by the slot, not by the child's own size, so an uncontrolled child does not
        // shift those after it.
        position += childSize + spacing;
    }
}

// Reads the wishes gathered in the pass just before. A stack on the same element contributes its
// totals, so a panel can wrap its children. `Unconstrained` leaves the size as it is.
void ContentSizeFitter::SetLayout(int axis)
{
    const Fit fit = axis == 0 ? horizontalFit : verticalFit;
    if (fit == Fit::MinSize) {
        Owner().SetSizeWithCurrentAnchors(axis, Layout::MinSize(Owner(), axis));
    } else if (fit == Fit::PreferredSize) {
        Owner().SetSizeWithCurrentAnchors(axis, Layout::PreferredSize(Owner(), axis));
    }
}

} // namespace engine::canvas
