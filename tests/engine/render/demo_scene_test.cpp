#include "engine/core/clock.h"
#include "engine/render/builtin_shaders.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/render_demo.h"
#include "engine/render/render_target.h"
#include "engine/render/scene_renderer.h"
#include "engine/scene/frame_loop.h"
#include "engine/scene/node.h"
#include "support/render_test.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <utility>

namespace engine::testing {
namespace {

// The demo with the light from the +x side at 45°, so that each cube's shadow lies beside it on the
// table, in plain view of the camera.
class DemoSceneTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        demo = RenderDemo::Build(Scene::Main());
        demo.light->GetNode().SetLocalRotation(Quat::Euler(45, -90, 0));
        target = RenderTarget::Create(360, 640);
        demo.camera->SetTarget(target);
    }

    Image Render()
    {
        SceneRenderer::Render(Scene::Main(), *target);
        return target->ReadPixels();
    }

    // The colour where a world point shows, read from an image with rows from the top.
    Color At(const Image& image, Vec3 world) const
    {
        const Vec3 screen = demo.camera->WorldToScreenPoint(world);
        const int x = static_cast<int>(std::floor(screen.x));
        const int y = image.height - 1 - static_cast<int>(std::floor(screen.y));
        EXPECT_TRUE(x >= 0 && x < image.width && y >= 0 && y < image.height) << "probe off screen";
        return image.GetPixel(std::clamp(x, 0, image.width - 1), std::clamp(y, 0, image.height - 1));
    }

    Node& Cube() const { return *demo.cubes[0]; } // the sugar-white one, 45 mm, on the left

    RenderDemo demo;
    std::shared_ptr<RenderTarget> target;
};

TEST_F(DemoSceneTest, LitAndShadedFacesOfACube)
{
    const Image image = Render();
    const Node& cube = Cube();
    const float size = 0.045f;
    // Top face: lit almost straight on, close to the material's near-white.
    const Color top = At(image, cube.TransformPoint({0, size, 0}));
    EXPECT_GT(top.r, 0.72f);
    EXPECT_GT(top.g, 0.72f);
    EXPECT_GT(top.b, 0.68f);
    EXPECT_LT(std::abs(top.r - top.b), 0.12f) << "a white cube stays white";
    // The face towards the camera (−z, turned 20°) gets no direct light from the +x side.
    const Color front = At(image, cube.TransformPoint({0, size / 2, -size / 2}));
    EXPECT_LT(Luma(front), Luma(top) * 0.7f);
    EXPECT_GT(Luma(front), 0.12f) << "ambient light reaches faces in shade";
}

TEST_F(DemoSceneTest, ShadowFallsOnTheCatcherAndTheCatcherIsOtherwiseInvisible)
{
    const Node& cube = Cube();
    // The centre of the cube's top, cast along the light (45° towards −x) onto the catcher: beside
    // the cube, in the middle of its shadow.
    const Vec3 top = cube.TransformPoint({0, 0.045f, 0});
    const Vec3 inShadow{top.x - (top.y - 0.001f), 0.001f, top.z};
    const Vec3 offTable{0.06f, 0.001f, 0.16f}; // beyond the table's far edge: only the picture behind
    const Vec3 far{-0.05f, 0.001f, 0.6f};      // far back on the catcher

    const Image withShadow = Render();
    Cube().GetComponent<MeshRenderer>()->SetCastShadows(false);
    const Image withoutShadow = Render();
    demo.catcher->SetActive(false);
    const Image withoutCatcher = Render();

    const Color shadowed = At(withShadow, inShadow);
    const Color lit = At(withoutShadow, inShadow);
    EXPECT_LT(Luma(shadowed), Luma(lit) * 0.75f) << "the shadow darkens the table";
    EXPECT_GT(Luma(shadowed), Luma(lit) * 0.15f) << "the shadow is not black";

    // Where nothing casts a shadow the catcher leaves the picture exactly as it was.
    for (const Vec3& probe : {offTable, far}) {
        const Color through = At(withShadow, probe);
        const Color bare = At(withoutCatcher, probe);
        EXPECT_NEAR(through.r, bare.r, 1.5 / 255);
        EXPECT_NEAR(through.g, bare.g, 1.5 / 255);
        EXPECT_NEAR(through.b, bare.b, 1.5 / 255);
    }
    // And without the catcher the cube casts no visible shadow at all.
    const Color noCatcher = At(withoutCatcher, inShadow);
    EXPECT_NEAR(Luma(noCatcher), Luma(lit), 2.0 / 255);
}

