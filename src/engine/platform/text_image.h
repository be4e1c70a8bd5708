#pragma once

#include <cstdint>
#include <vector>

namespace engine::Platform {

/// An 8-bit grayscale picture with packed rows.
struct GrayImage {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Pixels;

    std::uint8_t At(int x, int y) const { return Pixels[static_cast<std::size_t>(y) * Width + x]; }
};

/// The steps that make a photographed package readable for the recogniser: print at a known size,
/// dark on light, whatever the light and the colours were.
namespace TextImage {

/// Letter height the recogniser reads best, in pixels.
constexpr float ReadableHeight = 30;

/// The typical height of the letters in `image`, in pixels (the median height of letter-sized blobs of
/// either polarity); 0 when nothing in it looks like print.
float LetterHeight(const GrayImage& image);

/// Only the print of `page`, dark on white at full contrast, found in its black-on-white `ink`: letters
/// in rows and the marks beside them; specks of a texture, rules, frames and pictures go.
GrayImage OnlyPrint(const GrayImage& page, const GrayImage& ink);

/// `image` resized by `factor` (area average when shrinking, bilinear when growing).
GrayImage Scaled(const GrayImage& image, float factor);

/// `image` turned clockwise by a quarter-turn multiple (0, 90, 180, 270).
GrayImage Turned(const GrayImage& image, int clockwise);

/// How far the lines of print in `ink` (black on white) run off the level, in degrees clockwise
/// (-45 to 45); 0 when too little in it looks like print to tell.
float Skew(const GrayImage& ink);

/// `image` turned clockwise by `degrees` about its centre onto a canvas that holds all of it; the
/// corners the picture does not cover repeat its nearest edge.
GrayImage Rotated(const GrayImage& image, float degrees);

/// Black print on white, each pixel against its neighbourhood's mean (`window` pixels wide), so that
/// uneven light, glare and tinted grounds drop out; light print on a dark ground comes out black too.
GrayImage Binarized(const GrayImage& image, int window);

} // namespace TextImage
} // namespace engine::Platform
