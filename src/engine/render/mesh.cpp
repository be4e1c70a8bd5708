#include "engine/render/mesh.h"

#include "engine/render/gpu.h"

#include <atomic>
#include <cstddef>
#include <epoxy/gl.h>

namespace engine {

namespace {

// Interleaved vertex as the shaders' inputs 0 to 4 read it.
struct Vertex {
    Vec3 position;
    Vec3 normal;
    Color color;
    Vec2 uv;
    Vec4 tangent;
};

constexpr std::size_t MaxUInt16Vertices = 65535;

std::uint64_t NextVersion()
{
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

} // namespace

Mesh::Mesh(std::string name) : Object(std::move(name)), _version(NextVersion())
{
}

Mesh::~Mesh()
{
    Release();
}

std::shared_ptr<Mesh> Mesh::Create(std::string name)
{
    return std::make_shared<Mesh>(std::move(name));
}

void Mesh::SetVertices(std::vector<Vec3> positions)
{
    _positions = std::move(positions);
    _dirty = true;
    _version = NextVersion();
}

void Mesh::SetNormals(std::vector<Vec3> normals)
{
    _normals = std::move(normals);
    _dirty = true;
    _version = NextVersion();
}

void Mesh::SetColors(std::vector<Color> colors)
{
    _colors = std::move(colors);
    _dirty = true;
    _version = NextVersion();
}

void Mesh::SetUVs(std::vector<Vec2> uvs)
{
    _uvs = std::move(uvs);
    _dirty = true;
    _version = NextVersion();
}

void Mesh::SetTangents(std::vector<Vec4> tangents)
{
    _tangents = std::move(tangents);
    _dirty = true;
    _version = NextVersion();
}

void Mesh::SetTriangles(std::vector<std::uint32_t> triangles)
{
    _triangles = std::move(triangles);
    _dirty = true;
    _version = NextVersion();
}

void Mesh::Clear()
{
    _positions.clear();
    _normals.clear();
    _colors.clear();
    _uvs.clear();
    _tangents.clear();
    _triangles.clear();
    _bounds = {};
    _dirty = true;
    _version = NextVersion();
}

IndexFormat Mesh::GetIndexFormat() const
{
    return _wide || _positions.size() > MaxUInt16Vertices ? IndexFormat::UInt32 : IndexFormat::UInt16;
}

void Mesh::SetIndexFormat(IndexFormat format)
{
    _wide = format == IndexFormat::UInt32;
    _dirty = true;
    _version = NextVersion();
}

void Mesh::RecalculateBounds()
{
    if (_positions.empty()) {
        _bounds = {};
        return;
    }
    Vec3 min = _positions[0];
    Vec3 max = _positions[0];
    for (const Vec3& p : _positions) {
        min = Min(min, p);
        max = Max(max, p);
    }
    _bounds = Bounds::FromMinMax(min, max);
}

void Mesh::RecalculateNormals()
{
    std::vector<Vec3> normals(_positions.size());
    for (std::size_t i = 0; i + 2 < _triangles.size(); i += 3) {
        const std::uint32_t a = _triangles[i], b = _triangles[i + 1], c = _triangles[i + 2];
        if (a >= _positions.size() || b >= _positions.size() || c >= _positions.size()) {
            continue;
        }
        const Vec3 face = Cross(_positions[b] - _positions[a], _positions[c] - _positions[a]);
        normals[a] += face;
        normals[b] += face;
        normals[c] += face;
    }
    for (Vec3& n : normals) {
        n = Normalize(n);
    }
    SetNormals(std::move(normals));
}

void Mesh::RecalculateTangents()
{
    const std::size_t count = _positions.size();
    if (_normals.size() != count || _uvs.size() != count) {
        SetTangents({});
        return;
    }
    std::vector<Vec3> tan(count), bitan(count);
    for (std::size_t i = 0; i + 2 < _triangles.size(); i += 3) {
        const std::uint32_t a = _triangles[i], b = _triangles[i + 1], c = _triangles[i + 2];
        if (a >= count || b >= count || c >= count) {
            continue;
        }
        const Vec3 e1 = _positions[b] - _positions[a];
        const Vec3 e2 = _positions[c] - _positions[a];
        const Vec2 d1 = _uvs[b] - _uvs[a];
        const Vec2 d2 = _uvs[c] - _uvs[a];
        const float det = d1.x * d2.y - d2.x * d1.y;
        if (std::abs(det) < 1e-12f) {
            continue;
        }
        const float r = 1.0f / det;
        const Vec3 t = (e1 * d2.y - e2 * d1.y) * r;
        const Vec3 s = (e2 * d1.x - e1 * d2.x) * r;
        for (std::uint32_t v : {a, b, c}) {
            tan[v] += t;
            bitan[v] += s;
        }
    }
    std::vector<Vec4> tangents(count);
    for (std::size_t v = 0; v < count; ++v) {
        const Vec3 n = _normals[v];
        Vec3 t = Normalize(tan[v] - n * Dot(n, tan[v])); // Gram-Schmidt against the normal
        if (t.SquaredLength() == 0) {
            t = Normalize(Cross(std::abs(n.y) < 0.99f ? Vec3::Up() : Vec3::Right(), n));
        }
        const float w = Dot(Cross(n, t), bitan[v]) < 0 ? -1.0f : 1.0f;
        tangents[v] = Vec4(t, w);
    }
    SetTangents(std::move(tangents));
}

void Mesh::Upload()
{
    if (_vao == 0) {
        glGenVertexArrays(1, &_vao);
        glGenBuffers(1, &_vertexBuffer);
        glGenBuffers(1, &_indexBuffer);
        _generation = Gpu::Generation();
    }
    const std::size_t count = _positions.size();
    std::vector<Vertex> vertices(count);
    for (std::size_t i = 0; i < count; ++i) {
        Vertex& v = vertices[i];
        v.position = _positions[i];
        v.normal = i < _normals.size() ? _normals[i] : Vec3::Up();
        v.color = i < _colors.size() ? _colors[i] : Color::White();
        v.uv = i < _uvs.size() ? _uvs[i] : Vec2{};
        v.tangent = i < _tangents.size() ? _tangents[i] : Vec4(1, 0, 0, 1);
    }
    glBindVertexArray(_vao);
    glBindBuffer(GL_ARRAY_BUFFER, _vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)), vertices.data(),
                 GL_STATIC_DRAW);
    const auto attribute = [](GLuint index, GLint size, std::size_t offset) {
        glEnableVertexAttribArray(index);
        glVertexAttribPointer(index, size, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                              reinterpret_cast<const void*>(offset));
    };
    attribute(0, 3, offsetof(Vertex, position));
    attribute(1, 3, offsetof(Vertex, normal));
    attribute(2, 4, offsetof(Vertex, color));
    attribute(3, 2, offsetof(Vertex, uv));
    attribute(4, 4, offsetof(Vertex, tangent));

