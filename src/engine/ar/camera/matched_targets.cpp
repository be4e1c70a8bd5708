#include "engine/ar/camera/matched_targets.h"

#include "engine/core/log.h"
#include "engine/scene/frame_loop.h"
#include "engine/scene/node.h"
#include "engine/scene/scene.h"

#include <chrono>
#include <thread>

namespace engine::ar::camera {

MatchedTargets::MatchedTargets(TrackerWorker::MakeMatcher make)
    : _worker(std::make_unique<TrackerWorker>(std::move(make)))
{
}

MatchedTargets::~MatchedTargets()
{
    _worker.reset();
    for (Entry& entry : _targets) {
        if (ImageTarget* target = entry.target.Get()) {
            Object::Destroy(&target->GetNode());
        }
    }
}

ImageTarget* MatchedTargets::Add(const TargetPicture& picture, float widthMeters, const std::string& name)
{
    const int channels = picture.Channels;
    if (picture.Width <= 0 || picture.Height <= 0 || (channels != 1 && channels != 3 && channels != 4) ||
        picture.Pixels.size() < std::size_t(picture.Width) * picture.Height * channels) {
        return nullptr;
    }
    const std::shared_ptr<FeatureMatcher> matcher = _worker->Matcher();
    if (matcher && !matcher->Available()) {
        Warn(*matcher);
        return nullptr;
    }
    std::vector<std::uint8_t> gray(std::size_t(picture.Width) * picture.Height);
    for (std::size_t i = 0; i < gray.size(); ++i) {
        const std::uint8_t* p = &picture.Pixels[i * channels];
        gray[i] = channels == 1 ? p[0] : static_cast<std::uint8_t>((77 * p[0] + 150 * p[1] + 29 * p[2] + 128) >> 8);
    }
    int index = -1;
    if (matcher) {
        index = matcher->AddTarget(gray, picture.Width, picture.Height, widthMeters);
        if (index < 0) {
            return nullptr;
        }
    } else {
        _worker->Learn(std::move(gray), picture.Width, picture.Height, widthMeters, static_cast<int>(_targets.size()));
    }
    ImageTarget& target = ImageTarget::Create(name, widthMeters, picture.Width, picture.Height);
    _targets.push_back({Weak<ImageTarget>(target), index, -1e9, name});
    return &target;
}

void MatchedTargets::Warn(const FeatureMatcher& matcher)
{
    if (!_warned) {
        Log::Warning("image targets are not found in the frames: " + matcher.Problem());
        _warned = true;
    }
}

void MatchedTargets::Update(const GrayImage& frame, const Intrinsics& intrinsics, const Pose& sensor, double now)
{
    if (_targets.empty()) {
        return;
    }
    // A run paced by its frames sees the match of the frame before, however loaded the machine is, so
    // that it repeats exactly.
    if (FrameLoop::Main().PacedRealTime()) {
        WaitIdle();
    }
    for (const TrackerWorker::Learnt& learnt : _worker->TakeLearnt()) {
        Entry& entry = _targets[static_cast<std::size_t>(learnt.slot)];
        entry.index = learnt.index;
        if (learnt.index >= 0) {
            continue;
        }
        if (const auto matcher = _worker->Matcher(); matcher && !matcher->Available()) {
            Warn(*matcher);
        } else {
            Log::Warning("image target " + entry.name + " holds too few features to be found");
        }
    }
    std::vector<Sighting> sightings;
    const bool fresh = _worker->TakeResult(sightings);
    if (fresh) {
        for (Entry& entry : _targets) {
            ImageTarget* target = entry.target.Get();
            if (!target) {
                continue;
            }
            const Sighting* seen = nullptr;
            for (const Sighting& sighting : sightings) {
                if (sighting.target == entry.index) {
                    seen = &sighting;
                }
            }
            TrackingStatus status = TrackingStatus::NoPose;
            if (seen && seen->inliers >= TrackedInliers) {
                status = TrackingStatus::Tracked;
                entry.lastTracked = now;
            } else if (now - entry.lastTracked < 1.0) {
                status = TrackingStatus::ExtendedTracked;
            } else if (seen && entry.lastTracked > -1e8) {
                // A few matches on a picture never tracked are noise, not a target to report as limited.
                status = TrackingStatus::Limited;
            }
            if (seen) {
                // From the camera that took the frame into the world: +y out of the face, +z its up.
                const Quat& r = _submittedPose.Rotation;
                target->GetNode().SetPosition(_submittedPose.Position + r * seen->centre);
                target->GetNode().SetRotation(Quat::LookRotation(r * seen->up, r * seen->normal));
            }
            target->SetStatus(status);
        }
    }
    if (_worker->Idle() && !frame.Pixels.empty()) {
        _worker->Submit(frame.Pixels, frame.Width, frame.Height, std::max(frame.Stride, frame.Width), intrinsics);
        _submittedPose = sensor;
        _submitted = true;
    }
}

void MatchedTargets::WaitIdle() const
{
    while (!_worker->Idle()) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

} // namespace engine::ar::camera
