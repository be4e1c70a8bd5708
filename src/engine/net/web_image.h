#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace engine {

/// A decoded picture: 8-bit RGBA, rows top to bottom.
struct WebImage {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Rgba;
};

/// Decodes a downloaded picture (PNG or JPEG); absent when the bytes are neither or the picture is
/// larger than `MaxImageSide` on a side.
std::optional<WebImage> DecodeImage(std::string_view bytes);

inline constexpr int MaxImageSide = 8192;

} // namespace engine
