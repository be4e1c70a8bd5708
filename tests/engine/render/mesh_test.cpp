#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/render_target.h"
#include "engine/render/scene_renderer.h"
#include "engine/scene/node.h"
#include "support/render_test.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace engine::testing {
namespace {

// An orthographic camera looking along +z at the square −1..1, drawing into a 32 × 32 target.
Camera& OrthoCamera(std::shared_ptr<RenderTarget> target)
{
    Node& node = Scene::Main().CreateNode("Camera");
    node.SetLocalPosition({0, 0, -5});
    Camera& camera = node.AddComponent<Camera>();
    camera.SetProjection(Projection::Orthographic);
    camera.SetOrthographicSize(1);
    camera.SetBackgroundColor(Color::Black());
    camera.SetTarget(std::move(target));
    return camera;
}

std::shared_ptr<Material> Unlit(Color color)
{
    auto material = Material::Create("Unlit/VertexColor");
    material->SetColor(color);
    return material;
}

TEST_F(RenderTest, MeshesAboveSixtyFiveThousandVerticesDrawWithThirtyTwoBitIndices)
{
    // 70,000 vertices far off screen; the one triangle uses the last three, which a 16-bit index
    // would wrap to vertices 4461 to 4463, off screen.
    constexpr std::uint32_t count = 70000;
    std::vector<Vec3> vertices(count, Vec3{50, 50, 0});
    vertices[count - 3] = {-0.5f, -0.5f, 0};
    vertices[count - 2] = {0, 0.5f, 0};
    vertices[count - 1] = {0.5f, -0.5f, 0};
    auto mesh = Mesh::Create("Big");
    mesh->SetVertices(std::move(vertices));
    mesh->SetTriangles({count - 3, count - 2, count - 1});
    mesh->RecalculateBounds();
    EXPECT_EQ(mesh->GetIndexFormat(), IndexFormat::UInt32);

    auto target = RenderTarget::Create(32, 32, 0);
    OrthoCamera(target);
    Scene::Main().CreateNode("Big").AddComponent<MeshRenderer>(mesh, Unlit({0, 1, 0, 1}));
    SceneRenderer::Render(Scene::Main(), *target);
    EXPECT_EQ(mesh->UploadedIndexFormat(), IndexFormat::UInt32);
    EXPECT_EQ(target->ReadPixels().GetPixel(16, 18), (Color{0, 1, 0, 1}));
}

TEST_F(RenderTest, SmallMeshesKeepSixteenBitIndices)
{
    auto mesh = Mesh::Create();
    mesh->SetVertices(std::vector<Vec3>(65535));
    EXPECT_EQ(mesh->GetIndexFormat(), IndexFormat::UInt16);
    mesh->SetVertices(std::vector<Vec3>(65536));
    EXPECT_EQ(mesh->GetIndexFormat(), IndexFormat::UInt32);
}

TEST_F(RenderTest, BoundsNormalsAndTangentsAreRecomputed)
{
    auto mesh = Mesh::Create();
    mesh->SetVertices({{0, 0, 0}, {0, 0, 1}, {1, 0, 0}});
    mesh->SetUVs({{0, 0}, {0, 1}, {1, 0}});
    mesh->SetTriangles({0, 1, 2});
    mesh->RecalculateBounds();
    mesh->RecalculateNormals();
    mesh->RecalculateTangents();
    EXPECT_EQ(mesh->GetBounds().Min(), (Vec3{0, 0, 0}));
    EXPECT_EQ(mesh->GetBounds().Max(), (Vec3{1, 0, 1}));
    // (b − a) × (c − a) = +y: the front faces up.
    EXPECT_NEAR(mesh->Normals()[0].y, 1, 1e-6);
    EXPECT_NEAR(mesh->Tangents()[0].x, 1, 1e-6);
    EXPECT_NEAR(std::abs(mesh->Tangents()[0].w), 1, 1e-6);
}

TEST_F(RenderTest, TrianglesShowTheirFrontAndHideTheirBack)
{
    auto target = RenderTarget::Create(32, 32, 0);
    OrthoCamera(target);
    // Seen from the camera at −z, the front of a triangle is where (b − a) × (c − a) points at it.
    auto facing = Mesh::Create();
    facing->SetVertices({{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}});
    facing->SetTriangles({0, 1, 2});
    Scene::Main().CreateNode("T").AddComponent<MeshRenderer>(facing, Unlit({1, 0, 0, 1}));
    SceneRenderer::Render(Scene::Main(), *target);
    const Color first = target->ReadPixels().GetPixel(16, 16);
    facing->SetTriangles({0, 2, 1});
    SceneRenderer::Render(Scene::Main(), *target);
    const Color second = target->ReadPixels().GetPixel(16, 16);
    // (1, −1) − (−1, −1) × (0, 1) − (−1, −1) = (2, 0, 0) × (1, 2, 0) = +z: away from the camera.
    EXPECT_EQ(first, Color::Black());
    EXPECT_EQ(second, (Color{1, 0, 0, 1}));
}

TEST_F(RenderTest, CamerasDrawTheirLayersInOrderOfDepth)
{
    auto target = RenderTarget::Create(32, 32, 0);
    Camera& back = OrthoCamera(target);
    Camera& front = OrthoCamera(target);
    back.SetCullingMask(1u << 0);
    front.SetCullingMask(1u << 5);
    front.SetClearMode(ClearMode::DepthOnly);
    front.SetDepth(1);

    auto quad = Mesh::Create();
    quad->SetVertices({{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}});
    quad->SetTriangles({0, 1, 2, 0, 2, 3});
    quad->RecalculateBounds();
    Node& red = Scene::Main().CreateNode("Red");
    red.AddComponent<MeshRenderer>(quad, Unlit({1, 0, 0, 1}));
    Node& blue = Scene::Main().CreateNode("Blue");
    blue.SetLocalScale({0.5f, 0.5f, 1});
    blue.SetLocalPosition({0, 0, 1}); // behind red: only the second camera's cleared depth shows it
    blue.SetLayer(5);
    blue.AddComponent<MeshRenderer>(quad, Unlit({0, 0, 1, 1}));

    SceneRenderer::Render(Scene::Main(), *target);
    Image image = target->ReadPixels();
    EXPECT_EQ(image.GetPixel(16, 16), (Color{0, 0, 1, 1}));
    EXPECT_EQ(image.GetPixel(2, 2), (Color{1, 0, 0, 1}));

    // A destroyed mesh draws nothing; the scene still renders.
    Object::Destroy(quad.get());
    SceneRenderer::Render(Scene::Main(), *target);
    EXPECT_EQ(target->ReadPixels().GetPixel(16, 16), Color::Black());
}

TEST_F(RenderTest, ScreenPointsAndRaysAgree)
{
    Node& node = Scene::Main().CreateNode("Camera");
    node.SetLocalPosition({0, 1, -2});
    node.LookAt({0, 0, 0});
    Camera& camera = node.AddComponent<Camera>();
    const Vec3 world{0.1f, 0.05f, 0.2f};
    const Vec3 screen = camera.WorldToScreenPoint(world);
    EXPECT_GT(screen.z, 0);
    const Ray ray = camera.ScreenPointToRay({screen.x, screen.y});
    const Vec3 onRay = ray.GetPoint((world - ray.origin).Length());
    EXPECT_NEAR(onRay.x, world.x, 1e-3);
    EXPECT_NEAR(onRay.y, world.y, 1e-3);
    EXPECT_NEAR(onRay.z, world.z, 1e-3);
    // The screen centre looks straight ahead.
    const Vec3 centre = camera.WorldToScreenPoint({0, 0, 0});
    EXPECT_NEAR(centre.x, Screen::Width() / 2.0f, 0.01);
    EXPECT_NEAR(centre.y, Screen::Height() / 2.0f, 0.01);
}

TEST_F(RenderTest, AspectFillCropsThePictureEvenly)
{
    // Four columns red, green, green, blue; a square view shows only the green middle.
    Image picture(4, 2, 4);
    const Color columns[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            picture.SetPixel(x, y, columns[x]);
        }
    }
    auto texture = Texture::FromImage(picture);
    texture->SetFilter(FilterMode::Point);
    RenderTarget target(20, 20, 0);
    ASSERT_TRUE(target.Bind());
    Graphics::DrawAspectFilled(*texture, 20, 20);
    const Image image = target.ReadPixels();
    EXPECT_EQ(image.GetPixel(0, 10), (Color{0, 1, 0, 1}));
    EXPECT_EQ(image.GetPixel(19, 10), (Color{0, 1, 0, 1}));
}

