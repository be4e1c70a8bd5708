#pragma once

#include "engine/canvas/element.h"

namespace engine::canvas {

/// The nine alignments, upper row first; their order gives the alignment fractions (column × 0.5
/// from the left, row × 0.5 from the top).
enum class Alignment {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight
};

/// 0 (left / top) .. 1 (right / bottom) along `axis` (0 horizontal, 1 vertical, from the top).
float AlignmentOnAxis(Alignment alignment, int axis);

/// An element's own size wishes; a negative value states no wish. Overrides the wishes of the
/// element's graphics and stacks (it has a higher priority). With `ignoreLayout` the element is
/// left alone by the stack of its parent.
class SizeWishes final : public Component {
public:
    float minWidth = -1, minHeight = -1;
    float preferredWidth = -1, preferredHeight = -1;
    float flexibleWidth = -1, flexibleHeight = -1;
    bool ignoreLayout = false;

    bool IsLayoutElement() const override { return true; }
    int LayoutPriority() const override { return 1; }
    float MinSize(int axis) const override { return axis == 0 ? minWidth : minHeight; }
    float PreferredSize(int axis) const override { return axis == 0 ? preferredWidth : preferredHeight; }
    float FlexibleSize(int axis) const override { return axis == 0 ? flexibleWidth : flexibleHeight; }
};

/// A vertical or horizontal stack that sizes and places its active children.
class LayoutStack final : public Component {
public:
    enum class Direction { Horizontal, Vertical };
    struct Padding {
        float left = 0, right = 0, top = 0, bottom = 0;
    };

    explicit LayoutStack(Direction direction = Direction::Vertical) : _direction(direction) {}

    Direction GetDirection() const { return _direction; }
    Padding padding;
    float spacing = 0;
    Alignment childAlignment = Alignment::UpperLeft;
    bool controlChildWidth = true;
    bool controlChildHeight = true;
    bool forceExpandWidth = true;
    bool forceExpandHeight = true;

    bool IsLayoutElement() const override { return true; }
    void CalculateLayoutInput(int axis) override;
    float MinSize(int axis) const override { return _totalMin[axis]; }
    float PreferredSize(int axis) const override { return _totalPreferred[axis]; }
    float FlexibleSize(int axis) const override { return _totalFlexible[axis]; }

    bool IsLayoutController() const override { return true; }
    void SetLayout(int axis) override;

private:
    struct ChildSizes {
        float min, preferred, flexible;
    };
    ChildSizes SizesOf(const Element& child, int axis) const;
    float PaddingOn(int axis) const
    {
        return axis == 0 ? padding.left + padding.right : padding.top + padding.bottom;
    }
    float StartOffset(int axis, float requiredWithoutPadding) const;
    void PlaceChild(Element& child, int axis, float position, float size) const;
    void PlaceChild(Element& child, int axis, float position) const;
    bool IsAcross(int axis) const { return (_direction == Direction::Vertical) != (axis == 1); }

    Direction _direction;
    Vec2 _totalMin{}, _totalPreferred{}, _totalFlexible{};
};

/// Sets its element's width and/or height to its preferred (or min) size.
class ContentSizeFitter final : public Component {
public:
    enum class Fit { Unconstrained, MinSize, PreferredSize };
    Fit horizontalFit = Fit::Unconstrained;
    Fit verticalFit = Fit::Unconstrained;

    bool IsLayoutController() const override { return true; }
    bool IsSelfController() const override { return true; }
    void SetLayout(int axis) override;
};

namespace Layout {

/// The element's wish along an axis, as a stack sees it (preferred is never below min).
float MinSize(const Element& element, int axis);
float PreferredSize(const Element& element, int axis);
float FlexibleSize(const Element& element, int axis);
/// Whether a stack lays this element out: active, and not asking to be ignored.
bool TakesPart(const Element& element);

/// Lays out the whole tree under `root`: widths first (wishes bottom-up, then sizes top-down), then
/// heights the same way, so that a text's height is measured at its final width.
void Rebuild(Element& root);

} // namespace Layout

} // namespace engine::canvas
