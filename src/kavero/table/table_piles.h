#pragma once

#include "engine/ar/plane_finder.h"
#include "engine/core/event.h"
#include "engine/core/routine.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_renderer.h"
#include "engine/scene/component.h"
#include "engine/scene/node.h"
#include "kavero/products/product_data.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavero {

class WorldPileLabel;

/// Shows a product's sugar, salt or fat on the real table: finds a horizontal surface through the
/// kit's plane finder, places the content root on it (after 0.45 s of steady surface, or where the
/// user taps), and builds a pile of true-size pieces there: sugar cubes or fat portions that drop and
/// settle under physics, or teaspoons of salt in rows; a second pile beside it for a comparison. All
/// positions are metres in the content root's space, y = 0 on the table.
class TablePiles final : public engine::Component {
public:
    static constexpr float SugarCubeGrams = 4.0f;
    static constexpr float SaltSpoonGrams = 6.0f;
    static constexpr float ButterPatGrams = 10.0f;
    static constexpr float ProteinTokenGrams = 10.0f;
    static constexpr float CompareOffset = 0.1f;
    static constexpr float AutoPlaceAfter = 0.45f;

    /// What a finished pile holds (raised once per pile when its last piece is down).
    struct PileInfo {
        bool Compare = false;
        Nutrient N = Nutrient::Sugar;
        float Grams = 0;
        int Whole = 0;
        float Fraction = 0;
    };

    /// The kit's parts; call before the component starts.
    void Configure(engine::ar::PlaneFinder* finder, engine::ar::ContentPositioner* positioning,
                   engine::Node* anchorStage, engine::Node* contentRoot);

    /// Found (true) or lost (false) while searching; false when a search begins.
    engine::Event<bool> SurfaceStatusChanged;
    /// The content root stands on the table (once per placement).
    engine::Event<> Placed;
    engine::Event<const PileInfo&> PileBuilt;

    bool IsPlaced() const { return _isPlaced; }
    bool Searching() const { return _searching; }

    /// Starts looking for the table: indicator shown, piles cleared, content hidden.
    void BeginSearch();
    /// Leaves the table: hides and clears everything, keeps the finder warm.
    void End();
    /// While searching, an interactive hit test at a screen point (pixels, origin lower-left).
    void TapAt(engine::Vec2 screen);
    /// Replaces the piles: `grams` of `n` (with `name` shown only in a comparison), and a compare pile
    /// of `compareGrams` when `compareName` is present. Protein only clears.
    void ShowPiles(Nutrient n, float grams, const std::optional<std::string>& name, float compareGrams,
                   const std::optional<std::string>& compareName);

    /// Grams of `n` in the portion; not a number when the value is unknown or the portion missing.
    static float Grams(const ProductData& p, Nutrient n, Portion portion);
    /// Grams per piece: 4 for sugar, 6 for salt, 10 otherwise.
    static float UnitGrams(Nutrient n);
    /// The user's daily norm.
    static float DailyGrams(Nutrient n);
    /// The most pieces a pile shows: 16 spoons of salt, 96 of anything else.
    static int VisibleLimit(Nutrient n);

    // The scene it built, for the table screen, the demo and tests.
    engine::Node* PileRoot() const { return _pileRoot.Get(); }
    engine::Node* ComparePileRoot() const { return _pileRoot2.Get(); }
    WorldPileLabel* Label() const { return _label.Get(); }
    WorldPileLabel* CompareLabel() const { return _label2.Get(); }
    engine::Node* Content() const { return _content.Get(); }
    /// Both piles are complete (no routine running).
    bool Building() const;

protected:
    void Awake() override;
    void Start() override;
    void Update() override;
    void LateUpdate() override;
    void OnDestroy() override;

private:
    struct Pile;
    void BuildStatic();
    void Prewarm();
    void ClearPile();
    void Spawn(Nutrient n, float grams, bool compare, float x);
    engine::Routine Drop(bool compare, Nutrient n, float grams, int whole, float fraction);
    engine::Routine Spoons(bool compare, float grams, int whole, float fraction);
    void OnAutomaticHit(const std::optional<engine::ar::HitResult>& hit);
    void OnInteractiveHit(const std::optional<engine::ar::HitResult>& hit);
    const std::vector<engine::Weak<engine::Renderer>>& IndicatorRenderers();
    void ShowIndicator(bool shown);
    void RaiseSurfaceStatus(bool found);
    void RaisePileBuilt(const PileInfo& info);

    engine::Weak<engine::ar::PlaneFinder> _planeFinder;
    engine::ar::ContentPositioner* _contentPositioning = nullptr;
    engine::Weak<engine::Node> _stage;
    engine::Weak<engine::Node> _content;

    bool _isPlaced = false;
    bool _searching = false;
    engine::Weak<engine::Node> _pileRoot;
    engine::Weak<engine::Node> _pileRoot2;
    engine::Weak<WorldPileLabel> _label;
    engine::Weak<WorldPileLabel> _label2;
    std::shared_ptr<engine::Mesh> _fractionSalt2;
    double _lastAutoHit = -10;
    double _surfaceSince = -1;
    bool _surface = false;
    bool _prewarm = false;
    engine::RoutineId _spawn;
    engine::RoutineId _spawn2;
    std::shared_ptr<engine::Mesh> _floorMesh;
    std::shared_ptr<engine::Mesh> _fractionSalt;
    std::vector<engine::Weak<engine::Renderer>> _indicator;
    double _nextIndicatorLookup = 0;
    engine::Subscription _autoSubscription;
    engine::Subscription _interactiveSubscription;
};

} // namespace kavero
