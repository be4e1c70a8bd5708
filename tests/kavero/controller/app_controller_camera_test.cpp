#include "kavero/controller/controller_fixture.h"

#include "engine/platform/vibration.h"
#include "kavero/app/basket.h"
#include "kavero/app/settings.h"

namespace kavero {
namespace {

using testing::ApiDocument;
using Mode = AppController::ScanMode;

constexpr const char* Demo = "3017620422003";
constexpr const char* Unknown = "2000000000015";

// A package read as the recogniser gives it: brand and name on the first lines.
constexpr const char* NutellaText = "nutella\nFerrero\n";
constexpr const char* OtherText = "Coca-Cola\nOriginal taste\n";

class CameraModesTest : public testing::ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        controller->SetScanning(true);
    }

    /// Runs frames until the recogniser has been asked `count` times in all.
    bool ReadsUntil(int count, double seconds = 5)
    {
        for (double t = 0; t < seconds; t += 0.05) {
            if (_script.Requests() >= count) {
                Frame();
                return true;
            }
            Frame();
        }
        return false;
    }
};

TEST_F(CameraModesTest, BasketModeAddsAHeldPackageOncePerSixSeconds)
{
    Settings::SetVibration(true);
    const int vibrations = engine::Platform::VibrationCount();
    controller->SetMode(Mode::Basket);

    controller->OnBarcodeRead(Demo);
    ASSERT_EQ(Basket::Items().size(), 1u);
    EXPECT_EQ(opened, 0) << "the product screen does not open in basket mode";
    EXPECT_EQ(controller->Product->Barcode, Demo);
    EXPECT_EQ(engine::Platform::VibrationCount(), vibrations + 1);
    const std::string score = std::to_string(controller->Score->Total);
    EXPECT_EQ(controller->StatusMessage, Loc::T("basket.added", controller->Product->Name, score));

    Frames(5.8);
    const int before = changed;
    controller->OnBarcodeRead(Demo);
    EXPECT_EQ(Basket::Items().size(), 1u);
    EXPECT_EQ(changed, before) << "a repeat changes nothing visible";

    Frames(0.3);
    controller->OnBarcodeRead(Demo);
    EXPECT_EQ(Basket::Items().size(), 2u);
}

TEST_F(CameraModesTest, BasketConfirmationOfAnUnratedProductShowsAQuestionMark)
{
    Serve(Unknown, {200, R"({"status":1,"product":{"product_name":"Mystery","nutriments":{}}})"});
    controller->SetMode(Mode::Basket);
    controller->OnBarcodeRead(Unknown);
    ASSERT_TRUE(FramesUntil([&] { return !controller->Loading; }));
    ASSERT_TRUE(controller->Score);
    ASSERT_FALSE(controller->Score->HasRating);
    EXPECT_EQ(controller->StatusMessage, Loc::T("basket.added", "Mystery", "?"));
    EXPECT_TRUE(scanner->Active());
}

TEST_F(CameraModesTest, ExplicitOpensShowTheProductEvenInBasketMode)
{
    controller->SetMode(Mode::Basket);
    controller->SaveCustomProduct(Unknown, "Typed in", 300, false, {});
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(Basket::Items().empty());
    EXPECT_FALSE(controller->MissingBarcode);
}

TEST_F(CameraModesTest, SamePackageTextTwiceOffersLocalMatchesThenSearchesOnline)
{
    ServeSearch(200, R"({"hits":[]})");
    _script.Push({NutellaText, ""});
    ASSERT_TRUE(ReadsUntil(1));
    ASSERT_FALSE(controller->CameraMatches().empty()) << "the package index knows the text";
    EXPECT_EQ(controller->CameraHint, "camera.choose");
    EXPECT_FALSE(controller->CameraSearchRunning());
    const std::size_t searches = _server.Count();

    _script.Push({NutellaText, ""});
    ASSERT_TRUE(ReadsUntil(2));
    EXPECT_TRUE(FramesUntil([&] { return _server.Count() > searches; }));
    EXPECT_TRUE(FramesUntil([&] { return controller->CameraHint != "camera.searching"; }));
    EXPECT_FALSE(controller->CameraMatches().empty());
    EXPECT_EQ(controller->CameraQueryText(), PackageSearch::CameraQuery(NutellaText));
}

TEST_F(CameraModesTest, MatchesExpireEightSecondsAfterTheLastSightingUnlessHeld)
{
    _script.Push({NutellaText, ""});
    ASSERT_TRUE(ReadsUntil(1));
    ASSERT_FALSE(controller->CameraMatches().empty());
    _script.Hold(true); // no further reads come back

    Frames(7.9);
    ASSERT_FALSE(controller->CameraMatches().empty());
    controller->HoldCameraMatches(1.5f);
    Frames(1.4);
    EXPECT_FALSE(controller->CameraMatches().empty()) << "held by the touch";
    Frames(0.2);
    EXPECT_TRUE(controller->CameraMatches().empty());
    EXPECT_EQ(controller->CameraHint, "camera.aim");
}

TEST_F(CameraModesTest, AnotherPackageInViewDropsTheOldMatches)
{
    _script.Push({NutellaText, ""});
    ASSERT_TRUE(ReadsUntil(1));
    ASSERT_FALSE(controller->CameraMatches().empty());
    _script.Push({"zzqx vvkw\nqqqq jjjj\n", ""});
    ASSERT_TRUE(ReadsUntil(2));
    EXPECT_TRUE(controller->CameraMatches().empty());
}

TEST_F(CameraModesTest, RecogniserErrorsOfferNothing)
{
    for (const char* error : {"camera", "reader", "timeout"}) {
        SCOPED_TRACE(error);
        _script.Push({NutellaText, error});
        const int before = _script.Requests();
        ASSERT_TRUE(ReadsUntil(before + 1));
        EXPECT_TRUE(controller->CameraMatches().empty());
        EXPECT_EQ(controller->CameraHint, "camera.aim");
    }
}

