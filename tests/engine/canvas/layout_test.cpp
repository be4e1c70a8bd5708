/*
 * Checks how stacks, size wishes and content fitters share out space. A test builds a small tree,
 * gives the children minimum, preferred and flexible sizes, calls Layout::Rebuild on the root and
 * then reads back the rectangles. Rebuild has to come after the last change to the tree and before
 * the rectangles are compared. The tests at the end ask Layout for an element's sizes directly, to
 * see which component's answer counts.
 */
#include "engine/canvas/image.h"
#include "engine/canvas/layout.h"

#include <gtest/gtest.h>

namespace engine::canvas {
namespace {

// A child's rectangle in its parent's space, measured from the parent's upper-left corner with
// y growing downwards (as stacks count), so that expectations read like the padding and spacing.
struct Placed {
    float left, top, width, height;
};

// The element must have a parent. Only its lower-left corner goes through the transform while the
// size is taken as it is, so the result holds for elements without rotation or scale. In a
// 400-high parent centred on its origin, a 50-high child whose lower edge is at y = 120 has its
// top at 200 - (120 + 50) = 30.
Placed FromTopLeft(const Element& e)
{
    const Rect parent = e.Parent()->LocalRect();
    const Rect r = e.LocalRect();
    const Vec2 min = e.LocalToParent().Apply(r.Min());
    return {min.x - parent.x, (parent.y + parent.height) - (min.y + r.height), r.width, r.height};
}

void ExpectPlaced(const Element& e, Placed expected)
{
    const Placed p = FromTopLeft(e);
    EXPECT_NEAR(p.left, expected.left, 1e-3) << e.Name();
    EXPECT_NEAR(p.top, expected.top, 1e-3) << e.Name();
    EXPECT_NEAR(p.width, expected.width, 1e-3) << e.Name();
    EXPECT_NEAR(p.height, expected.height, 1e-3) << e.Name();
}

// A negative number means no wish for that value. Calling this again on the same element changes
// its existing wishes instead of adding a second component.
SizeWishes& Wish(Element& e, float minW, float prefW, float flexW, float minH, float prefH, float flexH)
{
    auto& w = e.GetOrAdd<SizeWishes>();
    w.minWidth = minW, w.preferredWidth = prefW, w.flexibleWidth = flexW;
    w.minHeight = minH, w.preferredHeight = prefH, w.flexibleHeight = flexH;
    return w;
}

struct StackTest : ::testing::Test {
    std::shared_ptr<Element> root = Element::Create("root");
    Element* box = nullptr;