TEST_F(RenderTest, MissingShaderIsReportedAndDrawsNothing)
{
    kavero::testing::LogCapture log;
    auto material = Material::Create("No/Such");
    EXPECT_EQ(material->GetShader(), nullptr);
    EXPECT_TRUE(log.Contains("[Kavero] shader not found: No/Such"));
    MeshRenderer renderer(Mesh::Create(), material);
    EXPECT_FALSE(renderer.CanDraw());
}

TEST_F(RenderTest, TableShadersCompileAndTakeTheirProperties)
{
    for (const char* name :
         {"Kavero/TableSurface", "Bramble/ShadowCatcher", "Unlit/VertexColor", "Unlit/Transparent"}) {
        auto shader = Shader::Find(name);
        ASSERT_NE(shader, nullptr) << name;
        EXPECT_TRUE(shader->Use(false)) << name;
        EXPECT_TRUE(shader->Use()) << name;
    }
    auto table = Shader::Find("Kavero/TableSurface");
    for (const char* property : {"_Color", "_Metallic", "_Smoothness", "_Grain"}) {
        EXPECT_GE(table->Location(property), 0) << property;
    }
    EXPECT_GE(table->Location("kavero_ShadowMap"), 0);
    ASSERT_TRUE(table->Use(false));
    EXPECT_LT(table->Location("kavero_ShadowMap"), 0) << "the build for what receives no shadows reads no map";
    EXPECT_GE(table->Location("_Grain"), 0);
    EXPECT_EQ(Shader::Find("Bramble/ShadowCatcher")->Options().blend, BlendMode::Alpha);
    EXPECT_FALSE(Shader::Find("Bramble/ShadowCatcher")->Options().castsShadows);
}

} // namespace
} // namespace engine::testing
