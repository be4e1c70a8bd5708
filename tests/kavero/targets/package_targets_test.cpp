/*
 * Checks image targets that come from two sources: a demo list in the resources, and pins made at
 * run time from snapshots. The component hands both to the current session, here a StillSession,
 * and turns its status changes into TargetFound and TargetLost, which the fixture writes down as
 * strings. Demo targets appear after the kit is running, Start has been called and
 * StartupHooks::RunPending has finished the pictures. Nodes given to Destroy go at FlushDestroys,
 * so tests that look for their absence call it first.
 */
#include "engine/ar/still_session.h"
#include "engine/core/files.h"
#include "engine/core/resources.h"
#include "engine/render/image.h"
#include "engine/scene/node.h"
#include "engine/scene/scene.h"
#include "engine/scene/startup_hooks.h"
#include "kavero/recognition/targets/package_targets.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace kavero {
namespace {

using engine::ar::StillSession;
using engine::ar::TrackingStatus;

// A picture texture as a pin snapshot would be: readable RGBA.
std::shared_ptr<engine::Texture> Snapshot(int size = 80)
{
    auto texture = engine::Texture::Create(size, size, engine::TextureFormat::RGBA8, false, true);
    std::vector<std::uint8_t> pixels(std::size_t(size) * size * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // i / 4 is the pixel index, so the four channels of a pixel share one value: pixel 8 gives
        // 1 * 36 = 36. The largest is 6 * 36 = 216, which fits a byte. At 80 pixels a row the
        // pattern shifts by three on each line and forms slanted stripes.
        pixels[i] = static_cast<std::uint8_t>((i / 4) % 7 * 36);
    }
    texture->SetPixels(std::move(pixels));
    return texture;
}

class PackageTargetsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine::ar::Session::SetCurrent(&kit);
        kit.SetFrames({engine::ar::GrayFrame{64, 64, 64, std::vector<std::uint8_t>(64 * 64, 128)}});
        node = &engine::Scene::Main().CreateNode("Targets");
        targets = &node->AddComponent<PackageTargets>();
        found = targets->TargetFound.Subscribe([this](const std::string& barcode, engine::Node& target, engine::Vec2 size) {
            // std::to_string prints six decimals, so a width of 0.095 becomes 0.095000 and five
            // characters keep 0.095.
            events.push_back("found " + barcode + " " + target.Name() + " " + std::to_string(size.x).substr(0, 5));
        });
        lost = targets->TargetLost.Subscribe([this](const std::optional<std::string>& barcode, engine::Node& target) {
            // A dash stands for a loss reported without a barcode, as when a pin is removed; a
            // loss of tracking still carries the barcode.
            events.push_back("lost " + barcode.value_or("-") + " " + target.Name());
        });
    }
    void TearDown() override
    {
        // The subscriptions go first, so clearing the scene cannot add events any more.
        found.Reset();
        lost.Reset();
        // The session is a member of this fixture, and the global pointer must not outlive it.
        engine::ar::Session::SetCurrent(nullptr);
        engine::Scene::Main().Clear();
        // The resource root is global too, and some tests point it at a temporary folder.
        engine::Resources::SetRoot({});
    }
    testing::FreshApp app;
    testing::LogCapture log;
    StillSession kit;
    engine::Node* node = nullptr;
    PackageTargets* targets = nullptr;
    std::vector<std::string> events;
    engine::Subscription found;
    engine::Subscription lost;
};

