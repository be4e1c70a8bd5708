#include <gtest/gtest.h>

#include "engine/ar/kit_plane_finder.h"
#include "engine/ar/still_session.h"
#include "engine/scene/input/screen.h"
#include "engine/scene/node.h"
#include "engine/scene/scene.h"

#include <cmath>

namespace engine::ar {
namespace {

// A kit with a 1280 × 720 frame standing at a chosen pose.
class PosedKit final : public Session {
public:
    Pose pose = DeskPose();
    ScreenOrientation orientation = ScreenOrientation::Portrait;
    bool running = true;
    bool Running() const override { return running; }
    ar::Camera* Camera() override { return nullptr; }
    ScreenOrientation Orientation() const override { return orientation; }
    Pose CameraPose() const override { return pose; }
    int FrameWidth() const override { return 1280; }
    int FrameHeight() const override { return 720; }
};

class PlaneFinderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Screen::SetSize(540, 960);
        Session::SetCurrent(&kit);
    }
    void TearDown() override
    {
        Session::SetCurrent(nullptr);
        Scene::Main().Clear();
        Screen::ResetForTests();
    }
    PosedKit kit;
};

TEST_F(PlaneFinderTest, ScreenFieldOfViewFollowsTheFrameShownAspectFilled)
{
    // Portrait 9:16 shows the turned 720 × 1280 frame exactly: 65° across the sensor = the screen's height.
    EXPECT_NEAR(kit.ScreenFieldOfView(540, 960), 65.0f, 0.01f);
    // A wider screen crops the frame's top and bottom: less than 65° vertically.
    EXPECT_LT(kit.ScreenFieldOfView(960, 960), 65.0f);
    kit.orientation = ScreenOrientation::LandscapeLeft;
    // Upright 1280 × 720 frame on a 960 × 540 screen: vertical is the frame's short side.
    const float expected = 2 * std::atan(std::tan(32.5f * 3.14159265f / 180) * 720 / 1280) * 180 / 3.14159265f;
    EXPECT_NEAR(kit.ScreenFieldOfView(960, 540), expected, 0.01f);
}

TEST_F(PlaneFinderTest, TheCentreRayOfTheDeskPoseMeetsTheTableInFront)
{
    // 40 cm up, pitched 45°: the centre ray meets y = 0 40 cm ahead of the camera's foot.
    const Ray ray = kit.ScreenPointToRay({270, 480}, 540, 960);
    const auto hit = kit.HitTestPlane(ray);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->Position.x, 0, 1e-4f);
    EXPECT_NEAR(hit->Position.y, 0, 1e-6f);
    EXPECT_NEAR(hit->Position.z, 0, 1e-3f);
    // The pose faces away from the camera, laid flat.
    const Vec3 forward = hit->Rotation * Vec3::Forward();
    EXPECT_NEAR(forward.y, 0, 1e-4f);
    EXPECT_GT(forward.z, 0.99f);
    // Higher on the screen is further away on the table; right is right.
    const auto far = kit.HitTestPlane(kit.ScreenPointToRay({270, 700}, 540, 960));
    const auto right = kit.HitTestPlane(kit.ScreenPointToRay({500, 480}, 540, 960));
    ASSERT_TRUE(far);
    ASSERT_TRUE(right);
    EXPECT_GT(far->Position.z, 0.05f);
    EXPECT_GT(right->Position.x, 0.05f);
}

TEST_F(PlaneFinderTest, RaysThatMissTheTableGiveNothing)
{
    kit.pose = {{0, 0.4f, 0}, Quat::Euler(-10, 0, 0)}; // looking a little up
    EXPECT_FALSE(kit.HitTestPlane(kit.ScreenPointToRay({270, 480}, 540, 960)));
    kit.pose = {{0, -0.1f, 0}, Quat::Euler(45, 0, 0)}; // under the table
    EXPECT_FALSE(kit.HitTestPlane(kit.ScreenPointToRay({270, 480}, 540, 960)));
}

TEST_F(PlaneFinderTest, AutomaticHitsWhileTheTableIsUnderTheCentreAndTheIndicatorFollows)
{
    Node& node = Scene::Main().CreateNode("PlaneFinder");
    Node& indicator = node.CreateChild("PlaneIndicator");
    auto& finder = node.AddComponent<KitPlaneFinder>();
    std::vector<bool> automatic;
    auto sub = finder.AutomaticHitTestResult.Subscribe(
        [&](const std::optional<HitResult>& hit) { automatic.push_back(hit.has_value()); });

    finder.Update();
    EXPECT_EQ(automatic, std::vector<bool>{true});
    EXPECT_TRUE(indicator.ActiveSelf());
    EXPECT_NEAR(indicator.Position().z, 0, 1e-3f);

    kit.pose = {{0, 0.4f, 0}, Quat::Euler(-10, 0, 0)};
    finder.Update();
    EXPECT_EQ(automatic, (std::vector<bool>{true, false}));
    EXPECT_FALSE(finder.LastAutomaticHit());
    EXPECT_FALSE(indicator.ActiveSelf());

    kit.pose = DeskPose();
    kit.running = false;
    finder.Update();
    EXPECT_EQ(automatic, (std::vector<bool>{true, false, false})) << "a stopped kit finds nothing";
}

TEST_F(PlaneFinderTest, InteractiveHitAnswersThroughTheEventAndThePositionerMovesTheStage)
{
    Node& node = Scene::Main().CreateNode("PlaneFinder");
    auto& finder = node.AddComponent<KitPlaneFinder>();
    ContentPositioner positioner;
    positioner.DuplicateStage = false;
    Node& stage = Scene::Main().CreateNode("Stage");
    Node& content = stage.CreateChild("Content");
    content.SetLocalPosition({0, 0.05f, 0});

    std::vector<std::optional<HitResult>> answers;
    auto sub = finder.InteractiveHitTestResult.Subscribe(
        [&](const std::optional<HitResult>& hit) { answers.push_back(hit); });
    EXPECT_FALSE(positioner.PositionContentAtHit(HitResult{}));
    positioner.AnchorStage = &stage;

    finder.PerformHitTest({400, 600});
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0]);
    EXPECT_GT(answers[0]->Position.x, 0.01f);
    EXPECT_TRUE(positioner.PositionContentAtHit(*answers[0]));
    EXPECT_NEAR(stage.Position().x, answers[0]->Position.x, 1e-6f);
    EXPECT_NEAR(content.Position().y, 0.05f, 1e-6f);

    // The sky: an answer, but an empty one.
    finder.PerformHitTest({270, 5000});
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_FALSE(answers[1]);
}

} // namespace
} // namespace engine::ar
