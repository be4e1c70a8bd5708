#include "engine/core/image_decoder.h"

#include "engine/core/files.h"

#include <cstdio>
#include <limits>
#include <memory>

// The app's only copy of the decoder, private to this file.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
// Only the formats pictures come in (product pictures, photos, resources): the decoder's other readers
// (PNM, PSD, TGA, HDR, PIC, GIF, BMP) are not offered downloaded bytes (its PNM reader overruns its
// buffer on a crafted 16-bit header).
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace engine {
namespace {

using Pixels = std::unique_ptr<stbi_uc, void (*)(void*)>;

void Fail(std::string* error, const char* reason)
{
    if (error) {
        *error = reason ? reason : "unreadable image";
    }
}

// The reason a picture of this size is refused, or empty when it is taken.
std::string TooLarge(int width, int height, const ImageDecodeOptions& options)
{
    if (options.MaxSide > 0 && (width > options.MaxSide || height > options.MaxSide)) {
        return "image too large";
    }
    if (options.MaxPixels > 0 && static_cast<long long>(width) * height > options.MaxPixels) {
        return "the picture is " + std::to_string(width) + " x " + std::to_string(height) + " pixels, more than the " +
               std::to_string(options.MaxPixels) + " that are read";
    }
    return {};
}

std::optional<DecodedImage> Take(Pixels pixels, int width, int height, int fileChannels,
                                 const ImageDecodeOptions& options, std::string* error)
{
    if (!pixels || width <= 0 || height <= 0) {
        Fail(error, stbi_failure_reason());
        return std::nullopt;
    }
    DecodedImage image;
    image.Width = width;
    image.Height = height;
    image.Channels = options.Channels == 0 ? fileChannels : options.Channels;
    const std::size_t size =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(image.Channels);
    image.Pixels.assign(pixels.get(), pixels.get() + size);
    return image;
}

// A JPEG Huffman table declares how many codes it holds; the decoder's reader stores that many into a
// table of 256 without checking. Any table that declares more makes the picture a corrupt one.
bool HuffmanTablesFit(std::string_view bytes)
{
    // The decoder reads zeros past the end of the data, and so does this check.
    const auto at = [&](std::size_t i) {
        return i < bytes.size() ? static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) : 0u;
    };
    // A 0xFF 0xC4 pair is a table marker wherever it stands: inside coded data 0xFF is always followed
    // by 0x00 or a restart marker.
    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
        if (at(i) != 0xFF || at(i + 1) != 0xC4) {
            continue;
        }
        const std::size_t end = i + 2 + (at(i + 2) << 8 | at(i + 3));
        for (std::size_t table = i + 4; table < end;) {
            unsigned codes = 0;
            for (std::size_t k = 1; k <= 16; ++k) {
                codes += at(table + k);
            }
            if (codes > 256) {
                return false;
            }
            table += 17 + codes;
        }
    }
    return true;
}

// The PNG reader reserves what a data chunk's header claims before it reads the chunk: a chunk that
// claims more than the file holds would make a small file take gigabytes.
bool PngChunksFit(std::string_view bytes)
{
    const auto at = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
    for (std::size_t chunk = 8; chunk + 8 <= bytes.size();) {
        const std::uint64_t length = at(chunk) << 24 | at(chunk + 1) << 16 | at(chunk + 2) << 8 | at(chunk + 3);
        if (chunk + 12 + length > bytes.size()) {
            return false;
        }
        chunk += 12 + static_cast<std::size_t>(length);
    }
    return true;
}

} // namespace

std::optional<DecodedImage> DecodeImageBytes(std::string_view bytes, ImageDecodeOptions options, std::string* error)
{
    // What is not a PNG goes to the JPEG reader, which also takes a start marker after fill bytes.
    if (bytes.starts_with("\x89PNG")) {
        if (!PngChunksFit(bytes)) {
            Fail(error, "a PNG chunk is longer than the file");
            return std::nullopt;
        }
    } else if (!HuffmanTablesFit(bytes)) {
        Fail(error, "bad Huffman table");
        return std::nullopt;
    }
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        Fail(error, bytes.empty() ? "no image data" : "image data too large");
        return std::nullopt;
    }
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int length = static_cast<int>(bytes.size());
    int width = 0;
    int height = 0;
    int channels = 0;
    if (options.MaxSide > 0 || options.MaxPixels > 0) {
        if (!stbi_info_from_memory(data, length, &width, &height, &channels)) {
            Fail(error, stbi_failure_reason());
            return std::nullopt;
        }
        if (const std::string reason = TooLarge(width, height, options); !reason.empty()) {
            Fail(error, reason.c_str());
            return std::nullopt;
        }
    }
    Pixels pixels(stbi_load_from_memory(data, length, &width, &height, &channels, options.Channels), stbi_image_free);
    return Take(std::move(pixels), width, height, channels, options, error);
}

std::optional<DecodedImage> DecodeImageFile(const std::filesystem::path& path, ImageDecodeOptions options,
                                            std::string* error)
{
    // Read whole within a limit: a device or a huge file never fills the memory.
    const std::optional<std::string> bytes = Files::ReadAll(path, error);
    if (!bytes) {
        return std::nullopt;
    }
    if (bytes->empty()) {
        Fail(error, "empty file");
        return std::nullopt;
    }
    return DecodeImageBytes(*bytes, options, error);
}

} // namespace engine
