#include "engine/ar/still_session.h"
#include "engine/platform/text_image.h"
#include "support/test_env.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

namespace engine::Platform {
namespace {

GrayImage Fixture(const char* name)
{
    const auto frame = ar::LoadGrayFrame(kavero::testing::Fixture(name).string());
    EXPECT_TRUE(frame) << name;
    if (!frame) {
        return {};
    }
    GrayImage image{frame->Width, frame->Height, {}};
    for (int y = 0; y < frame->Height; ++y) {
        const auto* row = frame->Pixels.data() + static_cast<std::size_t>(y) * frame->Stride;
        image.Pixels.insert(image.Pixels.end(), row, row + frame->Width);
    }
    return image;
}

/// Bars 3 pixels wide and `height` high with gaps between them, like a row of letters, in `ink` on
/// the image from (x, y).
void Letters(GrayImage& image, int x, int y, int height, int count, std::uint8_t ink)
{
    for (int i = 0; i < count; ++i) {
        for (int yy = y; yy < y + height; ++yy) {
            for (int xx = x + i * height * 2 / 3; xx < x + i * height * 2 / 3 + 3; ++xx) {
                image.Pixels[static_cast<std::size_t>(yy) * image.Width + xx] = ink;
            }
        }
    }
}

TEST(TextImage, DarkAndLightPrintBothComeOutBlackOnWhite)
{
    // Left half: dark print on a light label; right half: light print on a dark band, lit unevenly.
    GrayImage image{400, 100, std::vector<std::uint8_t>(400 * 100)};
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 400; ++x) {
            image.Pixels[y * 400 + x] = static_cast<std::uint8_t>(x < 200 ? 150 + y / 2 : 40 + y / 4);
        }
    }
    Letters(image, 20, 40, 18, 8, 20);
    Letters(image, 220, 40, 18, 8, 230);
    const GrayImage ink = TextImage::Binarized(image, 40);
    for (int x : {21, 221}) {
        EXPECT_EQ(ink.At(x, 50), 0) << x;       // a letter's stroke
        EXPECT_EQ(ink.At(x + 6, 50), 255) << x; // the gap beside it
        EXPECT_EQ(ink.At(x, 10), 255) << x;     // the ground above the row
    }
}

TEST(TextImage, LetterHeightFollowsThePrintsSize)
{
    const GrayImage table = Fixture("recognition/nutrition_en.png");
    const float letters = TextImage::LetterHeight(table);
    EXPECT_GT(letters, 12);
    EXPECT_LT(letters, 40);
    EXPECT_NEAR(TextImage::LetterHeight(TextImage::Scaled(table, 2)), letters * 2, letters * 0.3f);
    EXPECT_NEAR(TextImage::LetterHeight(TextImage::Scaled(table, 0.5f)), letters / 2, letters * 0.2f);

    // A texture of specks and a blank picture have no letters.
    GrayImage specks{300, 300, std::vector<std::uint8_t>(300 * 300, 200)};
    std::mt19937 random(7);
    for (int i = 0; i < 3000; ++i) {
        specks.Pixels[random() % specks.Pixels.size()] = 30;
    }
    EXPECT_EQ(TextImage::LetterHeight(specks), 0);
    EXPECT_EQ(TextImage::LetterHeight(GrayImage{300, 300, std::vector<std::uint8_t>(300 * 300, 128)}), 0);
}

TEST(TextImage, OnlyPrintDropsATexturesSpecksAndKeepsTheRows)
{
    GrayImage image{400, 200, std::vector<std::uint8_t>(400 * 200, 210)};
    std::mt19937 random(3);
    // The upper half is a woven texture: specks of two by two pixels.
    for (int i = 0; i < 600; ++i) {
        const int x = static_cast<int>(random() % 398);
        const int y = static_cast<int>(random() % 80);
        for (int d : {0, 1, 400, 401}) {
            image.Pixels[static_cast<std::size_t>(y) * 400 + x + d] = 60;
        }
    }
    Letters(image, 20, 130, 20, 10, 25);
    const GrayImage print = TextImage::OnlyPrint(image, TextImage::Binarized(image, 40));
    int specks = 0;
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 400; ++x) {
            specks += print.At(x, y) < 128 ? 1 : 0;
        }
    }
    EXPECT_LT(specks, 40);
    EXPECT_LT(print.At(21, 140), 64);  // a stroke, at full contrast
    EXPECT_GT(print.At(27, 140), 192); // the gap beside it
}

