#include "engine/render/image.h"

#include "engine/core/files.h"
#include "engine/core/image_decoder.h"
#include "engine/core/log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The PNG writer, private to this file (the decoder is engine/core's).
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace engine {

namespace {

std::uint8_t ToByte(float value)
{
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

void AppendBytes(void* context, void* data, int size)
{
    auto* out = static_cast<std::string*>(context);
    out->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

} // namespace

Image::Image(int width_, int height_, int channels_)
    : width(width_), height(height_), channels(channels_),
      pixels(static_cast<std::size_t>(std::max(0, width_)) * std::max(0, height_) * channels_, 0)
{
}

Color Image::GetPixel(int x, int y) const
{
    const std::uint8_t* p = At(x, y);
    switch (channels) {
    case 1:
        return {p[0] / 255.0f, p[0] / 255.0f, p[0] / 255.0f, 1};
    case 2:
        return {p[0] / 255.0f, p[0] / 255.0f, p[0] / 255.0f, p[1] / 255.0f};
    case 3:
        return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, 1};
    default:
        return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
    }
}

void Image::SetPixel(int x, int y, Color color)
{
    std::uint8_t* p = At(x, y);
    const std::uint8_t values[4] = {ToByte(color.r), ToByte(color.g), ToByte(color.b), ToByte(color.a)};
    if (channels == 1) {
        p[0] = ToByte(0.299f * color.r + 0.587f * color.g + 0.114f * color.b);
        return;
    }
    std::memcpy(p, values, static_cast<std::size_t>(std::min(channels, 4)));
}

void Image::FlipVertically()
{
    const std::size_t row = static_cast<std::size_t>(width) * channels;
    std::vector<std::uint8_t> buffer(row);
    for (int y = 0; y < height / 2; ++y) {
        std::uint8_t* top = pixels.data() + y * row;
        std::uint8_t* bottom = pixels.data() + (height - 1 - y) * row;
        std::memcpy(buffer.data(), top, row);
        std::memcpy(top, bottom, row);
        std::memcpy(bottom, buffer.data(), row);
    }
}

std::string Image::EncodePng() const
{
    std::string out;
    if (Empty() || channels < 1 || channels > 4 ||
        pixels.size() < static_cast<std::size_t>(width) * height * channels) {
        return out;
    }
    if (stbi_write_png_to_func(AppendBytes, &out, width, height, channels, pixels.data(), width * channels) ==
        0) {
        out.clear();
    }
    return out;
}

bool Image::SavePng(const std::filesystem::path& path) const
{
    const std::string png = EncodePng();
    if (png.empty()) {
        Log::Warning("png not written: empty or invalid image for " + path.string());
        return false;
    }
    std::string error;
    if (!Files::WriteAtomic(path, png, &error)) {
        Log::Warning("png not written: " + error);
        return false;
    }
    return true;
}

std::optional<Image> Image::Decode(std::string_view bytes, int channels)
{
    std::string error;
    auto decoded = DecodeImageBytes(bytes, {.Channels = channels}, &error);
    if (!decoded) {
        Log::Warning("image not decoded: " + error);
        return std::nullopt;
    }
    Image image;
    image.width = decoded->Width;
    image.height = decoded->Height;
    image.channels = decoded->Channels;
    image.pixels = std::move(decoded->Pixels);
    return image;
}

std::optional<Image> Image::Load(const std::filesystem::path& path, int channels)
{
    std::string error;
    const auto bytes = Files::ReadAll(path, &error);
    if (!bytes) {
        Log::Warning("image not read: " + error);
        return std::nullopt;
    }
    return Decode(*bytes, channels);
}

} // namespace engine