    // Adds a new box under the root and points the fixture at it. An earlier box stays in the
    // tree, so loops destroy the root's children first. Forced expansion is off here so that
    // leftover space stays visible unless a test turns it on.
    LayoutStack& MakeStack(LayoutStack::Direction direction, Vec2 size)
    {
        root->SetSizeDelta({1000, 1000});
        box = root->AddChild("box");
        box->SetSizeDelta(size);
        auto& stack = box->Add<LayoutStack>(direction);
        stack.forceExpandWidth = false;
        stack.forceExpandHeight = false;
        return stack;
    }
    // Needs MakeStack first, since box is null until then.
    Element& Child(const char* name) { return *box->AddChild(name); }
};

TEST_F(StackTest, VerticalStackWithPaddingSpacingAndAlignment)
{
    struct Case {
        Alignment alignment;
        float firstTop;
        float left;
    };
    // Children 50 and 100 high (and 60 wide) in 300 × 400 with padding 10, 20, 30, 40 and gap 5:
    // 155 units of children leave 175 to place by the alignment (and 210 across).
    const Case cases[] = {
        {Alignment::UpperLeft, 30, 10},
        {Alignment::MiddleCenter, 30 + 87.5f, 10 + 105},
        {Alignment::LowerRight, 30 + 175, 10 + 210},
    };
    for (const Case& c : cases) {
        root->DestroyChildren();
        auto& stack = MakeStack(LayoutStack::Direction::Vertical, {300, 400});
        // The order is left, right, top, bottom. The height left for alignment is 400 - 30 - 40 -
        // 155 = 175, and the width is 300 - 10 - 20 - 60 = 210; centring takes half of each.
        stack.padding = {10, 20, 30, 40};
        stack.spacing = 5;
        stack.childAlignment = c.alignment;
        Element& a = Child("a");
        Element& b = Child("b");
        Wish(a, -1, 60, -1, -1, 50, -1);
        Wish(b, -1, 60, -1, -1, 100, -1);
        Layout::Rebuild(*root);
        ExpectPlaced(a, {c.left, c.firstTop, 60, 50});
        // The second child starts 50 + 5 below the first, whatever the alignment.
        ExpectPlaced(b, {c.left, c.firstTop + 55, 60, 100});
    }
}

TEST_F(StackTest, ForceExpandWidthStretchesAcrossTheInnerWidth)
{
    auto& stack = MakeStack(LayoutStack::Direction::Vertical, {300, 400});
    stack.padding = {10, 20, 0, 0};
    stack.forceExpandWidth = true;
    Element& a = Child("a");
    Wish(a, -1, 60, -1, -1, 50, -1);
    Layout::Rebuild(*root);
    // The child gets 300 - 10 - 20 = 270 although it prefers 60 and has no flexible wish; its
    // height is not stretched.
    ExpectPlaced(a, {10, 0, 270, 50});
}

TEST_F(StackTest, SurplusGoesToFlexibleChildrenByTheirShare)
{
    MakeStack(LayoutStack::Direction::Horizontal, {500, 100});
    Element& a = Child("a");
    Element& b = Child("b");
    // Both first get their preferred 100. The remaining 300 is split 1 to 3, 75 and 225, giving
    // 175 and 325.
    Wish(a, -1, 100, 1, -1, 40, -1);
    Wish(b, -1, 100, 3, -1, 40, -1);
    Layout::Rebuild(*root);
    ExpectPlaced(a, {0, 0, 175, 40});
    ExpectPlaced(b, {175, 0, 325, 40});
}

TEST_F(StackTest, ShortOfPreferredEveryChildGetsTheSameFractionAboveItsMin)
{
    struct Case {
        float width;
        float a, b;
    };
    // mins 50 and 100, preferred 150 and 200, gap 10: totals 160 and 360
    const Case cases[] = {
        {260, 100, 150}, // half-way between the totals
        {160, 50, 100},  // exactly the mins
        {100, 50, 100},  // below the mins: the mins, overflowing
        {360, 150, 200}, // exactly preferred
    };
    for (const Case& c : cases) {
        root->DestroyChildren();
        auto& stack = MakeStack(LayoutStack::Direction::Horizontal, {c.width, 100});
        stack.spacing = 10;
        Element& a = Child("a");
        Element& b = Child("b");
        Wish(a, 50, 150, -1, -1, 40, -1);
        Wish(b, 100, 200, -1, -1, 40, -1);
        Layout::Rebuild(*root);
        ExpectPlaced(a, {0, 0, c.a, 40});
        ExpectPlaced(b, {c.a + 10, 0, c.b, 40});
    }
}

TEST_F(StackTest, ForceExpandMakesEveryChildFlexible)
{
    auto& stack = MakeStack(LayoutStack::Direction::Horizontal, {300, 100});
    stack.forceExpandWidth = true;
    Element& a = Child("a");
    Element& b = Child("b");
    Element& c = Child("c");
    // Only the middle child has a wish. Forced expansion counts each child as flexible, so 240 / 3
    // = 80 is added to 0, 60 and 0. No one asks for height, which leaves it at 0.
    Wish(b, -1, 60, -1, -1, -1, -1);
    Layout::Rebuild(*root);
    // 60 preferred, 240 shared equally
    ExpectPlaced(a, {0, 0, 80, 0});
    ExpectPlaced(b, {80, 0, 140, 0});
    ExpectPlaced(c, {220, 0, 80, 0});
}

TEST_F(StackTest, AcrossTheAxisSizesClampBetweenMinAndPreferredOrTheWholeSpace)
{
    auto& stack = MakeStack(LayoutStack::Direction::Horizontal, {300, 100});
    stack.padding = {0, 0, 10, 10};
    stack.childAlignment = Alignment::MiddleLeft;
    Element& fixed = Child("fixed");
    Element& flexible = Child("flexible");
    Element& large = Child("large");
    Wish(fixed, -1, 50, -1, 10, 20, -1);
    Wish(flexible, -1, 50, -1, 10, 20, 1);
    // The minimum wins over the available height. Centring then works with a negative remainder:
    // 10 + (80 - 120) / 2 = -10, so it sticks out equally above and below the inner space.
    Wish(large, -1, 50, -1, 120, 130, -1);
    Layout::Rebuild(*root);
    ExpectPlaced(fixed, {0, 40, 50, 20});     // preferred, centred in the inner 80
    ExpectPlaced(flexible, {50, 10, 50, 80}); // the whole inner height
    ExpectPlaced(large, {100, -10, 50, 120}); // its min, even beyond the space
}

TEST_F(StackTest, UncontrolledChildrenKeepTheirSizeAndAreAlignedInTheirCell)
{
    auto& stack = MakeStack(LayoutStack::Direction::Vertical, {200, 300});
    // With control off, the stack reads the children's own sizes and sets just their positions.
    // The first is centred at (200 - 40) / 2 = 80, and the second starts at 30 + 10 = 40.
    stack.controlChildWidth = false;
    stack.controlChildHeight = false;
    stack.childAlignment = Alignment::UpperCenter;
    stack.spacing = 10;
    Element& a = Child("a");
    a.SetSizeDelta({40, 30});
    Element& b = Child("b");
    b.SetSizeDelta({100, 50});
    Layout::Rebuild(*root);
    ExpectPlaced(a, {80, 0, 40, 30});
    ExpectPlaced(b, {50, 40, 100, 50});
}

TEST_F(StackTest, InactiveAndIgnoredChildrenAreLeftAlone)
{
    auto& stack = MakeStack(LayoutStack::Direction::Vertical, {200, 300});
    stack.spacing = 10;
    Element& a = Child("a");
    Element& hidden = Child("hidden");
    Element& free = Child("free");
    Element& b = Child("b");
    for (Element* e : {&a, &hidden, &free, &b}) {
        Wish(*e, -1, 50, -1, -1, 20, -1);
    }
    hidden.SetActive(false);
    // An ignored child keeps its own anchors, here filling the box. Neither it nor the hidden one
    // takes up a gap: the last child starts at 20 + 10 = 30, not further down.
    free.Get<SizeWishes>()->ignoreLayout = true;
    free.SetAnchors({0, 0}, {1, 1});
    free.SetSizeDelta({0, 0});
    Layout::Rebuild(*root);
    ExpectPlaced(a, {0, 0, 50, 20});
    ExpectPlaced(b, {0, 30, 50, 20});
    ExpectPlaced(free, {0, 0, 200, 300});
    // Axis 1 is the height: 20 + 10 + 20 from the two children that count.
    EXPECT_FLOAT_EQ(box->Get<LayoutStack>()->PreferredSize(1), 50);
}

TEST_F(StackTest, NestedStacksWithAFitterGrowToTheirContent)
{
    auto& outer = MakeStack(LayoutStack::Direction::Vertical, {400, 10});
    outer.padding = {12, 12, 8, 8};
    outer.spacing = 6;
    outer.forceExpandWidth = true;
    // Anchor and pivot both sit at the upper-left corner, so a change of height moves the lower
    // edge alone. The starting height of 10 is replaced by the fitter.
    box->SetAnchors({0, 1}, {0, 1});
    box->SetPivot({0, 1});
    auto& fitter = box->Add<ContentSizeFitter>();
    fitter.verticalFit = ContentSizeFitter::Fit::PreferredSize;

    Element& row = Child("row");
    // The row has no wishes of its own; its stack reports them from its children. Its height is
    // the larger of 44 and 30, which the outer stack and the fitter then build on.
    auto& inner = row.Add<LayoutStack>(LayoutStack::Direction::Horizontal);
    inner.spacing = 4;
    inner.forceExpandWidth = false;
    inner.forceExpandHeight = false;
    Element& icon = *row.AddChild("icon");
    Wish(icon, 44, 44, -1, 44, 44, -1);
    Element& label = *row.AddChild("label");
    Wish(label, -1, 100, 1, -1, 30, -1);
    Element& footer = Child("footer");
    Wish(footer, -1, -1, -1, 20, 20, -1);

    Layout::Rebuild(*root);
    EXPECT_FLOAT_EQ(box->Size().y, 8 + 44 + 6 + 20 + 8);
    ExpectPlaced(row, {12, 8, 376, 44});
    ExpectPlaced(footer, {12, 58, 376, 20});
    ExpectPlaced(icon, {0, 0, 44, 44});
    // The label takes what the icon and the gap leave, 376 - 44 - 4 = 328, because it is the
    // flexible one. Its height stays at the preferred 30.
    ExpectPlaced(label, {48, 0, 328, 30});
    // The box hangs from its anchor: it grows downwards.
    EXPECT_FLOAT_EQ(FromTopLeft(*box).top, 0);
}

TEST(Wishes, HigherPriorityWinsAndPreferredIsNeverBelowMin)
{
    auto e = Element::Create("e");
    e->Add<LayoutStack>();
    Layout::Rebuild(*e);
    // Added after the rebuild, yet the queries below see the wishes without another one. They
    // outrank the stack on the same element, and the preferred 10 is raised to the minimum of 30.
    auto& w = e->Add<SizeWishes>();
    w.minWidth = 30;
    w.preferredWidth = 10;
    EXPECT_FLOAT_EQ(Layout::MinSize(*e, 0), 30);
    EXPECT_FLOAT_EQ(Layout::PreferredSize(*e, 0), 30);
    EXPECT_FLOAT_EQ(Layout::FlexibleSize(*e, 0), 0);
    w.preferredWidth = -1; // no wish: the stack's value (0) stands
    // The minimum applies to the stack's 0 as well, so the answer is 30 again.
    EXPECT_FLOAT_EQ(Layout::PreferredSize(*e, 0), 30);
}

} // namespace
} // namespace engine::canvas

