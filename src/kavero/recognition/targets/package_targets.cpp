/*
 * Creates image targets from a bundled demo list and from snapshots pinned at run time, and turns
 * their tracking changes into TargetFound and TargetLost events. Demo pictures are decoded on
 * worker threads, started in Awake if the session already runs and otherwise once it does. A
 * startup hook then joins the workers and creates the targets on its own thread. Both kinds of
 * target go through Hook, whose subscriptions are kept in _demo or _pinned until a pin is removed
 * or Release runs.
 */
#include "kavero/recognition/targets/package_targets.h"

#include "engine/ar/ar_session.h"
#include "engine/core/event_log.h"
#include "engine/core/json.h"
#include "engine/core/log.h"
#include "engine/core/image_decoder.h"
#include "engine/core/resources.h"
#include "engine/scene/node.h"
#include "engine/scene/startup_hooks.h"

#include <thread>

namespace kavero {

namespace {

// The demo list as the object-to-JSON reader takes it: a missing key leaves the field empty.
struct Entry {
    std::string barcode;
    std::string image;
    float widthMeters = 0;
};

// A key of the wrong type counts as missing, and an item that is not an object still yields an
// empty entry. Such an entry has no image, so CreateDemoTargets later logs it and skips it.
std::vector<Entry> ReadEntries(const std::string& text)
{
    std::vector<Entry> entries;
    const auto json = engine::ParseJson(text);
    if (!json || !json->is_object()) {
        engine::Log::Warning("package targets: Demo/targets is not a JSON object");
        return entries;
    }
    const auto targets = json->find("targets");
    if (targets == json->end() || !targets->is_array()) {
        return entries;
    }
    for (const auto& item : *targets) {
        Entry entry;
        if (item.is_object()) {
            if (auto it = item.find("barcode"); it != item.end() && it->is_string()) {
                entry.barcode = it->get<std::string>();
            }
            if (auto it = item.find("image"); it != item.end() && it->is_string()) {
                entry.image = it->get<std::string>();
            }
            if (auto it = item.find("widthMeters"); it != item.end() && it->is_number()) {
                entry.widthMeters = it->get<float>();
            }
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace

// Each picture has its own thread and slot; the slots are read only after the threads are joined.
struct PackageTargets::PendingDemo {
    struct Item {
        Entry entry;
        std::optional<std::string> bytes;
        std::optional<engine::DecodedImage> picture;
        std::string error;
    };
    std::vector<Item> items;
    // Declared after the items so that it is destroyed first: the jthreads join before the slots
    // they write to go away.
    std::vector<std::jthread> workers;
};

// The pixel buffer must cover the whole picture, or an empty one is returned. A 100x50 texture
// needs 5000 bytes as R8 and 20000 in any other format, which is taken to have four channels.
engine::ar::TargetPicture PictureOf(const engine::Texture& texture)
{
    const int channels = texture.Format() == engine::TextureFormat::R8 ? 1 : 4;
    const auto& pixels = texture.Pixels();
    if (pixels.size() < std::size_t(texture.Width()) * texture.Height() * channels) {
        return {};
    }
    return {texture.Width(), texture.Height(), channels, pixels};
}

PackageTargets::PackageTargets() = default;

PackageTargets::~PackageTargets()
{
    Release();
}

void PackageTargets::Awake()
{
    // The app's kit is running before its scene is built: decoding overlaps the rest of the set-up.
    BeginDemoTargets();
}

void PackageTargets::Start()
{
    engine::ar::Session* session = engine::ar::Session::Current();
    if (!session) {
        return;
    }
    if (session->Running()) {
        QueueDemoTargets();
    } else {
        // Holding the subscription in _started lets Release end it, so a later session start
        // cannot call into a destroyed object.
        _started = session->Started.Subscribe([this] { QueueDemoTargets(); });
    }
}

// May be called repeatedly: it does nothing while a batch is pending or once targets exist. Files
// are loaded on the calling thread, and just the decoding moves to the workers.
void PackageTargets::BeginDemoTargets()
{
    engine::ar::Session* session = engine::ar::Session::Current();
    if (_pending || _targetCount > 0 || !session || !session->Running()) {
        return;
    }
    const auto text = engine::Resources::LoadText("Demo/targets");
    if (!text) {
        return;
    }
    _pending = std::make_unique<PendingDemo>();
    for (Entry& entry : ReadEntries(*text)) {
        auto bytes = entry.image.empty() ? std::nullopt : engine::Resources::LoadBytes("Targets/" + entry.image);
        _pending->items.push_back({std::move(entry), std::move(bytes), std::nullopt, {}});
    }
    _pending->workers.reserve(_pending->items.size());
    // Threads start after the last push_back, because they keep references into the items and a
    // reallocation would leave those dangling.
    for (PendingDemo::Item& item : _pending->items) {
        if (item.bytes) {
            _pending->workers.emplace_back([&item] {
                item.picture = engine::DecodeImageBytes(*item.bytes, {.Channels = 4}, &item.error);
            });
        }
    }
}

void PackageTargets::QueueDemoTargets()
{
    if (_queued || _targetCount > 0) {
        return;
    }
    // Starts the decoding for a session that was not yet running in Awake; otherwise the batch
    // begun there is kept.
    BeginDemoTargets();
    _queued = true;
    // The hook may run after this object is gone, hence the weak reference instead of a captured
    // `this`.
    engine::StartupHooks::Add([weak = engine::Weak<PackageTargets>(*this)] {
        if (PackageTargets* alive = weak.Get()) {
            alive->CreateDemoTargets();
        }
    });
}

void PackageTargets::CreateDemoTargets()
{
    // Cleared before the checks, so that a run which creates no target can be queued again.
    _queued = false;
    if (_targetCount > 0 || _released || !engine::ar::Session::Current()) {
        return;
    }
    BeginDemoTargets();
    const std::unique_ptr<PendingDemo> pending = std::move(_pending);
    if (!pending) {
        return;
    }
    // Past this point no worker writes to a slot, so pictures and errors can be read without a
    // lock.
    pending->workers.clear(); // joins
    engine::ar::Session* session = engine::ar::Session::Current();
    for (PendingDemo::Item& item : pending->items) {
        const Entry& entry = item.entry;
        // A picture that fails to decode logs its reason here and then the warning below; one
        // whose bytes were not loaded logs just the latter.
        if (item.bytes && !item.picture) {
            engine::Log::Warning("image not decoded: " + item.error);
        }
        if (!item.picture) {
            engine::Log::Warning("missing target image " + entry.image);
            continue;
        }
        const engine::DecodedImage& picture = *item.picture;
        engine::ar::ImageTarget* target = nullptr;
        try {
            target = session->CreateImageTarget({picture.Width, picture.Height, picture.Channels, picture.Pixels},
                                                entry.widthMeters, entry.barcode);
        } catch (const std::exception& e) {
            // One failing target does not stop the rest of the list.
            engine::Log::Warning("could not create target " + entry.image + ": " + e.what());
            continue;
        }
        if (!target) {
            engine::Log::Warning("could not create target " + entry.image);
            continue;
        }
        Hook(*target, entry.barcode, _demo);
        ++_targetCount;
    }
    engine::Log::Info(std::to_string(_targetCount) + " package targets ready");
}

// The handler captures `this`, so the subscription stored in `into` must be reset before this
// object dies; Release does that. Tracked and ExtendedTracked both count as found, so a change
// from one to the other raises TargetFound again.
void PackageTargets::Hook(engine::ar::ImageTarget& target, const std::string& barcode, std::vector<Hooked>& into)
{
    engine::Weak<engine::ar::ImageTarget> weak(target);
    auto subscription = target.StatusChanged.Subscribe([this, weak, barcode](engine::ar::TrackingStatus status) {
        engine::ar::ImageTarget* alive = weak.Get();
        if (!alive) {
            return;
        }
        const bool found =
            status == engine::ar::TrackingStatus::Tracked || status == engine::ar::TrackingStatus::ExtendedTracked;
        engine::EventLog::Write(found ? "TargetFound" : "TargetLost",
                                {{"barcode", barcode}, {"status", engine::ar::TrackingStatusName(status)}});
        if (found) {
            TargetFound.Raise(barcode, alive->GetNode(), alive->Size());
        } else {
            TargetLost.Raise(std::optional<std::string>(barcode), alive->GetNode());
        }
    });
    into.push_back({weak, std::move(subscription)});
}

bool PackageTargets::Pin(const std::string& barcode, std::shared_ptr<engine::Texture> snapshot, float widthMeters)
{
    engine::ar::Session* session = engine::ar::Session::Current();
    if (!snapshot || !session || !session->Camera() || !session->Running()) {
        return false;
    }
    ++_pinSerial;
    engine::ar::ImageTarget* target = nullptr;
    try {
        // The serial keeps names distinct when a barcode is pinned twice, as in pin_123_1 and
        // pin_123_2. It also advances when the creation fails.
        target = session->CreateImageTarget(PictureOf(*snapshot), widthMeters,
                                            "pin_" + barcode + "_" + std::to_string(_pinSerial));
    } catch (const std::exception& e) {
        engine::Log::Warning(std::string("pin failed: ") + e.what());
        return false;
    }
    if (!target) {
        return false;
    }
    Hook(*target, barcode, _pinned);
    // _pinned and _pinTextures grow and shrink together, so one index names a pin and its
    // snapshot. The oldest pin is at 0 and goes first when there are more than MaxPins.
    _pinTextures.push_back(std::move(snapshot));
    while (_pinned.size() > static_cast<std::size_t>(MaxPins)) {
        RemovePinAt(0);
    }
    return true;
}

// The index must be below _pinned.size(). The pin leaves the list and its subscription ends before
// anything is raised or destroyed, so its own status handler cannot report the loss too. Listeners
// get TargetLost without a barcode while the node still exists.
void PackageTargets::RemovePinAt(std::size_t index)
{
    Hooked pin = std::move(_pinned[index]);
    _pinned.erase(_pinned.begin() + static_cast<std::ptrdiff_t>(index));
    pin.subscription.Reset();
    if (index < _pinTextures.size()) {
        engine::Object::Destroy(_pinTextures[index].get());
        _pinTextures.erase(_pinTextures.begin() + static_cast<std::ptrdiff_t>(index));
    }
    if (engine::ar::ImageTarget* target = pin.target.Get()) {
        engine::Node& node = target->GetNode();
        TargetLost.Raise(std::nullopt, node);
        engine::Object::Destroy(&node);
    }
}

// Raises TargetLost for each pin whose target is still alive, unlike Release, which raises
// nothing.
void PackageTargets::ClearPins()
{
    while (!_pinned.empty()) {
        RemovePinAt(0);
    }
}

void PackageTargets::OnDestroy()
{
    Release();
}

// Reached from both OnDestroy and the destructor; the flag makes the second call do nothing, so no
// texture is destroyed twice. It also stops a startup hook that runs later from creating targets.
void PackageTargets::Release()
{
    if (_released) {
        return;
    }
    _released = true;
    _started.Reset();
    _pending.reset(); // joins the decoding threads
    for (Hooked& hooked : _demo) {
        hooked.subscription.Reset();
    }
    for (Hooked& hooked : _pinned) {
        hooked.subscription.Reset();
    }
    for (auto& texture : _pinTextures) {
        engine::Object::Destroy(texture.get());
    }
    _pinTextures.clear();
}

} // namespace kavero
