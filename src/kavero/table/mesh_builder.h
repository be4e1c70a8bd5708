#pragma once

#include "engine/render/mesh.h"
#include "engine/scene/vector_math.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kavero {

/// Collects flat-shaded, vertex-coloured triangles and turns them into one mesh. One builder per mesh:
/// filled, converted once, dropped. Vertices are never shared between triangles.
class MeshBuilder {
public:
    /// One triangle; its normal is (b − a) × (c − a) made unit (zero for a degenerate one, which is
    /// kept). Order the corners so that this points to the side the face is seen from.
    void AddTri(engine::Vec3 a, engine::Vec3 b, engine::Vec3 c, engine::Color color);
    /// The quad a-b-c-d as (a, b, c) and (a, c, d).
    void AddQuad(engine::Vec3 a, engine::Vec3 b, engine::Vec3 c, engine::Vec3 d, engine::Color color);
    /// A new mesh from the lists; 32-bit indices above 65000 vertices. The caller owns it.
    std::shared_ptr<engine::Mesh> ToMesh(std::string name) const;

    std::size_t VertexCount() const { return _verts.size(); }

private:
    std::vector<engine::Vec3> _verts;
    std::vector<engine::Vec3> _normals;
    std::vector<engine::Color> _colors;
    std::vector<std::int32_t> _tris;
};

} // namespace kavero
