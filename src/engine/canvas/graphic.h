#pragma once

#include "engine/canvas/bitmap.h"
#include "engine/canvas/element.h"

#include <cstdint>
#include <vector>

namespace engine::canvas {

/// One vertex of a canvas mesh, in the space of the element that made it.
struct UIVertex {
    Vec2 position;
    Vec2 uv;
    Color color;
};

/// Triangles of one texture (null: plain white) made by a graphic.
struct UIMesh {
    const Bitmap* texture = nullptr;
    std::vector<UIVertex> vertices;
    std::vector<std::uint32_t> indices;

    void AddQuad(Vec2 min, Vec2 max, Vec2 uvMin, Vec2 uvMax, Color color);
    void Clear()
    {
        vertices.clear();
        indices.clear();
    }
};

/// What a canvas tells its graphics while they build their meshes.
struct PopulateContext {
    float pixelsPerUnit = 1; // screen (or target) pixels per canvas unit
};

/// Something visible on an element: a colour, whether it takes taps, and a mesh.
class Graphic : public Component {
public:
    Color color = Color::White();
    /// Takes taps, and blocks whatever lies under it.
    bool raycastTarget = true;

    /// Appends the graphic's triangles (element space); graphics of several textures add meshes.
    virtual void Populate(std::vector<UIMesh>& meshes, const PopulateContext& context) = 0;
    /// Whether a point of the element's space hits the graphic (its rectangle, by default).
    virtual bool HitTest(Vec2 local) const { return Owner().LocalRect().Contains(local); }

    /// A short fade toward a tint colour that multiplies `color` (buttons use it).
    void CrossFadeTint(Color target, float seconds);
    Color Tint() const { return _tint; }
    void Update(float deltaSeconds) override;

private:
    Color _tint = Color::White();
    Color _tintFrom = Color::White();
    Color _tintTo = Color::White();
    float _tintTime = 0;
    float _tintDuration = 0;
};

} // namespace engine::canvas