namespace engine::canvas {
namespace {

TEST(ImageWishes, SpriteSizeOrSliceBordersWithNoMinimum)
{
    auto bitmap = std::make_shared<Bitmap>(64, 32);
    auto sprite = Sprite::Whole(bitmap, 100);
    auto e = Element::Create("image");
    auto& image = e->Add<Image>();
    EXPECT_FLOAT_EQ(Layout::PreferredSize(*e, 0), 0);
    // The image shares this sprite object, so the later changes to its density and borders take
    // effect without assigning it again.
    image.sprite = sprite;
    EXPECT_FLOAT_EQ(Layout::PreferredSize(*e, 0), 64);
    EXPECT_FLOAT_EQ(Layout::PreferredSize(*e, 1), 32);
    sprite->pixelsPerUnit = 200; // twice the canvas's density: half the size
    EXPECT_FLOAT_EQ(Layout::PreferredSize(*e, 0), 32);
    sprite->pixelsPerUnit = 100;
    sprite->borderLeft = sprite->borderRight = 10;
    // A sliced image can shrink until its borders meet, so it prefers 10 + 10 = 20 instead of the
    // picture's 64.
    image.type = Image::Type::Sliced;
    EXPECT_FLOAT_EQ(Layout::PreferredSize(*e, 0), 20);
    EXPECT_FLOAT_EQ(Layout::MinSize(*e, 0), 0);
}

} // namespace
} // namespace engine::canvas
