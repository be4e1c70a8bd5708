/*
 * Checks how amounts of sugar, salt and fat become pieces on a table, and how the table surface is
 * found. Pile tests call Place before Build, then read the nodes under PileRoot and the label
 * above them. Search tests start from BeginSearch and steer the finder through its surface, shift
 * and answerHits fields. Completions, surface reports and placements gather in built, statuses and
 * placed. Removed nodes leave at the end of a frame, so a count after a second Build needs a
 * Frames(1) first.
 */
#include "engine/physics/rigid_body.h"
#include "engine/render/mesh_renderer.h"
#include "kavero/table/table_fixture.h"
#include "kavero/table/table_models.h"
#include "kavero/table/world_pile_label.h"

#include <cmath>
#include <limits>

namespace kavero {
namespace {

using engine::Vec3;
using testing::TableScene;

using TablePilesTest = TableScene;

// Returns a copy of the list, so it does not follow later changes and has to be fetched again
// after another Build. A null root counts as having no pieces.
std::vector<engine::Node*> Pieces(engine::Node* root)
{
    return root ? root->Children() : std::vector<engine::Node*>{};
}

TEST_F(TablePilesTest, GramsBecomeWholePiecesAndOnePartialOne)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A cube holds 4 g of sugar, a spoon 6 g of salt and a piece of fat 10 g. So 37 g of sugar is
    // nine whole cubes and 1 g over: a tenth cube with a quarter of the volume, whose edge scales
    // by the cube root of 0.25, about 0.63. Large amounts stop at 96 pieces (16 for salt) without
    // a partial one; zero, negative, NaN and infinite amounts give no pieces.
    const struct {
        Nutrient n;
        float grams;
        std::size_t pieces;
        int whole;
        float lastScale; // of the last piece
        const char* firstName;
    } cases[] = {
        {Nutrient::Sugar, 8, 2, 2, 1, "Sugar_0"},
        {Nutrient::Sugar, 5, 2, 1, std::cbrt(0.25f), "Sugar_0"},
        {Nutrient::Sugar, 37, 10, 9, std::cbrt(0.25f), "Sugar_0"},
        {Nutrient::Sugar, 0, 0, 0, 0, nullptr},
        {Nutrient::Sugar, 1000, 96, 96, 1, "Sugar_0"},
        {Nutrient::Sugar, 1e9f, 96, 96, 1, "Sugar_0"},
        {Nutrient::Fat, 25, 3, 2, std::cbrt(0.5f), "Fat_0"},
        {Nutrient::Salt, 7, 2, 1, 1, "Spoon_0"},
        {Nutrient::Salt, 100, 16, 16, 1, "Spoon_0"},
        {Nutrient::Sugar, -5, 0, 0, 0, nullptr},
        {Nutrient::Sugar, nan, 0, 0, 0, nullptr},
        {Nutrient::Fat, inf, 0, 0, 0, nullptr},
    };
    Place();
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.grams << " g of nutrient " << static_cast<int>(c.n));
        built.clear();
        Build(c.n, c.grams);
        Frames(1); // destroyed pieces of the previous pile go at the end of a frame
        const auto pieces = Pieces(piles->PileRoot());
        ASSERT_EQ(pieces.size(), c.pieces);
        // front() and back() are undefined on an empty vector, and firstName is null in the cases
        // without pieces.
        if (c.pieces > 0) {
            EXPECT_EQ(pieces.front()->Name(), c.firstName);
            EXPECT_NEAR(pieces.back()->LocalScale().x, c.lastScale, 1e-5f);
            ASSERT_EQ(built.size(), 1u);
            EXPECT_EQ(built[0].Whole, c.whole);
        }
    }
}

TEST_F(TablePilesTest, APartialCubeWeighsItsShare)
{
    Place();
    Build(Nutrient::Sugar, 5);
    const auto pieces = Pieces(piles->PileRoot());
    ASSERT_EQ(pieces.size(), 2u);
    // Masses are in kilograms: 5 g gives one full 4 g cube and one of the remaining 1 g. Mass
    // follows the volume, not the edge scale of 0.63.
    EXPECT_FLOAT_EQ(pieces[0]->GetComponent<engine::physics::RigidBody>()->Mass(), 0.004f);
    EXPECT_FLOAT_EQ(pieces[1]->GetComponent<engine::physics::RigidBody>()->Mass(), 0.001f);
    EXPECT_EQ(pieces[0]->GetComponent<engine::MeshRenderer>()->GetMesh(), TableModels::Sugar().get());
}

