#include "engine/core/clock.h"
#include "engine/ar/still_session.h"
#include "engine/core/event_log.h"
#include "engine/core/resources.h"
#include "engine/core/routine.h"
#include "engine/core/files.h"
#include "engine/net/web_request.h"
#include "engine/render/camera.h"
#include "engine/scene/frame_loop.h"
#include "engine/scene/input/screen.h"
#include "engine/scene/node.h"
#include "engine/scene/scene.h"
#include "kavero/app/loc.h"
#include "kavero/controller/app_controller.h"
#include "kavero/products/open_food_facts.h"
#include "kavero/products/scan_history.h"
#include "kavero/recognition/targets/package_targets.h"
#include "kavero/table/score_badge.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace kavero {
namespace {

constexpr const char* Spread = "3017620422003";
constexpr const char* Cola = "5449000000996";

TEST(ShelfRanks, BetterMeansSuitableFirstThenAHigherTotal)
{
    struct Case {
        const char* name;
        std::vector<bool> unsuitable;
        std::vector<std::int32_t> totals;
        std::vector<int> ranks;
    };
    for (const Case& c : {
             Case{"80, 60, 60", {false, false, false}, {80, 60, 60}, {1, 2, 2}},
             Case{"equal", {false, false}, {50, 50}, {1, 1}},
             Case{"suitable 40 beats unsuitable 90", {false, true}, {40, 90}, {1, 2}},
             Case{"alone", {false}, {70}, {1}},
             Case{"shared places skip", {false, false, false, false}, {90, 70, 70, 10}, {1, 2, 2, 4}},
             Case{"none", {}, {}, {}},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppController::ShelfRanks(c.unsuitable, c.totals), c.ranks);
    }
}

// Packages recognised in front of the main camera, their badges on the real score badge component.
struct ControllerBadges : ::testing::Test {
    testing::FreshApp app;
    testing::TempDir dir;
    AppController* controller = nullptr;
    int changed = 0;
    int opened = 0;
    engine::Subscription s1, s2;

    void SetUp() override
    {
        Reset();
        OpenFoodFacts::ResetForTests();
        engine::Net::SetOffline(true);
        Loc::Select("en");
        engine::Screen::SetSize(540, 960);
        engine::Node& eye = engine::Scene::Main().CreateNode("Camera");
        eye.SetPosition({0, 0, -0.6f});
        eye.LookAt({0, 0, 0});
        eye.AddComponent<engine::Camera>().SetMain(true);
        controller = &engine::Scene::Main().CreateNode("App").AddComponent<AppController>();
        s1 = controller->Changed.Subscribe([this] { ++changed; });
        s2 = controller->ProductOpened.Subscribe([this] { ++opened; });
        ASSERT_TRUE(engine::EventLog::Open(dir / "events.jsonl"));
        Frames(1);
        controller->SetScanning(true);
    }
    void TearDown() override
    {
        engine::EventLog::Close();
        s1.Reset();
        s2.Reset();
        Reset();
        engine::Net::ResetForTests();
    }
    static void Reset()
    {
        engine::Scene::ResetForTests();
        engine::Scheduler::Main().StopAll();
        engine::FrameLoop::Main().ResetForTests();
        engine::Time::Frame().Reset();
        engine::Screen::ResetForTests();
    }
    static void Frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            engine::FrameLoop::Main().RunFrame(1.0 / 60);
        }
    }
    engine::Node& Target(const char* name, float x)
    {
        engine::Node& node = engine::Scene::Main().CreateNode(name);
        node.SetPosition({x, 0, 0});
        // Image targets lie with their face towards the viewer.
        node.LookAt({x, 0, -1});
        return node;
    }
    std::string Events() const { return engine::Files::ReadAll(dir / "events.jsonl").value_or(""); }
};

TEST_F(ControllerBadges, ABadgeOverEachPackageAndRanksAlongTheShelf)
{
    engine::Node& spread = Target("Spread", -0.12f);
    engine::Node& cola = Target("Cola", 0.12f);
    controller->OnPackageFound(Spread, spread, {0.1f, 0.15f});
    EXPECT_EQ(controller->LastSeen->Barcode, Spread);
    controller->OnPackageFound(Cola, cola, {0.07f, 0.12f});
    Frames(5);
    ASSERT_EQ(controller->VisibleBadges().size(), 2u);
    EXPECT_EQ(controller->LastSeen->Barcode, Cola);
    EXPECT_EQ(ScanHistory::Entries().size(), 2u);

    const int spreadTotal = ProductScore::Compute(*OpenFoodFacts::Parse(*engine::Resources::LoadText("Demo/3017620422003"))).Total;
    const std::string events = Events();
    EXPECT_NE(events.find(std::string(R"("event":"BadgeShown","barcode":"3017620422003","total":)") +
                          std::to_string(spreadTotal)),
              std::string::npos)
        << events;
    EXPECT_NE(events.find(R"("rank":2)"), std::string::npos) << events;
    EXPECT_NE(events.find(R"("rank":1)"), std::string::npos) << events;

    // Lost, its badge hides; the other then stands alone without a rank.
    controller->OnPackageLost(std::string(Cola), cola);
    Frames(1);
    EXPECT_EQ(controller->VisibleBadges().size(), 1u);
    EXPECT_NE(Events().rfind(R"("barcode":"3017620422003","total":)" + std::to_string(spreadTotal) + R"(,"rank":0)"),
              std::string::npos);
}

