#pragma once

#include "engine/canvas/graphic.h"

#include <memory>

namespace engine::canvas {

/// A solid colour, or a sprite drawn simple, nine-sliced or radially filled, tinted by `color`.
class Image final : public Graphic {
public:
    enum class Type { Simple, Sliced, Filled };

    std::shared_ptr<Sprite> sprite;
    Type type = Type::Simple;
    /// Divides the nine-slice border size in units (a multiplier of 2 halves the corners).
    float pixelsPerUnitMultiplier = 1;
    bool preserveAspect = false;
    /// Radial fill: 360°, starting at the top, clockwise; 0..1.
    float fillAmount = 1;

    bool IsLayoutElement() const override { return true; }
    float MinSize(int /*axis*/) const override { return 0; }
    float PreferredSize(int axis) const override;

    void Populate(std::vector<UIMesh>& meshes, const PopulateContext& context) override;

    /// Sprite pixels per canvas unit (sprite pixels per unit over the canvas's 100).
    float PixelsPerUnit() const { return sprite ? sprite->pixelsPerUnit / 100.0f : 1.0f; }
    /// The nine-slice borders in units (left, bottom, right, top), shrunk to fit the rectangle.
    Rect SliceBordersInUnits() const;

private:
    Rect DrawingRect() const;
    void PopulateSliced(UIMesh& mesh, Color c) const;
    void PopulateRadial(UIMesh& mesh, Color c, Rect r) const;
};

} // namespace engine::canvas
