#pragma once

#include "engine/ar/camera/camera_plugin.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace engine::ar::camera {

/// Finds known pictures in grayscale frames by ORB features (about 1000 a picture and a frame),
/// matched by Hamming distance with the ratio test, a RANSAC homography to keep the matches that agree,
/// and the pose from those points by PnP. The work is the matcher plug-in's: without it the matcher
/// learns nothing (`Available` says so, and why).
class FeatureMatcher {
public:
    static constexpr int Features = 1000;
    /// Fewest homography inliers for a sighting.
    static constexpr int MinInliers = 12;

    FeatureMatcher();
    ~FeatureMatcher();
    FeatureMatcher(const FeatureMatcher&) = delete;
    FeatureMatcher& operator=(const FeatureMatcher&) = delete;

    bool Available() const { return _backend != nullptr; }
    /// Why it is not available: the plug-in's one-line reason.
    const std::string& Problem() const { return _problem; }

    /// Learns a picture (8-bit gray, packed rows from the top) printed `widthMeters` wide; its index,
    /// or −1 when it holds too few features to be found again.
    int AddTarget(std::span<const std::uint8_t> gray, int width, int height, float widthMeters);
    int TargetCount() const;

    /// Every learnt picture seen in the frame (rows `stride` bytes apart).
    std::vector<Sighting> Match(std::span<const std::uint8_t> gray, int width, int height, int stride,
                                const Intrinsics& intrinsics) const;

private:
    std::unique_ptr<FeatureBackend> _backend;
    std::string _problem;
};

/// Runs a matcher on a thread of its own. The matcher is made there first, so that loading the camera
/// plug-in (milliseconds, or more on a busy phone) never holds up a frame; pictures handed over before it is
/// ready are learnt as soon as it is. Then at most one frame is in work, a newer frame replacing one
/// that waits, and results are picked up on the main thread.
class TrackerWorker {
public:
    using MakeMatcher = std::function<std::shared_ptr<FeatureMatcher>()>;

    /// `make` makes the matcher on the worker (tests hold it back); without it, a plain `FeatureMatcher`.
    explicit TrackerWorker(MakeMatcher make = {});
    ~TrackerWorker();
    TrackerWorker(const TrackerWorker&) = delete;
    TrackerWorker& operator=(const TrackerWorker&) = delete;

    /// The matcher once the worker has made it, else nullptr.
    std::shared_ptr<FeatureMatcher> Matcher() const;

    /// Hands a picture over to learn (packed gray rows); its index comes back through `TakeLearnt`
    /// under `slot`.
    void Learn(std::vector<std::uint8_t> gray, int width, int height, float widthMeters, int slot);
    struct Learnt {
        int slot = -1;
        /// In the matcher's sightings; −1 when the picture holds too few features or there is no matcher.
        int index = -1;
    };
    /// The pictures learnt since the last call.
    std::vector<Learnt> TakeLearnt();

    /// Hands a frame over (copied); the one waiting, if any, is dropped.
    void Submit(std::span<const std::uint8_t> gray, int width, int height, int stride, const Intrinsics& intrinsics);
    /// The sightings of the last finished frame, once; false when none finished since the last call.
    bool TakeResult(std::vector<Sighting>& sightings);
    /// The matcher made, and no picture or frame waiting or in work.
    bool Idle() const;

private:
    struct Picture {
        std::vector<std::uint8_t> gray;
        int width = 0, height = 0;
        float widthMeters = 0;
        int slot = -1;
    };

    void Run();

    MakeMatcher _make;
    std::shared_ptr<FeatureMatcher> _matcher;
    mutable std::mutex _lock;
    std::condition_variable _wake;
    std::vector<Picture> _learn;
    std::vector<Learnt> _learnt;
    std::vector<std::uint8_t> _pending;
    int _width = 0, _height = 0;
    Intrinsics _intrinsics;
    bool _hasPending = false;
    bool _busy = false;
    bool _hasResult = false;
    std::vector<Sighting> _result;
    bool _stop = false;
    std::thread _thread;
};

} // namespace engine::ar::camera
