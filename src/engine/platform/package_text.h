#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace engine::Platform {

/// The text recogniser of the package reader: Tesseract with Latvian, English and Russian, set up
/// once and kept on one worker thread.
///
/// Both reads take an 8-bit grayscale frame and the clockwise turn (0, 90, 180, 270) that makes it
/// upright, and answer exactly once through `callback(text, error)`, usually on the worker thread:
/// - `Read`: the recognised lines, separated by line feeds;
/// - `ReadDetailed`: per line "L|x|y|w|h|text", followed by "E|x|y|w|h|word" per word, the box as
///   fractions of the upright frame with the origin at its top left, numbers in invariant form. A
///   photo the first pass reads few sure numbers from is read again prepared: print scaled to a
///   readable size, turned upright where it lies turned, the ground's texture and tint taken out, and
///   with the models of its script alone; the read with more sure numbers is the answer. Where many
///   numbers stand together, as in a table, that part is read once more on its own, its print at the
///   readable size, as one block of rows; its words take the place of the first read's there. A table
///   read so that is sure of many of its numbers is the answer without the passes for labels.
/// Error texts: "empty" (no text found), "busy" (a newer request took this one's place while it was
/// waiting), "arguments" (the frame does not hold the pixels it claims, or the turn is not one of
/// the four), "unavailable" (the recogniser could not start: language data missing), "failed" (the
/// recogniser gave up on the frame). Only one request runs at a time and at most one waits.
class PackageText {
public:
    using Callback = std::function<void(const std::string& text, const std::string& error)>;

    static void Read(std::vector<std::uint8_t> pixels, int width, int height, int stride, int rotation,
                     Callback callback);
    /// Ends the recogniser before the process exits (after the read it is doing); reads asked for
    /// afterwards are answered "unavailable".
    static void Shutdown();
    static void ReadDetailed(std::vector<std::uint8_t> pixels, int width, int height, int stride,
                             int rotation, Callback callback);

    /// The frame turned upright by `rotation` degrees clockwise, rows packed; `width` and `height`
    /// become the upright size. Empty when the arguments do not describe a frame.
    static std::vector<std::uint8_t> Upright(const std::vector<std::uint8_t>& pixels, int& width, int& height,
                                             int stride, int rotation);
};

} // namespace engine::Platform
