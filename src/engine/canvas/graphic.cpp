/*
 * Appends quads to canvas meshes and runs the timed tint fade, which CrossFadeTint sets up and
 * Update advances.
 */
#include "engine/canvas/graphic.h"

namespace engine::canvas {

void UIMesh::AddQuad(Vec2 min, Vec2 max, Vec2 uvMin, Vec2 uvMax, Color color)
{
    // Indices count from the vertices already present, so several quads can share one mesh.
    const auto base = static_cast<std::uint32_t>(vertices.size());
    vertices.push_back({{min.x, min.y}, {uvMin.x, uvMin.y}, color});
    vertices.push_back({{min.x, max.y}, {uvMin.x, uvMax.y}, color});
    vertices.push_back({{max.x, max.y}, {uvMax.x, uvMax.y}, color});
    vertices.push_back({{max.x, min.y}, {uvMax.x, uvMin.y}, color});
    indices.insert(indices.end(), {base, base + 1, base + 2, base + 2, base + 3, base});
}

void Graphic::CrossFadeTint(Color target, float seconds)
{
    if (seconds <= 0) {
        _tint = _tintFrom = _tintTo = target;
        _tintDuration = 0;
        return;
    }
    // Starting from the current tint lets a new fade interrupt a running one without a jump.
    _tintFrom = _tint;
    _tintTo = target;
    _tintTime = 0;
    _tintDuration = seconds;
}

void Graphic::Update(float deltaSeconds)
{
    if (_tintDuration <= 0) {
        return;
    }
    _tintTime += deltaSeconds;
    const float t = Clamp01(_tintTime / _tintDuration);
    _tint = Lerp(_tintFrom, _tintTo, t);
    if (t >= 1) {
        // A zero duration means that no fade is running.
        _tintDuration = 0;
    }
}

} // namespace engine::canvas