TEST_F(TablePilesTest, SugarSettlesOnTheTableWithoutPiecesInsideOneAnother)
{
    Place();
    Build(Nutrient::Sugar, 37);
    Seconds(4);
    const auto pieces = Pieces(piles->PileRoot());
    ASSERT_EQ(pieces.size(), 10u);
    const Vec3 centre = piles->PileRoot()->Position();
    for (engine::Node* piece : pieces) {
        SCOPED_TRACE(piece->Name());
        // Measured in the content's own frame, where the table top is y = 0 wherever the content
        // was placed.
        const Vec3 p = content->InverseTransformPoint(piece->Position());
        auto* body = piece->GetComponent<engine::physics::RigidBody>();
        EXPECT_TRUE(body->IsSleeping()) << body->Velocity().Length() << " m/s " << body->AngularVelocity().Length();
        EXPECT_GE(p.y, 0.0f);
        EXPECT_LE(p.y, 0.2f);
        EXPECT_LT((piece->Position() - centre).Length(), 0.3f);
        // Resting, not sunk: the lowest corner sits on the table.
        float low = 1;
        for (int corner = 0; corner < 8; ++corner) {
            // Three bits of the index pick the signs: corner 5 is binary 101, so x and z are
            // +0.008 and y is -0.008. TransformPoint applies the piece's scale and rotation, so
            // the partial cube is judged by its own smaller corners.
            const Vec3 local{corner & 1 ? 0.008f : -0.008f, corner & 2 ? 0.008f : -0.008f, corner & 4 ? 0.008f : -0.008f};
            low = std::min(low, content->InverseTransformPoint(piece->TransformPoint(local)).y);
        }
        EXPECT_GT(low, -0.0005f);
    }
    // Two cubes overlap when their inscribed spheres do.
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        for (std::size_t j = i + 1; j < pieces.size(); ++j) {
            // a and b are edge lengths and so the diameters of the inscribed spheres, whose
            // centres must stay half their sum apart at any rotation. Two full cubes need 0.016
            // less the tolerance of 0.0005.
            const float a = 0.016f * pieces[i]->LocalScale().x, b = 0.016f * pieces[j]->LocalScale().x;
            EXPECT_GE((pieces[i]->Position() - pieces[j]->Position()).Length(), (a + b) / 2 - 0.0005f)
                << pieces[i]->Name() << " and " << pieces[j]->Name();
        }
    }
}

TEST_F(TablePilesTest, SameSeedSamePile)
{
    // Runs a whole scene from scratch. The test framework has already called SetUp, so this tears
    // down first, and it leaves a live scene for the framework's own TearDown.
    const auto pile = [this] {
        TearDown();
        SetUp();
        Place();
        Build(Nutrient::Sugar, 20);
        Seconds(2);
        std::vector<float> poses;
        for (engine::Node* piece : Pieces(piles->PileRoot())) {
            const Vec3 p = piece->LocalPosition();
            poses.insert(poses.end(), {p.x, p.y, p.z});
        }
        return poses;
    };
    // Compares floats exactly: 20 g gives five cubes and fifteen coordinates, so the slightest
    // difference between the two simulations shows.
    EXPECT_EQ(pile(), pile());
}

TEST_F(TablePilesTest, SpoonsLieInRowsWithAPartialFillLast)
{
    Place();
    Build(Nutrient::Salt, 7);
    auto spoons = Pieces(piles->PileRoot());
    ASSERT_EQ(spoons.size(), 2u);
    // 7 g is one full spoon and 1 g of the next; 1/6 appears as 0.167. A partial spoon keeps its
    // scale of 1 and gets a smaller fill mesh instead.
    EXPECT_EQ(spoons[1]->Find("Salt")->GetComponent<engine::MeshRenderer>()->GetMesh()->Name(), "Salt fill 0.167");
    EXPECT_EQ(spoons[0]->Find("Salt")->GetComponent<engine::MeshRenderer>()->GetMesh(), TableModels::Salt().get());
    // The handle turned from −x to +z.
    const Vec3 handle = spoons[0]->LocalRotation() * Vec3{-1, 0, 0};
    EXPECT_NEAR(handle.z, 1, 1e-5f);

    Build(Nutrient::Salt, 100);
    Frames(1);
    spoons = Pieces(piles->PileRoot());
    ASSERT_EQ(spoons.size(), 16u);
    // Four rows of four, 52 mm apart across and 155 mm along, centred 5 cm towards −z.
    EXPECT_NEAR(spoons[0]->LocalPosition().x, -0.078f, 1e-5f);
    // Index 3 ends the first row, so x runs from -1.5 to +1.5 times 0.052, which is 0.078 to
    // either side. Index 15 is in the last row, at z = 0.2325 - 0.05 = 0.1825.
    EXPECT_NEAR(spoons[3]->LocalPosition().x, 0.078f, 1e-5f);
    EXPECT_NEAR(spoons[0]->LocalPosition().z, -1.5f * 0.155f - 0.05f, 1e-5f);
    EXPECT_NEAR(spoons[15]->LocalPosition().z, 1.5f * 0.155f - 0.05f, 1e-5f);
    EXPECT_NEAR(piles->Label()->GetNode().LocalPosition().y, 0.09f, 1e-6f);
}