TEST(TextImage, SkewOfPrintHeldAtAnAngle)
{
    const GrayImage line = Fixture("recognition/ingredients.png");
    const GrayImage table = Fixture("recognition/nutrition_en.png");
    const std::pair<const GrayImage*, float> cases[] = {
        {&line, 0}, {&line, 18}, {&line, -12}, {&line, 25}, {&table, 0}, {&table, -20}, {&table, 10},
    };
    for (const auto& [image, degrees] : cases) {
        const GrayImage turned = degrees == 0 ? *image : TextImage::Rotated(*image, degrees);
        EXPECT_NEAR(TextImage::Skew(TextImage::Binarized(turned, 40)), degrees, 1.0f) << degrees;
    }
    // Too little print to tell.
    GrayImage blank{200, 100, std::vector<std::uint8_t>(200 * 100, 200)};
    Letters(blank, 10, 40, 18, 3, 20);
    EXPECT_EQ(TextImage::Skew(TextImage::Binarized(blank, 40)), 0);
}

TEST(TextImage, SlantOfLeaningPrint)
{
    const GrayImage line = Fixture("recognition/ingredients.png");
    for (const float slant : {0.0f, 0.3f, -0.45f, 0.7f}) {
        // Shearing by the opposite lean makes upright print lean by `slant`.
        const GrayImage leaning = slant == 0 ? line : TextImage::Sheared(line, -slant);
        const float found = TextImage::Slant(TextImage::Binarized(leaning, 40));
        EXPECT_NEAR(found, slant, 0.04f) << slant;
        // Standing it upright again gives upright print.
        const GrayImage upright = TextImage::Sheared(leaning, found);
        EXPECT_NEAR(TextImage::Slant(TextImage::Binarized(upright, 40)), 0, 0.04f) << slant;
    }
    EXPECT_EQ(TextImage::Slant(GrayImage{200, 100, std::vector<std::uint8_t>(200 * 100, 255)}), 0);
}

TEST(TextImage, ShearedMovesEachRowByItsDistanceFromTheMiddle)
{
    // A dark column at x = 10 of a 20 x 11 picture; sheared by 0.5 with a pad of 3.
    GrayImage image{20, 11, std::vector<std::uint8_t>(20 * 11, 200)};
    for (int y = 0; y < 11; ++y) {
        image.Pixels[static_cast<std::size_t>(y) * 20 + 10] = 0;
    }
    EXPECT_EQ(TextImage::ShearPad(image.Height, 0.5f), 3);
    const GrayImage sheared = TextImage::Sheared(image, 0.5f);
    EXPECT_EQ(sheared.Width, 26);
    EXPECT_EQ(sheared.Height, 11);
    // Row y shows source column x - 3 + (y + 0.5 - 5.5) * 0.5: the column at 10 shows at 13 - (y - 5) / 2.
    for (const auto& [y, x] : {std::pair{5, 13}, {1, 15}, {9, 11}}) {
        EXPECT_LT(sheared.At(x, y), 50) << y;
        EXPECT_GT(sheared.At(x + 2, y), 150) << y;
        EXPECT_GT(sheared.At(x - 2, y), 150) << y;
    }
}

