/*
 * Stands in for the real controller in interface tests, so that a screen can be driven and checked
 * without a camera, a table or a network. Reading methods return public fields that a test assigns
 * directly; action methods append their arguments to a vector or add to a counter, and the test
 * inspects these afterwards. A few actions also write back into the fields the reading methods
 * use, so that the interface sees the effect of its own request. No method raises an event: after
 * editing fields the test must raise one itself for listeners to hear of it.
 */
#pragma once

#include "kavero/ui/ui_controller.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kavero::testing {

/// A controller that records what the interface asks of it, with state the test sets.
class RecordingController final : public UiController {
public:
    // Hands out the public member by reference, so listeners the interface adds here are the ones
    // a test reaches with changed.Raise().
    engine::Event<>& Changed() override { return changed; }
    engine::Event<>& ProductOpened() override { return opened; }
    Product OpenProduct() const override { return product; }
    std::string MissingBarcode() const override { return missing; }
    bool PinMode() const override { return pinMode; }
    bool Comparing() const override { return comparing; }
    PackageSearch::Matches CameraMatches() const override { return cameraMatches; }

    void SetScanning(bool on) override { scanning.push_back(on); }
    void CloseTable() override { ++tableClosed; }
    // Changes the state but leaves no record of the call, so a test can only check pinMode itself;
    // setting the value it already has goes unnoticed.
    void SetPinMode(bool on) override { pinMode = on; }
    // The answer is false for every point, so a caller goes on as if no badge was hit; the point
    // is still kept for the test.
    bool TryOpenBadgeAt(engine::canvas::Vec2 point) override
    {
        badgeTaps.push_back(point);
        return false;
    }
    void HoldCameraMatches(float seconds) override { held.push_back(seconds); }
    void OpenBarcode(const std::string& code) override { openedCodes.push_back(code); }
    void SetAmounts(float package, float serving) override { amounts.push_back({package, serving}); }
    void SetScanModeToScan() override { ++modeReset; }
    void SaveCustomProduct(const std::string& code, const std::string& name, float package, bool drink,
                           const NutritionValues& values) override
    {
        saved.push_back({code, name, package, drink, values});
    }
    void Toast(const std::string& message) override { toasts.push_back(message); }
    void CompareWith(const std::string& barcode) override { compared.push_back(barcode); }
    // Only the flag is dropped along with the count. compareProduct and the other comparison
    // fields keep what the test put there.
    void ClearCompare() override
    {
        ++compareCleared;
        comparing = false;
    }

    // Scan screen
    ScanMode Mode() const override { return mode; }
    int PinnedCount() const override { return pinned; }
    Product LastSeen() const override { return lastSeen; }
    std::optional<ProductScore> LastSeenScore() const override { return lastSeenScore; }
    std::string CameraHint() const override { return cameraHint; }
    std::string CameraQueryText() const override { return cameraQuery; }
    bool ReadingTable() const override { return readingTable; }
    std::vector<LabelHit> LabelHits() const override { return labelHits; }
    int LabelVersion() const override { return labelVersion; }
    float LabelTime() const override { return labelTime; }
    engine::canvas::Vec2 LastUprightSize() const override { return uprightSize; }
    void OpenLastSeen() override { ++lastSeenOpened; }
    // Records the request and applies it, so Mode() returns the new value at once. A test that
    // assigns mode directly adds nothing to modes, which therefore holds only what was asked
    // through this call.
    void SetMode(ScanMode m) override
    {
        modes.push_back(m);
        mode = m;
    }
    // The callback is stored and not run, which lets a test look at the interface while a reading
    // is under way and finish it later by calling the entry in tableReads. Whatever the callback
    // captured must still be alive then.
    void ReadNutritionTable(std::function<void(const NutritionValues&)> done) override
    {
        tableReads.push_back(std::move(done));
    }
    void OpenBasketTable() override { ++basketTables; }
    void PinLastSeen(engine::canvas::Rect viewfinder) override { pins.push_back(viewfinder); }
    void ClearPins() override { ++pinsCleared; }