TEST_F(TablePilesTest, LabelHeightFollowsThePile)
{
    Place();
    Build(Nutrient::Sugar, 0);
    EXPECT_NEAR(piles->Label()->GetNode().LocalPosition().y, 0.075f, 1e-6f);
    Build(Nutrient::Salt, 0);
    EXPECT_NEAR(piles->Label()->GetNode().LocalPosition().y, 0.08f, 1e-6f);
    Build(Nutrient::Sugar, 36);
    // 36 g is nine cubes, which lift the label three steps of 6 mm above its empty height, to
    // 0.093.
    EXPECT_NEAR(piles->Label()->GetNode().LocalPosition().y, 0.075f + 0.006f * 3, 1e-6f);
}

TEST_F(TablePilesTest, AComparisonStandsTwoPilesTwentyCentimetresApart)
{
    Place();
    Build(Nutrient::Sugar, 12, "First", 30, "Second");
    EXPECT_NEAR(piles->PileRoot()->LocalPosition().x, -0.1f, 1e-6f);
    EXPECT_NEAR(piles->ComparePileRoot()->LocalPosition().x, 0.1f, 1e-6f);
    EXPECT_EQ(Pieces(piles->PileRoot()).size(), 3u);
    EXPECT_EQ(Pieces(piles->ComparePileRoot()).size(), 8u);
    EXPECT_TRUE(piles->CompareLabel()->GetNode().ActiveSelf());
    EXPECT_EQ(piles->Label()->Title().text, "First");
    EXPECT_EQ(piles->CompareLabel()->Title().text, "Second");
    EXPECT_EQ(built.size(), 2u);

    // Salt in a comparison: two spoons a row.
    Build(Nutrient::Salt, 18, "First", 6, "Second");
    Frames(1);
    const auto spoons = Pieces(piles->PileRoot());
    ASSERT_EQ(spoons.size(), 3u);
    EXPECT_NEAR(spoons[0]->LocalPosition().x, -0.026f, 1e-6f);
    EXPECT_NEAR(spoons[2]->LocalPosition().x, -0.026f, 1e-6f);
    // The third spoon opens the second row: it has the x of the first, and z = 0.0775 - 0.05 =
    // 0.0275.
    EXPECT_NEAR(spoons[2]->LocalPosition().z, 0.5f * 0.155f - 0.05f, 1e-6f);

    // Without a comparison the compare pile and label go.
    Build(Nutrient::Sugar, 4);
    Frames(1);
    EXPECT_TRUE(Pieces(piles->ComparePileRoot()).empty());
    EXPECT_FALSE(piles->CompareLabel()->GetNode().ActiveSelf());
    EXPECT_TRUE(piles->Label()->Title().text.empty());
}

TEST_F(TablePilesTest, ProteinOnlyClears)
{
    Place();
    Build(Nutrient::Sugar, 8);
    Build(Nutrient::Protein, 50);
    Frames(1);
    EXPECT_TRUE(Pieces(piles->PileRoot()).empty());
}

TEST_F(TablePilesTest, ANewPileStopsTheOneBeingBuilt)
{
    Place();
    piles->ShowPiles(Nutrient::Sugar, 80, std::nullopt, 0, std::nullopt);
    // ShowPiles builds over time, and the second call has to arrive while the twenty cubes of 80 g
    // are still being added. A build that went on would leave Sugar pieces beside the one piece of
    // fat.
    Seconds(0.2);
    piles->ShowPiles(Nutrient::Fat, 10, std::nullopt, 0, std::nullopt);
    Seconds(2);
    const auto pieces = Pieces(piles->PileRoot());
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0]->Name(), "Fat_0");
}