TEST_F(ControllerBadges, AProductWithoutAScoreTakesNoPlaceOnTheShelf)
{
    constexpr const char* Unscored = "4056489161424"; // a demo product the score cannot rate
    engine::Node& spread = Target("Spread", -0.2f);
    engine::Node& muesli = Target("Muesli", 0);
    engine::Node& unscored = Target("Unscored", 0.2f);
    controller->OnPackageFound(Spread, spread, {0.1f, 0.15f});
    controller->OnPackageFound("4016993104836", muesli, {0.1f, 0.15f});
    controller->OnPackageFound(Unscored, unscored, {0.1f, 0.15f});
    Frames(5);
    ASSERT_EQ(controller->VisibleBadges().size(), 3u);
    int ranked = 0;
    for (ScoreBadge* badge : controller->VisibleBadges()) {
        const bool tag = badge->Root().Find("Card/Rank")->ActiveSelf();
        if (badge->Total() < 0) {
            EXPECT_FALSE(tag);
            EXPECT_FLOAT_EQ(badge->Alpha(), 1);
            continue;
        }
        ++ranked;
        EXPECT_TRUE(tag);
    }
    EXPECT_EQ(ranked, 2);
    const std::string events = Events();
    EXPECT_NE(events.find(std::string(R"("barcode":")") + Unscored + R"(","total":-1,"rank":0)"), std::string::npos)
        << events;
    EXPECT_EQ(events.find(std::string(R"("barcode":")") + Unscored + R"(","total":-1,"rank":3)"), std::string::npos)
        << events;
}

TEST_F(ControllerBadges, SeenAgainRefreshesTheBadgeButNotTheHistory)
{
    engine::Node& spread = Target("Spread", 0);
    controller->OnPackageFound(Spread, spread, {0.1f, 0.15f});
    const int before = changed;
    const auto entries = ScanHistory::Entries().size();
    controller->OnPackageFound(Spread, spread, {0.1f, 0.15f});
    EXPECT_EQ(changed, before);
    EXPECT_EQ(ScanHistory::Entries().size(), entries);
    EXPECT_EQ(spread.ChildCount(), 1u) << "one badge per target, reused";
}

TEST_F(ControllerBadges, NoBadgesWhileTheScanScreenIsAwayOrForUnknownPackages)
{
    engine::Node& unknown = Target("Unknown", 0);
    controller->OnPackageFound("2000000000015", unknown, {0.1f, 0.15f});
    EXPECT_EQ(unknown.ChildCount(), 0u);

    engine::Node& spread = Target("Spread", 0);
    controller->OnPackageFound(Spread, spread, {0.1f, 0.15f});
    Frames(2);
    ASSERT_EQ(controller->VisibleBadges().size(), 1u);
    controller->SetScanning(false);
    Frames(1);
    EXPECT_TRUE(controller->VisibleBadges().empty());
    engine::Node& cola = Target("Cola", 0.2f);
    controller->OnPackageFound(Cola, cola, {0.1f, 0.15f});
    EXPECT_EQ(cola.ChildCount(), 0u);
}

TEST_F(ControllerBadges, ATapOnABadgeOpensItsProduct)
{
    engine::Node& spread = Target("Spread", 0);
    controller->OnPackageFound(Spread, spread, {0.1f, 0.15f});
    Frames(30);
    auto* badge = controller->VisibleBadges().at(0);
    const auto centre = engine::Camera::Main()->WorldToScreenPoint(badge->GetNode().Position());
    EXPECT_FALSE(controller->TryOpenBadgeAt(5, 5));
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(controller->TryOpenBadgeAt(centre.x, centre.y));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(controller->Product->Barcode, Spread);

    // A badge behind the camera is never hit.
    spread.SetPosition({0, 0, -2});
    Frames(1);
    const auto behind = engine::Camera::Main()->WorldToScreenPoint(badge->GetNode().Position());
    EXPECT_FALSE(controller->TryOpenBadgeAt(behind.x, behind.y));
}

TEST_F(ControllerBadges, PinModeOffersAReadCodeInsteadOfOpeningIt)
{
    controller->SetPinMode(true);
    EXPECT_EQ(controller->StatusMessage, Loc::T("pin.start", ""));
    controller->OnBarcodeRead(Spread);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(controller->LastSeen->Barcode, Spread);
    EXPECT_EQ(controller->StatusMessage, Loc::T("pin.instruction", controller->LastSeen->Name));

    controller->SetPinMode(false);
    EXPECT_FALSE(controller->StatusMessage);
    controller->OnBarcodeRead(Cola);
    EXPECT_EQ(opened, 1);

    controller->PreparePin();
    EXPECT_TRUE(controller->PinMode);
    EXPECT_EQ(controller->LastSeen->Barcode, Cola);
    EXPECT_EQ(controller->StatusMessage, Loc::T("pin.instruction", controller->LastSeen->Name));
    controller->SetMode(AppController::ScanMode::Label);
    EXPECT_FALSE(controller->PinMode);
}

// The controller with the real package targets on a still kit.
struct ControllerPins : ::testing::Test {
    testing::FreshApp app;
    engine::ar::StillSession kit;
    PackageTargets* targets = nullptr;
    AppController* controller = nullptr;

    void SetUp() override
    {
        ControllerBadges::Reset();
        OpenFoodFacts::ResetForTests();
        engine::Net::SetOffline(true);
        Loc::Select("en");
        engine::Screen::SetSize(540, 960);
        engine::ar::Session::SetCurrent(&kit);
        kit.SetFrames({Patterned()});
        kit.SetGrayscaleFormat(true);
        engine::Node& eye = engine::Scene::Main().CreateNode("Camera");
        eye.AddComponent<engine::Camera>().SetMain(true);
        targets = &engine::Scene::Main().CreateNode("Targets").AddComponent<PackageTargets>();
        controller = &engine::Scene::Main().CreateNode("App").AddComponent<AppController>();
        controller->Configure(nullptr, targets, nullptr, nullptr);
        kit.Start();
        // The demo targets are made at the start of the frame after the components start.
        ControllerBadges::Frames(2);
        controller->SetScanning(true);
    }
    void TearDown() override
    {
        ControllerBadges::Reset();
        engine::ar::Session::SetCurrent(nullptr);
        engine::Net::ResetForTests();
    }
    // A frame with plenty of edges, as a printed package is.
    static engine::ar::GrayFrame Patterned()
    {
        engine::ar::GrayFrame frame{640, 480, 640, std::vector<std::uint8_t>(640u * 480u, 0)};
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) {
                frame.Pixels[std::size_t(y) * 640 + x] = ((x / 6 + y / 9) % 2) != 0 ? 230 : 20;
            }
        }
        return frame;
    }
    std::string Status() const { return controller->StatusMessage.value_or(""); }
};

