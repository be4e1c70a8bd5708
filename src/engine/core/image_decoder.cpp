#include "engine/core/image_decoder.h"

#include "engine/core/files.h"

#include <cstdio>
#include <limits>
#include <memory>

// The app's only copy of the decoder, private to this file.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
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

} // namespace

std::optional<DecodedImage> DecodeImageBytes(std::string_view bytes, ImageDecodeOptions options, std::string* error)
{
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