TEST_F(PackageTargetsTest, DemoTargetsAreMadeOnceWhenTheKitStartsAndReportTheirBarcodes)
{
    targets->Start();
    EXPECT_EQ(targets->TargetCount(), 0) << "not before the kit runs";
    kit.Start();
    EXPECT_EQ(targets->TargetCount(), 0) << "the pictures are still being decoded";
    engine::StartupHooks::RunPending(); // the next frame starts
    EXPECT_EQ(targets->TargetCount(), 5);
    EXPECT_TRUE(log.Contains("[Kavero] 5 package targets ready"));
    const auto made = kit.Targets();
    ASSERT_EQ(made.size(), 5u);
    EXPECT_EQ(made[0]->TargetName(), "3017620422003");
    EXPECT_NEAR(made[0]->Size().x, 0.095f, 1e-6f);

    // A restart of the kit makes nothing new.
    targets->CreateDemoTargets();
    EXPECT_EQ(kit.Targets().size(), 5u);

    // Every change is forwarded: tracked and extended-tracked are found, the others lost.
    kit.SetTargetStatus("3017620422003", TrackingStatus::Tracked);
    kit.SetTargetStatus("3017620422003", TrackingStatus::ExtendedTracked);
    kit.SetTargetStatus("3017620422003", TrackingStatus::Limited);
    kit.SetTargetStatus("3017620422003", TrackingStatus::NoPose);
    const std::vector<std::string> expected = {
        "found 3017620422003 ImageTarget 3017620422003 0.095",
        "found 3017620422003 ImageTarget 3017620422003 0.095",
        "lost 3017620422003 ImageTarget 3017620422003",
        "lost 3017620422003 ImageTarget 3017620422003",
    };
    EXPECT_EQ(events, expected);
}

TEST_F(PackageTargetsTest, MissingPicturesAndRefusedTargetsAreWarnedAndSkipped)
{
    testing::TempDir root;
    // The list is read from Demo, while its pictures are looked up in Targets. The entries cover a
    // missing picture, a good one, a good one without a barcode, and a value that is not an object
    // at all.
    ASSERT_TRUE(engine::Files::WriteAtomic(root / "Demo" / "targets.json", R"({"targets": [
        {"barcode": "1", "image": "gone.png", "widthMeters": 0.1},
        {"barcode": "2", "image": "ok.png", "widthMeters": 0.1},
        {"image": "ok.png"},
        "not an object"]})"));
    engine::Image picture(8, 8, 4);
    ASSERT_TRUE(picture.SavePng(root / "Targets" / "ok.png"));
    engine::Resources::SetRoot(root.Path());

    kit.Start();
    kit.AnswerTargets(StillSession::TargetAnswer::Throw);
    targets->Start();
    engine::StartupHooks::RunPending();
    EXPECT_EQ(targets->TargetCount(), 0);
    EXPECT_TRUE(log.Contains("[Kavero] missing target image gone.png"));
    EXPECT_TRUE(log.Contains("[Kavero] could not create target ok.png"));
    EXPECT_TRUE(log.Contains("[Kavero] missing target image "));

    kit.AnswerTargets(StillSession::TargetAnswer::Make);
    // An attempt that made nothing does not block the next one, unlike the repeated call after
    // five targets were made. Called directly, it creates the targets before it returns, without
    // RunPending.
    targets->CreateDemoTargets();
    // The entry without a barcode is still a target (named by the empty barcode).
    EXPECT_EQ(targets->TargetCount(), 2);
}

TEST_F(PackageTargetsTest, AMissingListMakesNoTargetsSilently)
{
    testing::TempDir root;
    engine::Resources::SetRoot(root.Path());
    kit.Start();
    targets->Start();
    engine::StartupHooks::RunPending();
    EXPECT_EQ(targets->TargetCount(), 0);
    EXPECT_TRUE(log.Contains("[Kavero] 0 package targets ready") == false);
}

TEST_F(PackageTargetsTest, TheSeventhPinPushesOutTheFirst)
{
    kit.Start();
    // Holding the textures here keeps the objects around, so IsAlive can still be asked after the
    // component has destroyed one.
    std::vector<std::shared_ptr<engine::Texture>> textures;
    for (int i = 1; i <= 7; ++i) {
        auto snapshot = Snapshot();
        textures.push_back(snapshot);
        ASSERT_TRUE(targets->Pin("400638133393" + std::to_string(i % 10), snapshot, 0.12f));
    }
    // Seven pins leave MaxPins, so the limit is six and the oldest makes room. Target names are
    // built as pin, barcode and serial, which keeps two pins of one product apart.
    EXPECT_EQ(targets->PinnedCount(), PackageTargets::MaxPins);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], "lost - ImageTarget pin_4006381333931_1");
    EXPECT_FALSE(textures[0]->IsAlive()) << "the first pin's texture is destroyed";
    EXPECT_TRUE(textures[1]->IsAlive());
    engine::Scene::Main().FlushDestroys();
    // The kit keeps an empty slot for a destroyed target, so the seventh stays at index 6.
    EXPECT_EQ(kit.Targets()[0], nullptr) << "the first pin's target is gone";
    EXPECT_EQ(kit.Targets()[6]->TargetName(), "pin_4006381333937_7");

    // A pin reports the product's barcode like a demo target.
    kit.SetTargetStatus("pin_4006381333937_7", TrackingStatus::Tracked);
    EXPECT_EQ(events.back(), "found 4006381333937 ImageTarget pin_4006381333937_7 0.120");
}