TEST_F(CameraModesTest, PackageReadsPauseBetweenReadsAndAfterAPause)
{
    _script.Push({"", "empty"});
    ASSERT_TRUE(ReadsUntil(1));
    _script.Push({"", "empty"});
    Frames(0.5); // reads are 0.6 s apart
    EXPECT_EQ(_script.Requests(), 1);
    Frames(0.2);
    EXPECT_EQ(_script.Requests(), 2);

    _loop.SetPaused(true);
    _loop.SetPaused(false);
    _script.Push({"", "empty"});
    Frames(0.9); // 1 s after a resume
    EXPECT_EQ(_script.Requests(), 2);
    Frames(0.2);
    EXPECT_EQ(_script.Requests(), 3);
}

TEST_F(CameraModesTest, AnswersOfCancelledWorkAreDropped)
{
    _script.Hold(true);
    ASSERT_TRUE(ReadsUntil(1));
    ASSERT_TRUE(controller->ReadingPackage());
    const auto epoch = controller->ScanEpoch();
    controller->SetScanning(false);
    EXPECT_GT(controller->ScanEpoch(), epoch);
    EXPECT_FALSE(controller->ReadingPackage());
    // The recogniser answers after the user left the scan screen.
    _script.Release({NutellaText, ""});
    Frames(0.2);
    EXPECT_TRUE(controller->CameraMatches().empty());
}

TEST_F(CameraModesTest, AnOnlineSearchAnsweringAfterTheScanScreenClosedIsDropped)
{
    // The answer takes a while, so that it is still on its way when the screen closes, even on a busy machine.
    ServeSearch(200, R"({"hits":[{"code":"5449000000996","product_name":"Coca-Cola","brands":["Coca-Cola"]}]})",
                1500);
    _script.Push({OtherText, ""});
    _script.Push({OtherText, ""});
    ASSERT_TRUE(ReadsUntil(2));
    ASSERT_TRUE(controller->CameraSearchRunning());
    controller->SetScanning(false);
    EXPECT_FALSE(controller->CameraSearchRunning());
    // Frames go on until well after the answer has come.
    FramesUntil([] { return false; }, 2.5);
    EXPECT_TRUE(controller->CameraMatches().empty());
    EXPECT_EQ(controller->CameraHint, "camera.aim");
}

TEST_F(CameraModesTest, NoPackageReadingOutsideTheScanModes)
{
    for (const Mode mode : {Mode::Nutrition}) {
        controller->SetMode(mode);
        const int before = _script.Requests();
        Frames(2);
        EXPECT_EQ(_script.Requests(), before);
    }
    controller->SetMode(Mode::Basket);
    Frames(2);
    EXPECT_GT(_script.Requests(), 0) << "basket mode reads package text as scan mode does";
}

TEST_F(CameraModesTest, LabelModeReadsEnumbersAndStopsTheScanner)
{
    controller->SetMode(Mode::Label);
    EXPECT_FALSE(scanner->Active());
    const auto version = controller->LabelVersion;
    _script.Push({"L|0.1|0.1|0.5|0.05|E330, E202\n", ""});
    ASSERT_TRUE(ReadsUntil(1));
    EXPECT_EQ(_script.DetailedRequests(), 1);
    EXPECT_EQ(controller->LabelVersion, version + 1);
    ASSERT_EQ(controller->LabelHits.size(), 2u);
    EXPECT_EQ(controller->LabelHits[0].Code, "E330");

    // Back to scan mode while a label read runs: its answer is dropped; reading works after return.
    _script.Hold(true);
    ASSERT_TRUE(ReadsUntil(2));
    ASSERT_TRUE(controller->ReadingLabel());
    controller->SetMode(Mode::Scan);
    EXPECT_TRUE(scanner->Active());
    const auto afterSwitch = controller->LabelVersion;
    _script.Release({"L|0.1|0.1|0.5|0.05|E100\n", ""});
    Frames(0.2);
    EXPECT_EQ(controller->LabelVersion, afterSwitch);
    EXPECT_TRUE(controller->LabelHits.empty());

    _script.Hold(false);
    controller->SetMode(Mode::Label);
    const int requests = _script.Requests();
    _script.Push({"", "empty"});
    ASSERT_TRUE(ReadsUntil(requests + 1));
    EXPECT_FALSE(controller->ReadingLabel());
}

TEST_F(CameraModesTest, ModeChangesClearTheStatusAndPinMode)
{
    controller->Toast("hello");
    controller->PinMode = true;
    controller->SetMode(Mode::Label);
    EXPECT_FALSE(controller->StatusMessage);
    EXPECT_FALSE(controller->PinMode);
    const int before = changed;
    controller->SetMode(Mode::Label);
    EXPECT_EQ(changed, before) << "the same mode again is ignored";
}

TEST_F(CameraModesTest, NutritionTableReadIgnoresASecondRequestWhileTheFirstRuns)
{
    controller->SetMode(Mode::Nutrition);
    _script.Hold(true);
    int results = 0;
    NutritionReader::Result last;
    controller->ReadNutritionTable([&](const NutritionReader::Result& r) {
        ++results;
        last = r;
    });
    EXPECT_TRUE(controller->ReadingTable);
    controller->ReadNutritionTable([&](const NutritionReader::Result&) { results += 100; });
    Frame();
    EXPECT_EQ(_script.Requests(), 1);
    _script.Release({"", "timeout"});
    Frames(0.1);
    EXPECT_EQ(results, 1);
    EXPECT_FALSE(controller->ReadingTable);
}

} // namespace
} // namespace kavero
