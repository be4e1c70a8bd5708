#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/routine.h"
#include "engine/net/web_image.h"
#include "engine/scene/component.h"
#include "engine/scene/object.h"
#include "engine/scene/vector_math.h"
#include "kavero/assessment/product_score.h"
#include "kavero/products/open_food_facts.h"
#include "kavero/products/product_data.h"
#include "kavero/recognition/label_lens.h"
#include "kavero/recognition/nutrition_reader.h"
#include "kavero/recognition/package_scan_gate.h"
#include "kavero/products/package_search.h"

namespace kavero {

class AppUI;
class BarcodeScanner;
class PackageRecognition;
class PackageTargets;
class TablePiles;
class ScoreBadge;

/// The hub of the running app: owns which product is open, its score and picture, the status line,
/// what the camera is doing and the table state; reacts to the scanner, the table and the language;
/// and raises `Changed`, from which the interface redraws. A scene component; everything runs on the
/// main thread. Its parts live in several files: the core (barcode to open product, status line,
/// amounts, language, scanning switch), the camera modes, the table, and the badges and pins.
class AppController : public engine::Component {
public:
    enum class ScanMode : std::int32_t { Scan = 0, Label = 1, Nutrition = 2, Basket = 3 };

    // Camera timings, in seconds of real time unless noted.
    static constexpr float PackageReadPause = 0.6f;
    static constexpr float ScanningPause = 0.8f;
    static constexpr float ResumePause = 1.0f;
    static constexpr float MatchLifetime = 8.0f;
    static constexpr std::size_t MaxMatches = 16;
    static constexpr int LocalMatches = 8;
    static constexpr std::size_t MaxCachedQueries = 15;
    static constexpr std::size_t MinQueryLength = 3;
    static constexpr float LabelReadPause = 0.25f;
    static constexpr float BasketRepeatWindow = 6.0f;
    /// Frame clock: the scanner's wait after a basket add.
    static constexpr float BasketScannerDelay = 1.5f;
    /// Frame clock: the scanner's wait after a failed load.
    static constexpr float FailedLoadDelay = 2.0f;
    /// Seconds without a sighting after which the barcode of a product the user left counts as gone.
    static constexpr float LeftViewSeconds = 1.5f;

    // References given by the scene.
    BarcodeScanner* scanner = nullptr;
    PackageTargets* packages = nullptr;
    TablePiles* table = nullptr;
    /// Kept, never called: the interface calls the controller, not the other way round.
    AppUI* ui = nullptr;

    // The open product.
    kavero::Product Product;
    std::optional<ProductScore> Score;
    std::optional<engine::WebImage> ProductImage;
    bool Loading = false;
    std::optional<std::string> StatusMessage;
    kavero::Product LastSeen;
    std::optional<ProductScore> LastSeenScore;

    // The table (operated by the table part).
    Nutrient TableNutrient = Nutrient::Sugar;
    Portion TablePortion = Portion::Package;
    bool SurfaceFound = false;
    bool TableActive = false;

    /// Raised after any change the interface should show.
    engine::Event<> Changed;
    /// Raised when a product is opened for viewing: the interface shows the product screen.
    engine::Event<> ProductOpened;

    bool PinMode = false;
    /// A localisation key: the hint under the viewfinder.
    std::string CameraHint = "camera.aim";
    ScanMode Mode = ScanMode::Scan;
    /// The last code the database did not know, offered for entry by hand.
    std::optional<std::string> MissingBarcode;
    std::vector<LabelLens::Hit> LabelHits;
    std::int32_t LabelVersion = 0;
    float LabelTime = 0;
    bool ReadingTable = false;

    bool GuessPending = false;
    float Guess = -1;
    kavero::Product CompareProduct;

    AppController() = default;
    AppController(const AppController&) = delete;
    AppController& operator=(const AppController&) = delete;

    // The core.

    /// Stores the four references (any may be null).
    void Configure(BarcodeScanner* scanner, PackageTargets* packages, TablePiles* table, AppUI* ui);
    void OnBarcodeRead(const std::string& code);
    /// A code the camera sees now, reported or not (the scanner's `CodeSeen`).
    void OnCodeSeen(const std::string& code);
    /// The barcode of the product the user has just left, kept from opening it again while it is
    /// still in view; empty when none.
    const std::string& HeldCode() const { return _heldCode; }
    /// A typed or chosen code: loaded when its check digit is right, else "scan.invalid".
    void OpenBarcode(const std::string& code);
    void OpenFromHistory(const std::string& barcode);
    void OpenLastSeen();
    /// Fetches the open product from the database again.
    void RefreshOnline();
    /// The user's own package and serving sizes for the open product; values outside (0, 100000] are
    /// ignored one by one.
    void SetAmounts(float packageAmount, float servingAmount);
    /// On while the scan screen is showing: the camera reads only then.
    void SetScanning(bool on);
    /// A status line for 4 s.
    void Toast(const std::string& message);
    bool WantsScanning() const { return _wantsScanning; }

