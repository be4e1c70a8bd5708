#pragma once

#include "engine/render/texture.h"
#include "engine/scene/vector_math.h"

#include <cstdint>
#include <memory>
#include <span>

namespace kavero {

/// A snapshot of the camera view for a pin: the viewfinder's part of the grayscale frame, upright,
/// at most 640 pixels a side, with a measure of its edge detail.
class PinSnapshot {
public:
    static constexpr int MaxSide = 640;
    static constexpr float MinDetail = 0.03f;

    /// The part of the camera picture under `viewfinder` (screen pixels, origin lower-left) as a
    /// readable RGBA texture named "PinSnapshot"; nullptr without a running camera, a frame of at
    /// least 64 × 64, or a region of at least 48 × 48 picture pixels. `detail` is 0 unless a
    /// snapshot is made.
    static std::shared_ptr<engine::Texture> Capture(engine::Rect viewfinder, float& detail);
    /// The share of sampled pixels (every second row and column) that lie on an edge.
    static float Detail(std::span<const std::uint8_t> gray, int w, int h);
};

} // namespace kavero
