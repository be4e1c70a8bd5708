/*
 * Checks where anchors, pivot, offsets and size put an element inside its parent, and how a canvas
 * maps screen pixels to its units. The placement tests add children to a 400 × 300 root and
 * compare lower-left corners and sizes. Positions come straight from the setters, with no layout
 * rebuild in between. Other tests cover rotation and scale, the element tree, and the canvas
 * scale.
 */
#include "engine/canvas/canvas.h"

#include <gtest/gtest.h>

namespace engine::canvas {
namespace {

// A 400 × 300 parent whose space has its origin at its centre.
struct Parent : ::testing::Test {
    std::shared_ptr<Element> root = Element::Create("root");
    // With the origin at the centre, the root reaches from (-200, -150) to (200, 150); the
    // expected numbers below build on these edges.
    void SetUp() override { root->SetSizeDelta({400, 300}); }

    // Transforms the lower-left corner and keeps the local size, so it suits children that are
    // neither rotated nor scaled.
    static Rect InParent(const Element& e)
    {
        const Rect r = e.LocalRect();
        const Vec2 min = e.LocalToParent().Apply(r.Min());
        return {min.x, min.y, r.width, r.height};
    }
};

TEST_F(Parent, StretchedChildKeepsItsOffsetsFromTheEdges)
{
    Element* child = root->AddChild("child");
    child->SetAnchors({0, 0}, {1, 1});
    child->SetOffsetMin({10, 20});
    // Offsets run from the anchors to the matching corners, so a negative maximum pulls the edge
    // inwards. The width is 400 - 10 - 30 = 360 and the left edge -200 + 10 = -190.
    child->SetOffsetMax({-30, -40});
    EXPECT_EQ(child->Size(), (Vec2{360, 240}));
    EXPECT_EQ(InParent(*child), (Rect{-190, -130, 360, 240}));
    EXPECT_EQ(child->OffsetMin(), (Vec2{10, 20}));
    EXPECT_EQ(child->OffsetMax(), (Vec2{-30, -40}));
}

TEST_F(Parent, AnchoredPositionMovesThePivotFromTheAnchorPoint)
{
    struct Case {
        Vec2 anchorMin, anchorMax, pivot, anchored, sizeDelta;
        Rect expected;
    };
    // Size is the anchor span plus the size delta. The bottom strip is 400 - 40 = 360 wide, and
    // its pivot stands at (0, -150 + 30), so its left edge is at -180.
    const Case cases[] = {
        // upper-left corner, hanging down and right
        {{0, 1}, {0, 1}, {0, 1}, {5, -7}, {50, 20}, {-195, 123, 50, 20}},
        // centred
        {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {100, 100}, {-50, -50, 100, 100}},
        // full-width strip along the bottom, pivot at the middle of that edge, 30 up
        {{0, 0}, {1, 0}, {0.5f, 0}, {0, 30}, {-40, 60}, {-180, -120, 360, 60}},
        // right half, pivot at the right
        {{0.5f, 0}, {1, 1}, {1, 0.5f}, {-10, 0}, {0, 0}, {-10, -150, 200, 300}},
    };
    for (const Case& c : cases) {
        // Earlier children stay in the tree; siblings do not affect one another's place here.
        Element* child = root->AddChild("child");
        child->SetAnchors(c.anchorMin, c.anchorMax);
        child->SetPivot(c.pivot);
        child->SetAnchoredPosition(c.anchored);
        child->SetSizeDelta(c.sizeDelta);
        EXPECT_EQ(InParent(*child), c.expected);
    }
}

TEST_F(Parent, InsetFromEdgeAndSizeWithAnchors)
{
    Element* child = root->AddChild("child");
    child->SetPivot({0.5f, 0.5f});
    // Each call fixes one axis and leaves the other. The top edge lands at 150 - 10 = 140, so the
    // lower edge is at 90; the right edge lands at 180, so the left is at 100.
    child->SetInsetAndSizeFromParentEdge(Edge::Top, 10, 50);
    child->SetInsetAndSizeFromParentEdge(Edge::Right, 20, 80);
    EXPECT_EQ(InParent(*child), (Rect{100, 90, 80, 50}));

    child->SetAnchors({0, 0}, {0.5f, 1});
    // Axis 0 is the width. The anchors now span 200, so reaching 150 takes a size delta of -50.
    child->SetSizeWithCurrentAnchors(0, 150);
    EXPECT_FLOAT_EQ(child->SizeDelta().x, -50);
    EXPECT_FLOAT_EQ(child->Size().x, 150);
}

TEST_F(Parent, RotationAndScaleTurnAboutThePivot)
{
    Element* child = root->AddChild("child");
    child->SetRotation(90);
    child->SetLocalScale({2, 2});
    // Scaling makes (10, 0) into (20, 0), and a quarter turn counter-clockwise takes that to (0,
    // 20). The tolerance allows for rounding in the sine and cosine.
    const Vec2 p = child->LocalToRoot().Apply({10, 0});
    EXPECT_NEAR(p.x, 0, 1e-4);
    EXPECT_NEAR(p.y, 20, 1e-4);
    const Vec2 back = child->LocalToRoot().Inverse().Apply(p);
    EXPECT_NEAR(back.x, 10, 1e-4);
    EXPECT_NEAR(back.y, 0, 1e-4);
}

TEST_F(Parent, TreeKeepsDrawingOrderAndFindsByPath)
{
    Element* a = root->AddChild("a");
    Element* b = root->AddChild("b");
    Element* label = b->AddChild("Label");
    EXPECT_EQ(root->Find("b/Label"), label);
    EXPECT_EQ(root->Find("b/Missing"), nullptr);
    a->SetAsLastSibling();
    EXPECT_EQ(root->Child(0), b);
    EXPECT_EQ(root->Child(1), a);
    b->SetActive(false);
    EXPECT_FALSE(label->ActiveInHierarchy());
    // A weak pointer can show that destroying the parent frees the child at once. The raw pointers
    // to both must not be used afterwards.
    std::weak_ptr<Element> weak = label->Weak();
    b->Destroy();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(root->ChildCount(), 1u);
}

TEST(CanvasScale, MatchesTheReferenceWidth)
{
    struct Case {
        int width, height;
        float scale;
        Vec2 units;
    };
    // The scale is the width divided by 1080, and the height has no say in it. For 1440 × 3200 it
    // is 4/3, so the root is 3200 / (4/3) = 2400 units high.
    const Case cases[] = {
        {1080, 1920, 1, {1080, 1920}},
        {540, 960, 0.5f, {1080, 1920}},
        {1440, 3200, 4.0f / 3, {1080, 2400}},
        {720, 720, 2.0f / 3, {1080, 1080}},
    };
    for (const Case& c : cases) {
        Canvas canvas;
        canvas.SetScreenSize(c.width, c.height);
        EXPECT_FLOAT_EQ(canvas.ScaleFactor(), c.scale);
        EXPECT_NEAR(canvas.Root().Size().x, c.units.x, 1e-3);
        EXPECT_NEAR(canvas.Root().Size().y, c.units.y, 1e-3);
        // The screen's lower-left pixel is the root's lower-left corner.
        const Vec2 corner = *canvas.ScreenToRoot({0, 0});
        EXPECT_NEAR(corner.x, -c.units.x / 2, 1e-3);
        EXPECT_NEAR(corner.y, -c.units.y / 2, 1e-3);
    }
}

} // namespace
} // namespace engine::canvas
