#pragma once

#include "engine/scene/vector_math.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

/// Pixels in memory, rows from the top, 8 bits per channel (1 = gray, 3 = RGB, 4 = RGBA).
struct Image {
    int width = 0;
    int height = 0;
    int channels = 4;
    std::vector<std::uint8_t> pixels;

    Image() = default;
    Image(int width, int height, int channels);

    bool Empty() const { return width <= 0 || height <= 0; }
    std::uint8_t* At(int x, int y) { return &pixels[(static_cast<std::size_t>(y) * width + x) * channels]; }
    const std::uint8_t* At(int x, int y) const
    {
        return &pixels[(static_cast<std::size_t>(y) * width + x) * channels];
    }
    /// The pixel at (x, y) from the top-left as a colour (gray and RGB images have alpha 1).
    Color GetPixel(int x, int y) const;
    void SetPixel(int x, int y, Color color);
    void FlipVertically();

    /// PNG file bytes; empty on failure.
    std::string EncodePng() const;
    /// Writes a PNG file (atomically); false with a warning on failure.
    bool SavePng(const std::filesystem::path& path) const;
    /// Decodes PNG and JPEG; absent (with a warning) when the bytes
    /// are not an image. `channels` 0 keeps the file's own channel count.
    static std::optional<Image> Decode(std::string_view bytes, int channels = 4);
    static std::optional<Image> Load(const std::filesystem::path& path, int channels = 4);
};

} // namespace engine
