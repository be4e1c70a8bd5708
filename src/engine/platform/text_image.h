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

/// A rectangle of a picture, in pixels.
struct Region {
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;
};

/// Where the print of `ink` (black on white) lies: the box around the largest cluster of letters, with a
/// margin; empty when nothing in it looks like print. A label photographed on a table is read from this
/// box alone, so that the table's grain and the glare beside it make no lines of their own.
Region PrintRegion(const GrayImage& ink);

/// The part of `image` inside `region` (cut at its edges).
GrayImage Cropped(const GrayImage& image, Region region);

/// How far the letters of `ink` (black on white, lines level) lean: the tangent t for which the strokes
/// run along x = x0 + (y - height / 2) * t, 0 when they stand upright or too little looks like print.
/// A label seen from the side leans its letters that way, and the recogniser misreads leaning print.
float Slant(const GrayImage& ink);

/// `image` with its rows shifted so that print leaning by `slant` (as `Slant` measures it) stands
/// upright: pixel (x, y) of the result is (x - ShearPad(height, slant) + (y - height / 2) * slant, y) of
/// `image`, on a canvas wide enough for all of it; uncovered corners repeat the nearest edge.
GrayImage Sheared(const GrayImage& image, float slant);

/// How far `Sheared` moves the picture to the right so that no part of it falls off the canvas.
int ShearPad(int height, float slant);

/// Black print on white, each pixel against its neighbourhood's mean (`window` pixels wide), so that
/// uneven light, glare and tinted grounds drop out; light print on a dark ground comes out black too.
GrayImage Binarized(const GrayImage& image, int window);

/// Black where `image` is darker (or, with `light`, lighter) than its neighbourhood by the margin
/// `Binarized` takes, white elsewhere, whatever the other kind of ink around it. Print outlined in
/// another shade than its fill comes apart into rim and fill here, each of them a letter's shape, where
/// a black and white that takes both kinds of ink at once joins them with the ground into blots.
GrayImage OnePolarity(const GrayImage& image, int window, bool light);

} // namespace TextImage
} // namespace engine::Platform