    /// The preference key of a stored amount: "amount.<barcode>.<unit>.<part>".
    static std::string AmountKey(const ProductData& p, std::string_view part);
    /// Replaces the package and serving sizes by the user's stored ones, where there are valid ones.
    static void ApplySavedAmounts(ProductData& p);

    // The table, the comparison and the guessing game.

    /// Opens the table for the open product.
    void OpenTable();
    /// Closes it, restoring the real product after the basket's or the diary's totals.
    void CloseTable();
    /// The basket's totals as piles.
    void OpenBasketTable();
    /// Today's diary totals as piles.
    void OpenDiaryTable();
    /// Refused for protein and for a nutrient the product has no value for.
    void SetNutrient(Nutrient n);
    /// Refused for a portion the product lacks.
    void SetPortion(Portion p);
    /// Looks for the table again to move the piles.
    void MovePile();
    /// Lays a second product's pile beside the first.
    void CompareWith(const std::string& barcode);
    void ClearCompare();
    /// Records the user's guess (a count of units) and shows the piles.
    void SubmitGuess(float units);
    void SkipGuess();
    /// Rebuilds what the table shows. `announce` false: only its texts change (a new language), which the
    /// event record does not count as piles shown.
    void RefreshPile(bool announce = true);

    /// The table's piles stand on a surface.
    bool TablePlaced() const;
    /// Grams of the table's nutrient in its portion of the open product: NaN when unknown, 0 without one.
    float TableGrams() const;
    /// `TableGrams` in sugar cubes, teaspoons of salt or portions of fat.
    float TableUnits() const;
    float TableDailyPercent() const;
    float CompareGrams() const;
    /// The table's portion when the compared product has it, else per 100.
    Portion ComparePortion() const;
    float CompareDailyPercent() const;
    std::string ComparePortionText() const;
    /// "unit.sugar" and the like with the number of units, or "data.unavailable".
    std::string UnitsText() const;
    bool CompareLoading() const { return _compareLoading; }

    // Badges over recognised packages and pins.

    /// A package target is tracked: its badge shows the product's score.
    void OnPackageFound(const std::string& barcode, engine::Node& target, engine::Vec2 size);
    void OnPackageLost(const std::optional<std::string>& barcode, engine::Node& target);
    /// Opens the product whose badge covers the screen point (pixels, origin lower-left).
    bool TryOpenBadgeAt(float x, float y);
    void SetPinMode(bool on);
    /// Pins `LastSeen` with a snapshot of the viewfinder (screen pixels, origin lower-left).
    void PinLastSeen(engine::Rect viewfinder);
    void ClearPins();
    /// The packages pinned; 0 without package targets.
    int PinnedCount() const;
    /// The printed width a pin is given.
    static constexpr float PinWidthMeters = 0.12f;
    /// Makes the open product the one to pin and switches pin mode on.
    void PreparePin();
    /// Each badge's place on the shelf: 1 + the number of better ones (a suitable product beats an
    /// unsuitable one, then the higher total); equal badges share a place.
    static std::vector<int> ShelfRanks(const std::vector<bool>& unsuitable, const std::vector<std::int32_t>& totals);
    /// Ranks the badges shown along the shelf (`SetRank` on each) and gives each one's rank, 0 for none.
    /// A badge without a score is left out: it is neither better nor worse than the others.
    /// `unsuitable` and `totals` are working lists, refilled here.
    static std::vector<int> RankBadges(const std::vector<ScoreBadge*>& shown, std::vector<bool>& unsuitable,
                                       std::vector<std::int32_t>& totals);
    /// The badges shown now.
    const std::vector<ScoreBadge*>& VisibleBadges() const { return _visible; }

    // The camera modes.

