#include "kavero/table/table_demo.h"

#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/render_demo.h"
#include "engine/scene/input/input.h"
#include "engine/scene/node.h"
#include "engine/scene/random.h"
#include "kavero/table/fixed_plane_finder.h"
#include "kavero/table/mesh_builder.h"
#include "kavero/table/table_piles.h"

#include <memory>

namespace kavero {

using engine::Vec3;

namespace {

// Starts the search, places on a click as well, and shows the piles once the table is found.
class TableDemoDriver final : public engine::Component {
public:
    TableDemoDriver(TablePiles& piles, TableDemo::Options options) : _piles(&piles), _options(std::move(options)) {}

protected:
    void Start() override
    {
        _placed = _piles->Placed.Subscribe([this] {
            const bool compare = _options.CompareGrams.has_value();
            _piles->ShowPiles(_options.N, _options.Grams, compare ? std::optional(_options.Name) : std::nullopt,
                              _options.CompareGrams.value_or(0),
                              compare ? std::optional(_options.CompareName) : std::nullopt);
        });
        _piles->BeginSearch();
    }

    void Update() override
    {
        if (engine::Input::GetMouseButtonDown(0)) {
            _piles->TapAt(engine::Input::MousePosition());
        }
    }

private:
    TablePiles* _piles;
    TableDemo::Options _options;
    engine::Subscription _placed;
};

// A wooden table top standing in for the camera's view of the real one.
std::shared_ptr<engine::Mesh> TableTop()
{
    MeshBuilder builder;
    builder.AddQuad({-0.6f, 0, -0.4f}, {-0.6f, 0, 0.4f}, {0.6f, 0, 0.4f}, {0.6f, 0, -0.4f}, engine::Color::White());
    auto mesh = builder.ToMesh("Table top");
    // Wood grain along the long side, one repeat every 25 mm as on the pieces.
    mesh->SetUVs({{-24, -16}, {-24, 16}, {24, 16}, {-24, -16}, {24, 16}, {24, -16}});
    mesh->RecalculateTangents();
    return mesh;
}

// Keeps the content positioner as long as the plane finder lives.
struct Positioner final : engine::Component {
    engine::ar::ContentPositioner positioner;
};

} // namespace

std::optional<Nutrient> TableDemo::ParseNutrient(std::string_view name)
{
    if (name == "sugar") {
        return Nutrient::Sugar;
    }
    if (name == "salt") {
        return Nutrient::Salt;
    }
    if (name == "fat") {
        return Nutrient::Fat;
    }
    return std::nullopt;
}

TableDemo TableDemo::Build(engine::Scene& scene, const Options& options)
{
    engine::Random::Seed(options.Seed);
    TableDemo demo;
    engine::Node& root = scene.CreateNode("TableDemo");

    // A phone held 40 cm from the pile, looking down at about 40°; a step back for two piles.
    engine::Node& cameraNode = root.CreateChild("Camera");
    const float back = options.CompareGrams ? 1.45f : 1.0f;
    cameraNode.SetLocalPosition(Vec3{0, 0.26f, -0.32f} * back);
    cameraNode.LookAt({0, 0.02f, 0});
    auto& camera = cameraNode.AddComponent<engine::Camera>();
    camera.SetFieldOfView(52);
    camera.SetClipPlanes(0.02f, 10);
    camera.SetBackground(engine::RenderDemo::BackgroundPicture(360, 640));
    camera.SetMain(true);

    engine::Node& lightNode = root.CreateChild("Light");
    lightNode.SetLocalRotation(engine::Quat::Euler(55, 30, 0));
    auto& light = lightNode.AddComponent<engine::Light>();
    light.SetIntensity(1.05f);
    light.SetShadowStrength(0.8f);
    engine::Ambient::Set({0.42f, 0.43f, 0.46f, 1});

    engine::Node& table = root.CreateChild("Table");
    auto wood = engine::Material::Create("Kavero/TableSurface", "Wood");
    wood->SetColor({0.52f, 0.36f, 0.23f, 1});
    wood->SetFloat("_Metallic", 0);
    wood->SetFloat("_Smoothness", 0.32f);
    wood->SetFloat("_Grain", 0.3f);
    auto& tableRenderer = table.AddComponent<engine::MeshRenderer>(TableTop(), wood);
    // Drawn under the shadow catcher, which carries the shadows.
    tableRenderer.SetCastShadows(false);
    tableRenderer.SetReceiveShadows(false);

    engine::Node& finderNode = root.CreateChild("PlaneFinder");
    auto& finder = finderNode.AddComponent<FixedPlaneFinder>();
    engine::Node& stage = root.CreateChild("Stage");
    engine::Node& content = stage.CreateChild("Content");
    auto& positioner = finderNode.AddComponent<Positioner>().positioner;

    engine::Node& pilesNode = root.CreateChild("TablePiles");
    auto& piles = pilesNode.AddComponent<TablePiles>();
    piles.Configure(&finder, &positioner, &stage, &content);
    pilesNode.AddComponent<TableDemoDriver>(piles, options);
    demo.Piles = &piles;
    return demo;
}

} // namespace kavero