    // Table screen
    bool TablePlaced() const override { return tablePlaced; }
    bool SurfaceFound() const override { return surfaceFound; }
    bool GuessPending() const override { return guessPending; }
    float Guess() const override { return guess; }
    Nutrient TableNutrient() const override { return tableNutrient; }
    Portion TablePortion() const override { return tablePortion; }
    float TableGrams() const override { return tableGrams; }
    float TableUnits() const override { return tableUnits; }
    float TableDailyPercent() const override { return tableDaily; }
    std::string UnitsText() const override { return unitsText; }
    int VisibleLimit(Nutrient n) const override { return n == Nutrient::Salt ? 16 : 96; }
    Product CompareProduct() const override { return compareProduct; }
    float CompareGrams() const override { return compareGrams; }
    float CompareDailyPercent() const override { return compareDaily; }
    std::string ComparePortionText() const override { return comparePortionText; }
    // Recorded only, unlike SetMode: TableNutrient() and TablePortion() keep their old answers
    // until the test changes the fields.
    void SetNutrient(Nutrient n) override { nutrientsSet.push_back(n); }
    void SetPortion(Portion p) override { portionsSet.push_back(p); }
    void MovePile() override { ++pileMoves; }
    // Ends the pending guess as well as recording it: after SubmitGuess(12) guesses ends in 12,
    // Guess() gives 12 and GuessPending() gives false.
    void SubmitGuess(float units) override
    {
        guesses.push_back(units);
        guess = units;
        guessPending = false;
    }
    // Leaves guess at -1, the value it also starts with, so Guess() cannot tell a skipped guess
    // from one not yet made; guessesSkipped can.
    void SkipGuess() override
    {
        ++guessesSkipped;
        guess = -1;
        guessPending = false;
    }
    // Points into the optional itself, with null for an empty one. The pointer must not be used
    // after the test resets score.
    const ProductScore* OpenScore() const override { return score ? &*score : nullptr; }
    const engine::WebImage* ProductPicture() const override { return picture ? &*picture : nullptr; }
    bool Loading() const override { return loading; }
    std::string StatusMessage() const override { return status; }
    void OpenTable() override { ++tableOpened; }
    void PreparePin() override { ++pinsPrepared; }
    void RefreshOnline() override { ++refreshes; }
    void OpenFromHistory(const std::string& barcode) override { fromHistory.push_back(barcode); }
    void OpenDiaryTable() override { ++diaryTables; }

    // Owns copies of the arguments, since the references passed to SaveCustomProduct may be gone
    // when the test looks. The member order must match the braced list there.
    struct Saved {
        std::string code, name;
        float package;
        bool drink;
        NutritionValues values;
    };

    engine::Event<> changed, opened;
    Product product;
    std::string missing;
    bool pinMode = false;
    bool comparing = false;
    PackageSearch::Matches cameraMatches;
    // Holds the calls in order, so the last entry is the state most recently asked for.
    std::vector<bool> scanning;
    int tableClosed = 0;
    std::vector<engine::canvas::Vec2> badgeTaps;
    std::vector<float> held;
    std::vector<std::string> openedCodes;
    std::vector<std::pair<float, float>> amounts;
    int modeReset = 0;
    std::vector<Saved> saved;
    std::vector<std::string> toasts;
    std::vector<std::string> compared;
    int compareCleared = 0;

    // Scan screen
    ScanMode mode = ScanMode::Scan;
    int pinned = 0;
    Product lastSeen;
    std::optional<ProductScore> lastSeenScore;
    // A text key and not the text itself: the scan screen's tests expect the hint to show its
    // translation.
    std::string cameraHint = "camera.aim";
    std::string cameraQuery;
    bool readingTable = false;
    std::vector<LabelHit> labelHits;
    // The scan screen's tests give this a new value with each new set of labelHits.
    int labelVersion = 0;
    float labelTime = 0;
    engine::canvas::Vec2 uprightSize;
    int lastSeenOpened = 0;
    std::vector<ScanMode> modes;
    std::vector<std::function<void(const NutritionValues&)>> tableReads;
    int basketTables = 0;
    std::vector<engine::canvas::Rect> pins;
    int pinsCleared = 0;

    // Table screen
    bool tablePlaced = false;
    bool surfaceFound = false;
    bool guessPending = false;
    float guess = -1;
    Nutrient tableNutrient = Nutrient::Sugar;
    Portion tablePortion = Portion::Package;
    float tableGrams = 0;
    float tableUnits = 0;
    float tableDaily = 0;
    std::string unitsText;
    Product compareProduct;
    float compareGrams = 0;
    float compareDaily = 0;
    std::string comparePortionText;
    std::vector<Nutrient> nutrientsSet;
    std::vector<Portion> portionsSet;
    int pileMoves = 0;
    std::vector<float> guesses;
    int guessesSkipped = 0;
    std::optional<ProductScore> score;
    std::optional<engine::WebImage> picture;
    bool loading = false;
    std::string status;
    int tableOpened = 0;
    int pinsPrepared = 0;
    int refreshes = 0;
    std::vector<std::string> fromHistory;
    int diaryTables = 0;
};

} // namespace kavero::testing
