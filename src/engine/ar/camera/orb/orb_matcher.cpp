// The matcher plug-in: OpenCV's ORB features, matching and pose behind `FeatureBackend` of
// camera_plugin.h. A plug-in of its own, apart from the camera's capture: its couple of dozen
// libraries load in milliseconds, so image targets on the simulated phone never wait for the
// video readers.
#include "engine/ar/camera/camera_plugin.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <mutex>

namespace engine::ar::camera {
namespace {

class OrbMatcher final : public FeatureBackend {
public:
    OrbMatcher(int features, int minInliers)
        : _orb(cv::ORB::create(features)), _learner(cv::ORB::create(features / 2)), _minInliers(minInliers)
    {
    }

    int AddTarget(std::span<const std::uint8_t> gray, int width, int height, float widthMeters) override
    {
        cv::Mat image(height, width, CV_8UC1, const_cast<std::uint8_t*>(gray.data()));
        // Learnt at most 400 pixels a side: the detector's pyramid only looks at a frame's features at and
        // below their own size, and a package far enough to fit the view shows a few hundred pixels wide.
        const double shrink = std::min(1.0, 400.0 / std::max(width, height));
        if (shrink < 1.0) {
            cv::Mat small;
            cv::resize(image, small, cv::Size(), shrink, shrink, cv::INTER_AREA);
            image = small;
        }
        std::vector<cv::KeyPoint> keypoints;
        Target target;
        std::lock_guard guard(_lock);
        _learner->detectAndCompute(image, cv::noArray(), keypoints, target.descriptors);
        if (static_cast<int>(keypoints.size()) < _minInliers * 2) {
            return -1;
        }
        for (const auto& keypoint : keypoints) {
            target.points.push_back(keypoint.pt);
        }
        target.metresPerPixel = widthMeters / static_cast<float>(image.cols);
        target.width = image.cols;
        target.height = image.rows;
        _targets.push_back(std::move(target));
        return static_cast<int>(_targets.size()) - 1;
    }

    int TargetCount() const override
    {
        std::lock_guard guard(_lock);
        return static_cast<int>(_targets.size());
    }

    std::vector<Sighting> Match(std::span<const std::uint8_t> gray, int width, int height, int stride,
                                const Intrinsics& intrinsics) const override
    {
        std::vector<Sighting> sightings;
        cv::Mat frame(height, width, CV_8UC1, const_cast<std::uint8_t*>(gray.data()), static_cast<std::size_t>(stride));
        // Frames are matched at most 640 pixels wide, with the intrinsics scaled alike.
        Intrinsics k = intrinsics;
        if (width > 640) {
            const double shrink = 640.0 / width;
            cv::Mat small;
            cv::resize(frame, small, cv::Size(), shrink, shrink, cv::INTER_AREA);
            frame = small;
            k = {static_cast<float>(k.fx * shrink), static_cast<float>(k.fy * shrink),
                 static_cast<float>(k.cx * shrink), static_cast<float>(k.cy * shrink)};
        }
        std::vector<cv::KeyPoint> keypoints;
        cv::Mat descriptors;
        std::lock_guard guard(_lock);
        _orb->detectAndCompute(frame, cv::noArray(), keypoints, descriptors);
        if (descriptors.empty()) {
            return sightings;
        }
        const cv::Matx33d camera(k.fx, 0, k.cx, 0, k.fy, k.cy, 0, 0, 1);
        const cv::BFMatcher matcher(cv::NORM_HAMMING);
        for (std::size_t index = 0; index < _targets.size(); ++index) {
            const Target& target = _targets[index];
            std::vector<std::vector<cv::DMatch>> pairs;
            matcher.knnMatch(descriptors, target.descriptors, pairs, 2);
            std::vector<cv::Point2f> from, to;
            for (const auto& pair : pairs) {
                // Lowe's ratio test: the best match must be clearly better than the second.
                if (pair.size() == 2 && pair[0].distance < 0.75f * pair[1].distance) {
                    from.push_back(target.points[static_cast<std::size_t>(pair[0].trainIdx)]);
                    to.push_back(keypoints[static_cast<std::size_t>(pair[0].queryIdx)].pt);
                }
            }
            if (static_cast<int>(from.size()) < _minInliers) {
                continue;
            }
            std::vector<unsigned char> mask;
            const cv::Mat homography = cv::findHomography(from, to, cv::RANSAC, 4.0, mask);
            if (homography.empty()) {
                continue;
            }
            std::vector<cv::Point3f> objectPoints;
            std::vector<cv::Point2f> imagePoints;
            for (std::size_t i = 0; i < mask.size(); ++i) {
                if (mask[i]) {
                    // On the picture's plane: x right, y up, metres from its centre.
                    const float s = target.metresPerPixel;
                    objectPoints.emplace_back((from[i].x - static_cast<float>(target.width) / 2) * s,
                                              (static_cast<float>(target.height) / 2 - from[i].y) * s, 0.0f);
                    imagePoints.push_back(to[i]);
                }
            }
            const int inliers = static_cast<int>(objectPoints.size());
            if (inliers < _minInliers) {
                continue;
            }
            cv::Vec3d rvec, tvec;
            if (!cv::solvePnP(objectPoints, imagePoints, camera, cv::noArray(), rvec, tvec, false,
                              cv::SOLVEPNP_ITERATIVE) ||
                tvec[2] <= 0) {
                continue;
            }
            cv::Matx33d rotation;
            cv::Rodrigues(rvec, rotation);
            // OpenCV's camera looks down +z with y down; ours has y up.
            auto ours = [](double x, double y, double z) {
                return Vec3{static_cast<float>(x), static_cast<float>(-y), static_cast<float>(z)};
            };
            Sighting sighting;
            sighting.target = static_cast<int>(index);
            sighting.inliers = inliers;
            sighting.centre = ours(tvec[0], tvec[1], tvec[2]);
            sighting.right = ours(rotation(0, 0), rotation(1, 0), rotation(2, 0));
            sighting.up = ours(rotation(0, 1), rotation(1, 1), rotation(2, 1));
            // Right × up of the picture, seen front-on, points back at the camera: the printed side's normal.
            sighting.normal = ours(rotation(0, 2), rotation(1, 2), rotation(2, 2));
            sightings.push_back(sighting);
        }
        return sightings;
    }

private:
    struct Target {
        std::vector<cv::Point2f> points; // keypoints in picture pixels
        cv::Mat descriptors;
        float metresPerPixel = 0;
        int width = 0, height = 0;
    };
    cv::Ptr<cv::ORB> _orb;
    // Half as many a picture: a frame's features are matched against every target's.
    cv::Ptr<cv::ORB> _learner;
    int _minInliers;
    std::vector<Target> _targets;
    mutable std::mutex _lock; // the detector is shared; matching and learning take turns
};

std::unique_ptr<FeatureBackend> NewMatcher(int features, int minInliers)
{
    return std::make_unique<OrbMatcher>(features, minInliers);
}

} // namespace
} // namespace engine::ar::camera

extern "C" __attribute__((visibility("default"))) const engine::ar::camera::PluginApi* kavero_matcher_plugin()
{
    static const engine::ar::camera::PluginApi api{engine::ar::camera::PluginApi::Version, nullptr,
                                                  &engine::ar::camera::NewMatcher};
    return &api;
}
