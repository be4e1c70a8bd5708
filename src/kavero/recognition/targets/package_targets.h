#pragma once

#include "engine/ar/ar_session.h"
#include "engine/ar/image_target.h"
#include "engine/core/event.h"
#include "engine/render/texture.h"
#include "engine/scene/component.h"
#include "engine/scene/vector_math.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine {
class Node;
}

namespace kavero {

/// Image targets of known packages: the demo packages the app carries (once, when the kit has started)
/// and pins made from camera snapshots. The demo pictures are decoded on worker threads from the
/// moment the kit runs; the targets are made at the start of the frame after, so that the first frame
/// does not wait for the decoding and every run makes them at the same frame. Reports each tracked and lost target with its product's
/// barcode and the target's node (centre of the printed face), so that a badge can float over it.
class PackageTargets : public engine::Component {
public:
    static constexpr int MaxPins = 6;

    /// A target is being tracked: barcode, its node, its printed size in metres. Repeats are normal.
    engine::Event<const std::string&, engine::Node&, engine::Vec2> TargetFound;
    /// A target is no longer tracked (barcode), or a pin was removed (no barcode).
    engine::Event<const std::optional<std::string>&, engine::Node&> TargetLost;

    PackageTargets();
    ~PackageTargets() override;
    PackageTargets(const PackageTargets&) = delete;
    PackageTargets& operator=(const PackageTargets&) = delete;

    int TargetCount() const { return _targetCount; }
    int PinnedCount() const { return static_cast<int>(_pinned.size()); }

    /// A target from `snapshot` that reports `barcode`; on success the texture is owned here, on
    /// failure it stays the caller's.
    bool Pin(const std::string& barcode, std::shared_ptr<engine::Texture> snapshot, float widthMeters);
    /// Removes every pin, oldest first.
    void ClearPins();

    /// Makes the demo targets now unless they exist, waiting for pictures still being decoded.
    void CreateDemoTargets();

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

private:
    struct Hooked {
        engine::Weak<engine::ar::ImageTarget> target;
        engine::Subscription subscription;
    };
    struct PendingDemo;
    // Starts decoding the demo pictures, once, if the kit runs.
    void BeginDemoTargets();
    // Makes the demo targets at the start of the next frame, before the kit takes it.
    void QueueDemoTargets();
    void Hook(engine::ar::ImageTarget& target, const std::string& barcode, std::vector<Hooked>& into);
    void RemovePinAt(std::size_t index);
    void Release();

    int _targetCount = 0;
    std::vector<Hooked> _pinned;
    std::vector<std::shared_ptr<engine::Texture>> _pinTextures;
    int _pinSerial = 0;
    std::vector<Hooked> _demo;
    std::unique_ptr<PendingDemo> _pending;
    bool _queued = false;
    engine::Subscription _started;
    bool _released = false;
};

/// A picture of the texture's kept pixels for the kit; empty when the texture is not readable.
engine::ar::TargetPicture PictureOf(const engine::Texture& texture);

} // namespace kavero