TEST_F(TablePilesTest, APileBeingBuiltStopsWhenItsContentGoes)
{
    for (Nutrient n : {Nutrient::Sugar, Nutrient::Salt}) {
        SetUp();
        Place();
        piles->ShowPiles(n, 80, std::nullopt, 0, std::nullopt);
        Seconds(0.2);
        // The content goes while piles lives on, so the running build has to end by itself,
        // without reporting a completion.
        engine::Object::Destroy(content);
        Seconds(2);
        EXPECT_FALSE(piles->Building());
        EXPECT_TRUE(built.empty());
        TearDown();
    }
}

TEST_F(TablePilesTest, ASteadySurfacePlacesOnceAtTheScreenCentre)
{
    piles->BeginSearch();
    EXPECT_EQ(statuses, std::vector<bool>{false});
    finder->surface = true;
    // A surface is reported within this time but must hold for 0.45 s before the automatic hit
    // test: after 0.3 s there is none, after 0.6 s exactly one.
    Seconds(0.3);
    EXPECT_EQ(statuses, (std::vector<bool>{false, true}));
    EXPECT_TRUE(finder->hitTests.empty());
    Seconds(0.3);
    ASSERT_EQ(finder->hitTests.size(), 1u);
    EXPECT_EQ(finder->hitTests[0], engine::Vec2(270, 480));
    EXPECT_TRUE(piles->IsPlaced());
    EXPECT_FALSE(piles->Searching());
    EXPECT_EQ(placed, 1);
    EXPECT_TRUE(content->ActiveSelf());
    // The stage stands where the hit was.
    EXPECT_EQ(stage->Position(), Vec3(0.2f, 0.7f, 0.4f));
    Seconds(1);
    EXPECT_EQ(finder->hitTests.size(), 1u);
}

TEST_F(TablePilesTest, AFlickeringSurfaceNeverPlaces)
{
    piles->BeginSearch();
    for (int i = 0; i < 6; ++i) {
        finder->surface = true;
        Frames(1);
        // The 0.7 s gap is longer than the required 0.45 s, so a timer that ran on through a loss
        // would place here.
        finder->surface = false;
        Seconds(0.7); // lost again before it had been seen for 0.45 s
    }
    EXPECT_TRUE(finder->hitTests.empty());
    EXPECT_FALSE(piles->IsPlaced());
    EXPECT_EQ(statuses.size(), 13u); // false, then found and lost six times
}

TEST_F(TablePilesTest, AFailedAutomaticAttemptWaitsForTheNextSighting)
{
    // Hit tests are counted but bring no placement. One automatic attempt is made per sighting, so
    // the surface must be lost and seen again before the second.
    finder->answerHits = false;
    piles->BeginSearch();
    finder->surface = true;
    Seconds(2);
    EXPECT_EQ(finder->hitTests.size(), 1u);
    finder->surface = false;
    Seconds(1);
    finder->surface = true;
    Seconds(1);
    EXPECT_EQ(finder->hitTests.size(), 2u);
    EXPECT_FALSE(piles->IsPlaced());
}

TEST_F(TablePilesTest, ASurfaceOutOfReachIsNotTheTable)
{
    finder->shift = {0, 0, 3}; // the plane as a phone held nearly level meets it, metres away
    piles->BeginSearch();
    finder->surface = true;
    Seconds(1);
    EXPECT_EQ(statuses, std::vector<bool>{false});
    EXPECT_TRUE(finder->hitTests.empty());
    piles->TapAt({270, 480});
    EXPECT_FALSE(piles->IsPlaced());
    finder->shift = {};
    // The search is still running after the refused tap, so the surface just has to hold within
    // reach, without another BeginSearch.
    Seconds(0.6);
    EXPECT_TRUE(piles->IsPlaced());
    EXPECT_EQ(stage->Position(), Vec3(0.2f, 0.7f, 0.4f));
}

TEST_F(TablePilesTest, TapsCountOnlyWhileSearching)
{
    piles->TapAt({10, 20});
    EXPECT_TRUE(finder->hitTests.empty());
    piles->BeginSearch();
    piles->TapAt({10, 20});
    ASSERT_EQ(finder->hitTests.size(), 1u);
    EXPECT_TRUE(piles->IsPlaced());
    // A late answer after placement is ignored.
    finder->InteractiveHitTestResult.Raise(engine::ar::HitResult{{5, 5, 5}, engine::Quat::Identity()});
    EXPECT_EQ(placed, 1);
    EXPECT_EQ(stage->Position(), Vec3(0.2f, 0.7f, 0.4f));
}

