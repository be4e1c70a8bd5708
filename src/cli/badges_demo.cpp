#include "cli/badges_demo.h"

#include "engine/ar/view/camera_view.h"
#include "engine/render/camera.h"
#include "engine/scene/node.h"
#include "kavero/assessment/product_score.h"
#include "kavero/controller/app_controller.h"
#include "kavero/products/open_food_facts.h"
#include "kavero/recognition/targets/package_targets.h"
#include "kavero/table/score_badge.h"

#include <map>
#include <memory>
#include <string>

namespace kavero {

namespace {

// Puts a badge over each package the kit tracks, hides it when the package is lost, and ranks the
// badges in view.
class BadgesDriver final : public engine::Component {
protected:
    void Start() override
    {
        auto* targets = GetNode().GetComponent<PackageTargets>();
        if (!targets) {
            return;
        }
        _found = targets->TargetFound.Subscribe([this](const std::string& barcode, engine::Node& node, engine::Vec2 size) {
            Found(barcode, node, size);
        });
        _lost = targets->TargetLost.Subscribe([this](const std::optional<std::string>&, engine::Node& node) {
            if (auto* badge = node.Find("ScoreBadge")) {
                badge->SetActive(false);
            }
            Rank();
        });
    }

private:
    void Found(const std::string& barcode, engine::Node& node, engine::Vec2 size)
    {
        engine::Node* existing = node.Find("ScoreBadge");
        if (existing && existing->ActiveSelf()) {
            return; // shown already; the kit repeats found targets
        }
        ScoreBadge* badge = existing ? existing->GetComponent<ScoreBadge>() : ScoreBadge::Create(node, size);
        const engine::Weak<ScoreBadge> weak(badge);
        // A local answer comes at once, the network's in a later frame.
        OpenFoodFacts::Lookup(
            barcode,
            [this, weak, alive = _alive](OpenFoodFacts::LookupStatus status, const Product& p) {
                if (!*alive || !weak || status != OpenFoodFacts::LookupStatus::Found || !p) {
                    return;
                }
                weak->Show(*p, ProductScore::Compute(*p));
                Rank();
            },
            false);
    }

    // The shelf's ranks as the app gives them.
    void Rank()
    {
        AppController::RankBadges(GetNode().GetScene().FindComponents<ScoreBadge>(), _unsuitable, _totals);
    }

    void OnDestroy() override { *_alive = false; }

    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    engine::Subscription _found;
    engine::Subscription _lost;
    std::vector<bool> _unsuitable;
    std::vector<std::int32_t> _totals;
};

} // namespace

void BadgesDemo::Build(engine::Scene& scene)
{
    engine::Node& cameraNode = scene.CreateNode("Camera");
    auto& camera = cameraNode.AddComponent<engine::Camera>();
    camera.SetMain(true);
    camera.SetClipPlanes(0.02f, 20);
    camera.SetBackgroundColor({0.1f, 0.1f, 0.1f, 1});
    cameraNode.AddComponent<engine::ar::CameraView>();

    engine::Node& packages = scene.CreateNode("Packages");
    packages.AddComponent<PackageTargets>();
    packages.AddComponent<BadgesDriver>();
}

} // namespace kavero