// A camera's shadows come from what it sees: a cube on a layer it leaves out (another camera's world)
// neither shows nor darkens its table.
TEST_F(DemoSceneTest, CasterOnALayerTheCameraDoesNotSeeCastsNoShadowInIt)
{
    const Vec3 top = Cube().TransformPoint({0, 0.045f, 0});
    const Vec3 inShadow{top.x - (top.y - 0.001f), 0.001f, top.z};
    const Color shadowed = At(Render(), inShadow);
    Cube().GetComponent<MeshRenderer>()->SetCastShadows(false);
    const Color lit = At(Render(), inShadow);
    Cube().GetComponent<MeshRenderer>()->SetCastShadows(true);
    Cube().SetLayer(9);
    demo.camera->SetCullingMask(~(1u << 9));
    const Color unseen = At(Render(), inShadow);
    EXPECT_LT(Luma(shadowed), Luma(lit) * 0.75f) << "seen, the cube shadows the table";
    EXPECT_NEAR(Luma(unseen), Luma(lit), 2.0 / 255);
}

// The catcher is drawn only over the screen area its shadows can reach; the frame must be the one it
// gives when drawn everywhere, whatever the light and wherever the camera (even inside the volume the
// shadow map covers, which then reaches behind it).
TEST_F(DemoSceneTest, CatcherLimitedToItsShadowsDrawsTheSameFrame)
{
    const auto& builtins = BuiltinShaders();
    const auto catcher = std::find_if(builtins.begin(), builtins.end(), [](const BuiltinShader& s) {
        return s.name == "Bramble/ShadowCatcher";
    });
    ASSERT_NE(catcher, builtins.end());
    ShaderOptions everywhere = catcher->options;
    everywhere.onlyShadows = false;
    Shader::Register("Test/CatcherEverywhere", catcher->vertex, catcher->fragment, everywhere);
    const auto limited = Material::Create("Bramble/ShadowCatcher", "Catcher");
    const auto full = Material::Create("Test/CatcherEverywhere", "Catcher everywhere");

    const struct {
        const char* name;
        Vec3 lightEuler;
        Vec3 eye;
        Vec3 lookAt;
    } cases[] = {
        {"side light", {45, -90, 0}, {0, 0.30f, -0.36f}, {0, 0.02f, 0.02f}},
        {"low light, long shadows", {12, 160, 0}, {0, 0.30f, -0.36f}, {0, 0.02f, 0.02f}},
        {"light from high above", {65, 10, 0}, {0, 0.30f, -0.36f}, {0, 0.02f, 0.02f}},
        {"camera low in the shadows", {30, 0, 0}, {-0.02f, 0.03f, 0.12f}, {-0.05f, 0.01f, -0.05f}},
        {"camera looking down on them", {58, 35, 0}, {0.01f, 0.5f, 0.0f}, {0, 0, 0.01f}},
    };
    for (const auto& c : cases) {
        demo.light->GetNode().SetLocalRotation(Quat::Euler(c.lightEuler.x, c.lightEuler.y, c.lightEuler.z));
        demo.camera->GetNode().SetLocalPosition(c.eye);
        demo.camera->GetNode().LookAt(c.lookAt);
        auto& renderer = *demo.catcher->GetComponent<MeshRenderer>();
        renderer.SetMaterial(limited);
        const Image drawnWhereShadowsFall = Render();
        renderer.SetMaterial(full);
        const Image drawnEverywhere = Render();
        demo.catcher->SetActive(false);
        const Image withoutCatcher = Render();
        demo.catcher->SetActive(true);
        const auto differing = [](const Image& a, const Image& b) {
            int count = 0;
            for (int y = 0; y < a.height; ++y) {
                for (int x = 0; x < a.width; ++x) {
                    count += a.GetPixel(x, y) == b.GetPixel(x, y) ? 0 : 1;
                }
            }
            return count;
        };
        EXPECT_EQ(differing(drawnEverywhere, drawnWhereShadowsFall), 0) << c.name;
        EXPECT_GT(differing(drawnEverywhere, withoutCatcher), 100)
            << c.name << ": shadows lie on the catcher";
    }
}

