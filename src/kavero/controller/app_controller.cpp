/*
 * Leads a barcode to an opened product. Scanner events, typed codes and history entries reach
 * Load, which answers from the records in _known or a Demo resource, or starts a lookup that ends
 * in OnLookupDone. Both ways meet in Open, which scores the product, adds it to the history and
 * then shows it, asks for a pin or hands it to the basket. Loading admits one lookup at a time,
 * and _wantsScanning remembers whether the camera should run afterwards. Configure has to precede
 * Start, which subscribes to the scanner.
 */
#include "kavero/controller/app_controller.h"

#include <charconv>
#include <system_error>

#include "engine/core/clock.h"
#include "engine/core/event_log.h"
#include "engine/core/prefs.h"
#include "engine/core/resources.h"
#include "engine/core/text.h"
#include "engine/platform/display.h"
#include "engine/scene/frame_loop.h"
#include "kavero/app/loc.h"
#include "kavero/products/scan_history.h"
#include "kavero/recognition/barcode_scanner.h"
#include "kavero/recognition/targets/package_targets.h"
#include "kavero/table/table_piles.h"

namespace kavero {
namespace {

// Status messages and the held barcode are timed on this frame clock, the pauses of package
// reading on RealNow; times of the two must not be compared.
float FrameNow()
{
    return static_cast<float>(engine::Time::Frame().Now());
}

bool IsBlank(std::string_view text)
{
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The largest package or serving amount, in grams or millilitres.
constexpr float MaxAmount = 100000;

// The invariant decimal form of a stored amount; anything else is no amount.
std::optional<float> ParseInvariant(std::string_view text)
{
    float value = 0;
    const auto* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
    // Trailing characters make the whole text invalid, so "12.5g" is no amount rather than 12.5.
    // Unlike stream parsing, from_chars ignores the locale's decimal comma.
    if (text.empty() || error != std::errc() || rest != end) {
        return std::nullopt;
    }
    return value;
}

std::optional<engine::WebImage> TargetPicture(const std::string& barcode)
{
    if (barcode.empty()) {
        return std::nullopt;
    }
    // The first file that both exists and decodes wins, so a broken .png still lets the .jpg be
    // tried.
    for (const char* extension : {".png", ".jpg"}) {
        if (const auto bytes = engine::Resources::LoadBytes("Targets/" + barcode + extension)) {
            if (auto image = engine::DecodeImage(*bytes)) {
                return image;
            }
        }
    }
    return std::nullopt;
}

} // namespace

void AppController::Configure(BarcodeScanner* scannerRef, PackageTargets* packagesRef, TablePiles* tableRef,
                              AppUI* uiRef)
{
    // The plain pointer serves for calls and the weak reference tells whether the object still
    // lives. The pointer is not cleared when the object goes, so test the weak one first.
    scanner = scannerRef;
    _scannerLife = engine::Weak<engine::Object>(scannerRef);
    packages = packagesRef;
    _packagesLife = engine::Weak<engine::Object>(packagesRef);
    table = tableRef;
    _tableLife = engine::Weak<engine::Object>(tableRef);
    ui = uiRef;
}

void AppController::Start()
{
    engine::FrameLoop::Main().SetTargetFrameRate(60);
    engine::Platform::KeepScreenOn(true);
    if (scanner) {
        // The handlers capture this, so the subscriptions are kept as members and reset in
        // OnDestroy.
        _barcodeSubscription =
            scanner->BarcodeRead.Subscribe([this](const std::string& code) { OnBarcodeRead(code); });
        _seenSubscription = scanner->CodeSeen.Subscribe([this](const std::string& code) { OnCodeSeen(code); });
    }
    _languageSubscription = Loc::Changed().Subscribe([this] { OnLanguageChanged(); });
    StartTable();
    StartBadges();
}

void AppController::OnDestroy()
{
    CancelCameraSearch();
    _languageSubscription.Reset();
    // The scanner may have been destroyed before this controller, in which case the plain pointer
    // dangles.
    if (_scannerLife) {
        scanner->SetActive(false);
    }
    _barcodeSubscription.Reset();
    _seenSubscription.Reset();
    DestroyTable();
    DestroyBadges();
    engine::Platform::KeepScreenOn(false);
}

void AppController::OnPause(bool paused)
{
    _paused = paused;
    CancelCameraSearch();
    // Runs on pausing and on resuming alike, so after a return the automatic package reading waits
    // the full ResumePause.
    _nextPackageRead = RealNow() + ResumePause;
    Changed.Raise();
}

void AppController::Update()
{
    // A message stays up during a lookup even past its time, so the 30 seconds that Load gives do
    // not limit the lookup.
    if (StatusMessage && !Loading && FrameNow() > _statusUntil) {
        SetStatus(std::nullopt, 0);
    }
    ReleaseHeldCode();
    ScanPackageAutomatically();
    ReadLabel();
    TableTap();
    UpdateRanks();
}

float AppController::RealNow()
{
    return static_cast<float>(engine::Time::Real().Now());
}

void AppController::SetStatus(std::optional<std::string> message, float seconds)
{
    StatusMessage = std::move(message);
    // The time counts from now and replaces the previous message's time. Callers clear the message
    // with no text and 0 seconds.
    _statusUntil = FrameNow() + seconds;
    Changed.Raise();
}

void AppController::ShowStatus(std::string_view key, std::string text, float seconds)
{
    // The log entry comes first because the text is moved away on the next line.
    engine::EventLog::Write("Status", {{"key", key}, {"text", text}});
    SetStatus(std::move(text), seconds);
}

void AppController::Toast(const std::string& message)
{
    engine::EventLog::Write("Toast", {{"key", ""}, {"text", message}});
    SetStatus(message, 4);
}

Product AppController::Find(const std::string& barcode)
{
    // Records from earlier lookups win over the demo resources. A failed search is not remembered,
    // so the resource is tried again next time.
    if (const auto it = _known.find(barcode); it != _known.end()) {
        return it->second;
    }
    if (barcode.empty()) {
        return nullptr;
    }
    const auto document = engine::Resources::LoadText("Demo/" + barcode);
    if (!document) {
        return nullptr;
    }
    auto record = OpenFoodFacts::Parse(*document);
    if (!record) {
        return nullptr;
    }
    // The record takes the code it was asked for, so that its saved amounts are found under the
    // same barcode.
    record->Barcode = barcode;
    _known[barcode] = record;
    return record;
}

void AppController::OnBarcodeRead(const std::string& code)
{
    // The product just left is still in front of the camera: seeing it only renews the hold and
    // does not open it again.
    if (!_heldCode.empty() && code == _heldCode) {
        _heldSeen = FrameNow();
        return;
    }
    Load(code);
}

void AppController::OnCodeSeen(const std::string& code)
{
    if (code == _heldCode) {
        _heldSeen = FrameNow();
    }
}

void AppController::ReleaseHeldCode()
{
    // The hold ends once the code has been out of view for LeftViewSeconds. While scanning is off
    // it is kept, since the stopped scanner gives no sightings to judge by.
    if (_heldCode.empty() || !_wantsScanning || FrameNow() - _heldSeen < LeftViewSeconds) {
        return;
    }
    _heldCode.clear();
    // Pointed at again, the code counts as new at once, not only after the scanner's repeat window.
    if (_scannerLife) {
        scanner->ResetLast();
    }
}

void AppController::OpenBarcode(const std::string& code)
{
    // Codes entered this way need a valid check digit before a lookup is spent on them; history
    // entries skip the test.
    if (BarcodeScanner::ValidCheckDigit(code)) {
        Load(code);
    } else {
        ShowStatus("scan.invalid", Loc::T("scan.invalid"), 4);
    }
}

void AppController::OpenFromHistory(const std::string& barcode)
{
    Load(barcode);
}

void AppController::OpenLastSeen()
{
    if (LastSeen) {
        // Opened explicitly, so the product is shown even in pin or basket mode.
        Open(LastSeen, true);
    }
}

void AppController::Load(const std::string& code)
{
    // A code that arrives during a lookup is dropped, not queued.
    if (Loading || IsBlank(code)) {
        return;
    }
    CancelCameraSearch();
    if (const auto record = Find(code)) {
        // Answered from memory or a demo resource: no lookup runs, but the record says where from.
        engine::EventLog::Write("LookupDone", {{"code", code},
                                               {"status", "Found"},
                                               {"source", record->Source.empty() ? "demo" : record->Source}});
        Open(record, false);
        return;
    }
    _loadingCode = code;
    Loading = true;
    // The scanner rests during the lookup; when it fails, OnLookupDone restores it according to
    // _wantsScanning, which may have changed meanwhile.
    if (_scannerLife) {
        scanner->SetActive(false);
    }
    ShowStatus("status.loading", Loc::T("status.loading", code), 30);
    OpenFoodFacts::Lookup(
        code,
        [self = Self(), code](OpenFoodFacts::LookupStatus status, kavero::Product record) {
            // The answer can arrive after the controller is gone, so the callback holds a weak
            // reference and then does nothing.
            if (auto* controller = self.Get()) {
                controller->OnLookupDone(code, status, std::move(record));
            }
        },
        false);
}

void AppController::OnLookupDone(const std::string& code, OpenFoodFacts::LookupStatus status,
                                 kavero::Product record)
{
    using Status = OpenFoodFacts::LookupStatus;
    engine::EventLog::Write("LookupDone", {{"code", code},
                                           {"status", OpenFoodFacts::StatusName(status)},
                                           {"source", record ? record->Source : std::string()}});
    _loadingCode.reset();
    // Cleared on every outcome before anything else is decided; left set, it would make Load drop
    // all later codes.
    Loading = false;
    if (status == Status::Found && record) {
        // A barcode the record already carries is kept, even if it differs from the requested
        // code, which remains the key in _known.
        if (record->Barcode.empty()) {
            record->Barcode = code;
        }
        _known[code] = record;
        SetStatus(std::nullopt, 0);
        Open(record, false);
        return;
    }
    // The default also covers a Found status without a record, but only a real NotFound sets
    // MissingBarcode.
    std::string_view key = "status.not_found";
    if (status == Status::Offline) {
        key = "status.offline";
    } else if (status == Status::Busy) {
        key = "status.busy";
    } else if (status == Status::NotFound) {
        MissingBarcode = code;
    }
    ShowStatus(key, Loc::T(key, code), 5);
    if (_scannerLife) {
        // The reset lets the same code be read again for another try, and the delay keeps a code
        // still in view from being looked up again at once.
        scanner->ResetLast();
        scanner->SetActive(_wantsScanning);
        scanner->Delay(FailedLoadDelay);
    }
    Changed.Raise();
}

void AppController::Open(const kavero::Product& product, bool explicitOpen)
{
    // The name is refreshed first because the pin message and the log entry below use it, and a
    // record from _known may date from another language.
    product->RefreshName();
    ApplySavedAmounts(*product);
    Product = product;
    Score = ProductScore::Compute(*product);
    LastSeen = product;
    LastSeenScore = Score;
    ScanHistory::Add(*product, Score->Total);
    MissingBarcode.reset();

    // While scanning, pin and basket mode consume the product and return early: no picture is
    // loaded and ProductOpened is not raised. An explicit open skips both modes.
    if (!explicitOpen && _wantsScanning) {
        if (PinMode) {
            ShowStatus("pin.instruction", Loc::T("pin.instruction", product->Name), 8);
            SettleScanner();
            Changed.Raise();
            return;
        }
        if (Mode == ScanMode::Basket) {
            if (AddToBasket(product)) {
                Changed.Raise();
            }
            return;
        }
    }
    LoadPicture(product);
    engine::EventLog::Write("ProductOpened",
                            {{"code", product->Barcode}, {"name", product->Name}, {"score", Score->Total}});
    ProductOpened.Raise();
    Changed.Raise();
}

void AppController::LoadPicture(const kavero::Product& product)
{
    // Without a bundled picture this also clears the previous product's picture, so it is not
    // shown while the new one loads.
    ProductImage = TargetPicture(product->Barcode);
    if (ProductImage || product->ImageUrl.empty()) {
        return;
    }
    // A picture that arrives after another product was opened belongs to no one.
    const engine::Weak<AppController> self = Self();
    // The record itself is compared, not its barcode, so a refreshed record of the same product no
    // longer accepts the old request's picture. The weak pointer avoids keeping a replaced record
    // alive.
    std::weak_ptr<ProductData> wanted = product;
    OpenFoodFacts::LoadImage(product->ImageUrl, [self, wanted](std::optional<engine::WebImage> image) {
        auto* controller = self.Get();
        const auto record = wanted.lock();
        if (!controller || !image || !record || controller->Product != record) {
            return;
        }
        controller->ProductImage = std::move(image);
        controller->Changed.Raise();
    });
}

void AppController::SettleScanner()
{
    if (_scannerLife) {
        scanner->SetActive(_wantsScanning);
    }
}

void AppController::RefreshOnline()
{
    if (!Product || Loading) {
        return;
    }
    // Copied because another product may be open by the time the answer arrives.
    const std::string code = Product->Barcode;
    Loading = true;
    ShowStatus("status.loading", Loc::T("status.loading", code), 20);
    OpenFoodFacts::Lookup(
        code,
        [self = Self(), code](OpenFoodFacts::LookupStatus status, kavero::Product record) {
            if (auto* controller = self.Get()) {
                controller->OnRefreshDone(code, status, std::move(record));
            }
        },
        true);
}

void AppController::OnRefreshDone(const std::string& code, OpenFoodFacts::LookupStatus status,
                                  kavero::Product record)
{
    Loading = false;
    // Every failure is reported with this key, whatever the status, and the open record stays as
    // it was.
    std::string key = "status.offline";
    std::string message;
    if (status != OpenFoodFacts::LookupStatus::Found || !record) {
        message = Loc::T(key, code);
    } else {
        if (record->Barcode.empty()) {
            record->Barcode = code;
        }
        _known[code] = record;
        // The new record replaces the known one in any case, but it is opened only if its product
        // is still the current one; otherwise a late answer would pull the user away.
        if (Product && Product->Barcode == code) {
            Open(record, true);
        }
        // A lookup may succeed from a source other than "online"; the message then tells that the
        // data is a local fallback.
        key = record->Source == "online" ? "data.updated" : "data.local_fallback";
        message = Loc::T(key);
    }
    ShowStatus(key, message, 4);
    SettleScanner();
}

std::string AppController::AmountKey(const ProductData& p, std::string_view part)
{
    // The unit is part of the key, so an amount saved for one unit is not applied after the record
    // changes to another.
    return "amount." + p.Barcode + "." + p.Unit() + "." + std::string(part);
}

void AppController::ApplySavedAmounts(ProductData& p)
{
    // The same bounds as a typed amount: a hand-edited "inf" or "1e30" is no package size.
    const auto stored = [&p](std::string_view part) -> std::optional<float> {
        // An entry that does not parse or is out of range leaves the record's own amount
        // untouched.
        const auto value = ParseInvariant(engine::Prefs::GetString(AmountKey(p, part)));
        return value && *value > 0 && *value <= MaxAmount ? value : std::nullopt;
    };
    if (const auto package = stored("package")) {
        p.PackageGrams = *package;
    }
    if (const auto serving = stored("serving")) {
        p.ServingGrams = *serving;
    }
}

void AppController::SetAmounts(float packageAmount, float servingAmount)
{
    if (!Product) {
        return;
    }
    // Each amount is judged alone, so an invalid one leaves its old value while the other is still
    // stored. NaN fails the first comparison and is rejected too.
    const auto valid = [](float value) { return value > 0 && value <= MaxAmount; };
    if (valid(packageAmount)) {
        Product->PackageGrams = packageAmount;
        engine::Prefs::SetString(AmountKey(*Product, "package"), engine::Text::ShortestPlain(packageAmount));
    }
    if (valid(servingAmount)) {
        Product->ServingGrams = servingAmount;
        engine::Prefs::SetString(AmountKey(*Product, "serving"), engine::Text::ShortestPlain(servingAmount));
    }
    engine::Prefs::Save();
    // The open record was changed in place, so the pile has to be brought up to date with the new
    // amounts.
    RefreshPile();
}

void AppController::SetScanning(bool on)
{
    CancelCameraSearch();
    // Back on the camera after a product: its barcode, likely still in front of the camera, must not
    // open it again until it has left the view.
    if (on && !_wantsScanning && Product && !Product->IsDiary && Product->AggregateKind.empty()) {
        _heldCode = Product->Barcode;
        _heldSeen = FrameNow();
    }
    // Set only after the test above, which needs the old value to recognise the change from off to
    // on.
    _wantsScanning = on;
    _nextPackageRead = RealNow() + ScanningPause;
    if (_scannerLife) {
        if (on) {
            // During a lookup the scanner stays off although scanning is wanted; a failed lookup
            // turns it on from _wantsScanning.
            scanner->SetActive(!Loading);
            scanner->ResetLast();
        } else {
            scanner->SetActive(false);
        }
    }
    if (!on) {
        HideBadges();
    }
}

void AppController::OnLanguageChanged()
{
    for (auto& [code, record] : _known) {
        record->RefreshName();
    }
    // The open and the last seen product need not be in _known, since Open accepts any record, so
    // they are refreshed separately.
    if (Product) {
        Product->RefreshName();
    }
    if (LastSeen) {
        LastSeen->RefreshName();
    }
    ShowBadgesAgain();
    if (TableActive) {
        RefreshPile(false);
    }
    Changed.Raise();
}

} // namespace kavero
