#pragma once

#include "engine/scene/object.h"
#include "engine/scene/vector_math.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

enum class IndexFormat { UInt16, UInt32 };

/// Triangles with per-vertex positions, normals, colours, texture coordinates and tangents. The GPU
/// copy is refreshed on the next draw after any change. Indices are 16-bit up to 65,535 vertices and
/// 32-bit above. A triangle's front is the side that (b − a) × (c − a) points to.
class Mesh final : public Object {
public:
    explicit Mesh(std::string name = {});
    ~Mesh() override;
    static std::shared_ptr<Mesh> Create(std::string name = {});

    void SetVertices(std::vector<Vec3> positions);
    void SetNormals(std::vector<Vec3> normals);
    void SetColors(std::vector<Color> colors);
    void SetUVs(std::vector<Vec2> uvs);
    void SetTangents(std::vector<Vec4> tangents);
    /// Three indices per triangle into the vertices.
    void SetTriangles(std::vector<std::uint32_t> triangles);
    void Clear();

    const std::vector<Vec3>& Vertices() const { return _positions; }
    const std::vector<Vec3>& Normals() const { return _normals; }
    const std::vector<Color>& Colors() const { return _colors; }
    const std::vector<Vec2>& UVs() const { return _uvs; }
    const std::vector<Vec4>& Tangents() const { return _tangents; }
    const std::vector<std::uint32_t>& Triangles() const { return _triangles; }
    std::size_t VertexCount() const { return _positions.size(); }
    IndexFormat GetIndexFormat() const;
    /// Asks for 32-bit indices even below 65,536 vertices (16-bit ones are used only where they fit).
    void SetIndexFormat(IndexFormat format);
    /// The index format of the last upload to the GPU.
    IndexFormat UploadedIndexFormat() const { return _uploadedFormat; }

    const Bounds& GetBounds() const { return _bounds; }
    void RecalculateBounds();
    /// Area-weighted face normals averaged at each vertex.
    void RecalculateNormals();
    /// Tangents along the first texture axis, handedness in w; needs normals and UVs.
    void RecalculateTangents();

    /// Uploads if needed and draws the triangles with the currently bound program.
    void Draw();
    /// Changes with every change of the mesh's data; no two meshes, nor two states of one, share a
    /// version, so an equal version is an equal mesh.
    std::uint64_t Version() const { return _version; }

private:
    void OnDestroyRequested() override;
    void Release();
    void Upload();

    std::vector<Vec3> _positions;
    std::vector<Vec3> _normals;
    std::vector<Color> _colors;
    std::vector<Vec2> _uvs;
    std::vector<Vec4> _tangents;
    std::vector<std::uint32_t> _triangles;
    Bounds _bounds;
    bool _dirty = true;
    std::uint64_t _version;
    bool _wide = false;
    unsigned _vao = 0;
    unsigned _vertexBuffer = 0;
    unsigned _indexBuffer = 0;
    int _uploadedIndices = 0;
    IndexFormat _uploadedFormat = IndexFormat::UInt16;
    unsigned _generation = 0;
};

} // namespace engine
