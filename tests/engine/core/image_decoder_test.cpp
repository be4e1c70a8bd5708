#include "engine/core/files.h"
#include "engine/core/image_decoder.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

using kavero::testing::Fixture;

// pixel.png: 2 × 1 RGB, a red pixel and a blue one; barcode_ean13.png: 640 × 480 gray.
TEST(ImageDecoderTest, DecodesFilesAndBytesIntoTheChannelsAskedFor)
{
    struct Case {
        const char* fixture;
        bool fromBytes;
        ImageDecodeOptions options;
        int width;
        int height;
        int channels;
    };
    for (const Case& c : {
             Case{"lookup/pixel.png", false, {.Channels = 4}, 2, 1, 4},
             Case{"lookup/pixel.png", true, {.Channels = 4}, 2, 1, 4},
             Case{"lookup/pixel.png", true, {.Channels = 0}, 2, 1, 3},
             Case{"lookup/pixel.png", false, {.Channels = 1}, 2, 1, 1},
             Case{"recognition/barcode_ean13.png", false, {.Channels = 0}, 640, 480, 1},
             Case{"recognition/barcode_ean13.png", true, {.Channels = 1, .MaxSide = 640}, 640, 480, 1},
         }) {
        SCOPED_TRACE(std::string(c.fixture) + (c.fromBytes ? " from bytes" : " from the file"));
        std::string error;
        std::optional<DecodedImage> image;
        if (c.fromBytes) {
            const auto bytes = Files::ReadAll(Fixture(c.fixture));
            ASSERT_TRUE(bytes);
            image = DecodeImageBytes(*bytes, c.options, &error);
        } else {
            image = DecodeImageFile(Fixture(c.fixture), c.options, &error);
        }
        ASSERT_TRUE(image) << error;
        EXPECT_EQ(image->Width, c.width);
        EXPECT_EQ(image->Height, c.height);
        EXPECT_EQ(image->Channels, c.channels);
        EXPECT_EQ(image->Pixels.size(), std::size_t(c.width) * c.height * c.channels);
    }

    const auto rgba = DecodeImageFile(Fixture("lookup/pixel.png"), {.Channels = 4});
    ASSERT_TRUE(rgba);
    EXPECT_EQ(rgba->Pixels, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
}

TEST(ImageDecoderTest, RefusesWhatIsNoPictureOrTooLargeWithTheReason)
{
    const auto png = Files::ReadAll(Fixture("recognition/barcode_ean13.png"));
    ASSERT_TRUE(png);
    struct Case {
        std::string bytes;
        ImageDecodeOptions options;
        std::string reason;
    };
    for (const Case& c : {
             Case{"", {}, "no image data"},
             Case{"not a picture at all", {}, "unknown image type"},
             Case{"not a picture at all", {.MaxSide = 100}, "unknown image type"},
             Case{png->substr(0, 100), {}, "a PNG chunk is longer than the file"},
             Case{*png, {.Channels = 1, .MaxSide = 639}, "image too large"},
             Case{*png, {.MaxPixels = 640 * 480 - 1}, "the picture is 640 x 480 pixels, more than the 307199 that are read"},
             // A 16-bit PGM header that made the decoder's PNM reader write past its buffer: only PNG
             // and JPEG are read.
             Case{std::string("P667\n63\n060668\xff\xff\n0"), {}, "unknown image type"},
             // A JPEG Huffman table of more than 256 codes: the decoder would write past its tables.
             Case{std::string("\xff\xd8\xff\xc4\x00\x13\x00", 7) + std::string(16, '\xff') + "\xff\xd9", {},
                  "bad Huffman table"},
             // A data chunk that claims half a gigabyte: the decoder would reserve it before reading.
             Case{png->substr(0, 33) + std::string("\x1f\xff\xff\xf0IDAT", 8) + std::string(64, 'x'), {},
                  "a PNG chunk is longer than the file"},
             // The same after fill bytes, and declared by a table the data ends in.
             Case{std::string("\xff\xff\xff\xd8\xff\xff\xc4\xed\xff\x01\x1b\x30\xff\xff\x0a\xff", 16) +
                      std::string(8, 'U'),
                  {}, "bad Huffman table"},
             Case{std::string("\xff\xd8\xff\xc4\xd8\x00\x00\x00\x00\xff\xff\xc4\x00\x00", 14), {}, "bad Huffman table"},
             Case{std::string("BM\x1e\0\0\0\0\0\0\0\x1a\0\0\0\x0c\0\0\0\x01\0\x01\0\x01\0\x18\0\0\0\xff\0", 32), {},
                  "unknown image type"},
         }) {
        std::string error;
        EXPECT_FALSE(DecodeImageBytes(c.bytes, c.options, &error));
        EXPECT_EQ(error, c.reason);
    }

    std::string error;
    EXPECT_FALSE(DecodeImageFile(Fixture("recognition/absent.png"), {}, &error));
    EXPECT_EQ(error, "cannot open " + Fixture("recognition/absent.png").string() + ": No such file or directory");
    EXPECT_FALSE(DecodeImageFile("/dev/zero", {}, &error));
    EXPECT_NE(error.find("larger than"), std::string::npos) << error;
    EXPECT_FALSE(DecodeImageFile(Fixture("recognition/barcode_ean13.png"), {.MaxSide = 479}, &error));
    EXPECT_EQ(error, "image too large");
}

} // namespace
} // namespace engine
