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
             Case{"recognition/photo_table_fr.jpg", false, {.Channels = 0}, 1200, 1600, 3},
             Case{"recognition/photo_table_fr.jpg", false, {.Channels = 1}, 1200, 1600, 1},
             Case{"images/progressive_red.jpg", true, {.Channels = 2}, 16, 16, 2},
             Case{"images/progressive_red.jpg", true, {.Channels = 4}, 16, 16, 4},
             Case{"images/cmyk.jpg", true, {.Channels = 0}, 8, 8, 3},
             Case{"images/cmyk.jpg", true, {.Channels = 1}, 8, 8, 1},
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

// Empty image data chunks are legal and hold nothing: the picture is the same with them.
TEST(ImageDecoderTest, EmptyPngDataChunksChangeNothing)
{
    const std::string png = Files::ReadAll(Fixture("lookup/pixel.png")).value();
    const std::string empty("\0\0\0\0IDAT\x35\xaf\x06\x1e", 12);
    const std::size_t data = 8 + 25; // the signature, then the header chunk
    for (const std::string& bytes : {png.substr(0, data) + empty + png.substr(data),
                                     png.substr(0, data) + empty + empty + png.substr(data, 25) + empty +
                                         png.substr(data + 25)}) {
        std::string error;
        const auto image = DecodeImageBytes(bytes, {.Channels = 4}, &error);
        ASSERT_TRUE(image) << error;
        EXPECT_EQ(image->Pixels, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
    }
}

// The colours of JPEGs: a progressive YCbCr picture of one colour, and an Adobe CMYK one (its inks are
// stored inverted: 200, 100, 50 and a black of 128 are the colour 100, 50, 25). Gray is the luminance.
TEST(ImageDecoderTest, JpegColoursComeOutInTheChannelsAskedFor)
{
    struct Case {
        const char* fixture;
        int channels;
        std::vector<int> pixel;
    };
    for (const Case& c : {
             Case{"images/progressive_red.jpg", 4, {200, 40, 40, 255}},
             Case{"images/progressive_red.jpg", 3, {200, 40, 40}},
             Case{"images/progressive_red.jpg", 2, {88, 255}},
             Case{"images/progressive_red.jpg", 1, {88}},
             Case{"images/cmyk.jpg", 4, {100, 50, 25, 255}},
             Case{"images/cmyk.jpg", 1, {62}},
         }) {
        SCOPED_TRACE(std::string(c.fixture) + " in " + std::to_string(c.channels) + " channels");
        std::string error;
        const auto image = DecodeImageFile(Fixture(c.fixture), {.Channels = c.channels}, &error);
        ASSERT_TRUE(image) << error;
        ASSERT_EQ(image->Channels, c.channels);
        // Every pixel is the one colour, within the rounding of the transform.
        for (std::size_t i = 0; i < image->Pixels.size(); ++i) {
            EXPECT_NEAR(image->Pixels[i], c.pixel[i % c.pixel.size()], 2) << "byte " << i;
        }
    }
}

TEST(ImageDecoderTest, RefusesWhatIsNoPictureOrTooLargeWithTheReason)
{
    const auto png = Files::ReadAll(Fixture("recognition/barcode_ean13.png"));
    ASSERT_TRUE(png);
    const auto jpeg = Files::ReadAll(Fixture("recognition/photo_table_fr.jpg"));
    ASSERT_TRUE(jpeg);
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
             // A JPEG Huffman table of more than 256 codes.
             Case{std::string("\xff\xd8\xff\xc4\x00\x13\x00", 7) + std::string(16, '\xff') + "\xff\xd9", {},
                  "Bogus Huffman table definition"},
             // A data chunk that claims half a gigabyte: the decoder would reserve it before reading.
             Case{png->substr(0, 33) + std::string("\x1f\xff\xff\xf0IDAT", 8) + std::string(64, 'x'), {},
                  "a PNG chunk is longer than the file"},
             // A start marker after fill bytes is no JPEG; a table the data ends in is a cut one.
             Case{std::string("\xff\xff\xff\xd8\xff\xff\xc4\xed\xff\x01\x1b\x30\xff\xff\x0a\xff", 16) +
                      std::string(8, 'U'),
                  {}, "unknown image type"},
             Case{std::string("\xff\xd8\xff\xc4\xd8\x00\x00\x00\x00\xff\xff\xc4\x00\x00", 14), {},
                  "Premature end of JPEG file"},
             // A JPEG cut in the middle of its data is refused, not shown half grey.
             Case{jpeg->substr(0, jpeg->size() / 2), {}, "Premature end of JPEG file"},
             // A photo's header read against the limits before its data.
             Case{*jpeg, {.MaxPixels = 1200 * 1600 - 1},
                  "the picture is 1200 x 1600 pixels, more than the 1919999 that are read"},
             Case{*jpeg, {.Channels = 5}, "channels must be 0 to 4"},
             Case{std::string("BM") + std::string(30, '\0'), {}, "unknown image type"},
             // A chunk type of control characters is named without them.
             Case{png->substr(0, 33) + std::string("\0\0\0\0\x1b[2J\0\0\0\0", 12) + png->substr(33), {},
                  "?[2J PNG chunk not known"},
         }) {
        std::string error;
        EXPECT_FALSE(DecodeImageBytes(c.bytes, c.options, &error));
        EXPECT_EQ(error, c.reason);
    }

    // Files that made a reader misbehave: a scan that uses tables no marker defined (found by the image
    // fuzz target: the header-only reader looked codes up in whatever its heap held), and a valid picture
    // of 127 scans (each scan is a pass over the whole picture, and a small file can declare thousands).
    for (const auto& [fixture, reason] : std::initializer_list<std::pair<const char*, const char*>>{
             {"images/undefined_huffman_table.jpg", "Quantization table 0x01 was not defined"},
             {"images/many_scans.jpg", "a JPEG of more than 100 scans"},
             // Found by the image fuzz target: a first image data chunk of no bytes, which the reader
             // copied to a null pointer, then a chunk whose type begins with a NUL.
             {"images/empty_first_data_chunk.png", "unreadable image"},
         }) {
        std::string error;
        EXPECT_FALSE(DecodeImageFile(Fixture(fixture), {}, &error)) << fixture;
        EXPECT_EQ(error, reason) << fixture;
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
