/*
 * Drives a real AppController against the piles of the main scene and checks its table mode from
 * opening to closing. A test saves or opens a product, opens a table on it, then lets frames pass
 * so that a surface is found and the pile is placed and filled. It reads back the controller's
 * public state, the children under the pile roots and, in one case, the event log. The network
 * stays offline, so products come from saved or built-in data. Placing and filling need frame
 * time, while choosing a nutrient or portion takes effect at once.
 */
#include "engine/core/event_log.h"
#include "engine/core/files.h"
#include "engine/net/web_request.h"
#include "kavero/app/basket.h"
#include "kavero/app/diary.h"
#include "kavero/app/loc.h"
#include "kavero/app/settings.h"
#include "kavero/controller/app_controller.h"
#include "kavero/products/open_food_facts.h"
#include "kavero/table/table_fixture.h"
#include "support/test_server.h"

#include <cmath>

namespace kavero {
namespace {

constexpr const char* Demo = "3017620422003";

// The amounts are per 100 g. A negative number means the product has no such value, and a nutrient
// not set here, such as protein, keeps a default that the controller also takes as unknown.
NutritionValues Values(float sugars, float salt, float fat)
{
    NutritionValues v;
    v.EnergyKj = 1000;
    v.Sugars = sugars;
    v.Salt = salt;
    v.Fat = fat;
    return v;
}

// The controller beside the real piles on the main scene.
struct ControllerTable : testing::TableScene {
    AppController* controller = nullptr;
    int changed = 0;
    engine::Subscription changes;

    void SetUp() override
    {
        TableScene::SetUp();
        OpenFoodFacts::ResetForTests();
        engine::Net::SetOffline(true);
        // The language is shared by the whole process and one test below leaves it on Russian, so
        // it is selected again before every test.
        Loc::Select("en");
        Settings::SetGuessGame(false);
        controller = &engine::Scene::Main().CreateNode("App").AddComponent<AppController>();
        controller->Configure(nullptr, nullptr, piles, nullptr);
        changes = controller->Changed.Subscribe([this] { ++changed; });
        Frames(1);
    }
    void TearDown() override
    {
        // The callback captures the fixture and hangs on the controller's event, so it is dropped
        // before the scene and the controller go.
        changes.Reset();
        engine::Net::ResetForTests();
        TableScene::TearDown();
    }

    void Open(const std::string& code, const std::string& name, float package, NutritionValues values)
    {
        controller->SaveCustomProduct(code, name, package, false, values);
        ASSERT_TRUE(controller->Product);
    }

