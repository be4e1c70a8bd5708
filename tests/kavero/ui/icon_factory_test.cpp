/*
 * Tests how icons are drawn: the cache of finished sprites, the bitmaps, and the signed distance
 * that tells where a shape lies. Bitmaps are checked by single pixels or by counts of opaque and
 * clear ones, while the table of shapes asks Distance directly and needs no bitmap. Fractional
 * coordinates refer to the unit square, so they do not depend on the size drawn.
 */
#include "kavero/ui/icon_factory.h"

#include <gtest/gtest.h>

namespace kavero {
namespace {

// The pixel whose centre lies nearest to (x, y) of the unit square.
const std::uint8_t* At(const engine::canvas::Bitmap& b, float x, float y)
{
    // Truncating picks the pixel that contains the point: 0.94 of 96 is 90.24 and gives column 90.
    // The clamp matters at 1, which would otherwise give column 96, one past the end.
    const int j = std::clamp(int(x * float(b.Width())), 0, b.Width() - 1);
    const int i = std::clamp(int(y * float(b.Height())), 0, b.Height() - 1);
    return b.Pixel(j, i);
}

TEST(IconFactory, SpritesAreCachedBySize)
{
    // Empties the shared cache, so that sprites made by other tests play no part here.
    IconFactory::ResetForTests();
    auto a = IconFactory::Get(Icon::Check, 96);
    EXPECT_EQ(IconFactory::Get(Icon::Check, 96), a);
    auto small = IconFactory::Get(Icon::Check, 48);
    EXPECT_NE(small, a);
    EXPECT_EQ(small->texture->Width(), 48);
    EXPECT_EQ(a->rect, (engine::canvas::Rect{0, 0, 96, 96}));
    EXPECT_EQ(a->pivot, (engine::canvas::Vec2{0.5f, 0.5f}));
    EXPECT_FLOAT_EQ(a->pixelsPerUnit, 100);
}

TEST(IconFactory, EveryIconDrawsSomethingAtTheAskedSize)
{
    // Covers the icon values 0 to 22; an icon with a higher value is not checked until this bound
    // is raised.
    for (int value = 0; value <= 22; ++value) {
        const auto icon = static_cast<Icon>(value);
        auto bitmap = IconFactory::Render(icon, 96);
        // Asserted rather than expected, since the loops below read 96 by 96 pixels and must not
        // run past a smaller bitmap.
        ASSERT_EQ(bitmap->Width(), 96);
        ASSERT_EQ(bitmap->Height(), 96);
        int opaque = 0, clear = 0;
        for (int i = 0; i < 96; ++i) {
            for (int j = 0; j < 96; ++j) {
                const std::uint8_t alpha = bitmap->Pixel(j, i)[3];
                opaque += alpha == 255;
                clear += alpha == 0;
            }
        }
        EXPECT_GT(opaque, 150) << value;
        // More than 921 of the 9216 pixels must be clear. Together with the count of opaque ones
        // this refuses both an empty picture and a filled square.
        EXPECT_GT(clear, 96 * 96 / 10) << value;
    }
}

TEST(IconFactory, CircleRingAndGearPixels)
{
    auto circle = IconFactory::Render(Icon::Circle, 96);
    EXPECT_EQ(circle->Pixel(48, 48)[3], 255);
    EXPECT_EQ(circle->Pixel(0, 0)[3], 0);
    EXPECT_EQ(circle->Pixel(48, 48)[0], 255);
    // Along the middle row the soft edge spans one or two pixels on each side.
    int partial = 0;
    for (int j = 0; j < 96; ++j) {
        const std::uint8_t alpha = circle->Pixel(j, 48)[3];
        partial += alpha > 0 && alpha < 255;
    }
    EXPECT_GE(partial, 2);
    EXPECT_LE(partial, 4);

    auto ring = IconFactory::Render(Icon::Ring, 96);
    EXPECT_EQ(ring->Pixel(48, 48)[3], 0);
    EXPECT_EQ(At(*ring, 0.5f + 0.44f, 0.5f)[3], 255);

    auto gear = IconFactory::Render(Icon::Settings, 96);
    // The gear has a hole: it is clear at the centre and solid 0.2 to the side. The distance taken
    // 0.05 from the centre is still positive, which means outside the shape.
    EXPECT_EQ(gear->Pixel(48, 48)[3], 0);
    EXPECT_EQ(At(*gear, 0.5f + 0.2f, 0.5f)[3], 255);
    EXPECT_GT(IconFactory::Distance(Icon::Settings, 0.5f, 0.55f), 0);
}

TEST(IconFactory, LogoColours)
{
    auto logo = IconFactory::Render(Icon::Logo, 192);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{191, 0}, std::pair{0, 191}, std::pair{191, 191}}) {
        const std::uint8_t* p = logo->Pixel(x, y);
        // The bytes are added as ints and cannot wrap, so 0 means that the colour is zero as well
        // as the alpha.
        EXPECT_EQ(p[0] + p[1] + p[2] + p[3], 0);
    }
    struct Case {
        float x, y;
        std::uint8_t r, g, b;
    };
    // The colours are compared exactly, so the points must lie clear of the soft edges, where a
    // pixel would be a blend.
    const Case cases[] = {
        {0.2f, 0.2f, 23, 32, 66},                 // navy
        {0.555f, 0.6f, 52, 191, 106},             // bar 3, green
        {0.455f + 0.235f, 0.555f, 255, 255, 255}, // the magnifier's ring
    };
    for (const Case& c : cases) {
        const std::uint8_t* p = At(*logo, c.x, c.y);
        EXPECT_EQ(p[0], c.r) << c.x << "," << c.y;
        EXPECT_EQ(p[1], c.g) << c.x << "," << c.y;
        EXPECT_EQ(p[2], c.b) << c.x << "," << c.y;
        EXPECT_EQ(p[3], 255);
    }
}

