#include <gtest/gtest.h>

#include "engine/ar/camera/feature_tracker.h"
#include "engine/ar/camera/matched_targets.h"
#include "engine/core/image_decoder.h"
#include "engine/scene/scene.h"
#include "support/test_env.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <future>

namespace engine::ar::camera {
namespace {

DecodedImage Face()
{
    auto face = DecodeImageFile(KAVERO_TEST_RESOURCES "/Targets/4001686735145.png", {.Channels = 1});
    EXPECT_TRUE(face);
    return *face;
}

// A 640 × 480 frame of a camera with `intrinsics` looking at the face printed `width` metres wide,
// `distance` metres straight ahead, turned `roll` degrees about the line of sight, on a mid gray.
std::vector<std::uint8_t> Frame(const DecodedImage& face, float width, float distance, float roll,
                                const Intrinsics& k, float shiftX = 0)
{
    const double s = width / face.Width;
    const double c = std::cos(roll * M_PI / 180), n = std::sin(roll * M_PI / 180);
    // Picture pixel → metres on the plane (x right, y down as the image rows) → camera pixels.
    std::vector<cv::Point2f> from, to;
    for (auto [u, v] : {std::pair{0.0, 0.0}, {double(face.Width), 0.0}, {double(face.Width), double(face.Height)},
                        {0.0, double(face.Height)}}) {
        const double x = (u - face.Width / 2.0) * s, y = (v - face.Height / 2.0) * s;
        const double xr = c * x - n * y + shiftX, yr = n * x + c * y;
        from.emplace_back(static_cast<float>(u), static_cast<float>(v));
        to.emplace_back(static_cast<float>(k.fx * xr / distance + k.cx), static_cast<float>(k.fy * yr / distance + k.cy));
    }
    const cv::Mat h = cv::getPerspectiveTransform(from, to);
    cv::Mat source(face.Height, face.Width, CV_8UC1, const_cast<std::uint8_t*>(face.Pixels.data()));
    cv::Mat frame(480, 640, CV_8UC1, cv::Scalar(128));
    cv::warpPerspective(source, frame, h, frame.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
    return {frame.data, frame.data + frame.total()};
}

TEST(FeatureMatcherTest, FindsAPrintedFaceWithItsPose)
{
    const DecodedImage face = Face();
    FeatureMatcher matcher;
    ASSERT_TRUE(matcher.Available()) << matcher.Problem();
    ASSERT_EQ(matcher.AddTarget(face.Pixels, face.Width, face.Height, 0.14f), 0);
    const Intrinsics k = Intrinsics::FromFieldOfView(640, 480, 65);

    struct Case {
        float distance, roll, shift;
    };
    for (const Case c : {Case{0.35f, 0, 0}, Case{0.45f, 20, 0.03f}, Case{0.3f, -90, 0}}) {
        const auto frame = Frame(face, 0.14f, c.distance, c.roll, k, c.shift);
        const auto sightings = matcher.Match(frame, 640, 480, 640, k);
        ASSERT_EQ(sightings.size(), 1u) << c.distance << " " << c.roll;
        const Sighting& s = sightings[0];
        EXPECT_GE(s.inliers, MatchedTargets::TrackedInliers);
        EXPECT_NEAR(s.centre.z, c.distance, 0.02f * c.distance);
        EXPECT_NEAR(s.centre.x, c.shift, 0.01f);
        EXPECT_NEAR(s.centre.y, 0, 0.01f);
        // Facing the camera; its up turned by the roll (image rows run down, the camera's y up).
        EXPECT_LT(s.normal.z, -0.95f);
        const float rad = c.roll * 3.14159265f / 180;
        EXPECT_NEAR(s.up.x, std::sin(rad), 0.08f);
        EXPECT_NEAR(s.up.y, std::cos(rad), 0.08f);
    }
}

TEST(FeatureMatcherTest, OtherPicturesAndBlankFramesAreNotSightings)
{
    const DecodedImage face = Face();
    FeatureMatcher matcher;
    ASSERT_EQ(matcher.AddTarget(face.Pixels, face.Width, face.Height, 0.14f), 0);
    const Intrinsics k = Intrinsics::FromFieldOfView(640, 480, 65);
    const std::vector<std::uint8_t> blank(640 * 480, 128);
    EXPECT_TRUE(matcher.Match(blank, 640, 480, 640, k).empty());
    auto other = DecodeImageFile(KAVERO_TEST_RESOURCES "/Targets/4016993104836.png", {.Channels = 1});
    ASSERT_TRUE(other);
    EXPECT_TRUE(matcher.Match(Frame(*other, 0.12f, 0.3f, 0, k), 640, 480, 640, k).empty());
    // A featureless picture cannot become a target.
    const std::vector<std::uint8_t> flat(200 * 200, 90);
    EXPECT_EQ(matcher.AddTarget(flat, 200, 200, 0.1f), -1);
    EXPECT_EQ(matcher.TargetCount(), 1);
}

TEST(MatchedTargetsTest, StatesFollowTheSightingsOffTheMainThread)
{
    const DecodedImage face = Face();
    const Intrinsics k = Intrinsics::FromFieldOfView(640, 480, 65);
    const auto seen = Frame(face, 0.14f, 0.35f, 0, k);
    const std::vector<std::uint8_t> blank(640 * 480, 128);
    MatchedTargets targets;
    ImageTarget* target = targets.Add({face.Width, face.Height, 1, face.Pixels}, 0.14f, "4001686735145");
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->Size().x, 0.14f);
    std::vector<TrackingStatus> states;
    auto sub = target->StatusChanged.Subscribe([&](TrackingStatus s) { states.push_back(s); });

    // The camera 40 cm up, looking along +z: the face stands 35 cm ahead of it.
    const Pose sensor{{0, 0.4f, 0}, Quat::Identity()};
    // A few frames of the same view: results come a frame after the frame they are from.
    auto step = [&](const std::vector<std::uint8_t>& frame, double now) {
        for (int i = 0; i < 3; ++i) {
            targets.Update({640, 480, 640, frame}, k, sensor, now);
            targets.WaitIdle();
        }
    };
    step(seen, 0);
    ASSERT_EQ(states, std::vector<TrackingStatus>{TrackingStatus::Tracked}) << "repeats raise nothing";
    EXPECT_NEAR(target->GetNode().Position().z, 0.35f, 0.01f);
    EXPECT_NEAR(target->GetNode().Position().y, 0.4f, 0.01f);
    // +y out of the printed side, towards the camera.
    EXPECT_LT(target->GetNode().Up().z, -0.95f);

    step(blank, 0.5);
    EXPECT_EQ(states.back(), TrackingStatus::ExtendedTracked);
    step(blank, 1.6);
    EXPECT_EQ(states.back(), TrackingStatus::NoPose);
    Scene::Main().Clear();
}

TEST(MatchedTargetsTest, PicturesHandedOverWhileTheMatcherLoadsAreLearntOnItsThread)
{
    const DecodedImage face = Face();
    const Intrinsics k = Intrinsics::FromFieldOfView(640, 480, 65);
    const auto seen = Frame(face, 0.14f, 0.35f, 0, k);
    const std::vector<std::uint8_t> flat(200 * 200, 90);
    const Pose sensor{{0, 0.4f, 0}, Quat::Identity()};
    std::promise<void> loaded;
    std::shared_future<void> go = loaded.get_future().share();
    MatchedTargets targets([go] {
        go.wait();
        return std::make_shared<FeatureMatcher>();
    });
    auto step = [&](double now) {
        for (int i = 0; i < 3; ++i) {
            targets.Update({640, 480, 640, seen}, k, sensor, now);
            targets.WaitIdle();
        }
    };
    kavero::testing::LogCapture log;

    // Made at once while the plug-in loads; the featureless one is said and never found.
    ImageTarget* bare = targets.Add({200, 200, 1, flat}, 0.1f, "bare");
    ImageTarget* first = targets.Add({face.Width, face.Height, 1, face.Pixels}, 0.14f, "first");
    ASSERT_NE(bare, nullptr);
    ASSERT_NE(first, nullptr);
    loaded.set_value();
    step(0);
    EXPECT_EQ(first->Status(), TrackingStatus::Tracked);
    EXPECT_EQ(bare->Status(), TrackingStatus::NoPose);
    EXPECT_EQ(log.Count("image target bare holds too few features to be found"), 1);

    // Once it is loaded, a featureless picture is refused at once, and a later target's sightings are
    // its own although the matcher never learnt the bare one.
    EXPECT_EQ(targets.Add({200, 200, 1, flat}, 0.1f, "bare again"), nullptr);
    ImageTarget* second = targets.Add({face.Width, face.Height, 1, face.Pixels}, 0.14f, "second");
    ASSERT_NE(second, nullptr);
    step(0.1);
    EXPECT_EQ(second->Status(), TrackingStatus::Tracked);
    EXPECT_EQ(bare->Status(), TrackingStatus::NoPose);
    Scene::Main().Clear();
}

} // namespace
} // namespace engine::ar::camera