    // Indices that point past the vertices would read outside the buffer: such triangles are dropped.
    std::vector<std::uint32_t> valid;
    valid.reserve(_triangles.size());
    for (std::size_t i = 0; i + 2 < _triangles.size(); i += 3) {
        if (_triangles[i] < count && _triangles[i + 1] < count && _triangles[i + 2] < count) {
            valid.insert(valid.end(), {_triangles[i], _triangles[i + 1], _triangles[i + 2]});
        }
    }
    _uploadedFormat = GetIndexFormat();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _indexBuffer);
    if (_uploadedFormat == IndexFormat::UInt16) {
        const std::vector<std::uint16_t> narrow(valid.begin(), valid.end());
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(narrow.size() * 2), narrow.data(),
                     GL_STATIC_DRAW);
    } else {
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(valid.size() * 4), valid.data(),
                     GL_STATIC_DRAW);
    }
    _uploadedIndices = static_cast<int>(valid.size());
    glBindVertexArray(0);
    _dirty = false;
}

void Mesh::Draw()
{
    if (!IsAlive() || IsDestroying() || !Gpu::Available()) {
        return;
    }
    if (_vao != 0 && _generation != Gpu::Generation()) {
        _vao = _vertexBuffer = _indexBuffer = 0; // made under a context that is gone
        _dirty = true;
    }
    if (_dirty || _vao == 0) {
        Upload();
    }
    if (_uploadedIndices == 0) {
        return;
    }
    glBindVertexArray(_vao);
    glDrawElements(GL_TRIANGLES, _uploadedIndices,
                   _uploadedFormat == IndexFormat::UInt16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT, nullptr);
    glBindVertexArray(0);
}

void Mesh::Release()
{
    if (_vao != 0 && Gpu::Owns(_generation)) {
        glDeleteVertexArrays(1, &_vao);
        glDeleteBuffers(1, &_vertexBuffer);
        glDeleteBuffers(1, &_indexBuffer);
    }
    _vao = _vertexBuffer = _indexBuffer = 0;
}

void Mesh::OnDestroyRequested()
{
    Release();
    MarkDead();
}

} // namespace engine
