#include "cli/table_demo.h"

#include "engine/ar/kit_plane_finder.h"
#include "engine/ar/view/camera_view.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "engine/scene/input/input.h"
#include "engine/scene/node.h"
#include "engine/scene/random.h"
#include "kavero/table/mesh_builder.h"
#include "kavero/table/table_piles.h"

#include <cmath>
#include <memory>
#include <numbers>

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

// Keeps the content positioner as long as the plane finder lives.
struct Positioner final : engine::Component {
    engine::ar::ContentPositioner positioner;
};

// The plane indicator: a thin white ring of 6 cm lying on the table.
std::shared_ptr<engine::Mesh> Ring()
{
    MeshBuilder builder;
    constexpr int Sides = 48;
    constexpr float Inner = 0.027f, Outer = 0.03f, Y = 0.0015f;
    const engine::Color white{1, 1, 1, 0.85f};
    for (int i = 0; i < Sides; ++i) {
        const float a0 = static_cast<float>(i) * 2 * std::numbers::pi_v<float> / Sides;
        const float a1 = static_cast<float>(i + 1) * 2 * std::numbers::pi_v<float> / Sides;
        const auto at = [](float r, float a) { return Vec3{r * std::cos(a), Y, r * std::sin(a)}; };
        // Seen from above: (b − a) × (c − a) points up.
        builder.AddQuad(at(Inner, a0), at(Inner, a1), at(Outer, a1), at(Outer, a0), white);
    }
    return builder.ToMesh("Plane indicator");
}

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

    // The kit's eye: the phone's pose and its camera picture behind everything.
    engine::Node& cameraNode = root.CreateChild("Camera");
    auto& camera = cameraNode.AddComponent<engine::Camera>();
    camera.SetClipPlanes(0.02f, 20);
    camera.SetBackgroundColor({0.1f, 0.1f, 0.1f, 1});
    camera.SetMain(true);
    cameraNode.AddComponent<engine::ar::CameraView>();

    engine::Node& lightNode = root.CreateChild("Light");
    lightNode.SetLocalRotation(engine::Quat::Euler(55, 30, 0));
    auto& light = lightNode.AddComponent<engine::Light>();
    light.SetIntensity(1.05f);
    light.SetShadowStrength(0.75f);
    engine::Ambient::Set({0.42f, 0.43f, 0.46f, 1});

    engine::Node& finderNode = root.CreateChild("PlaneFinder");
    auto& finder = finderNode.AddComponent<engine::ar::KitPlaneFinder>();
    engine::Node& indicator = finderNode.CreateChild("PlaneIndicator");
    auto& ring = indicator.AddComponent<engine::MeshRenderer>(Ring(), engine::Material::Create("Unlit/Transparent", "Indicator"));
    ring.SetCastShadows(false);
    ring.SetReceiveShadows(false);
    auto& positioner = finderNode.AddComponent<Positioner>().positioner;

    engine::Node& stage = root.CreateChild("Stage");
    engine::Node& content = stage.CreateChild("Content");
    engine::Node& pilesNode = root.CreateChild("TablePiles");
    auto& piles = pilesNode.AddComponent<TablePiles>();
    piles.Configure(&finder, &positioner, &stage, &content);
    pilesNode.AddComponent<TableDemoDriver>(piles, options);
    demo.Piles = &piles;
    return demo;
}

} // namespace kavero
