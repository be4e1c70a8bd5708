#include "kavero/table/mesh_builder.h"

namespace kavero {

namespace {

// Above this many vertices the mesh takes 32-bit indices (a margin under the 16-bit limit).
constexpr std::size_t MaxShortIndexVertices = 65000;

} // namespace

void MeshBuilder::AddTri(engine::Vec3 a, engine::Vec3 b, engine::Vec3 c, engine::Color color)
{
    engine::Vec3 normal = engine::Cross(b - a, c - a);
    const float length = normal.Length();
    normal = length > 1e-5f ? normal / length : engine::Vec3::Zero();
    const auto n = static_cast<std::int32_t>(_verts.size());
    _verts.insert(_verts.end(), {a, b, c});
    _normals.insert(_normals.end(), {normal, normal, normal});
    _colors.insert(_colors.end(), {color, color, color});
    _tris.insert(_tris.end(), {n, n + 1, n + 2});
}

void MeshBuilder::AddQuad(engine::Vec3 a, engine::Vec3 b, engine::Vec3 c, engine::Vec3 d, engine::Color color)
{
    AddTri(a, b, c, color);
    AddTri(a, c, d, color);
}

std::shared_ptr<engine::Mesh> MeshBuilder::ToMesh(std::string name) const
{
    auto mesh = engine::Mesh::Create(std::move(name));
    if (_verts.size() > MaxShortIndexVertices) {
        mesh->SetIndexFormat(engine::IndexFormat::UInt32);
    }
    mesh->SetVertices(_verts);
    mesh->SetNormals(_normals);
    mesh->SetColors(_colors);
    mesh->SetTriangles(std::vector<std::uint32_t>(_tris.begin(), _tris.end()));
    mesh->RecalculateBounds();
    return mesh;
}

} // namespace kavero
