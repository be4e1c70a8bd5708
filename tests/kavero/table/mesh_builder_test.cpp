/*
 * Checks the meshes MeshBuilder makes from quads and single triangles: vertex order, normals,
 * bounds and index width. Corners are not shared between triangles, so the vertex count is three
 * times the triangle count and the indices simply count upwards.
 */
#include "kavero/table/mesh_builder.h"

#include <gtest/gtest.h>

namespace kavero {
namespace {

using engine::Vec3;

TEST(MeshBuilder, AQuadIsTwoTrianglesWithTheFaceNormal)
{
    MeshBuilder builder;
    builder.AddQuad({-1.5f, 0.001f, -1.5f}, {-1.5f, 0.001f, 1.5f}, {1.5f, 0.001f, 1.5f}, {1.5f, 0.001f, -1.5f},
                    engine::Color::White());
    const auto mesh = builder.ToMesh("Table shadow");
    EXPECT_EQ(mesh->Name(), "Table shadow");
    ASSERT_EQ(mesh->VertexCount(), 6u);
    for (const Vec3& n : mesh->Normals()) {
        // The first two edges are (0, 0, 3) and (3, 0, 3); their cross product is (0, 9, 0), hence
        // a normal of +Y.
        EXPECT_EQ(n, Vec3(0, 1, 0));
    }
    EXPECT_EQ(mesh->Triangles(), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    // The second triangle reuses corners one and three, so vertices 3 and 4 repeat vertices 0 and
    // 2.
    EXPECT_EQ(mesh->Vertices()[3], Vec3(-1.5f, 0.001f, -1.5f));
    EXPECT_EQ(mesh->Vertices()[4], Vec3(1.5f, 0.001f, 1.5f));
    EXPECT_EQ(mesh->Colors().size(), 6u);
    EXPECT_FLOAT_EQ(mesh->GetBounds().extents.x, 1.5f);
}

TEST(MeshBuilder, ADegenerateTriangleIsKeptWithAZeroNormal)
{
    MeshBuilder builder;
    builder.AddTri({1, 2, 3}, {1, 2, 3}, {1, 2, 3}, engine::Color::White());
    const auto mesh = builder.ToMesh("Point");
    ASSERT_EQ(mesh->VertexCount(), 3u);
    // Equal corners give edges of zero length, so there is no direction to normalise.
    EXPECT_EQ(mesh->Normals()[0], Vec3::Zero());
    EXPECT_EQ(mesh->Triangles().size(), 3u);
}

TEST(MeshBuilder, IndicesWidenAbove65000Vertices)
{
    for (const auto& [triangles, format] : {std::pair{21666, engine::IndexFormat::UInt16},  // 64,998
                                            std::pair{21667, engine::IndexFormat::UInt32}}) { // 65,001
        MeshBuilder builder;
        for (int i = 0; i < triangles; ++i) {
            const auto f = static_cast<float>(i);
            builder.AddTri({f, 0, 0}, {f, 0, 1}, {f + 1, 0, 0}, engine::Color::White());
        }
        EXPECT_EQ(builder.ToMesh("Many")->GetIndexFormat(), format) << triangles * 3 << " vertices";
    }
}

} // namespace
} // namespace kavero
