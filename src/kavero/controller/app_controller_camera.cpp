// The camera modes: basket adds, package text read into product matches, the label lens and the
// nutrition table read.
#include "kavero/controller/app_controller.h"

#include <algorithm>

#include "engine/core/event_log.h"
#include "engine/core/routine.h"
#include "engine/platform/vibration.h"
#include "engine/scene/node.h"
#include "kavero/app/basket.h"
#include "kavero/app/loc.h"
#include "kavero/app/settings.h"
#include "kavero/products/custom_products.h"
#include "kavero/recognition/barcode_scanner.h"
#include "kavero/recognition/package_recognition.h"

namespace kavero {

std::string_view AppController::ModeName(ScanMode mode)
{
    switch (mode) {
    case ScanMode::Scan:
        return "Scan";
    case ScanMode::Label:
        return "Label";
    case ScanMode::Nutrition:
        return "Nutrition";
    case ScanMode::Basket:
        return "Basket";
    }
    return "Scan";
}

// Switching modes drops the work of the old one: package reads, online search, matches and label
// hits. Choosing the mode already in force returns at once, so a search under way is left running.
void AppController::SetMode(ScanMode mode)
{
    if (mode == Mode) {
        return;
    }
    Mode = mode;
    engine::EventLog::Write("ModeChanged", {{"mode", ModeName(mode)}});
    // Pin mode can outlast a call here only when the new mode is Scan.
    if (mode != ScanMode::Scan) {
        PinMode = false;
    }
    // This also moves the epoch on, so package text captured under the old mode is dropped by
    // OnCameraText when it arrives.
    CancelCameraSearch();
    LabelHits.clear();
    ++LabelVersion;
    if (_scannerLife) {
        // The barcode scanner rests in Label mode and while a product is loading, even if scanning
        // is wanted.
        scanner->SetActive(_wantsScanning && mode != ScanMode::Label && !Loading);
    }
    SetStatus(std::nullopt, 0);
}

// Brings the camera back to its starting state, but raises no Changed event, so a caller whose
// screen depends on it must do that. The cache of online answers is kept, and a package seen
// before the cancellation can still show its matches at once.
void AppController::CancelCameraSearch()
{
    _readingPackage = false;
    _readingLabel = false;
    ReadingTable = false;
    // OnCameraText and SearchCamera compare the epoch they were started with against this one. A
    // read begun at epoch 7 finds 8 after a cancellation and is ignored.
    ++_scanEpoch;
    // The pointer is tested directly instead of calling Reader(), which would create a recogniser
    // just to cancel it.
    if (_packageReader) {
        _packageReader->Cancel();
    }
    if (_cameraSearch) {
        engine::Scheduler::Main().Stop(*_cameraSearch);
        _cameraSearch.reset();
    }
    _packageGate.Reset();
    _cameraMatches.clear();
    CameraHint = "camera.aim";
}

bool AppController::CameraSearchRunning() const
{
    return _cameraSearch && engine::Scheduler::Main().IsRunning(*_cameraSearch);
}

// The recogniser is looked up or created on first use and the pointer is then kept for later
// calls.
PackageRecognition& AppController::Reader()
{
    if (!_packageReader) {
        // A recogniser already on the node (a test's, or the scene's) is the one to use.
        PackageRecognition* reader = GetNode().GetComponent<PackageRecognition>();
        _packageReader = reader ? reader : &GetNode().AddComponent<PackageRecognition>();
    }
    return *_packageReader;
}

// Returns whether something visible changed; a package held in front of the camera is added once.
bool AppController::AddToBasket(const kavero::Product& product)
{
    const float now = RealNow();
    // The window runs from the last add, because a repeat returns without renewing the time. Only
    // the latest barcode is remembered, so scanning A, B and A again counts A twice, however quick
    // the scans.
    if (_lastBasketCode == product->Barcode && now - _lastBasketTime < BasketRepeatWindow) {
        SettleScanner();
        return false;
    }
    _lastBasketCode = product->Barcode;
    _lastBasketTime = now;
    Basket::Add(*product, Score ? &*Score : nullptr);
    if (Settings::Vibration()) {
        engine::Platform::Vibrate();
    }
    const std::string scoreText = Score && Score->HasRating ? std::to_string(Score->Total) : "?";
    ShowStatus("basket.added", Loc::T("basket.added", product->Name, scoreText), 4);
    // The package is already in the basket, so a text search still running for it and the matches
    // on show are dropped as well.
    CancelCameraSearch();
    if (_scannerLife) {
        scanner->ResetLast();
        scanner->Delay(BasketScannerDelay);
    }
    SettleScanner();
    return true;
}

// Meant to be called again and again: each call first retires old matches, then starts at most one
// capture, and only in the Scan and Basket modes. The answer comes back through OnCameraText.
void AppController::ScanPackageAutomatically()
{
    const float now = RealNow();
    // Matches go only when both their lifetime and a hold have passed. With an expiry at 10 and a
    // hold until 12, they stay up to 12.
    if (!_cameraMatches.empty() && now > _matchesExpire && now > _holdMatchesUntil) {
        _cameraMatches.clear();
        CameraHint = "camera.aim";
        Changed.Raise();
    }
    if (Mode == ScanMode::Label || Mode == ScanMode::Nutrition || !_wantsScanning || PinMode || Loading ||
        _paused || _readingPackage || CameraSearchRunning()) {
        return;
    }
    // A hold also stops new reads, so the list cannot be replaced while it is being held.
    if (now < _nextPackageRead || now < _holdMatchesUntil) {
        return;
    }
    _nextPackageRead = now + PackageReadPause;
    auto& reader = Reader();
    const std::int32_t epoch = _scanEpoch;
    // Set before Capture, because OnCameraText drops text that arrives while this flag is false.
    _readingPackage = true;
    reader.Capture(
        [self = Self(), epoch](const std::string& text, const std::string& error) {
            if (auto* controller = self.Get()) {
                controller->OnCameraText(epoch, text, error);
            }
        },
        false);
}

// Text that passes the gate starts an online search, with cached or local matches shown meanwhile.
// Text that does not pass can still bring up local matches, but only when none are on show.
void AppController::OnCameraText(std::int32_t epoch, const std::string& text, const std::string& error)
{
    // A stale answer must leave before _readingPackage is cleared, since by then the flag may
    // belong to a newer capture.
    if (epoch != _scanEpoch || !_wantsScanning || Loading || !_readingPackage) {
        return;
    }
    _readingPackage = false;
    // A failed read counts as an empty query. It still goes to the gate, but it leaves the matches
    // on show alone until they expire.
    const std::string query = error.empty() ? PackageSearch::CameraQuery(text) : std::string();
    const std::string normalized = PackageSearch::Normalize(query);
    const std::string shown = PackageSearch::Normalize(_displayQuery.value_or(""));
    const float now = RealNow();

    // The same package is still in view, so its matches get a new lifetime.
    if (normalized == shown && !_cameraMatches.empty()) {
        _matchesExpire = now + MatchLifetime;
    }
    if (!query.empty() && normalized != shown && !_cameraMatches.empty()) {
        _cameraMatches.clear();
        Changed.Raise();
    }
    if (_packageGate.Observe(query, now)) {
        _displayQuery = query;
        // A cached answer fills the list at once, yet the online search below starts in either
        // case and replaces it when it is done.
        if (const auto cached = _cameraCache.find(normalized); cached != _cameraCache.end()) {
            SetCameraMatches(cached->second);
        } else {
            SetCameraMatches(PackageSearch::Local(query, LocalMatches));
        }
        CameraHint = "camera.searching";
        Changed.Raise();
        _cameraSearch = engine::Scheduler::Main().Start(SearchCamera(query, epoch));
        return;
    }
    if (_cameraMatches.empty() && normalized.size() >= MinQueryLength) {
        auto local = PackageSearch::Local(query, LocalMatches);
        if (!local.empty()) {
            _displayQuery = query;
            SetCameraMatches(local);
            CameraHint = "camera.choose";
            Changed.Raise();
        }
    }
}

// Only the list on show is cut to MaxMatches; the cache keeps the answer whole. The lifetime
// restarts here, and raising Changed is left to the caller.
void AppController::SetCameraMatches(const PackageSearch::Matches& matches)
{
    const auto count = std::min(matches.size(), MaxMatches);
    _cameraMatches.assign(matches.begin(), matches.begin() + static_cast<std::ptrdiff_t>(count));
    _matchesExpire = RealNow() + MatchLifetime;
}

// The query and epoch are taken by value because the routine goes on running after OnCameraText
// has returned and its strings are gone.
engine::Routine AppController::SearchCamera(std::string query, std::int32_t epoch)
{
    // The routine is stopped by every cancellation, so a live one belongs to the current epoch; the
    // checks still guard an answer that arrives in the frame of a cancellation.
    // The callback and the child routine are named locals: temporaries inside a co_await expression
    // are not destroyed reliably by every compiler.
    const engine::Weak<AppController> self = Self();
    PackageSearch::SearchDone done = [self, query, epoch](PackageSearch::Matches matches,
                                                          PackageSearch::SearchState state) {
        auto* controller = self.Get();
        if (!controller || epoch != controller->_scanEpoch || !controller->_wantsScanning || controller->Loading) {
            return;
        }
        controller->OnCameraSearchDone(query, std::move(matches), state);
    };
    engine::Routine search = PackageSearch::SearchRoutine(query, std::move(done));
    co_await search;
    // The controller may have been destroyed during the wait, so it is fetched again. The epoch
    // check keeps an old routine from resetting the handle of a newer search. The pause counts
    // from the end of the search, replacing the one set when the capture began.
    auto* controller = self.Get();
    if (controller && epoch == controller->_scanEpoch) {
        controller->_cameraSearch.reset();
        controller->_nextPackageRead = RealNow() + PackageReadPause;
    }
}

void AppController::OnCameraSearchDone(const std::string& query, PackageSearch::Matches matches,
                                       PackageSearch::SearchState state)
{
    using State = PackageSearch::SearchState;
    if (state == State::RateLimited) {
        _packageGate.Retry(query);
    }
    if (!matches.empty()) {
        // The cache is emptied as a whole once it is over the limit. The test comes before the
        // insert, so the map can reach MaxCachedQueries + 1 entries. Empty answers are not stored.
        if (_cameraCache.size() > MaxCachedQueries) {
            _cameraCache.clear();
        }
        _cameraCache[PackageSearch::Normalize(query)] = matches;
    }
    SetCameraMatches(matches);
    // Matches outrank the state: an offline search that still delivers some asks the user to
    // choose, and the other hints explain an empty list.
    if (!matches.empty()) {
        CameraHint = "camera.choose";
    } else if (state == State::Offline) {
        CameraHint = "camera.offline";
    } else if (state == State::RateLimited) {
        CameraHint = "camera.wait";
    } else {
        CameraHint = "camera.no_match";
    }
    Changed.Raise();
}

void AppController::HoldCameraMatches(float seconds)
{
    // A shorter hold never cuts a longer one: at time 10 with a hold until 12, asking for 1 second
    // leaves 12.
    _holdMatchesUntil = std::max(_holdMatchesUntil, RealNow() + seconds);
}

void AppController::ReadLabel()
{
    if (Mode != ScanMode::Label || !_wantsScanning || _paused || _readingLabel || RealNow() < _nextLabelRead) {
        return;
    }
    auto& reader = Reader();
    _readingLabel = true;
    reader.Capture(
        [self = Self()](const std::string& text, const std::string& error) {
            auto* controller = self.Get();
            if (!controller) {
                return;
            }
            // Flag and pause are set before the checks below, so a mode change or an error cannot
            // block later reads. The pause counts from the answer, not from the start of the
            // capture.
            controller->_readingLabel = false;
            controller->_nextLabelRead = RealNow() + LabelReadPause;
            // The error "empty" is let through so that the hits are replaced by what this read
            // found; other errors keep the previous hits.
            if (controller->Mode != ScanMode::Label || (!error.empty() && error != "empty")) {
                return;
            }
            controller->LabelHits = LabelLens::Find(PackageRecognition::ParseBoxes(text));
            controller->LabelTime = RealNow();
            ++controller->LabelVersion;
        },
        true);
}

// A call during a running read is ignored and its callback is not invoked. Otherwise done gets a
// result even when the read reports an error, made from whatever text arrived, so the caller must
// expect missing values.
void AppController::ReadNutritionTable(std::function<void(const NutritionReader::Result&)> done)
{
    if (ReadingTable) {
        return;
    }
    auto& reader = Reader();
    ReadingTable = true;
    Changed.Raise();
    reader.Capture(
        [self = Self(), done = std::move(done)](const std::string& text, const std::string&) {
            auto* controller = self.Get();
            if (!controller) {
                return;
            }
            // Cleared and announced before done runs, so the callback already sees the read as
            // finished.
            controller->ReadingTable = false;
            controller->Changed.Raise();
            if (done) {
                done(NutritionReader::Read(PackageRecognition::ParseBoxes(text)));
            }
        },
        true);
}

void AppController::SaveCustomProduct(const std::string& code, const std::string& name, float packageAmount,
                                      bool drink, const NutritionReader::Result& values)
{
    auto record = CustomProducts::Save(code, name, packageAmount, drink, values);
    if (!record) {
        return;
    }
    // Keyed by the record's own barcode, because a blank code is replaced by a generated one
    // during the save.
    _known[record->Barcode] = record;
    MissingBarcode.reset();
    Open(record, true);
    // Shown for this run all the same, but the user must know it will not come back.
    if (!CustomProducts::LastSaveWritten()) {
        Toast(Loc::T("custom.not_saved"));
    }
}

} // namespace kavero
