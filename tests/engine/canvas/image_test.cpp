/*
 * Checks the triangles an Image produces and which images reach a canvas's draw list. The mesh
 * tests call Populate directly on an element without a canvas, then compare areas, vertex
 * positions and texture coordinates with values worked out by hand. The draw list test builds a
 * whole canvas and counts indices instead.
 */
#include "engine/canvas/canvas.h"
#include "engine/canvas/fade_group.h"
#include "engine/canvas/image.h"

#include <cmath>
#include <gtest/gtest.h>
#include <set>

namespace engine::canvas {
namespace {

// Adds up half the absolute cross product of two sides of each triangle, so winding does not
// matter. Overlapping triangles count twice, which lets a matching total reveal gaps or overlaps:
// a clean 100 × 100 quad is 5000 + 5000.
float Area(const UIMesh& mesh)
{
    float area = 0;
    for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        const Vec2 a = mesh.vertices[mesh.indices[i]].position;
        const Vec2 b = mesh.vertices[mesh.indices[i + 1]].position;
        const Vec2 c = mesh.vertices[mesh.indices[i + 2]].position;
        area += std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
    }
    return area;
}

struct ImageMesh : ::testing::Test {
    std::shared_ptr<Element> e = Element::Create("image");
    // Refers to a component owned by the element above, which must be declared first because
    // members are initialised in that order.
    Image& image = e->Add<Image>();

    // Starts from an empty list on each call, so changes to the image between calls show up
    // without leftovers.
    std::vector<UIMesh> Build()
    {
        std::vector<UIMesh> meshes;
        image.Populate(meshes, {});
        return meshes;
    }
};

TEST_F(ImageMesh, RadialFillSweepsClockwiseFromTheTop)
{
    e->SetSizeDelta({100, 100});
    image.type = Image::Type::Filled;
    struct Case {
        float amount, area;
    };
    // At multiples of an eighth of a turn, symmetry makes the share of the square's area equal the
    // share of the turn. An eighth ends exactly at the corner: a triangle of 50 × 50 / 2 = 1250.
    const Case cases[] = {{1, 10000}, {0.5f, 5000}, {0.25f, 2500}, {0.125f, 1250}, {0.75f, 7500}};
    for (const Case& c : cases) {
        image.fillAmount = c.amount;
        const auto meshes = Build();
        ASSERT_EQ(meshes.size(), 1u);
        EXPECT_NEAR(Area(meshes[0]), c.area, 0.5f) << c.amount;
    }
    // A quarter lies in the upper-right quadrant.
    image.fillAmount = 0.25f;
    const auto quarter = Build();
    for (const UIVertex& v : quarter[0].vertices) {
        EXPECT_GE(v.position.x, -1e-4f);
        EXPECT_GE(v.position.y, -1e-4f);
    }
    // Nothing to fill gives no mesh at all, rather than one mesh without triangles.
    image.fillAmount = 0;
    EXPECT_TRUE(Build().empty());
}

TEST_F(ImageMesh, NineSliceKeepsCornersAtTheirUnitSize)
{
    auto bitmap = std::make_shared<Bitmap>(200, 200);
    image.sprite = Sprite::Whole(bitmap, 100);
    image.sprite->borderLeft = image.sprite->borderRight = image.sprite->borderTop =
        image.sprite->borderBottom = 80;
    image.type = Image::Type::Sliced;
    // The multiplier shrinks the 80-pixel borders to 40 units, putting the inner columns at 150 -
    // 40 = 110 from the centre. Texture coordinates ignore it: 80 / 200 = 0.4 and 120 / 200 = 0.6.
    image.pixelsPerUnitMultiplier = 2;
    e->SetSizeDelta({300, 200});
    const auto meshes = Build();
    ASSERT_EQ(meshes.size(), 1u);
    // Sets collapse equal values, so vertices of one column must agree to the last bit or extra
    // entries appear.
    std::set<float> xs, us;
    for (const UIVertex& v : meshes[0].vertices) {
        xs.insert(v.position.x);
        us.insert(v.uv.x);
    }
    EXPECT_EQ(xs, (std::set<float>{-150, -110, 110, 150}));
    EXPECT_EQ(us, (std::set<float>{0, 0.4f, 0.6f, 1}));
    EXPECT_NEAR(Area(meshes[0]), 300 * 200, 1e-2);
}

TEST_F(ImageMesh, PreserveAspectFitsTheSpriteByThePivot)
{
    // A 2:1 picture in a 100 × 100 box is limited by the width, which makes it 50 high.
    image.sprite = Sprite::Whole(std::make_shared<Bitmap>(64, 32), 100);
    image.preserveAspect = true;
    e->SetSizeDelta({100, 100});
    e->SetPivot({0.5f, 0});
    float minY = 1e9f, maxY = -1e9f;
    const auto meshes = Build();
    for (const UIVertex& v : meshes[0].vertices) {
        minY = std::min(minY, v.position.y);
        maxY = std::max(maxY, v.position.y);
    }
    // 100 × 50 kept at the bottom (pivot y = 0).
    EXPECT_FLOAT_EQ(minY, 0);
    EXPECT_FLOAT_EQ(maxY, 50);
}

// A wholly transparent picture changes no pixel, so it is left out of what the canvas draws; one
// that is only partly transparent, or that a fade brings back, stays in.
TEST(CanvasDrawList, WhollyTransparentGraphicsAreNotDrawn)
{
    const struct {
        const char* name;
        float alpha;      // the image's colour
        float groupAlpha; // a fade group over it
        bool drawn;
    } cases[] = {
        {"opaque", 1, 1, true},
        {"clear", 0, 1, false},
        {"faint", 0.01f, 1, true},
        {"faded to nothing", 1, 0, false},
        {"half faded", 0.5f, 0.5f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(Canvas::Mode::ScreenOverlay);
        Element* panel = canvas.Root().AddChild("panel");
        panel->SetSizeDelta({100, 100});
        panel->Add<FadeGroup>().alpha = c.groupAlpha;
        Image& image = panel->Add<Image>();
        image.color = Color{1, 1, 1, c.alpha};
        // This sibling outside the fade group is drawn in each case and accounts for 6 indices,
        // two triangles. The panel's image adds 6 more when drawn, so an empty list cannot pass as
        // a correct omission.
        Element* shown = canvas.Root().AddChild("shown");
        shown->SetSizeDelta({10, 10});
        shown->Add<Image>();
        canvas.UpdateLayout();
        const DrawList list = canvas.BuildDrawList();
        EXPECT_EQ(list.indices.size(), c.drawn ? 12u : 6u);
    }
}

} // namespace
} // namespace engine::canvas