    void SetMode(ScanMode mode);
    /// "Scan", "Label", "Nutrition", "Basket".
    static std::string_view ModeName(ScanMode mode);
    /// Keeps the offered matches at least `seconds` longer (the interface calls it on touches).
    void HoldCameraMatches(float seconds);
    const PackageSearch::Matches& CameraMatches() const { return _cameraMatches; }
    /// The package text the matches are for; empty when none.
    std::string CameraQueryText() const { return _displayQuery.value_or(""); }
    /// Reads the nutrition table in view; `done` gets what was read (nothing, on any failure).
    void ReadNutritionTable(std::function<void(const NutritionReader::Result&)> done);
    /// Stores a product entered by hand and opens it.
    void SaveCustomProduct(const std::string& code, const std::string& name, float packageAmount, bool drink,
                           const NutritionReader::Result& values);
    /// Stops all camera work in progress and abandons its answers. Raises nothing.
    void CancelCameraSearch();
    std::int32_t ScanEpoch() const { return _scanEpoch; }
    bool ReadingPackage() const { return _readingPackage; }
    bool ReadingLabel() const { return _readingLabel; }
    bool CameraSearchRunning() const;

protected:
    void Start() override;
    void Update() override;
    void OnPause(bool paused) override;
    void OnDestroy() override;

private:
    static float RealNow();
    void SetStatus(std::optional<std::string> message, float seconds);
    /// A status line with its localisation key, also written to the event record.
    void ShowStatus(std::string_view key, std::string text, float seconds);
    kavero::Product Find(const std::string& barcode);
    void Load(const std::string& code);
    void ReleaseHeldCode();
    void OnLookupDone(const std::string& code, OpenFoodFacts::LookupStatus status, kavero::Product record);
    void OnRefreshDone(const std::string& code, OpenFoodFacts::LookupStatus status, kavero::Product record);
    void Open(const kavero::Product& product, bool explicitOpen);
    void LoadPicture(const kavero::Product& product);
    void OnLanguageChanged();
    void SettleScanner();

    // Badges.
    PackageTargets* Packages() const;
    void StartBadges();
    void DestroyBadges();
    void HideBadges();
    void ShowBadgesAgain();
    void UpdateRanks();

    // The table.
    TablePiles* Table() const;
    void StartTable();
    void DestroyTable();
    void OnSurfaceChanged(bool found);
    void OpenAggregateTable(kavero::Product aggregate);
    void TableTap();

    // Camera modes.
    bool AddToBasket(const kavero::Product& product);
    void ScanPackageAutomatically();
    void OnCameraText(std::int32_t epoch, const std::string& text, const std::string& error);
    void SetCameraMatches(const PackageSearch::Matches& matches);
    engine::Routine SearchCamera(std::string query, std::int32_t epoch);
    void OnCameraSearchDone(const std::string& query, PackageSearch::Matches matches,
                            PackageSearch::SearchState state);
    void ReadLabel();
    PackageRecognition& Reader();

    /// A handle to this controller that answers whether it still lives, for late callbacks.
    engine::Weak<AppController> Self() { return engine::Weak<AppController>(this); }

    struct BadgeEntry {
        engine::Weak<engine::Node> target;
        engine::Weak<ScoreBadge> badge;
        std::string barcode;
        /// The rank last written to the event record; −1 after hiding.
        int loggedRank = -1;
    };
    std::map<engine::Object*, BadgeEntry> _badges;
    float _holdMatchesUntil = 0;
    std::map<std::string, kavero::Product, std::less<>> _known;
    bool _wantsScanning = false;
    std::string _heldCode;
    float _heldSeen = 0;
    std::optional<std::string> _loadingCode;
    float _statusUntil = 0;
    // The recogniser may be destroyed before this controller when the scene ends.
    engine::Weak<PackageRecognition> _packageReader;
    PackageScanGate _packageGate;
    PackageSearch::Matches _cameraMatches;
    bool _readingPackage = false;
    bool _paused = false;
    std::int32_t _scanEpoch = 0;
    float _nextPackageRead = 0;
    float _matchesExpire = 0;
    std::optional<engine::RoutineId> _cameraSearch;
    std::optional<std::string> _displayQuery;
    std::map<std::string, PackageSearch::Matches, std::less<>> _cameraCache;
    std::vector<ScoreBadge*> _visible;
    std::vector<bool> _rankUnsuitable;
    std::vector<std::int32_t> _rankTotals;
    std::optional<std::string> _lastBasketCode;
    float _lastBasketTime = 0;
    bool _readingLabel = false;
    float _nextLabelRead = 0;
    std::optional<std::string> _guessedFor;
    bool _compareLoading = false;
    std::pair<kavero::Product, std::optional<ProductScore>> _beforeDiary;

    engine::Subscription _barcodeSubscription;
    engine::Subscription _seenSubscription;
    engine::Subscription _languageSubscription;
    engine::Weak<engine::Object> _scannerLife;
    engine::Weak<engine::Object> _tableLife;
    engine::Weak<engine::Object> _packagesLife;
    engine::Subscription _foundSubscription;
    engine::Subscription _lostSubscription;
    engine::Subscription _surfaceSubscription;
    engine::Subscription _placedSubscription;
    std::uint64_t _pictureFor = 0;
};

} // namespace kavero
