// Score badges over packages recognised by their picture, their ranks along the shelf, and the pin
// mode that teaches the camera a new package.
#include "kavero/controller/app_controller.h"

#include <algorithm>
#include <limits>

#include "engine/core/event_log.h"
#include "engine/render/camera.h"
#include "engine/scene/node.h"
#include "kavero/app/loc.h"
#include "kavero/products/scan_history.h"
#include "kavero/recognition/barcode_scanner.h"
#include "engine/platform/vibration.h"
#include "engine/render/texture.h"
#include "kavero/app/settings.h"
#include "kavero/recognition/targets/package_targets.h"
#include "kavero/recognition/targets/pin_snapshot.h"
#include "kavero/table/score_badge.h"

namespace kavero {

// Gives the raw pointer only while its life handle is live, so the other methods here get null,
// not a dangling pointer, once the targets are destroyed. Callers must test the result each time.
PackageTargets* AppController::Packages() const
{
    return _packagesLife ? packages : nullptr;
}

// Both handlers capture this controller, so the subscriptions must end before it does;
// DestroyBadges resets them.
void AppController::StartBadges()
{
    if (auto* targets = Packages()) {
        _foundSubscription = targets->TargetFound.Subscribe(
            [this](const std::string& barcode, engine::Node& target, engine::Vec2 size) {
                OnPackageFound(barcode, target, size);
            });
        _lostSubscription = targets->TargetLost.Subscribe(
            [this](const std::optional<std::string>& barcode, engine::Node& target) { OnPackageLost(barcode, target); });
    }
}

void AppController::DestroyBadges()
{
    _foundSubscription.Reset();
    _lostSubscription.Reset();
}

int AppController::PinnedCount() const
{
    const auto* targets = Packages();
    return targets ? targets->PinnedCount() : 0;
}

void AppController::PinLastSeen(engine::Rect viewfinder)
{
    if (!LastSeen) {
        ShowStatus("pin.no_product", Loc::T("pin.no_product"), 4);
        return;
    }
    // Filled in by Capture and compared with MinDetail below, so it means something only once a
    // snapshot came back.
    float detail = 0;
    auto snapshot = PinSnapshot::Capture(viewfinder, detail);
    if (!snapshot) {
        ShowStatus("pin.camera", Loc::T("pin.camera"), 4);
        return;
    }
    if (detail < PinSnapshot::MinDetail) {
        // The snapshot is destroyed by hand on both failing paths after a capture; after a
        // successful Pin it is left alive.
        engine::Object::Destroy(snapshot.get());
        ShowStatus("pin.low_detail", Loc::T("pin.low_detail"), 5);
        return;
    }
    // The record is kept under its barcode even when the pin then fails.
    _known[LastSeen->Barcode] = LastSeen;
    auto* targets = Packages();
    // No package targets and a refused pin end the same way: snapshot destroyed, one message, no
    // event record.
    if (targets == nullptr || !targets->Pin(LastSeen->Barcode, snapshot, PinWidthMeters)) {
        engine::Object::Destroy(snapshot.get());
        ShowStatus("pin.failed", Loc::T("pin.failed"), 5);
        return;
    }
    if (Settings::Vibration()) {
        engine::Platform::Vibrate();
    }
    engine::EventLog::Write("PinAdded", {{"barcode", LastSeen->Barcode}});
    // Pinning leaves PinMode as it was, so in pin mode the text leads on to the next package.
    const char* key = PinMode ? "pin.done_next" : "pin.done";
    ShowStatus(key, Loc::T(key, LastSeen->Name), 5);
    Changed.Raise();
}

void AppController::ClearPins()
{
    if (auto* targets = Packages()) {
        targets->ClearPins();
    }
    ShowStatus("pin.cleared", Loc::T("pin.cleared"), 3);
}

// Compares each entry with all the others, so both lists must have the same length. Totals 70, 90,
// 70, 40 with only the second unsuitable give 1, 4, 1, 3: the two 70s tie, 40 has two better ones,
// and the unsuitable 90 comes after every suitable entry despite its higher total.
std::vector<int> AppController::ShelfRanks(const std::vector<bool>& unsuitable, const std::vector<std::int32_t>& totals)
{
    std::vector<int> ranks(totals.size(), 1);
    for (std::size_t i = 0; i < totals.size(); ++i) {
        int better = 0;
        for (std::size_t j = 0; j < totals.size(); ++j) {
            if (i == j) {
                continue;
            }
            const bool sameSuitability = unsuitable[i] == unsuitable[j];
            if ((sameSuitability && totals[j] > totals[i]) || (!unsuitable[j] && unsuitable[i])) {
                ++better;
            }
        }
        ranks[i] = better + 1;
    }
    return ranks;
}

void AppController::OnPackageFound(const std::string& barcode, engine::Node& target, engine::Vec2 size)
{
    if (!_wantsScanning) {
        return;
    }
    const auto product = Find(barcode);
    if (!product) {
        return;
    }
    const ProductScore score = ProductScore::Compute(*product);
    // Entries are keyed by the target's address. A new entry, or one whose badge has been
    // destroyed, has an empty badge handle and is filled below; otherwise the existing badge is
    // used again.
    auto& entry = _badges[&target];
    if (!entry.badge) {
        entry.target = engine::Weak<engine::Node>(&target);
        entry.badge = engine::Weak<ScoreBadge>(ScoreBadge::Create(target, size));
        entry.barcode = barcode;
        entry.loggedRank = -1;
    }
    entry.badge->Show(*product, score);
    // Finding the same product again refreshes its badge but adds no further history entry and
    // raises no Changed. LastSeen is also what PinLastSeen pins.
    if (LastSeen != product) {
        LastSeen = product;
        LastSeenScore = score;
        ScanHistory::Add(*product, score.Total);
        Changed.Raise();
    }
}

void AppController::OnPackageLost(const std::optional<std::string>& /*barcode*/, engine::Node& target)
{
    if (const auto it = _badges.find(&target); it != _badges.end() && it->second.badge) {
        // The badge is hidden, not destroyed, so the entry can serve again when the same target
        // returns.
        it->second.badge->GetNode().SetActive(false);
        it->second.loggedRank = -1;
    }
    // Drops entries whose target node no longer exists, whichever target was reported lost.
    std::erase_if(_badges, [](const auto& item) { return !item.second.target; });
}

void AppController::HideBadges()
{
    for (auto& [target, entry] : _badges) {
        if (entry.badge) {
            entry.badge->GetNode().SetActive(false);
            entry.loggedRank = -1;
        }
    }
}

// Looks up the product and computes the score afresh for badges still switched on; those hidden by
// HideBadges or OnPackageLost stay hidden.
void AppController::ShowBadgesAgain()
{
    for (auto& [target, entry] : _badges) {
        if (!entry.badge || !entry.badge->GetNode().ActiveSelf()) {
            continue;
        }
        if (const auto product = Find(entry.barcode)) {
            entry.badge->Show(*product, ProductScore::Compute(*product));
        }
    }
}

// Scored badges are ranked in compact lists, then the places are dealt back in the original order.
// Totals 80, -1, 50 give places 1, 2 and ranks 1, 0, 2, with the last badge marked as lowest.
std::vector<int> AppController::RankBadges(const std::vector<ScoreBadge*>& shown, std::vector<bool>& unsuitable,
                                           std::vector<std::int32_t>& totals)
{
    unsuitable.clear();
    totals.clear();
    for (const ScoreBadge* badge : shown) {
        if (badge->Total() >= 0) {
            unsuitable.push_back(badge->Unsuitable());
            totals.push_back(badge->Total());
        }
    }
    const auto places = ShelfRanks(unsuitable, totals);
    const int count = static_cast<int>(places.size());
    // The largest place number is the worst place: 1 means all scored badges tie, 0 that none has
    // a score.
    const int lowest = places.empty() ? 0 : *std::max_element(places.begin(), places.end());
    std::vector<int> ranks;
    ranks.reserve(shown.size());
    std::size_t next = 0;
    for (ScoreBadge* badge : shown) {
        const bool scored = badge->Total() >= 0;
        // The test for a score must match the one in the first loop, or `next` would fall out of
        // step with the places.
        const int place = scored ? places[next++] : 0;
        // With fewer than two scored badges there is nothing to compare, so a lone one gets 0
        // instead of 1.
        const int rank = count < 2 ? 0 : place;
        badge->SetRank(rank, count, scored && place == lowest && lowest > 1, lowest == 1);
        ranks.push_back(rank);
    }
    return ranks;
}

void AppController::UpdateRanks()
{
    // Holds raw pointers, so it is rebuilt from the live handles on each call, in step with
    // `entries`, which shares its indexes.
    _visible.clear();
    std::vector<BadgeEntry*> entries;
    for (auto& [target, entry] : _badges) {
        if (entry.badge && entry.badge->GetNode().ActiveInHierarchy()) {
            _visible.push_back(entry.badge.Get());
            entries.push_back(&entry);
        }
    }
    const auto ranks = RankBadges(_visible, _rankUnsuitable, _rankTotals);
    for (std::size_t i = 0; i < _visible.size(); ++i) {
        // Writes only when the rank differs from the last one logged. Since -1 is never a rank, a
        // badge that was new or hidden is logged again even at rank 0.
        if (entries[i]->loggedRank != ranks[i]) {
            entries[i]->loggedRank = ranks[i];
            engine::EventLog::Write("BadgeShown", {{"barcode", entries[i]->barcode},
                                                   {"total", _visible[i]->Total()},
                                                   {"rank", ranks[i]}});
        }
    }
}

// Tests the point against the upright screen box around the badge's four projected corners, so a
// tilted badge also answers slightly outside its outline. The first hit whose product is found
// wins, in map order, not by distance.
bool AppController::TryOpenBadgeAt(float x, float y)
{
    auto* camera = engine::Camera::Main();
    if (camera == nullptr) {
        return false;
    }
    for (auto& [target, entry] : _badges) {
        if (!entry.badge || !entry.badge->GetNode().ActiveInHierarchy()) {
            continue;
        }
        const engine::Node& node = entry.badge->GetNode();
        const engine::Vec2 half = entry.badge->Root().Size() * 0.5f;
        float minX = std::numeric_limits<float>::max();
        float minY = minX;
        // The limits start inverted, so the first corner replaces all four.
        float maxX = -minX;
        float maxY = -minX;
        bool behind = false;
        for (const engine::Vec2 corner : {engine::Vec2{-half.x, -half.y}, engine::Vec2{half.x, -half.y},
                                          engine::Vec2{half.x, half.y}, engine::Vec2{-half.x, half.y}}) {
            const engine::Vec3 screen = camera->WorldToScreenPoint(node.TransformPoint({corner.x, corner.y, 0}));
            // A corner at or behind the camera plane has no usable screen position, so the whole
            // badge is skipped.
            if (screen.z <= 0) {
                behind = true;
                break;
            }
            minX = std::min(minX, screen.x);
            maxX = std::max(maxX, screen.x);
            minY = std::min(minY, screen.y);
            maxY = std::max(maxY, screen.y);
        }
        if (behind || x < minX || x > maxX || y < minY || y > maxY) {
            continue;
        }
        if (const auto product = Find(entry.barcode)) {
            Open(product, true);
            return true;
        }
    }
    return false;
}

void AppController::SetPinMode(bool on)
{
    PinMode = on;
    // Raises nothing itself; the Changed at the end covers both the cancelled search and the new
    // mode.
    CancelCameraSearch();
    if (on) {
        if (LastSeen) {
            ShowStatus("pin.instruction", Loc::T("pin.instruction", LastSeen->Name), 8);
        } else {
            ShowStatus("pin.start", Loc::T("pin.start", std::string()), 8);
        }
    } else {
        SetStatus(std::nullopt, 0);
    }
    Changed.Raise();
}

void AppController::PreparePin()
{
    if (!Product) {
        return;
    }
    // Must be set before SetPinMode, which picks its instruction, and the name in it, from
    // LastSeen.
    LastSeen = Product;
    LastSeenScore = Score;
    SetPinMode(true);
}

} // namespace kavero
