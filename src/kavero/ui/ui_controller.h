#pragma once

#include "engine/canvas/ui_math.h"
#include "engine/core/event.h"
#include "kavero/assessment/additives.h"
#include "engine/net/web_image.h"
#include "kavero/assessment/product_score.h"
#include "kavero/products/nutrition_values.h"
#include "kavero/products/package_search.h"
#include "kavero/products/product_data.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kavero {

/// What the interface asks of the scan controller: its two events, the state the screens read
/// and the operations the shell and the dialogs call. The interface never changes a product or a
/// score itself; it calls these and redraws on `Changed`.
class UiController {
public:
    virtual ~UiController() = default;

    virtual engine::Event<>& Changed() = 0;
    virtual engine::Event<>& ProductOpened() = 0;

    /// The open product, or null.
    virtual Product OpenProduct() const = 0;
    virtual std::string MissingBarcode() const = 0;
    virtual bool PinMode() const = 0;
    /// A product is laid out beside the open one on the table.
    virtual bool Comparing() const = 0;
    virtual PackageSearch::Matches CameraMatches() const = 0;

    virtual void SetScanning(bool on) = 0;
    virtual void CloseTable() = 0;
    virtual void SetPinMode(bool on) = 0;
    /// Opens the product whose score badge covers this screen point (pixels); whether one did.
    virtual bool TryOpenBadgeAt(engine::canvas::Vec2 point) = 0;
    virtual void HoldCameraMatches(float seconds) = 0;
    virtual void OpenBarcode(const std::string& code) = 0;
    virtual void SetAmounts(float package, float serving) = 0;
    /// Puts the camera back into plain barcode scanning.
    virtual void SetScanModeToScan() = 0;
    virtual void SaveCustomProduct(const std::string& code, const std::string& name, float package,
                                   bool drink, const NutritionValues& values) = 0;
    virtual void Toast(const std::string& message) = 0;
    virtual void CompareWith(const std::string& barcode) = 0;
    virtual void ClearCompare() = 0;

    // Scan screen

    /// The camera modes, in the order of the mode bar.
    enum class ScanMode { Scan = 0, Label = 1, Nutrition = 2, Basket = 3 };
    /// An E-number the label lens read: its box in fractions of the upright frame, from the top-left.
    struct LabelHit {
        std::string Code;
        AdditiveInfo Info;
        engine::canvas::Rect Box;
    };

    virtual ScanMode Mode() const = 0;
    virtual int PinnedCount() const = 0;
    virtual Product LastSeen() const = 0;
    virtual std::optional<ProductScore> LastSeenScore() const = 0;
    /// A localisation key.
    virtual std::string CameraHint() const = 0;
    virtual std::string CameraQueryText() const = 0;
    virtual bool ReadingTable() const = 0;
    virtual std::vector<LabelHit> LabelHits() const = 0;
    virtual int LabelVersion() const = 0;
    /// Real-time seconds of the last label reading.
    virtual float LabelTime() const = 0;
    /// The upright size of the last frame the text recogniser read (pixels; zero before any).
    virtual engine::canvas::Vec2 LastUprightSize() const = 0;

    virtual void OpenLastSeen() = 0;
    virtual void SetMode(ScanMode mode) = 0;
    virtual void ReadNutritionTable(std::function<void(const NutritionValues&)> done) = 0;
    virtual void OpenBasketTable() = 0;
    /// Pins the last product seen with the viewfinder's rectangle on screen (pixels, origin lower-left).
    virtual void PinLastSeen(engine::canvas::Rect viewfinder) = 0;
    virtual void ClearPins() = 0;

    // Table screen

    /// The piles stand on a surface.
    virtual bool TablePlaced() const = 0;
    virtual bool SurfaceFound() const = 0;
    /// The guessing game waits for the user's estimate before the piles appear.
    virtual bool GuessPending() const = 0;
    /// The last guess in units, −1 for none.
    virtual float Guess() const = 0;
    virtual Nutrient TableNutrient() const = 0;
    virtual Portion TablePortion() const = 0;
    /// Grams of the table's nutrient in its portion; not a number when unknown.
    virtual float TableGrams() const = 0;
    virtual float TableUnits() const = 0;
    virtual float TableDailyPercent() const = 0;
    /// The units as a text ("unit.sugar" with the number), or "data.unavailable".
    virtual std::string UnitsText() const = 0;
    /// The most pieces a pile of `n` shows.
    virtual int VisibleLimit(Nutrient n) const = 0;
    virtual Product CompareProduct() const = 0;
    virtual float CompareGrams() const = 0;
    virtual float CompareDailyPercent() const = 0;
    virtual std::string ComparePortionText() const = 0;

    virtual void SetNutrient(Nutrient n) = 0;
    virtual void SetPortion(Portion p) = 0;
    virtual void MovePile() = 0;
    virtual void SubmitGuess(float units) = 0;
    virtual void SkipGuess() = 0;
    // The open product as the screens show it.

    /// The open product's score, or null.
    virtual const ProductScore* OpenScore() const = 0;
    /// The open product's downloaded picture, or null.
    virtual const engine::WebImage* ProductPicture() const = 0;
    /// A lookup of the open product (or of a scanned code) is running.
    virtual bool Loading() const = 0;
    /// The status line, empty when there is none.
    virtual std::string StatusMessage() const = 0;
    /// Opens the table for the open product.
    virtual void OpenTable() = 0;
    /// Makes the open product the one to pin and turns pin mode on.
    virtual void PreparePin() = 0;
    /// Fetches the open product from the database again.
    virtual void RefreshOnline() = 0;

    // History

    /// Opens a product of the history (the product screen then returns to the history).
    virtual void OpenFromHistory(const std::string& barcode) = 0;
    /// Lays today's diary totals out on the table.
    virtual void OpenDiaryTable() = 0;
};

} // namespace kavero
