#include "engine/render/image.h"
#include "engine/render/texture.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

Image Pattern(int width, int height, int channels)
{
    Image image(width, height, channels);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        image.pixels[i] = static_cast<std::uint8_t>((i * 37 + i / 7) % 256);
    }
    return image;
}

TEST(Image, PngRoundTripKeepsEveryPixel)
{
    for (int channels : {1, 3, 4}) {
        const Image original = Pattern(37, 19, channels);
        const std::string png = original.EncodePng();
        ASSERT_GT(png.size(), 8u);
        EXPECT_EQ(png.substr(1, 3), "PNG");
        const auto decoded = Image::Decode(png, 0);
        ASSERT_TRUE(decoded.has_value()) << channels;
        EXPECT_EQ(decoded->width, 37);
        EXPECT_EQ(decoded->height, 19);
        EXPECT_EQ(decoded->channels, channels);
        EXPECT_EQ(decoded->pixels, original.pixels) << channels;
    }
}

TEST(Image, SavesAndLoadsAFile)
{
    kavero::testing::TempDir dir;
    const Image original = Pattern(5, 3, 4);
    ASSERT_TRUE(original.SavePng(dir / "shot.png"));
    const auto loaded = Image::Load(dir / "shot.png");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->pixels, original.pixels);
}

TEST(Image, DecodeAsksForChannels)
{
    const auto rgba = Image::Decode(Pattern(4, 4, 1).EncodePng(), 4);
    ASSERT_TRUE(rgba);
    EXPECT_EQ(rgba->channels, 4);
    EXPECT_EQ(rgba->GetPixel(1, 1).r, rgba->GetPixel(1, 1).g);
    EXPECT_EQ(rgba->GetPixel(1, 1).a, 1.0f);
}

TEST(Image, FailuresAreLoggedAndEmpty)
{
    kavero::testing::LogCapture log;
    EXPECT_FALSE(Image::Decode("not a picture at all"));
    EXPECT_FALSE(Image::Decode(""));
    EXPECT_TRUE(Image().EncodePng().empty());
    kavero::testing::TempDir dir;
    EXPECT_FALSE(Image().SavePng(dir / "empty.png"));
    std::filesystem::create_directory(dir / "taken");
    EXPECT_FALSE(Pattern(2, 2, 4).SavePng(dir / "taken")); // a folder stands there
    EXPECT_FALSE(Image::Load(dir / "absent.png"));
    EXPECT_TRUE(log.Contains("[Kavero] image not decoded: "));
    EXPECT_TRUE(log.Contains("[Kavero] png not written: "));
    EXPECT_TRUE(log.Contains("[Kavero] image not read: "));
    EXPECT_EQ(Texture::Decode("junk"), nullptr);
}

TEST(Image, FlipAndPixelAccess)
{
    Image image(2, 3, 4);
    image.SetPixel(1, 0, Color{1, 0, 0, 1});
    image.FlipVertically();
    EXPECT_EQ(image.GetPixel(1, 2), (Color{1, 0, 0, 1}));
    EXPECT_EQ(image.GetPixel(1, 0), (Color{0, 0, 0, 0}));
}

TEST(Image, ReadableTextureKeepsItsPixels)
{
    const Image original = Pattern(3, 2, 4);
    auto texture = Texture::FromImage(original, false, true);
    EXPECT_EQ(texture->ToImage().pixels, original.pixels);
    auto gray = Texture::FromImage(Pattern(3, 2, 1));
    EXPECT_EQ(gray->Format(), TextureFormat::R8);
    auto rgb = Texture::FromImage(Pattern(3, 2, 3), false, true);
    EXPECT_EQ(rgb->Format(), TextureFormat::RGBA8);
    EXPECT_EQ(rgb->Pixels()[3], 255);
}

} // namespace
} // namespace engine