TEST_F(TablePilesTest, EndHidesAndClearsEverything)
{
    Place();
    Build(Nutrient::Sugar, 12);
    piles->End();
    Frames(1);
    EXPECT_FALSE(piles->IsPlaced());
    EXPECT_FALSE(piles->Searching());
    EXPECT_FALSE(content->ActiveSelf());
    EXPECT_TRUE(Pieces(piles->PileRoot()).empty());
    EXPECT_TRUE(finder->GetNode().ActiveSelf()); // kept warm
}

TEST_F(TablePilesTest, TheIndicatorShowsOnlyWhileSearching)
{
    // One renderer hangs below the finder and the other elsewhere in the scene, so hiding has to
    // reach beyond the finder's own children.
    engine::Node& ring = finder->GetNode().CreateChild("Ring");
    auto& ringRenderer = ring.AddComponent<engine::MeshRenderer>(TableModels::Sugar(), Materials::Sugar());
    engine::Node& other = engine::Scene::Main().CreateNode("Ground PlaneIndicator");
    auto& otherRenderer = other.AddComponent<engine::MeshRenderer>(TableModels::Sugar(), Materials::Sugar());
    Frames(2); // prewarm hides it
    EXPECT_FALSE(ringRenderer.Enabled());
    EXPECT_FALSE(otherRenderer.Enabled());
    piles->BeginSearch();
    Frames(2);
    EXPECT_TRUE(ringRenderer.Enabled());
    EXPECT_TRUE(otherRenderer.Enabled());
    finder->surface = true;
    Seconds(0.6);
    EXPECT_FALSE(ringRenderer.Enabled());
}

TEST_F(TablePilesTest, TheStaticSceneStandsUnderTheContent)
{
    ASSERT_NE(content->Find("TableCollider"), nullptr);
    auto* catcher = content->Find("ShadowCatcher");
    ASSERT_NE(catcher, nullptr);
    auto* renderer = catcher->GetComponent<engine::MeshRenderer>();
    EXPECT_EQ(renderer->GetMesh()->Name(), "Table shadow");
    EXPECT_EQ(renderer->GetMesh()->VertexCount(), 6u);
    EXPECT_FALSE(renderer->CastShadows());
    EXPECT_EQ(renderer->GetMaterial()->Name(), "ShadowCatcher");
    EXPECT_FALSE(content->ActiveSelf());
    EXPECT_FALSE(piles->CompareLabel()->GetNode().ActiveSelf());
    // Table, catcher, two piles and two labels, built once.
    EXPECT_EQ(content->ChildCount(), 6u);
    piles->Configure(finder, &positioner, stage, content);
    EXPECT_EQ(content->ChildCount(), 6u);
}

TEST(TablePilesGrams, PortionsAndUnits)
{
    // Nutrients are stored per 100 g: a 250 g package holds 20 * 250 / 100 = 50 g of sugar and a
    // 30 g serving 6 g. A negative value or a serving of 0 g yields NaN, which keeps unknown apart
    // from a true zero.
    ProductData p;
    p.Sugars = 20;
    p.Salt = -1;
    p.PackageGrams = 250;
    p.ServingGrams = 30;
    EXPECT_FLOAT_EQ(TablePiles::Grams(p, Nutrient::Sugar, Portion::Per100), 20);
    EXPECT_FLOAT_EQ(TablePiles::Grams(p, Nutrient::Sugar, Portion::Package), 50);
    EXPECT_FLOAT_EQ(TablePiles::Grams(p, Nutrient::Sugar, Portion::Serving), 6);
    EXPECT_TRUE(std::isnan(TablePiles::Grams(p, Nutrient::Salt, Portion::Per100)));
    p.ServingGrams = 0;
    EXPECT_TRUE(std::isnan(TablePiles::Grams(p, Nutrient::Sugar, Portion::Serving)));
    EXPECT_EQ(TablePiles::UnitGrams(Nutrient::Sugar), 4);
    EXPECT_EQ(TablePiles::UnitGrams(Nutrient::Salt), 6);
    EXPECT_EQ(TablePiles::UnitGrams(Nutrient::Fat), 10);
    EXPECT_EQ(TablePiles::UnitGrams(Nutrient::Protein), 10);
    EXPECT_EQ(TablePiles::VisibleLimit(Nutrient::Salt), 16);
    EXPECT_EQ(TablePiles::VisibleLimit(Nutrient::Fat), 96);
}

} // namespace
} // namespace kavero
