#include "kavero/table/badges_demo.h"

#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/render_demo.h"
#include "engine/scene/node.h"
#include "kavero/assessment/product_score.h"
#include "kavero/products/open_food_facts.h"
#include "kavero/table/score_badge.h"
#include "kavero/table/table_models.h"

#include <algorithm>
#include <memory>

namespace kavero {

using engine::Vec3;

namespace {

struct Package {
    const char* barcode;
    Vec3 size; // width, height, depth in metres
    engine::Color colour;
};

const Package Packages[] = {
    {"3017620422003", {0.075f, 0.095f, 0.075f}, {0.85f, 0.62f, 0.35f, 1}},
    {"5449000000996", {0.058f, 0.115f, 0.058f}, {0.78f, 0.10f, 0.12f, 1}},
    {"0011110021847", {0.066f, 0.122f, 0.066f}, {0.86f, 0.88f, 0.35f, 1}},
    {"0010300048947", {0.090f, 0.110f, 0.050f}, {0.45f, 0.30f, 0.18f, 1}},
};

std::shared_ptr<engine::Material> Surface(std::string name, engine::Color colour, float smoothness)
{
    auto material = engine::Material::Create("Kavero/TableSurface", std::move(name));
    material->SetColor(colour);
    material->SetFloat("_Metallic", 0);
    material->SetFloat("_Smoothness", smoothness);
    material->SetFloat("_Grain", 0.1f);
    return material;
}

// Ranks the shown badges by score: the best first, ties sharing a place.
void Rank(std::vector<engine::Weak<ScoreBadge>> shown)
{
    std::vector<ScoreBadge*> badges;
    for (const auto& weak : shown) {
        if (auto* badge = weak.Get()) {
            badges.push_back(badge);
        }
    }
    const int count = static_cast<int>(badges.size());
    int high = -1, low = 101;
    for (const ScoreBadge* b : badges) {
        high = std::max(high, b->Total());
        low = std::min(low, b->Total());
    }
    const bool allEqual = high == low;
    for (ScoreBadge* b : badges) {
        const int rank = 1 + static_cast<int>(std::count_if(badges.begin(), badges.end(),
                                                             [b](const ScoreBadge* o) { return o->Total() > b->Total(); }));
        b->SetRank(rank, count, !allEqual && b->Total() == low, allEqual);
    }
}

} // namespace

const std::vector<std::string>& BadgesDemo::Barcodes()
{
    static const std::vector<std::string> codes = [] {
        std::vector<std::string> list;
        for (const Package& p : Packages) {
            list.emplace_back(p.barcode);
        }
        return list;
    }();
    return codes;
}

void BadgesDemo::Build(engine::Scene& scene)
{
    engine::Node& root = scene.CreateNode("BadgesDemo");

    engine::Node& cameraNode = root.CreateChild("Camera");
    // Held at arm's length in front of the shelf.
    cameraNode.SetLocalPosition({0, 0.2f, -0.78f});
    cameraNode.LookAt({0, 0.1f, 0});
    auto& camera = cameraNode.AddComponent<engine::Camera>();
    camera.SetFieldOfView(52);
    camera.SetClipPlanes(0.02f, 10);
    camera.SetBackground(engine::RenderDemo::BackgroundPicture(360, 640));
    camera.SetMain(true);

    engine::Node& lightNode = root.CreateChild("Light");
    lightNode.SetLocalRotation(engine::Quat::Euler(40, 25, 0));
    lightNode.AddComponent<engine::Light>().SetShadowStrength(0.6f);
    engine::Ambient::Set({0.46f, 0.47f, 0.5f, 1});

    engine::Node& shelf = root.CreateChild("Shelf");
    shelf.SetLocalPosition({0, -0.01f, 0.02f});
    shelf.AddComponent<engine::MeshRenderer>(TableModels::RoundedBox({0.5f, 0.02f, 0.2f}, 0.003f, "Shelf board"),
                                             Surface("Shelf", {0.82f, 0.80f, 0.76f, 1}, 0.3f));

    // Answers from the network come in later frames; each one ranks the shelf again.
    auto shown = std::make_shared<std::vector<engine::Weak<ScoreBadge>>>();
    float x = -0.17f;
    for (const Package& package : Packages) {
        engine::Node& box = root.CreateChild(std::string("Package ") + package.barcode);
        box.SetLocalPosition({x + package.size.x / 2, package.size.y / 2, 0});
        box.AddComponent<engine::MeshRenderer>(TableModels::RoundedBox(package.size, 0.002f, "Package"),
                                               Surface("Package", package.colour, 0.45f));
        // The package's picture as an image target on its front face: up out of the picture, forward
        // towards the picture's top edge.
        engine::Node& target = box.CreateChild("Target");
        target.SetLocalPosition({0, 0, -package.size.z / 2});
        target.SetLocalRotation(engine::Quat::LookRotation(Vec3::Up(), Vec3{0, 0, -1}));
        x += package.size.x + 0.02f;

        ScoreBadge* badge = ScoreBadge::Create(target, {package.size.x, package.size.y});
        OpenFoodFacts::Lookup(
            package.barcode,
            [badge = engine::Weak<ScoreBadge>(badge), shown](OpenFoodFacts::LookupStatus status, const Product& p) {
                if (status == OpenFoodFacts::LookupStatus::Found && p && badge) {
                    badge->Show(*p, ProductScore::Compute(*p));
                    shown->push_back(badge);
                    Rank(*shown);
                }
            },
            false);
    }
}

} // namespace kavero