    // A root that does not exist counts as zero piles, so a test can expect 0 before anything has
    // been built.
    std::size_t PileCount(engine::Node* root) const { return root ? root->ChildCount() : 0; }
};

TEST_F(ControllerTable, OpeningChoosesAPortionAndANutrientTheProductHas)
{
    struct Case {
        const char* name;
        float package;
        NutritionValues values;
        Portion portion;
        Nutrient nutrient;
    };
    Settings::SetDefaultPortion(Portion::Package);
    // Sugar, salt and fat are tried in that order: -1 for sugar gives Salt, -1 for sugar and salt
    // gives Fat. The default portion Package needs a package size; with 0 the table falls back to
    // Per100.
    for (const Case& c : {Case{"with package", 400, Values(10, 1, 5), Portion::Package, Nutrient::Sugar},
                          Case{"no package size", 0, Values(10, 1, 5), Portion::Per100, Nutrient::Sugar},
                          Case{"no sugar value", 400, Values(-1, 1, 5), Portion::Package, Nutrient::Salt},
                          Case{"only fat", 400, Values(-1, -1, 5), Portion::Package, Nutrient::Fat}}) {
        SCOPED_TRACE(c.name);
        Open("2000000000015", c.name, c.package, c.values);
        controller->OpenTable();
        EXPECT_TRUE(controller->TableActive);
        EXPECT_FALSE(controller->SurfaceFound);
        EXPECT_EQ(controller->TablePortion, c.portion);
        EXPECT_EQ(controller->TableNutrient, c.nutrient);
        EXPECT_TRUE(piles->Searching());
        // Closing also ends the surface search, so the next case starts from a controller with no
        // table.
        controller->CloseTable();
        EXPECT_FALSE(controller->TableActive);
        EXPECT_FALSE(piles->Searching());
    }
}

TEST_F(ControllerTable, UnknownNutrientsAndMissingPortionsAreRefused)
{
    Open("2000000000015", "Salty", 200, Values(-1, 2, 5));
    controller->OpenTable();
    ASSERT_EQ(controller->TableNutrient, Nutrient::Salt);
    controller->SetNutrient(Nutrient::Sugar);
    EXPECT_EQ(controller->TableNutrient, Nutrient::Salt);
    // Values never sets protein, so it is refused just like the sugar given as -1. A refused
    // choice leaves the earlier nutrient in place.
    controller->SetNutrient(Nutrient::Protein);
    EXPECT_EQ(controller->TableNutrient, Nutrient::Salt);
    controller->SetNutrient(Nutrient::Fat);
    EXPECT_EQ(controller->TableNutrient, Nutrient::Fat);
    controller->SetPortion(Portion::Serving);
    EXPECT_NE(controller->TablePortion, Portion::Serving) << "no serving size";

    // Grams and units follow the nutrient and portion; an unknown one reads "data.unavailable".
    controller->SetPortion(Portion::Package);
    // 5 g of fat per 100 g over a 200 g package makes 10 g, which is exactly one unit of fat.
    EXPECT_FLOAT_EQ(controller->TableGrams(), 10);
    EXPECT_FLOAT_EQ(controller->TableUnits(), 1);
    EXPECT_EQ(controller->UnitsText(), Loc::T("unit.fat", Loc::Number(1, 2)));
    // Written straight to the field because SetNutrient would refuse sugar here. The grams must
    // come out as NaN, since 0 would read as a product without sugar.
    controller->TableNutrient = Nutrient::Sugar;
    EXPECT_TRUE(std::isnan(controller->TableGrams()));
    EXPECT_EQ(controller->UnitsText(), Loc::T("data.unavailable"));
}

TEST_F(ControllerTable, PlacingShowsThePilesOfTheOpenProduct)
{
    Open("2000000000015", "Sweet", 100, Values(20, 0.5f, 5));
    controller->OpenTable();
    finder->surface = true;
    // Placing has two steps: the first 0.3 s is enough to report the surface, the second to put
    // the pile on it. The 3 s afterwards give the cubes time to appear.
    Seconds(0.3);
    EXPECT_TRUE(controller->SurfaceFound);
    Seconds(0.3);
    ASSERT_TRUE(controller->TablePlaced());
    Seconds(3);
    EXPECT_EQ(PileCount(piles->PileRoot()), 5u) << "20 g of sugar are five cubes";
    EXPECT_EQ(PileCount(piles->ComparePileRoot()), 0u);
}

TEST_F(ControllerTable, TheGuessComesFirstOncePerProduct)
{
    Settings::SetGuessGame(true);
    Open("2000000000015", "Sweet", 100, Values(20, 0.5f, 5));
    controller->OpenTable();
    Place();
    EXPECT_TRUE(controller->GuessPending);
    Seconds(1);
    EXPECT_EQ(PileCount(piles->PileRoot()), 0u) << "no piles while the guess is asked";

    controller->SubmitGuess(5);
    EXPECT_FALSE(controller->GuessPending);
    EXPECT_FLOAT_EQ(controller->Guess, 5);
    Seconds(3);
    EXPECT_EQ(PileCount(piles->PileRoot()), 5u);

    // Moving drops the placed spot and searches again, but keeps the product and the fact that its
    // guess was given.
    controller->MovePile();
    EXPECT_FALSE(controller->SurfaceFound);
    // One frame without a surface makes the new search begin with nothing found; the 0.6 s that
    // follow cover finding and placing, as in the test above.
    finder->surface = false;
    Frames(1);
    finder->surface = true;
    Seconds(0.6);
    ASSERT_TRUE(piles->IsPlaced());
    EXPECT_FALSE(controller->GuessPending) << "each product is asked once";
    Seconds(3);
    EXPECT_EQ(PileCount(piles->PileRoot()), 5u);
}

TEST_F(ControllerTable, NoGuessWhenThePortionHasNoValue)
{
    Settings::SetGuessGame(true);
    // A default of Serving is kept even though this product has no serving size, unlike Package,
    // which falls back. The grams are then NaN, so there is no answer to guess and the question is
    // left out.
    Settings::SetDefaultPortion(Portion::Serving);
    Open("2000000000015", "No serving", 100, Values(20, 0.5f, 5));
    controller->OpenTable();
    ASSERT_EQ(controller->TablePortion, Portion::Serving);
    Place();
    EXPECT_FALSE(controller->GuessPending);
    EXPECT_TRUE(std::isnan(controller->TableGrams()));
}

TEST_F(ControllerTable, AggregatesReplaceTheProductUntilTheTableCloses)
{
    controller->OpenBarcode(Demo);
    const auto real = controller->Product;
    ASSERT_TRUE(real);

    ProductData salty;
    salty.Barcode = "2000000000022";
    salty.Name = "Salty";
    salty.PackageGrams = 100;
    salty.Sugars = 0;
    salty.Salt = 5;
    salty.Fat = 0;
    Basket::Add(salty, nullptr);
    controller->OpenBasketTable();
    ASSERT_TRUE(controller->Product->IsDiary);
    EXPECT_EQ(controller->TablePortion, Portion::Per100);
    // Sugar is known here but 0, so the first nutrient above 0 is taken, which is salt with 5.
    EXPECT_EQ(controller->TableNutrient, Nutrient::Salt);

    // The diary's table over the basket's keeps the real product for afterwards.
    controller->OpenDiaryTable();
    EXPECT_TRUE(controller->Product->IsDiary);
    EXPECT_EQ(controller->TableNutrient, Nutrient::Sugar) << "nothing in today's diary is above 0";
    controller->CloseTable();
    // Compares the object itself: opening the second aggregate must not store the first one as the
    // product to come back to.
    EXPECT_EQ(controller->Product, real);
}

TEST_F(ControllerTable, ComparingShowsTwoPiles)
{
    Open("2000000000015", "Sweet", 100, Values(20, 0.5f, 5));
    controller->OpenTable();
    Place();
    controller->CompareWith("2000000000015");
    // The same product, nutrient and portion must give the same amount: 20 g on both sides, so
    // five cubes in each pile.
    EXPECT_FLOAT_EQ(controller->CompareGrams(), controller->TableGrams()) << "compared with itself";
    Seconds(3);
    EXPECT_EQ(PileCount(piles->PileRoot()), 5u);
    EXPECT_EQ(PileCount(piles->ComparePileRoot()), 5u);

    // A compared product without a package size is shown per 100 g.
    controller->CompareWith(Demo);
    ASSERT_TRUE(controller->CompareProduct);
    // Changed on the loaded product to take its package size away. The open product still has its
    // 100 g, so the table stays on Package while the compared side alone falls back to Per100.
    controller->CompareProduct->PackageGrams = 0;
    controller->SetPortion(Portion::Package);
    EXPECT_EQ(controller->ComparePortion(), Portion::Per100);
    EXPECT_EQ(controller->ComparePortionText(), Loc::T("portion.label", "100", "g"));

    controller->ClearCompare();
    EXPECT_FALSE(controller->CompareProduct);
    EXPECT_TRUE(std::isnan(controller->CompareGrams()));
    EXPECT_EQ(controller->ComparePortionText(), "");
}

TEST_F(ControllerTable, AFailedComparisonSaysSo)
{
    Open("2000000000015", "Sweet", 100, Values(20, 0.5f, 5));
    controller->OpenTable();
    // The code is well formed but no product is stored under it, and the offline setup leaves the
    // lookup nothing to ask.
    controller->CompareWith("2000000000046");
    ASSERT_TRUE(testing::PumpUntil([&] { return !controller->CompareLoading(); }));
    EXPECT_FALSE(controller->CompareProduct);
    EXPECT_EQ(controller->StatusMessage, Loc::T("compare.failed"));
}

TEST_F(ControllerTable, TheEventRecordTellsWhatTheTableShows)
{
    testing::TempDir dir;
    ASSERT_TRUE(engine::EventLog::Open(dir / "events.jsonl"));
    Open("2000000000015", "Sweet", 100, Values(20, 0.5f, 5));
    controller->OpenTable();
    Place();
    // A new language redraws the pile's texts; only what the user chose counts as piles shown.
    Loc::Select("ru");
    // Placing wrote the first PilesShown with sugar and this choice writes the second with salt;
    // the language change in between must add none, which makes two.
    controller->SetNutrient(Nutrient::Salt);
    // The log is closed before it is read, so the count covers the finished record.
    engine::EventLog::Close();
    const auto text = engine::Files::ReadAll(dir / "events.jsonl").value_or("");
    std::size_t shown = 0;
    for (std::size_t at = text.find("PilesShown"); at != std::string::npos; at = text.find("PilesShown", at + 1)) {
        ++shown;
    }
    EXPECT_EQ(shown, 2u) << text;
    EXPECT_NE(text.find(R"("event":"TableOpened","code":"2000000000015","nutrient":"Sugar","portion":"Package")"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("event":"PilesShown","nutrient":"Sugar","portion":"Package","grams":20)"),
              std::string::npos)
        << text;
}

} // namespace
} // namespace kavero