TEST_F(ControllerPins, ATrackedDemoPackageGetsItsBadge)
{
    ASSERT_GT(targets->TargetCount(), 0);
    kit.SetTargetStatus(Spread, engine::ar::TrackingStatus::Tracked);
    ControllerBadges::Frames(2);
    ASSERT_EQ(controller->VisibleBadges().size(), 1u);
    EXPECT_EQ(controller->LastSeen->Barcode, Spread);
    kit.SetTargetStatus(Spread, engine::ar::TrackingStatus::NoPose);
    ControllerBadges::Frames(1);
    EXPECT_TRUE(controller->VisibleBadges().empty());
}

TEST_F(ControllerPins, PinningSaysWhatHappened)
{
    const engine::Rect viewfinder{70, 280, 400, 400};
    controller->PinLastSeen(viewfinder);
    EXPECT_EQ(Status(), Loc::T("pin.no_product"));

    controller->OpenBarcode(Spread);
    kit.SetFrames({engine::ar::GrayFrame{640, 480, 640, std::vector<std::uint8_t>(640u * 480u, 128)}});
    controller->PinLastSeen(viewfinder);
    EXPECT_EQ(Status(), Loc::T("pin.low_detail")) << "a blank wall";
    EXPECT_EQ(controller->PinnedCount(), 0);

    kit.SetFrames({Patterned()});
    kit.AnswerTargets(engine::ar::StillSession::TargetAnswer::Refuse);
    controller->PinLastSeen(viewfinder);
    EXPECT_EQ(Status(), Loc::T("pin.failed"));
    EXPECT_EQ(controller->PinnedCount(), 0);

    kit.AnswerTargets(engine::ar::StillSession::TargetAnswer::Make);
    controller->PinLastSeen(viewfinder);
    EXPECT_EQ(Status(), Loc::T("pin.done", controller->LastSeen->Name));
    EXPECT_EQ(controller->PinnedCount(), 1);
    controller->SetPinMode(true);
    controller->PinLastSeen(viewfinder);
    EXPECT_EQ(Status(), Loc::T("pin.done_next", controller->LastSeen->Name));
    EXPECT_EQ(controller->PinnedCount(), 2);

    controller->ClearPins();
    EXPECT_EQ(Status(), Loc::T("pin.cleared"));
    EXPECT_EQ(controller->PinnedCount(), 0);

    kit.Stop();
    controller->PinLastSeen(viewfinder);
    EXPECT_EQ(Status(), Loc::T("pin.camera"));
}

} // namespace
} // namespace kavero