TEST(IconFactory, ShapesLieWhereTheirLinesRun)
{
    struct Case {
        Icon icon;
        float x, y;
        bool inside;
    };
    const Case cases[] = {
        {Icon::Scan, 0.3f, 0.2f, true},      {Icon::Scan, 0.5f, 0.5f, true},
        {Icon::Scan, 0.5f, 0.8f, false},     {Icon::Close, 0.5f, 0.5f, true},
        {Icon::Close, 0.5f, 0.3f, false},    {Icon::Plus, 0.5f, 0.25f, true},
        {Icon::Back, 0.32f, 0.5f, true},     {Icon::Back, 0.62f, 0.5f, false},
        {Icon::Chevron, 0.62f, 0.5f, true},  {Icon::Pin, 0.5f, 0.6f, true},
        {Icon::Pin, 0.5f, 0.45f, false},     {Icon::Pin, 0.5f, 0.14f, true},
        {Icon::Barcode, 0.5f, 0.5f, true},   {Icon::Barcode, 0.44f, 0.5f, false},
        {Icon::Barcode, 0.5f, 0.85f, false}, {Icon::Leaf, 0.5f, 0.5f, false},
        {Icon::Leaf, 0.6f, 0.4f, true},      {Icon::Sparkle, 0.44f, 0.46f, true},
        {Icon::Sparkle, 0.7f, 0.7f, false},  {Icon::Speaker, 0.24f, 0.5f, true},
        {Icon::Speaker, 0.68f, 0.5f, true},  {Icon::Speaker, 0.52f, 0.8f, false},
        {Icon::Share, 0.28f, 0.5f, true},    {Icon::Share, 0.5f, 0.5f, false},
        {Icon::LogoRing, 0.92f, 0.5f, true}, {Icon::Sliders, 0.34f, 0.72f, true},
        {Icon::Move, 0.86f, 0.5f, true},     {Icon::Cube, 0.5f, 0.3f, true},
        {Icon::Layers, 0.5f, 0.62f, false},  {Icon::Search, 0.44f, 0.8f, true},
        {Icon::History, 0.5f, 0.6f, true},   {Icon::Check, 0.42f, 0.28f, true},
    };
    for (const Case& c : cases) {
        // A negative distance means inside. Rows of both kinds pin a shape down: at 0.62 on the
        // middle row Chevron is drawn and Back is not.
        EXPECT_EQ(IconFactory::Distance(c.icon, c.x, c.y) < 0, c.inside)
            << int(c.icon) << " at " << c.x << "," << c.y;
    }
}

} // namespace
} // namespace kavero
