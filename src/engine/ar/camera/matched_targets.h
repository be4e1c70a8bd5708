#pragma once

#include "engine/ar/ar_session.h"
#include "engine/ar/camera/feature_tracker.h"
#include "engine/ar/image_target.h"
#include "engine/scene/object.h"

#include <memory>
#include <string>
#include <vector>

namespace engine::ar::camera {

/// Image targets found by feature matching, for any kit: each frame the newest gray frame goes to the
/// matcher's worker when it is free, and its latest sightings set the targets' states and poses:
/// tracked with at least `TrackedInliers` agreeing matches, limited with fewer, extended-tracked for
/// a second after a tracked target is no longer seen, then without a pose.
class MatchedTargets {
public:
    static constexpr int TrackedInliers = 25;

    explicit MatchedTargets(TrackerWorker::MakeMatcher make = {});
    ~MatchedTargets();

    /// A target for `picture`, on a new node under "ARTargets" in the main scene; nullptr when the
    /// picture holds too few features, or when the camera plug-in is missing (said once, as a warning).
    /// While the worker is still loading the plug-in, the target is made at once and learnt there;
    /// those faults then come as warnings and the target is never found.
    ImageTarget* Add(const TargetPicture& picture, float widthMeters, const std::string& name);
    bool Empty() const { return _targets.empty(); }

    /// One frame: `sensor` is the pose of the camera that took `frame` (x right, y up, z out of the
    /// lens), `now` seconds on any steady clock.
    void Update(const GrayImage& frame, const Intrinsics& intrinsics, const Pose& sensor, double now);

    /// Waits until the worker has nothing left (tests and benchmarks).
    void WaitIdle() const;

private:
    struct Entry {
        Weak<ImageTarget> target;
        int index = -1;
        double lastTracked = -1e9;
        std::string name;
    };
    void Warn(const FeatureMatcher& matcher);

    std::unique_ptr<TrackerWorker> _worker;
    std::vector<Entry> _targets;
    Pose _submittedPose;
    bool _submitted = false;
    bool _warned = false;
};

} // namespace engine::ar::camera
