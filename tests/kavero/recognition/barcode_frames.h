#pragma once

#include "engine/ar/ar_session.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

namespace kavero::testing {

/// Where and how a barcode is printed into a camera frame.
struct Print {
    ZXing::BarcodeFormat format = ZXing::BarcodeFormat::EAN13;
    std::string code;
    float centreX = 0.5f; ///< fractions of the frame
    float centreY = 0.5f;
    int module = 3;      ///< pixels per bar module
    int barHeight = 160; ///< pixels
    float degrees = 0;   ///< turned clockwise on the frame
};

/// A grey camera frame of the given size with the barcode drawn in (nearest-neighbour sampling, so
/// turned codes keep hard edges like a real print seen close up).
inline engine::ar::GrayFrame FrameWith(const Print& print, int width = 1280, int height = 720, int stride = 0)
{
    engine::ar::GrayFrame frame;
    frame.Width = width;
    frame.Height = height;
    frame.Stride = stride > 0 ? stride : width;
    frame.Pixels.assign(static_cast<std::size_t>(frame.Stride) * height, 190);
    if (print.code.empty()) {
        return frame;
    }
    const ZXing::BitMatrix bars =
        ZXing::MultiFormatWriter(print.format).setMargin(0).encode(print.code, 0, 1);
    const float quiet = 10.0f * print.module;
    const float codeWidth = static_cast<float>(bars.width() * print.module) + 2 * quiet;
    const float codeHeight = static_cast<float>(print.barHeight) + 2 * quiet;
    const float radians = print.degrees * std::numbers::pi_v<float> / 180.0f;
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    const float cx = print.centreX * static_cast<float>(width);
    const float cy = print.centreY * static_cast<float>(height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Back from the frame into the label's own coordinates.
            const float dx = static_cast<float>(x) - cx;
            const float dy = static_cast<float>(y) - cy;
            const float u = c * dx + s * dy + codeWidth / 2;
            const float v = -s * dx + c * dy + codeHeight / 2;
            if (u < 0 || v < 0 || u >= codeWidth || v >= codeHeight) {
                continue;
            }
            std::uint8_t value = 250;
            const int column = static_cast<int>((u - quiet) / static_cast<float>(print.module));
            if (u >= quiet && v >= quiet && v < codeHeight - quiet && column >= 0 && column < bars.width() &&
                bars.get(column, 0)) {
                value = 20;
            }
            frame.Pixels[static_cast<std::size_t>(y) * frame.Stride + x] = value;
        }
    }
    return frame;
}

} // namespace kavero::testing