// The shadow map is drawn again only when something it holds changed; after each change the frame
// must be the one a freshly drawn map gives.
TEST_F(DemoSceneTest, ShadowMapFollowsEveryChangeOfLightAndCasters)
{
    const struct {
        const char* name;
        std::function<void(RenderDemo&)> change;
    } cases[] = {
        {"a cube moves",
         [](RenderDemo& d) {
             d.cubes[0]->SetLocalPosition(d.cubes[0]->LocalPosition() + Vec3{0.01f, 0, 0});
         }},
        {"a cube turns",
         [](RenderDemo& d) {
             d.cubes[1]->SetLocalRotation(Quat::AngleAxis(30, Vec3::Up()) * d.cubes[1]->LocalRotation());
         }},
        {"the light turns",
         [](RenderDemo& d) {
             d.light->GetNode().SetLocalRotation(Quat::Euler(40, -80, 0));
         }},
        {"a cube stops casting",
         [](RenderDemo& d) {
             d.cubes[0]->GetComponent<MeshRenderer>()->SetCastShadows(false);
         }},
        {"a cube's mesh changes",
         [](RenderDemo& d) {
             Mesh& mesh = *d.cubes[0]->GetComponent<MeshRenderer>()->GetMesh();
             std::vector<Vec3> taller = mesh.Vertices();
             for (Vec3& v : taller) {
                 v.y *= 1.6f;
             }
             mesh.SetVertices(std::move(taller));
             mesh.RecalculateBounds();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        demo.light->GetNode().SetLocalRotation(Quat::Euler(45, -90, 0));
        const Image before = Render();
        EXPECT_EQ(Render().pixels, before.pixels) << "nothing changed, the same frame";
        c.change(demo);
        const Image after = Render();
        SceneRenderer::ReleaseGpu(); // the next frame draws its shadow map from scratch
        const Image fresh = Render();
        EXPECT_NE(after.pixels, before.pixels) << "the change shows";
        EXPECT_EQ(after.pixels, fresh.pixels);
        // Back as the demo was built, for the next case.
        Scene::ResetForTests();
        demo = RenderDemo::Build(Scene::Main());
        demo.camera->SetTarget(target);
    }
}

TEST_F(DemoSceneTest, LitFacesAreFreeOfShadowAcne)
{
    const Image image = Render();
    // A lit face that shadowed itself in spots would show dark speckles across a grid of probes.
    float darkest = 1;
    float brightest = 0;
    for (int i = -4; i <= 4; ++i) {
        for (int j = -4; j <= 4; ++j) {
            const float l = Luma(At(image, Cube().TransformPoint({i * 0.004f, 0.045f, j * 0.004f})));
            darkest = std::min(darkest, l);
            brightest = std::max(brightest, l);
        }
    }
    EXPECT_GT(darkest, 0.8f * brightest);
}

TEST_F(DemoSceneTest, ShadowsOfStillCubesStayPutWhileAnotherMoves)
{
    const Vec3 top = Cube().TransformPoint({0, 0.045f, 0});
    const Vec3 edge{top.x - 0.044f, 0.001f, top.z + 0.027f}; // across the side edge of the cube's shadow
    const Image before = Render();
    // The yellow cube, on the right, bounds the shadow box: moving it changes the box a little.
    demo.cubes[1]->SetLocalPosition(demo.cubes[1]->LocalPosition() + Vec3{0.002f, 0, 0});
    const Image after = Render();
    const Vec3 screen = demo.camera->WorldToScreenPoint(edge);
    float darkest = 1;
    float brightest = 0;
    for (int dy = -6; dy <= 6; ++dy) {
        for (int dx = -6; dx <= 6; ++dx) {
            const int x = static_cast<int>(screen.x) + dx;
            const int y = before.height - 1 - static_cast<int>(screen.y) + dy;
            EXPECT_EQ(before.GetPixel(x, y), after.GetPixel(x, y)) << dx << "," << dy;
            darkest = std::min(darkest, Luma(before.GetPixel(x, y)));
            brightest = std::max(brightest, Luma(before.GetPixel(x, y)));
        }
    }
    EXPECT_LT(darkest, brightest * 0.8f) << "the probes lie across the shadow's edge";
}

TEST_F(DemoSceneTest, BackgroundPictureFillsTheScreenBehindTheScene)
{
    for (auto& cube : demo.cubes) {
        cube->SetActive(false);
    }
    demo.table->SetActive(false);
    demo.catcher->SetActive(false);
    const Image image = Render();
    // Same aspect and size as the screen: each pixel shows the picture's pixel at the same place.
    const Image picture = RenderDemo::BackgroundImage(360, 640);
    for (const auto& [x, y] :
         {std::pair{245, 140}, std::pair{180, 600}, std::pair{10, 10}, std::pair{359, 639}}) {
        const Color shown = image.GetPixel(x, y);
        const Color expected = picture.GetPixel(x, y);
        EXPECT_NEAR(shown.r, expected.r, 1.5 / 255) << x << "," << y;
        EXPECT_NEAR(shown.g, expected.g, 1.5 / 255) << x << "," << y;
        EXPECT_NEAR(shown.b, expected.b, 1.5 / 255) << x << "," << y;
    }
    EXPECT_GT(Luma(image.GetPixel(245, 140)), 0.85f) << "the picture's bright window";
    EXPECT_LT(Luma(image.GetPixel(180, 600)), 0.4f) << "the picture's dark counter";
}

TEST_F(DemoSceneTest, CubesTurnWithTheFrameClock)
{
    Time::Frame().Reset();
    const Quat before = Cube().LocalRotation();
    FrameLoop::Main().RunFrame(0.5);
    const Quat expected = Quat::AngleAxis(demo.turnSpeed * 0.5f, Vec3::Up()) * before;
    const Quat after = Cube().LocalRotation();
    EXPECT_NEAR(after.y, expected.y, 1e-5);
    EXPECT_NEAR(after.w, expected.w, 1e-5);
    FrameLoop::Main().SetPaused(true);
    FrameLoop::Main().RunFrame(0.5);
    FrameLoop::Main().SetPaused(false);
    EXPECT_NEAR(Cube().LocalRotation().y, expected.y, 1e-5) << "paused: the cubes stand still";
    Time::Frame().Reset();
}

} // namespace
} // namespace engine::testing
