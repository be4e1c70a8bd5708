#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

/// A decoded picture: 8 bits per channel (1 gray, 2 gray and alpha, 3 RGB, 4 RGBA), rows top to bottom.
struct DecodedImage {
    int Width = 0;
    int Height = 0;
    int Channels = 0;
    std::vector<std::uint8_t> Pixels;
};

struct ImageDecodeOptions {
    /// The channels wanted, 1 to 4, converted from the picture's own; 0 keeps the picture's own.
    int Channels = 4;
    /// A picture larger than this on a side is refused before anything is allocated (a small file
    /// may claim a huge picture); 0 takes any size.
    int MaxSide = 0;
    /// And so is one of more pixels than this (a 20000 x 20000 PNG compresses to a few hundred
    /// kilobytes); 0 takes any number.
    long long MaxPixels = DefaultMaxPixels;

    static constexpr long long DefaultMaxPixels = 50'000'000;
};

/// The one decoder of pictures, for files, resources and downloads alike: PNG and JPEG. Absent, with the reason in `error`, when the bytes are not a picture or it is too
/// large. A file is read whole first, within `Files::DefaultMaxRead`.
std::optional<DecodedImage> DecodeImageBytes(std::string_view bytes, ImageDecodeOptions options,
                                             std::string* error = nullptr);
std::optional<DecodedImage> DecodeImageFile(const std::filesystem::path& path, ImageDecodeOptions options,
                                            std::string* error = nullptr);

} // namespace engine