TEST_F(PackageTargetsTest, ClearPinsLosesEachPinOldestFirst)
{
    kit.Start();
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(targets->Pin("code" + std::to_string(i), Snapshot(), 0.12f));
    }
    targets->ClearPins();
    const std::vector<std::string> expected = {"lost - ImageTarget pin_code1_1", "lost - ImageTarget pin_code2_2",
                                               "lost - ImageTarget pin_code3_3"};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(targets->PinnedCount(), 0);
}

TEST_F(PackageTargetsTest, PinsThatCannotBeMadeLeaveTheSnapshotToTheCaller)
{
    // The same snapshot goes through every failure below. The component takes it over when a pin
    // succeeds; until then it must stay alive for another try.
    auto snapshot = Snapshot();
    EXPECT_FALSE(targets->Pin("1", snapshot, 0.12f)) << "kit not running";
    kit.Start();
    EXPECT_FALSE(targets->Pin("1", nullptr, 0.12f));
    kit.AnswerTargets(StillSession::TargetAnswer::Refuse);
    EXPECT_FALSE(targets->Pin("1", snapshot, 0.12f));
    kit.AnswerTargets(StillSession::TargetAnswer::Throw);
    EXPECT_FALSE(targets->Pin("1", snapshot, 0.12f));
    EXPECT_TRUE(log.Contains("[Kavero] pin failed: target database full"));
    kit.SetCameraPresent(false);
    kit.AnswerTargets(StillSession::TargetAnswer::Make);
    EXPECT_FALSE(targets->Pin("1", snapshot, 0.12f)) << "no camera";
    EXPECT_EQ(targets->PinnedCount(), 0);
    EXPECT_TRUE(snapshot->IsAlive());

    // The serial counts every attempt that reached the kit.
    kit.SetCameraPresent(true);
    ASSERT_TRUE(targets->Pin("1", snapshot, 0.12f));
    // Refuse and Throw used up serials 1 and 2, so this pin gets 3. The calls without a running
    // kit, a picture or a camera failed earlier and took none.
    EXPECT_EQ(kit.Targets().back()->TargetName(), "pin_1_3");
}

TEST_F(PackageTargetsTest, DestroyingTheComponentFreesThePinTextures)
{
    kit.Start();
    auto snapshot = Snapshot();
    ASSERT_TRUE(targets->Pin("1", snapshot, 0.12f));
    // After a successful Pin the texture belongs to the component, which has to destroy it along
    // with itself. No loss is reported for the pin on the way, as the empty event list below
    // shows.
    engine::Object::Destroy(node);
    engine::Scene::Main().FlushDestroys();
    EXPECT_FALSE(snapshot->IsAlive());
    // Its targets stay with the kit, and their changes reach no one.
    EXPECT_NE(kit.Targets().back(), nullptr);
    kit.SetTargetStatus("pin_1_1", TrackingStatus::Tracked);
    EXPECT_TRUE(events.empty());
}

TEST_F(PackageTargetsTest, AComponentDestroyedWhileItsPicturesDecodeMakesNoTargets)
{
    kit.Start();
    targets->Start();
    engine::Object::Destroy(node);
    engine::Scene::Main().FlushDestroys();
    // The work queued by Start runs only now, after its component is gone, and has to notice that
    // before it touches the component or makes a target.
    engine::StartupHooks::RunPending();
    EXPECT_TRUE(kit.Targets().empty());
    EXPECT_FALSE(log.Contains("package targets ready"));
}

} // namespace
} // namespace kavero