TEST(TextImage, PrintRegionIsTheBlockOfPrintNotTheTextureBesideIt)
{
    const GrayImage line = Fixture("recognition/ingredients.png");
    // The ingredient line printed on a board of speckled grain, 300 pixels in from the left and 500 down.
    GrayImage board{1800, 900, std::vector<std::uint8_t>(1800 * 900, 170)};
    std::mt19937 random(5);
    for (auto& pixel : board.Pixels) {
        pixel = static_cast<std::uint8_t>(pixel + random() % 30);
    }
    for (int y = 0; y < line.Height; ++y) {
        for (int x = 0; x < line.Width; ++x) {
            auto& pixel = board.Pixels[static_cast<std::size_t>(y + 500) * board.Width + x + 300];
            pixel = std::min(pixel, line.At(x, y));
        }
    }
    const TextImage::Region region = TextImage::PrintRegion(TextImage::Binarized(board, 40));
    // The words of the line span about x 31 to 872 and y 46 to 80 of the fixture.
    EXPECT_LE(region.X, 300 + 31);
    EXPECT_GE(region.X, 300 + 31 - 60);
    EXPECT_GE(region.X + region.Width, 300 + 872);
    EXPECT_LE(region.X + region.Width, 300 + 872 + 60);
    EXPECT_LE(region.Y, 500 + 46);
    EXPECT_GE(region.Y, 500 + 46 - 40);
    EXPECT_GE(region.Y + region.Height, 500 + 80);
    EXPECT_LE(region.Y + region.Height, 500 + 80 + 40);

    const GrayImage part = TextImage::Cropped(board, region);
    EXPECT_EQ(part.Width, region.Width);
    EXPECT_EQ(part.Height, region.Height);
    EXPECT_EQ(part.At(0, 0), board.At(region.X, region.Y));

    const TextImage::Region none =
        TextImage::PrintRegion(GrayImage{300, 300, std::vector<std::uint8_t>(300 * 300, 255)});
    EXPECT_EQ(none.Width, 0);
}

TEST(TextImage, RotatedHoldsTheWholePicture)
{
    // A dark dot right of the centre of a 200 x 100 picture.
    GrayImage image{200, 100, std::vector<std::uint8_t>(200 * 100, 200)};
    for (int y = 48; y < 52; ++y) {
        for (int x = 148; x < 152; ++x) {
            image.Pixels[y * 200 + x] = 0;
        }
    }
    struct Case {
        float degrees;
        int width, height;
        int x, y; // where the dot goes
    };
    const Case cases[] = {{90, 100, 200, 50, 150}, {-90, 100, 200, 50, 50}, {30, 223, 187, 155, 118}};
    for (const Case& c : cases) {
        const GrayImage turned = TextImage::Rotated(image, c.degrees);
        EXPECT_EQ(turned.Width, c.width) << c.degrees;
        EXPECT_EQ(turned.Height, c.height) << c.degrees;
        EXPECT_LT(turned.At(c.x, c.y), 100) << c.degrees;
        // The corners the picture does not cover repeat its edge, not a frame of another shade.
        EXPECT_EQ(turned.At(0, 0), 200) << c.degrees;
    }
}

TEST(TextImage, ScaledAndTurned)
{
    GrayImage image{4, 2, {10, 20, 30, 40, 50, 60, 70, 80}};
    const GrayImage half = TextImage::Scaled(image, 0.5f);
    ASSERT_EQ(half.Width, 2);
    ASSERT_EQ(half.Height, 1);
    EXPECT_EQ(half.Pixels, (std::vector<std::uint8_t>{35, 55}));
    const GrayImage twice = TextImage::Scaled(image, 2);
    EXPECT_EQ(twice.Width, 8);
    EXPECT_EQ(twice.Height, 4);
    EXPECT_EQ(twice.At(0, 0), 10);
    EXPECT_EQ(twice.At(7, 3), 80);

    struct Case {
        int turn;
        int width;
        std::vector<std::uint8_t> pixels;
    };
    const Case cases[] = {{0, 4, {10, 20, 30, 40, 50, 60, 70, 80}},
                          {90, 2, {50, 10, 60, 20, 70, 30, 80, 40}},
                          {180, 4, {80, 70, 60, 50, 40, 30, 20, 10}},
                          {270, 2, {40, 80, 30, 70, 20, 60, 10, 50}}};
    for (const Case& c : cases) {
        const GrayImage turned = TextImage::Turned(image, c.turn);
        EXPECT_EQ(turned.Width, c.width) << c.turn;
        EXPECT_EQ(turned.Pixels, c.pixels) << c.turn;
    }
}

} // namespace
} // namespace engine::Platform
