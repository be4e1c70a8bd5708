#include "engine/render/render_demo.h"

#include "engine/core/clock.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_renderer.h"
#include "engine/scene/node.h"
#include "engine/scene/scene.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// Turns its node about the vertical on the frame clock.
class Spin final : public Component {
public:
    explicit Spin(float degreesPerSecond) : _speed(degreesPerSecond) {}

protected:
    void Update() override
    {
        const float step = _speed * static_cast<float>(Time::Frame().DeltaTime());
        GetNode().SetLocalRotation(Quat::AngleAxis(step, Vec3::Up()) * GetNode().LocalRotation());
    }

private:
    float _speed;
};

// A box of the given size standing on y = 0, four vertices per face, texture repeats every 25 mm.
std::shared_ptr<Mesh> BoxMesh(Vec3 size)
{
    auto mesh = Mesh::Create("Demo box");
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<Vec2> uvs;
    std::vector<std::uint32_t> triangles;
    const Vec3 half = size * 0.5f;
    for (int face = 0; face < 6; ++face) {
        const int axis = face / 2;
        const float sign = face % 2 == 0 ? 1.0f : -1.0f;
        Vec3 n;
        n[axis] = sign;
        Vec3 u;
        u[(axis + 1) % 3] = 1;
        Vec3 v = Cross(n, u);
        const auto base = static_cast<std::uint32_t>(positions.size());
        for (int corner = 0; corner < 4; ++corner) {
            const float a = corner == 1 || corner == 2 ? 1.0f : -1.0f;
            const float b = corner >= 2 ? 1.0f : -1.0f;
            const Vec3 p = Scale(n + u * a + v * b, half) + Vec3{0, half.y, 0};
            positions.push_back(p);
            normals.push_back(n);
            uvs.push_back(Vec2{Dot(p, u), Dot(p, v)} * 40.0f);
        }
        // Front where (b − a) × (c − a) points along the normal.
        const Vec3 a = positions[base], b = positions[base + 1], c = positions[base + 2];
        if (Dot(Cross(b - a, c - a), n) > 0) {
            triangles.insert(triangles.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        } else {
            triangles.insert(triangles.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
        }
    }
    mesh->SetVertices(std::move(positions));
    mesh->SetNormals(std::move(normals));
    mesh->SetUVs(std::move(uvs));
    mesh->SetTriangles(std::move(triangles));
    mesh->RecalculateBounds();
    mesh->RecalculateTangents();
    return mesh;
}

// A flat square on y = 0 facing up.
std::shared_ptr<Mesh> PlaneMesh(float width, float depth, std::string name)
{
    auto mesh = Mesh::Create(std::move(name));
    const float x = width / 2;
    const float z = depth / 2;
    mesh->SetVertices({{-x, 0, -z}, {-x, 0, z}, {x, 0, z}, {x, 0, -z}});
    mesh->SetNormals({Vec3::Up(), Vec3::Up(), Vec3::Up(), Vec3::Up()});
    mesh->SetUVs({{0, 0}, {0, depth * 40}, {width * 40, depth * 40}, {width * 40, 0}});
    mesh->SetTriangles({0, 1, 2, 0, 2, 3});
    mesh->RecalculateBounds();
    return mesh;
}

std::shared_ptr<Material> TableMaterial(std::string name, Color color, float metallic, float smoothness,
                                        float grain)
{
    auto material = Material::Create("Kavero/TableSurface", std::move(name));
    material->SetColor(color);
    material->SetFloat("_Metallic", metallic);
    material->SetFloat("_Smoothness", smoothness);
    material->SetFloat("_Grain", grain);
    return material;
}

float Smooth(float edge0, float edge1, float x)
{
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

} // namespace

std::shared_ptr<Texture> RenderDemo::BackgroundPicture(int width, int height)
{
    return Texture::FromImage(BackgroundImage(width, height));
}

Image RenderDemo::BackgroundImage(int width, int height)
{
    // A kitchen seen out of focus: a warm wall with a bright window, a darker counter below.
    Image image(width, height, 4);
    for (int y = 0; y < height; ++y) {
        const float v = static_cast<float>(y) / static_cast<float>(height - 1); // 0 at the top
        for (int x = 0; x < width; ++x) {
            const float u = static_cast<float>(x) / static_cast<float>(width - 1);
            Color wall{0.78f - 0.18f * v, 0.70f - 0.20f * v, 0.60f - 0.20f * v, 1};
            const float window =
                Smooth(0.12f, 0.0f, std::max(std::abs(u - 0.68f) - 0.16f, std::abs(v - 0.22f) - 0.12f));
            wall = {Lerp(wall.r, 0.95f, window), Lerp(wall.g, 0.97f, window), Lerp(wall.b, 1.0f, window), 1};
            const float counter = Smooth(0.52f, 0.56f, v);
            const Color wood{0.36f + 0.04f * std::sin(u * 40.0f + v * 6.0f), 0.25f, 0.17f, 1};
            image.SetPixel(x, y,
                           {Lerp(wall.r, wood.r, counter), Lerp(wall.g, wood.g, counter),
                            Lerp(wall.b, wood.b, counter), 1});
        }
    }
    return image;
}

RenderDemo RenderDemo::Build(Scene& scene)
{
    RenderDemo demo;
    Node& root = scene.CreateNode("RenderDemo");

    Node& cameraNode = root.CreateChild("Camera");
    cameraNode.SetLocalPosition({0, 0.30f, -0.36f});
    cameraNode.LookAt({0, 0.02f, 0.02f});
    Camera& camera = cameraNode.AddComponent<Camera>();
    camera.SetFieldOfView(50);
    camera.SetClipPlanes(0.02f, 10);
    camera.SetBackground(BackgroundPicture(360, 640));
    camera.SetMain(true);
    demo.camera = &camera;

    Node& lightNode = root.CreateChild("Light");
    lightNode.SetLocalRotation(Quat::Euler(58, 35, 0));
    Light& light = lightNode.AddComponent<Light>();
    light.SetIntensity(1.05f);
    light.SetShadowStrength(0.85f);
    demo.light = &light;
    Ambient::Set({0.40f, 0.42f, 0.46f, 1});

    Node& table = root.CreateChild("Table");
    auto& tableRenderer =
        table.AddComponent<MeshRenderer>(PlaneMesh(0.26f, 0.20f, "Demo table"),
                                         TableMaterial("Table", {0.55f, 0.38f, 0.24f, 1}, 0, 0.3f, 0.35f));
    // The table is drawn under the catcher; the shadows are the catcher's.
    tableRenderer.SetCastShadows(false);
    tableRenderer.SetReceiveShadows(false);
    demo.table = &table;

    Node& catcher = root.CreateChild("ShadowCatcher");
    auto& catcherRenderer = catcher.AddComponent<MeshRenderer>(
        PlaneMesh(3, 3, "Table shadow"), Material::Create("Bramble/ShadowCatcher", "ShadowCatcher"));
    catcherRenderer.SetCastShadows(false);
    catcher.SetLocalPosition({0, 0.001f, 0});
    demo.catcher = &catcher;

    struct CubeSpec {
        Vec3 position;
        float size;
        float yaw;
        Color color;
        float metallic, smoothness, grain;
    };
    const CubeSpec cubes[] = {
        {{-0.055f, 0, 0.01f}, 0.045f, 20, {0.98f, 0.975f, 0.94f, 1}, 0, 0.16f, 0.95f},
        {{0.045f, 0, -0.025f}, 0.04f, -15, {0.96f, 0.78f, 0.35f, 1}, 0, 0.38f, 0.12f},
        {{0.03f, 0, 0.06f}, 0.035f, 40, {0.77f, 0.82f, 0.87f, 1}, 0.86f, 0.82f, 0},
    };
    int index = 0;
    for (const CubeSpec& spec : cubes) {
        Node& cube = root.CreateChild("Cube" + std::to_string(index++));
        cube.SetLocalPosition(spec.position);
        cube.SetLocalRotation(Quat::AngleAxis(spec.yaw, Vec3::Up()));
        cube.AddComponent<MeshRenderer>(
            BoxMesh({spec.size, spec.size, spec.size}),
            TableMaterial("Cube", spec.color, spec.metallic, spec.smoothness, spec.grain));
        cube.AddComponent<Spin>(demo.turnSpeed);
        demo.cubes.emplace_back(&cube);
    }
    return demo;
}

} // namespace engine
