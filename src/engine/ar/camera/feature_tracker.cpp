#include "engine/ar/camera/feature_tracker.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

namespace engine::ar::camera {

FeatureMatcher::FeatureMatcher()
{
    if (const PluginApi* plugin = LoadMatcherPlugin(&_problem)) {
        // Made on the matcher's worker, where nothing would catch a failure.
        try {
            _backend = plugin->NewMatcher(Features, MinInliers);
        } catch (const std::exception& failure) {
            _problem = std::string("the feature matcher did not start: ") + failure.what();
        }
    }
}

FeatureMatcher::~FeatureMatcher() = default;

int FeatureMatcher::AddTarget(std::span<const std::uint8_t> gray, int width, int height, float widthMeters)
{
    if (!_backend || width <= 0 || height <= 0 || widthMeters <= 0 || gray.size() < std::size_t(width) * height) {
        return -1;
    }
    return _backend->AddTarget(gray, width, height, widthMeters);
}

int FeatureMatcher::TargetCount() const
{
    return _backend ? _backend->TargetCount() : 0;
}

std::vector<Sighting> FeatureMatcher::Match(std::span<const std::uint8_t> gray, int width, int height, int stride,
                                            const Intrinsics& intrinsics) const
{
    if (!_backend || width <= 0 || height <= 0 || stride < width ||
        gray.size() < std::size_t(stride) * (height - 1) + width) {
        return {};
    }
    return _backend->Match(gray, width, height, stride, intrinsics);
}

TrackerWorker::TrackerWorker(MakeMatcher make) : _make(std::move(make))
{
    _thread = std::thread([this] { Run(); });
}

TrackerWorker::~TrackerWorker()
{
    {
        std::lock_guard guard(_lock);
        _stop = true;
    }
    _wake.notify_all();
    _thread.join();
}

std::shared_ptr<FeatureMatcher> TrackerWorker::Matcher() const
{
    std::lock_guard guard(_lock);
    return _matcher;
}

void TrackerWorker::Learn(std::vector<std::uint8_t> gray, int width, int height, float widthMeters, int slot)
{
    {
        std::lock_guard guard(_lock);
        _learn.push_back({std::move(gray), width, height, widthMeters, slot});
    }
    _wake.notify_one();
}

std::vector<TrackerWorker::Learnt> TrackerWorker::TakeLearnt()
{
    std::lock_guard guard(_lock);
    return std::exchange(_learnt, {});
}

void TrackerWorker::Submit(std::span<const std::uint8_t> gray, int width, int height, int stride,
                           const Intrinsics& intrinsics)
{
    if (width <= 0 || height <= 0 || stride < width || gray.size() < std::size_t(stride) * (height - 1) + width) {
        return;
    }
    {
        std::lock_guard guard(_lock);
        _pending.resize(std::size_t(width) * height);
        for (int y = 0; y < height; ++y) {
            std::copy_n(gray.data() + std::size_t(y) * stride, width, _pending.data() + std::size_t(y) * width);
        }
        _width = width;
        _height = height;
        _intrinsics = intrinsics;
        _hasPending = true;
    }
    _wake.notify_one();
}

bool TrackerWorker::TakeResult(std::vector<Sighting>& sightings)
{
    std::lock_guard guard(_lock);
    if (!_hasResult) {
        return false;
    }
    sightings = std::move(_result);
    _result.clear();
    _hasResult = false;
    return true;
}

bool TrackerWorker::Idle() const
{
    std::lock_guard guard(_lock);
    return _matcher && _learn.empty() && !_hasPending && !_busy;
}

void TrackerWorker::Run()
{
    auto matcher = _make ? _make() : std::make_shared<FeatureMatcher>();
    {
        std::lock_guard guard(_lock);
        _matcher = matcher;
    }
    std::vector<std::uint8_t> frame;
    for (;;) {
        std::vector<Picture> learn;
        int width = 0, height = 0;
        Intrinsics intrinsics;
        {
            std::unique_lock guard(_lock);
            _wake.wait(guard, [this] { return _stop || _hasPending || !_learn.empty(); });
            if (_stop) {
                return;
            }
            _busy = true;
            if (!_learn.empty()) {
                learn.swap(_learn);
            } else {
                std::swap(frame, _pending);
                width = _width;
                height = _height;
                intrinsics = _intrinsics;
                _hasPending = false;
            }
        }
        if (!learn.empty()) {
            std::vector<Learnt> learnt;
            for (const Picture& picture : learn) {
                learnt.push_back(
                    {picture.slot, matcher->AddTarget(picture.gray, picture.width, picture.height, picture.widthMeters)});
            }
            std::lock_guard guard(_lock);
            _learnt.insert(_learnt.end(), learnt.begin(), learnt.end());
            _busy = false;
            continue;
        }
        auto sightings = matcher->Match(frame, width, height, width, intrinsics);
        std::lock_guard guard(_lock);
        _result = std::move(sightings);
        _hasResult = true;
        _busy = false;
    }
}

} // namespace engine::ar::camera
