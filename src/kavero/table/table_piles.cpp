/*
 * Finds a table surface through the plane finder and puts true-size piles of sugar, fat or salt on
 * it. Configure wires the finder and builds the fixed nodes. BeginSearch then opens a search,
 * automatic hits tell Update whether a surface is in view, and a tap or a steady sighting leads to
 * the interactive hit that places the content and raises Placed. ShowPiles starts one routine per
 * pile, which adds pieces over several frames and ends with PileBuilt. ClearPile must stop those
 * routines before it removes what they work on. Outside a search the finder keeps running with its
 * indicator hidden.
 */
#include "kavero/table/table_piles.h"

#include "engine/core/clock.h"
#include "engine/core/event_log.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigid_body.h"
#include "engine/render/camera.h"
#include "engine/scene/frame_loop.h"
#include "engine/scene/input/screen.h"
#include "engine/scene/random.h"
#include "engine/scene/scene.h"
#include "kavero/assessment/profile.h"
#include "kavero/table/mesh_builder.h"
#include "kavero/table/table_models.h"
#include "kavero/table/world_pile_label.h"

#include <cmath>
#include <limits>

namespace kavero {

using engine::Vec3;

namespace {

// Seconds without a usable automatic hit until the surface counts as lost. Being longer than
// SteadyGap, it lets a short gap delay placement without flipping the reported status.
constexpr double SurfaceLostAfter = 0.6;
// Automatic results come every frame while the surface is in view; a longer gap is a flicker.
constexpr double SteadyGap = 0.1;
// Seconds between scans of the scene for the indicator, as a scan walks all root nodes.
constexpr double IndicatorLookupEvery = 1.0;
// A phone held nearly level meets the table plane metres away, where true-size pieces are a speck:
// only a surface within reach counts as the table.
constexpr float MaxSurfaceDistance = 1.5f;
// Friction coefficients of the pieces and the table; a contact takes the product of its two.
constexpr float PieceFriction = 0.9f;
// Piece on piece gives 0.9 · 0.9 = 0.81, piece on table 0.9 · 0.8 = 0.72.
constexpr float TableFriction = 0.8f;

bool WithinReach(const engine::ar::HitResult& hit)
{
    const engine::Camera* camera = engine::Camera::Main();
    return !camera || (camera->GetNode().Position() - hit.Position).Length() <= MaxSurfaceDistance;
}

// Hit times, the sighting's start and the drop schedule are compared with each other, so all of
// them must use this clock. The indicator lookup keeps to the real-time clock on its own.
double Now()
{
    return engine::Time::Frame().Now();
}

// Metres per second: physics on the app's fixed step.
void SetUpPhysics()
{
    // 1 mm is small beside pieces 15 to 29 mm across. These settings reach beyond this component:
    // they change the physics default and the main frame loop.
    engine::physics::PhysicsWorld::SetDefaultContactOffset(0.001f);
    engine::FrameLoop::Main().SetFixedStep(0.01);
    engine::physics::PhysicsWorld::Install(engine::FrameLoop::Main());
}

// Lies 1 mm above the table plane, so it doesn't compete in depth with a surface drawn at y = 0.
std::shared_ptr<engine::Mesh> ShadowQuad()
{
    MeshBuilder builder;
    builder.AddQuad({-1.5f, 0.001f, -1.5f}, {-1.5f, 0.001f, 1.5f}, {1.5f, 0.001f, 1.5f}, {1.5f, 0.001f, -1.5f},
                    engine::Color::White());
    return builder.ToMesh("Table shadow");
}

// The root itself stays, because the next pile is built under it again.
void DestroyChildren(engine::Node* root)
{
    if (!root) {
        return;
    }
    for (engine::Node* child : root->Children()) {
        engine::Object::Destroy(child);
    }
}

std::string_view NutrientName(Nutrient n)
{
    switch (n) {
    case Nutrient::Sugar: return "Sugar";
    case Nutrient::Salt: return "Salt";
    case Nutrient::Fat: return "Fat";
    case Nutrient::Protein: return "Protein";
    }
    // Reached just for a value outside the four enumerators.
    return "Sugar";
}

bool Contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

} // namespace

void TablePiles::Awake()
{
    SetUpPhysics();
}

// Each argument may be null; the parts that depend on it are then skipped. Finder and content
// start inactive: the finder is switched on by Prewarm or BeginSearch, the content by a successful
// placement.
void TablePiles::Configure(engine::ar::PlaneFinder* finder, engine::ar::ContentPositioner* positioning,
                           engine::Node* anchorStage, engine::Node* contentRoot)
{
    _planeFinder = finder;
    _contentPositioning = positioning;
    _stage = anchorStage;
    _content = contentRoot;
    if (finder) {
        _autoSubscription = finder->AutomaticHitTestResult.Subscribe(
            [this](const std::optional<engine::ar::HitResult>& hit) { OnAutomaticHit(hit); });
        _interactiveSubscription = finder->InteractiveHitTestResult.Subscribe(
            [this](const std::optional<engine::ar::HitResult>& hit) { OnInteractiveHit(hit); });
    }
    if (_contentPositioning) {
        // One stage, moved on each placement.
        _contentPositioning->AnchorStage = anchorStage;
        _contentPositioning->DuplicateStage = false;
    }
    if (finder) {
        finder->GetNode().SetActive(false);
    }
    if (contentRoot) {
        contentRoot->SetActive(false);
        // Once: a second Configure keeps the scene it built.
        if (!_pileRoot) {
            BuildStatic();
        }
    }
}

// Needs a live _content. Everything is created beneath it, so table, shadow and piles move with
// one placement and appear or vanish together.
void TablePiles::BuildStatic()
{
    engine::Node& content = *_content;
    engine::Node& table = content.CreateChild("TableCollider");
    auto& box = table.AddComponent<engine::physics::BoxCollider>(Vec3{3, 0.02f, 3});
    // Its top face is the table plane.
    box.SetCenter({0, -0.01f, 0});
    box.SetFriction(TableFriction);

    _floorMesh = ShadowQuad();
    engine::Node& catcher = content.CreateChild("ShadowCatcher");
    auto& renderer = catcher.AddComponent<engine::MeshRenderer>(_floorMesh, Materials::ShadowCatcher());
    renderer.SetCastShadows(false);

    _pileRoot = &content.CreateChild("Pile");
    _label = &WorldPileLabel::Create(content);
    _pileRoot2 = &content.CreateChild("ComparePile");
    _label2 = &WorldPileLabel::Create(content);
    // The second label is of use in a comparison alone; ShowPiles switches it on.
    _label2->GetNode().SetActive(false);
}

void TablePiles::Start()
{
    Prewarm();
}

// Keeps the finder tracking outside a search, so that the next search can start from a surface
// already known. The flag makes LateUpdate hide the indicator meanwhile.
void TablePiles::Prewarm()
{
    _prewarm = true;
    if (auto* finder = _planeFinder.Get()) {
        finder->GetNode().SetActive(true);
    }
}

// The list holds weak references, since the indicator's renderers may be destroyed between two
// scans; callers have to check each one.
const std::vector<engine::Weak<engine::Renderer>>& TablePiles::IndicatorRenderers()
{
    const double now = engine::Time::Real().Now();
    // An empty list is never reused, so an indicator that turns up late is found on the next call
    // instead of up to a second later.
    if (now < _nextIndicatorLookup && !_indicator.empty()) {
        return _indicator;
    }
    _nextIndicatorLookup = now + IndicatorLookupEvery;
    _indicator.clear();
    auto* finder = _planeFinder.Get();
    if (!finder) {
        return _indicator;
    }
    for (auto* renderer : finder->GetNode().GetComponentsInChildren<engine::Renderer>(true)) {
        _indicator.emplace_back(renderer);
    }
    // The indicator can also stand at the top of the scene, outside the finder's own node, where
    // it is recognised by name.
    for (engine::Node* root : finder->GetNode().GetScene().Roots()) {
        if (Contains(root->Name(), "PlaneIndicator") || Contains(root->Name(), "Plane Indicator")) {
            for (auto* renderer : root->GetComponentsInChildren<engine::Renderer>(true)) {
                _indicator.emplace_back(renderer);
            }
        }
    }
    return _indicator;
}

void TablePiles::ShowIndicator(bool shown)
{
    if (shown) {
        // Forces a fresh scan, so that renderers added since the last one are switched on too.
        _nextIndicatorLookup = 0;
        _indicator.clear();
    }
    for (const auto& renderer : IndicatorRenderers()) {
        if (auto* r = renderer.Get()) {
            r->SetEnabled(shown);
        }
    }
}

// Also serves as a restart: an earlier placement and its pile are discarded. _lastAutoHit is kept
// on purpose of the flow: if tracking in the background saw the table less than 0.6 s ago, the
// next Update already reports it as found.
void TablePiles::BeginSearch()
{
    ShowIndicator(true);
    _surface = false;
    // Has to be off during a search, or LateUpdate would hide the indicator again in the same
    // frame.
    _prewarm = false;
    _isPlaced = false;
    _searching = true;
    // −1 stands for no current sighting.
    _surfaceSince = -1;
    // Raised even if the status was false before, so listeners start each search from a known
    // state.
    RaiseSurfaceStatus(false);
    ClearPile();
    if (auto* content = _content.Get()) {
        content->SetActive(false);
    }
    if (auto* finder = _planeFinder.Get()) {
        finder->GetNode().SetActive(true);
    }
}

// Leaves neither a pile nor a search behind, but goes back to background tracking. Taps are
// ignored until the next BeginSearch.
void TablePiles::End()
{
    _isPlaced = false;
    _searching = false;
    if (auto* content = _content.Get()) {
        content->SetActive(false);
    }
    ClearPile();
    Prewarm();
}

// Just asks for a hit test; the placement itself happens in OnInteractiveHit when the result is
// reported.
void TablePiles::TapAt(engine::Vec2 screen)
{
    if (!_searching) {
        return;
    }
    if (auto* finder = _planeFinder.Get()) {
        finder->PerformHitTest(screen);
    }
}

// Notes the time and nothing else, also outside a search. Update draws the conclusions.
void TablePiles::OnAutomaticHit(const std::optional<engine::ar::HitResult>& hit)
{
    if (hit && WithinReach(*hit)) {
        _lastAutoHit = Now();
    }
}

// Both a tap and the automatic attempt from Update end here. Clearing _searching makes later
// results fall through, so Placed is raised at most once per search.
void TablePiles::OnInteractiveHit(const std::optional<engine::ar::HitResult>& hit)
{
    if (!hit || !_searching || !WithinReach(*hit)) {
        return;
    }
    if (_contentPositioning) {
        // Positioned before it is activated, so the content doesn't show up at its former place.
        _contentPositioning->PositionContentAtHit(*hit);
    }
    if (auto* content = _content.Get()) {
        content->SetActive(true);
    }
    _isPlaced = true;
    _searching = false;
    Prewarm();
    engine::EventLog::Write("Placed");
    // Last, because a handler may call ShowPiles at once and needs the content placed and active.
    Placed.Raise();
}

void TablePiles::Update()
{
    if (!_searching || _isPlaced) {
        return;
    }
    const double now = Now();
    // With the last hit at 10.0 s, the surface is still found at 10.3 s, though no longer steady,
    // and lost from 10.6 s on.
    const bool found = now - _lastAutoHit < SurfaceLostAfter;
    if (found != _surface) {
        _surface = found;
        _surfaceSince = found ? now : -1;
        RaiseSurfaceStatus(found);
    }
    // Steady means still reported now, not merely seen once within the last 0.6 s.
    const bool steady = now - _lastAutoHit < SteadyGap;
    // The test for > 0 rules out the −1 of no sighting. The maximum set below makes now −
    // _surfaceSince hugely negative, which blocks further attempts until a loss resets it.
    if (found && steady && _surfaceSince > 0 && now - _surfaceSince >= AutoPlaceAfter) {
        // Once per sighting: a failed attempt waits until the surface is lost and found again.
        _surfaceSince = std::numeric_limits<double>::max();
        if (auto* finder = _planeFinder.Get()) {
            finder->PerformHitTest({engine::Screen::Width() * 0.5f, engine::Screen::Height() * 0.5f});
        }
    }
}

void TablePiles::LateUpdate()
{
    // During a search the indicator has to stay visible.
    if (!_prewarm) {
        return;
    }
    // The kit keeps tracking the plane in the background, its indicator hidden.
    for (const auto& renderer : IndicatorRenderers()) {
        // Checked every frame, so a renderer that is enabled again or found later gets hidden as
        // well.
        if (auto* r = renderer.Get(); r && r->Enabled()) {
            r->SetEnabled(false);
        }
    }
}

void TablePiles::OnDestroy()
{
    // Comes first because a running routine uses this object's fields, Spoons even through a
    // reference. The cached meshes of TableModels are left alone, as other pieces may share them.
    ClearPile();
    _autoSubscription.Reset();
    _interactiveSubscription.Reset();
    engine::Object::Destroy(_floorMesh.get());
    engine::Object::Destroy(_fractionSalt.get());
    engine::Object::Destroy(_fractionSalt2.get());
}

void TablePiles::ShowPiles(Nutrient n, float grams, const std::optional<std::string>& name, float compareGrams,
                           const std::optional<std::string>& compareName)
{
    ClearPile();
    // There is no pile for protein; the old one is still cleared.
    if (n == Nutrient::Protein) {
        return;
    }
    auto* label = _label.Get();
    auto* label2 = _label2.Get();
    if (label) {
        // A single pile is labelled without a name; names serve to tell two piles apart.
        label->Set(n, grams, compareName ? name : std::nullopt);
    }
    if (label2) {
        label2->GetNode().SetActive(compareName.has_value());
    }
    if (compareName) {
        if (label2) {
            label2->Set(n, compareGrams, compareName);
        }
        // The two routines run side by side, the first pile on the negative x side and the
        // compared one on the positive.
        Spawn(n, grams, false, -CompareOffset);
        Spawn(n, compareGrams, true, CompareOffset);
    } else {
        Spawn(n, grams, false, 0);
    }
}

void TablePiles::Spawn(Nutrient n, float grams, bool compare, float x)
{
    engine::Node* root = compare ? _pileRoot2.Get() : _pileRoot.Get();
    WorldPileLabel* label = compare ? _label2.Get() : _label.Get();
    if (!root || !label) {
        return;
    }
    // Set before the routine is made, as Drop and Spoons read their x from the root.
    root->SetLocalPosition({x, 0, 0});
    label->GetNode().SetLocalPosition({x, 0.08f, 0});
    // Grams reports a missing value as NaN. Such a pile stays empty and raises no PileBuilt,
    // whereas 0 g runs through and raises it with no pieces.
    if (!std::isfinite(grams) || grams < 0) {
        return;
    }
    // Amount in pieces: q = 3.3 becomes three whole ones and a fourth of 0.3.
    const float q = grams / UnitGrams(n);
    const int limit = VisibleLimit(n);
    float floorQ = std::floor(q);
    // Kept to four places: the float error of q - floorQ (13.2 g of sugar giving 0.29999995 of a cube)
    // is no part of the amount and would show in the event record.
    float fraction = std::round((q - floorQ) * 1e4f) / 1e4f;
    // Rounding can fill the piece up: q = 2.99996 has a fraction of 0.99996, which rounds to 1 and
    // is carried over to make three whole pieces.
    if (fraction >= 1) {
        floorQ += 1;
        fraction = 0;
    }
    // Compared as floats first, since converting a float too large for int is undefined. With a
    // limit of 96, q = 95.5 gives 95 pieces and a half, q = 96.5 gives 96 and no fraction, so the
    // count can't pass the limit.
    const int whole = floorQ < static_cast<float>(limit) ? static_cast<int>(floorQ) : limit;
    fraction = floorQ < static_cast<float>(limit) ? fraction : 0;
    auto routine = n == Nutrient::Salt ? Spoons(compare, grams, whole, fraction) : Drop(compare, n, grams, whole, fraction);
    (compare ? _spawn2 : _spawn) = engine::Scheduler::Main().Start(std::move(routine));
}

// Relies on Spawn having found root and label, which are used here unchecked before the first
// piece. Later the root is fetched anew after each wait.
engine::Routine TablePiles::Drop(bool compare, Nutrient n, float grams, int whole, float fraction)
{
    const engine::Weak<engine::Node> pile = compare ? _pileRoot2 : _pileRoot;
    engine::Node* root = pile.Get();
    WorldPileLabel* label = compare ? _label2.Get() : _label.Get();
    const Vec3 size = n == Nutrient::Sugar ? TableModels::SugarSize : TableModels::FatSize;
    const int count = whole + (fraction > 1e-5f ? 1 : 0);
    // Grows with the square root of the count, as the area of a heap does: 16.5 mm for one piece,
    // about 56 mm for 96.
    const float radius = 0.012f + 0.0045f * std::sqrt(static_cast<float>(count));
    const float x = root->LocalPosition().x;
    label->GetNode().SetLocalPosition({x, 0.075f + 0.006f * std::sqrt(static_cast<float>(count)), 0});
    const auto mesh = n == Nutrient::Sugar ? TableModels::Sugar() : TableModels::Fat();
    const auto material = n == Nutrient::Sugar ? Materials::Sugar() : Materials::Fat();
    const std::string prefix = n == Nutrient::Sugar ? "Sugar_" : "Fat_";

    double next = Now();
    for (int i = 0; i < count; ++i) {
        // The content may have gone with its owner between two pieces.
        root = pile.Get();
        if (!root || root->IsDestroying()) {
            co_return;
        }
        // The piece after the whole ones is the partial one.
        const float share = i == whole ? fraction : 1;
        engine::Node& piece = root->CreateChild(prefix + std::to_string(i));
        const engine::Vec2 c = engine::Random::InsideUnitCircle();
        // Each piece starts 0.7 mm higher than the one before, the last of 96 at about 157 mm, to
        // clear the growing heap.
        piece.SetLocalPosition({c.x * radius, 0.09f + 0.0007f * static_cast<float>(i), c.y * radius});
        piece.SetLocalRotation(engine::Random::Rotation());
        // The cube root makes the volume match the share: half a cube gets edges of 0.794, and
        // 0.794³ is 0.5.
        piece.SetLocalScale(Vec3::One() * std::cbrt(share));
        piece.AddComponent<engine::MeshRenderer>(mesh, material);
        // Sugar and fat grip: rough faces stop a heap from sliding apart.
        piece.AddComponent<engine::physics::BoxCollider>(size).SetFriction(PieceFriction);
        auto& body = piece.AddComponent<engine::physics::RigidBody>();
        body.SetMass(share * UnitGrams(n) / 1000);
        // After a 9 cm fall a piece does about 1.3 m/s, or 13 mm per 10 ms step, close to the
        // thickness of a fat portion. Testing the end positions alone could miss a contact.
        body.SetCollisionDetection(engine::physics::CollisionDetection::Continuous);
        body.SetLinearDamping(0.4f);
        body.SetAngularDamping(0.6f);
        // On schedule: a frame that came late shortens the next wait, so 96 pieces take 2.4 s at
        // any frame rate.
        next += count <= 32 ? 0.055 : 0.025;
        co_await engine::Seconds{next - Now()};
    }
    // Says that all pieces are out, not that the heap has come to rest. A routine that was stopped
    // or lost its root doesn't get here.
    RaisePileBuilt(PileInfo{compare, n, grams, whole, fraction});
}

engine::Routine TablePiles::Spoons(bool compare, float grams, int whole, float fraction)
{
    const engine::Weak<engine::Node> pile = compare ? _pileRoot2 : _pileRoot;
    const engine::Weak<WorldPileLabel> pileLabel = compare ? _label2 : _label;
    engine::Node* root = pile.Get();
    // A reference to the field, so ClearPile can find and destroy the mesh made here.
    auto& salt = compare ? _fractionSalt2 : _fractionSalt;
    const float x = root->LocalPosition().x;
    const int count = whole + (fraction > 1e-5f ? 1 : 0);
    // A pile moved off the centre belongs to a comparison and has half the width to itself.
    const int perRow = std::abs(x) > 0.001f ? 2 : 4;
    const int columns = std::min(perRow, count);
    // Division rounded up: five spoons at four per row take (5 + 3) / 4 = 2 rows.
    const int rows = (count + perRow - 1) / perRow;

    for (int i = 0; i < count; ++i) {
        // The content may have gone with its owner between two spoons.
        root = pile.Get();
        WorldPileLabel* label = pileLabel.Get();
        if (!root || root->IsDestroying() || !label) {
            co_return;
        }
        engine::Node& spoon = root->CreateChild("Spoon_" + std::to_string(i));
        // Centres the grid: four columns lie at −78, −26, 26 and 78 mm. Once turned, a spoon
        // reaches from −21 to 122 mm along z, so the shift of −50 mm brings its middle close to
        // the origin. Rows 155 mm apart leave room for its 143 mm.
        spoon.SetLocalPosition({(static_cast<float>(i % perRow) - static_cast<float>(columns - 1) / 2) * 0.052f, 0,
                                (static_cast<float>(i / perRow) - static_cast<float>(rows - 1) / 2) * 0.155f - 0.05f});
        // A quarter turn brings the handle from −x to +z.
        spoon.SetLocalRotation(engine::Quat::AngleAxis(90, Vec3::Up()));
        spoon.AddComponent<engine::MeshRenderer>(TableModels::Spoon(), Materials::Spoon());
        engine::Node& fill = spoon.CreateChild("Salt");
        std::shared_ptr<engine::Mesh> mesh;
        // The partial spoon needs a mesh of its own, which this class has to destroy because
        // TableModels doesn't cache it. Full spoons share the cached one.
        if (i == whole) {
            engine::Object::Destroy(salt.get());
            salt = TableModels::SaltFill(fraction);
            mesh = salt;
        } else {
            mesh = TableModels::Salt();
        }
        fill.AddComponent<engine::MeshRenderer>(mesh, Materials::Salt());
        label->GetNode().SetLocalPosition({x, 0.09f, 0});
        co_await engine::Seconds{0.08};
    }
    RaisePileBuilt(PileInfo{compare, Nutrient::Salt, grams, whole, fraction});
}

void TablePiles::RaiseSurfaceStatus(bool found)
{
    engine::EventLog::Write("SurfaceStatusChanged", {{"found", found}});
    SurfaceStatusChanged.Raise(found);
}

void TablePiles::RaisePileBuilt(const PileInfo& info)
{
    // The record gets grams rounded to the milligram; listeners receive the exact value in `info`.
    engine::EventLog::Write("PileBuilt", {{"pile", info.Compare ? "ComparePile" : "Pile"},
                                          {"nutrient", NutrientName(info.N)},
                                          {"grams", std::round(info.Grams * 1000) / 1000},
                                          {"whole", info.Whole},
                                          {"fraction", info.Fraction}});
    PileBuilt.Raise(info);
}

// Stopping comes first: a routine still running would go on adding pieces to the emptied roots.
// Also called when there is nothing to clear, as at the start of a search.
void TablePiles::ClearPile()
{
    engine::Scheduler::Main().Stop(_spawn);
    engine::Scheduler::Main().Stop(_spawn2);
    _spawn = {};
    _spawn2 = {};
    DestroyChildren(_pileRoot.Get());
    DestroyChildren(_pileRoot2.Get());
    // The pieces that show these two meshes have been given up for destruction just before.
    engine::Object::Destroy(_fractionSalt.get());
    engine::Object::Destroy(_fractionSalt2.get());
    _fractionSalt.reset();
    _fractionSalt2.reset();
    if (auto* label = _label.Get()) {
        label->GetNode().SetLocalPosition({0, 0.11f, 0});
    }
    if (auto* label2 = _label2.Get()) {
        label2->GetNode().SetActive(false);
    }
}

bool TablePiles::Building() const
{
    return engine::Scheduler::Main().IsRunning(_spawn) || engine::Scheduler::Main().IsRunning(_spawn2);
}

// A negative value per 100 or a missing portion gives NaN, which Spawn takes as no pile. Otherwise
// 10 g per 100 and a portion of 330 make 33 g.
float TablePiles::Grams(const ProductData& p, Nutrient n, Portion portion)
{
    const float per100 = p.Per100(n);
    if (per100 < 0 || !p.HasPortion(portion)) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    return per100 * p.PortionGrams(portion) / 100;
}

float TablePiles::UnitGrams(Nutrient n)
{
    switch (n) {
    case Nutrient::Sugar: return SugarCubeGrams;
    case Nutrient::Salt: return SaltSpoonGrams;
    case Nutrient::Fat: return ButterPatGrams;
    case Nutrient::Protein: return ProteinTokenGrams;
    }
    return ProteinTokenGrams;
}

float TablePiles::DailyGrams(Nutrient n)
{
    return Profile::Daily(n);
}

// Caps the pieces drawn, not the amount: label and PileBuilt still carry the full grams. Sixteen
// spoons fill four rows of four.
int TablePiles::VisibleLimit(Nutrient n)
{
    return n == Nutrient::Salt ? 16 : 96;
}

} // namespace kavero
