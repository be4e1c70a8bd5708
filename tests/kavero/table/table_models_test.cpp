/*
 * Checks the meshes and materials that the table shows for sugar, fat and salt: true sizes in
 * metres, outward faces, names, and sharing. TableModels and Materials hand out shared objects
 * that are kept until they are destroyed or the caches are reset, while SaltFill builds a mesh for
 * the fraction it is given. The geometry tests therefore inspect vertices and bounds, and the
 * cache test compares pointers.
 */
#include "kavero/table/table_models.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kavero {
namespace {

using engine::Vec3;

// The caches are static, so they are emptied on both sides of a test; otherwise an object made by
// an earlier test could turn up in the identity checks.
struct Models : ::testing::Test {
    void SetUp() override
    {
        TableModels::ResetForTests();
        Materials::ResetForTests();
    }
    void TearDown() override
    {
        TableModels::ResetForTests();
        Materials::ResetForTests();
    }
};

TEST_F(Models, TheSugarCubeIsSixteenMillimetresWithFlatFaceCentres)
{
    const auto cube = TableModels::Sugar();
    EXPECT_EQ(cube->Name(), "Sugar cube");
    for (const Vec3& p : cube->Vertices()) {
        for (int axis = 0; axis < 3; ++axis) {
            // Half of 16 mm, as the cube is centred on the origin.
            EXPECT_LE(std::abs(p[axis]), 0.008f + 1e-6f);
        }
    }
    // Each face's centre point lies on the face with the face's axis as its normal.
    int centres = 0;
    for (std::size_t i = 0; i < cube->VertexCount(); ++i) {
        const Vec3 p = cube->Vertices()[i];
        for (int axis = 0; axis < 3; ++axis) {
            // A face centre has one coordinate at ±0.008 and the other two at zero: (0, −0.008, 0)
            // must carry the normal (0, −1, 0).
            if (std::abs(std::abs(p[axis]) - 0.008f) < 1e-7f && std::abs(p[(axis + 1) % 3]) < 1e-7f &&
                std::abs(p[(axis + 2) % 3]) < 1e-7f) {
                Vec3 n;
                n[axis] = p[axis] > 0 ? 1.0f : -1.0f;
                EXPECT_EQ(cube->Normals()[i], n);
                ++centres;
            }
        }
    }
    EXPECT_GT(centres, 6 * 3); // every face's centre, shared by several quads
    // 216 quads; the corners' degenerate triangles are dropped.
    EXPECT_LE(cube->VertexCount(), 1296u);
    // 216 quads of six vertices make 1296, the upper limit; the lower one allows for the dropped
    // triangles but not for a missing face, which would leave at most 1080.
    EXPECT_GT(cube->VertexCount(), 1000u);
    const auto& bounds = cube->GetBounds();
    EXPECT_NEAR(bounds.extents.x, 0.008f, 1e-6f);
}

TEST_F(Models, TrianglesFaceTheWayTheirNormalsPoint)
{
    for (const auto& mesh : {TableModels::Sugar(), TableModels::Fat(), TableModels::Spoon(), TableModels::SaltFill(0.5f)}) {
        const auto& v = mesh->Vertices();
        const auto& n = mesh->Normals();
        const auto& t = mesh->Triangles();
        ASSERT_EQ(t.size() % 3, 0u);
        for (std::size_t i = 0; i < t.size(); i += 3) {
            // The cross product of two edges gives the side from which the winding is seen as
            // front. It is compared with the sum of the three vertex normals, since on rounded
            // parts these differ from each other. Zero is accepted, so a triangle without area
            // passes.
            const Vec3 g = engine::Cross(v[t[i + 1]] - v[t[i]], v[t[i + 2]] - v[t[i]]);
            EXPECT_GE(engine::Dot(g, n[t[i]] + n[t[i + 1]] + n[t[i + 2]]), 0) << mesh->Name() << " triangle " << i / 3;
        }
        EXPECT_EQ(mesh->UVs().size(), v.size());
    }
}

TEST_F(Models, TheFatPortionAndSpoonHaveTheirTrueSizes)
{
    const auto& fat = TableModels::Fat()->GetBounds();
    EXPECT_NEAR(fat.Size().x, 0.029f, 1e-6f);
    EXPECT_NEAR(fat.Size().y, 0.015f, 1e-6f);
    EXPECT_NEAR(fat.Size().z, 0.026f, 1e-6f);
    const auto spoon = TableModels::Spoon();
    EXPECT_EQ(spoon->Name(), "Teaspoon");
    const auto& b = spoon->GetBounds();
    // Bowl 42 mm across at the rim, handle out to x = −0.122; standing on y = 0.003 (the bowl's bottom).
    EXPECT_NEAR(b.Min().x, -0.122f, 0.001f);
    // The bowl is centred on x = 0, so its 42 mm rim reaches 0.021.
    EXPECT_NEAR(b.Max().x, 0.021f, 0.0005f);
    EXPECT_NEAR(b.Min().y, 0.003f, 0.0002f);
}

TEST_F(Models, SaltFillsAreNamedByTheirClampedFraction)
{
    // The fraction is clamped to 0–1 and written with up to three decimals and no trailing zeros:
    // 1/6 becomes 0.167, 1.7 becomes 1. NaN counts as 0, which a plain pair of comparisons would
    // not guarantee.
    const struct {
        float fraction;
        const char* name;
    } cases[] = {{0, "Salt fill 0"},       {0.5f, "Salt fill 0.5"},   {0.25f, "Salt fill 0.25"},
                 {0.33333f, "Salt fill 0.333"}, {1.7f, "Salt fill 1"}, {-2, "Salt fill 0"},
                 {1.0f / 6, "Salt fill 0.167"}, {NAN, "Salt fill 0"}};
    for (const auto& c : cases) {
        EXPECT_EQ(TableModels::SaltFill(c.fraction)->Name(), c.name) << c.fraction;
    }
}

TEST_F(Models, AnEmptyFillIsOnlyItsGrainsAndAnOverfullOneIsALevelSpoon)
{
    const auto empty = TableModels::SaltFill(0);
    // 28 grains of two triangles each; the rings collapse and are dropped.
    EXPECT_EQ(empty->VertexCount(), 28u * 6);
    EXPECT_NEAR(empty->GetBounds().Min().y, 0.00435f, 1e-6f);
    const auto full = TableModels::SaltFill(1);
    const auto over = TableModels::SaltFill(1.7f);
    // 1.7 is clamped to 1 before the mesh is built, so the vertices match exactly and not just
    // nearly.
    EXPECT_EQ(full->Vertices(), over->Vertices());
    EXPECT_NEAR(full->GetBounds().Max().x, 0.0198f, 0.0002f);
    // Equal fractions, equal pictures.
    EXPECT_EQ(TableModels::SaltFill(0.4f)->Vertices(), TableModels::SaltFill(0.4f)->Vertices());
    EXPECT_NE(TableModels::SaltFill(0.4f)->Vertices(), TableModels::SaltFill(0.6f)->Vertices());
}

TEST_F(Models, CachedMeshesAndMaterialsAreSharedUntilDestroyed)
{
    const auto sugar = TableModels::Sugar();
    EXPECT_EQ(TableModels::Sugar(), sugar);
    EXPECT_EQ(TableModels::Salt(), TableModels::Salt());
    EXPECT_EQ(TableModels::Salt()->Name(), "Salt fill 1");
    // The name and fraction are the same, but SaltFill does not return the cached mesh that Salt
    // shares.
    EXPECT_NE(TableModels::SaltFill(1), TableModels::Salt());
    // Destroy ends the mesh's life although the test still holds a pointer to it, so the cache
    // must notice a dead entry and build anew. Holding the old pointer also keeps its address from
    // being reused, which makes the comparison below reliable.
    engine::Object::Destroy(sugar.get());
    const auto rebuilt = TableModels::Sugar();
    EXPECT_NE(rebuilt, sugar);
    EXPECT_TRUE(rebuilt->IsAlive());

    const auto material = Materials::Sugar();
    EXPECT_EQ(Materials::Sugar(), material);
    engine::Object::Destroy(material.get());
    // Materials follow the same rule: a destroyed one is replaced at the next request.
    EXPECT_NE(Materials::Sugar(), material);
}

TEST_F(Models, MaterialsCarryTheirShaderAndSettings)
{
    // The four surfaces share one shader and differ only in these values; steel is the only one
    // with a metallic part, and the only one without grain.
    const struct {
        std::shared_ptr<engine::Material> material;
        const char* name;
        engine::Color colour;
        float metallic, smoothness, grain;
    } cases[] = {
        {Materials::Sugar(), "Sugar", {0.98f, 0.975f, 0.94f, 1}, 0, 0.16f, 0.95f},
        {Materials::Fat(), "Fat", {0.96f, 0.78f, 0.35f, 1}, 0, 0.38f, 0.12f},
        {Materials::Spoon(), "Steel", {0.77f, 0.82f, 0.87f, 1}, 0.86f, 0.82f, 0},
        {Materials::Salt(), "Salt", {0.99f, 0.99f, 0.975f, 1}, 0, 0.23f, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.material->Name(), c.name);
        // ASSERT and not EXPECT, because the next line dereferences the shader.
        ASSERT_TRUE(c.material->GetShader()) << c.name;
        EXPECT_EQ(c.material->GetShader()->Name(), "Kavero/TableSurface");
        EXPECT_EQ(c.material->GetColor(), c.colour);
        EXPECT_FLOAT_EQ(c.material->GetFloat("_Metallic"), c.metallic);
        EXPECT_FLOAT_EQ(c.material->GetFloat("_Smoothness"), c.smoothness);
        EXPECT_FLOAT_EQ(c.material->GetFloat("_Grain"), c.grain);
    }
    const auto catcher = Materials::ShadowCatcher();
    EXPECT_EQ(catcher->Name(), "ShadowCatcher");
    ASSERT_TRUE(catcher->GetShader());
    EXPECT_EQ(catcher->GetShader()->Name(), "Bramble/ShadowCatcher");
}

} // namespace
} // namespace kavero
