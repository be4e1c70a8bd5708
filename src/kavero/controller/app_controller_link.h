/*
 * Passes the interface's calls on to one scan controller and hands back that controller's current
 * state. It stores nothing but a reference, so a getter reads the value as it is at the time of
 * the call. Where the two sides use different types, the conversion happens here: optionals become
 * empty strings or null pointers, and rectangles, points and mode values are translated. Changes
 * are announced through the controller's own events, after which the interface reads the getters
 * again.
 */
#pragma once

#include "kavero/controller/app_controller.h"
#include "kavero/recognition/package_recognition.h"
#include "kavero/table/table_piles.h"
#include "kavero/ui/ui_controller.h"

namespace kavero {

/// The interface's view of the scan controller: forwards each request to `AppController`.
class AppControllerLink final : public UiController {
public:
    // The reference is neither owned nor checked, so the controller must outlive this object.
    explicit AppControllerLink(AppController& controller) : _c(controller) {}

    // The controller's own event is returned by reference, so a subscription made here is attached
    // to the controller itself.
    engine::Event<>& Changed() override { return _c.Changed; }
    engine::Event<>& ProductOpened() override { return _c.ProductOpened; }
    Product OpenProduct() const override { return _c.Product; }
    // An empty string means that no barcode is missing.
    std::string MissingBarcode() const override { return _c.MissingBarcode.value_or(""); }
    bool PinMode() const override { return _c.PinMode; }
    bool Comparing() const override { return _c.CompareProduct != nullptr; }
    PackageSearch::Matches CameraMatches() const override { return _c.CameraMatches(); }

    void SetScanning(bool on) override { _c.SetScanning(on); }
    void CloseTable() override { _c.CloseTable(); }
    void SetPinMode(bool on) override { _c.SetPinMode(on); }
    bool TryOpenBadgeAt(engine::canvas::Vec2 point) override { return _c.TryOpenBadgeAt(point.x, point.y); }
    void CompareWith(const std::string& barcode) override { _c.CompareWith(barcode); }
    void ClearCompare() override { _c.ClearCompare(); }

    void HoldCameraMatches(float seconds) override { _c.HoldCameraMatches(seconds); }
    void OpenBarcode(const std::string& code) override { _c.OpenBarcode(code); }
    void SetAmounts(float package, float serving) override { _c.SetAmounts(package, serving); }
    void SetScanModeToScan() override { _c.SetMode(AppController::ScanMode::Scan); }
    void SaveCustomProduct(const std::string& code, const std::string& name, float package, bool drink,
                           const NutritionReader::Result& values) override
    {
        _c.SaveCustomProduct(code, name, package, drink, values);
    }
    void Toast(const std::string& message) override { _c.Toast(message); }

    // Scan screen
    ScanMode Mode() const override { return static_cast<ScanMode>(_c.Mode); }
    int PinnedCount() const override { return _c.PinnedCount(); }
    Product LastSeen() const override { return _c.LastSeen; }
    std::optional<ProductScore> LastSeenScore() const override { return _c.LastSeenScore; }
    std::string CameraHint() const override { return _c.CameraHint; }
    std::string CameraQueryText() const override { return _c.CameraQueryText(); }
    bool ReadingTable() const override { return _c.ReadingTable; }
    // Builds a new list on each call, copying every hit and its box into the interface's types.
    // LabelVersion is the cheap way to learn whether a new copy is needed.
    std::vector<LabelHit> LabelHits() const override
    {
        std::vector<LabelHit> hits;
        for (const auto& h : _c.LabelHits) {
            hits.push_back({h.Code, h.Info, {h.Box.X, h.Box.Y, h.Box.Width, h.Box.Height}});
        }
        return hits;
    }
    // Goes up whenever the hits are replaced, both by a label read and by the clearing on a mode
    // change, so a new number can also mean an empty list.
    int LabelVersion() const override { return _c.LabelVersion; }
    float LabelTime() const override { return _c.LabelTime; }
    // This comes from the recogniser's static state instead of the controller.
    engine::canvas::Vec2 LastUprightSize() const override
    {
        const auto size = PackageRecognition::LastUprightSize();
        return {float(size.Width), float(size.Height)};
    }
    void OpenLastSeen() override { _c.OpenLastSeen(); }
    // The cast goes by number, here and in Mode(), so both ScanMode enums must give their modes
    // the same values. A mode added to one has to be added to the other at the same place.
    void SetMode(ScanMode mode) override { _c.SetMode(static_cast<AppController::ScanMode>(mode)); }
    // The callback is converted to one taking NutritionReader::Result, which works only while such
    // a result can be passed as NutritionValues.
    void ReadNutritionTable(std::function<void(const NutritionValues&)> done) override
    {
        _c.ReadNutritionTable(std::move(done));
    }
    void OpenBasketTable() override { _c.OpenBasketTable(); }
    void PinLastSeen(engine::canvas::Rect viewfinder) override
    {
        _c.PinLastSeen(engine::Rect{viewfinder.x, viewfinder.y, viewfinder.width, viewfinder.height});
    }
    void ClearPins() override { _c.ClearPins(); }

    // Table screen
    bool TablePlaced() const override { return _c.TablePlaced(); }
    bool SurfaceFound() const override { return _c.SurfaceFound; }
    bool GuessPending() const override { return _c.GuessPending; }
    // A value of -1 means no guess: it is set when the game begins and again when the guess is
    // skipped.
    float Guess() const override { return _c.Guess; }
    Nutrient TableNutrient() const override { return _c.TableNutrient; }
    Portion TablePortion() const override { return _c.TablePortion; }
    // Gives 0 when no product is open, while an amount that is not known can come back as NaN;
    // UnitsText tests for that case.
    float TableGrams() const override { return _c.TableGrams(); }
    float TableUnits() const override { return _c.TableUnits(); }
    float TableDailyPercent() const override { return _c.TableDailyPercent(); }
    std::string UnitsText() const override { return _c.UnitsText(); }
    int VisibleLimit(Nutrient n) const override { return TablePiles::VisibleLimit(n); }
    Product CompareProduct() const override { return _c.CompareProduct; }
    // NaN when nothing is being compared, so test Comparing() or the value itself before
    // formatting it.
    float CompareGrams() const override { return _c.CompareGrams(); }
    float CompareDailyPercent() const override { return _c.CompareDailyPercent(); }
    std::string ComparePortionText() const override { return _c.ComparePortionText(); }
    void SetNutrient(Nutrient n) override { _c.SetNutrient(n); }
    void SetPortion(Portion p) override { _c.SetPortion(p); }
    void MovePile() override { _c.MovePile(); }
    void SubmitGuess(float units) override { _c.SubmitGuess(units); }
    void SkipGuess() override { _c.SkipGuess(); }
    // Points into the controller's own score, or is null without one. Do not keep the pointer:
    // opening or closing an aggregate table assigns the score anew.
    const ProductScore* OpenScore() const override { return _c.Score ? &*_c.Score : nullptr; }
    // The same lifetime rule holds for the picture: it belongs to the controller and is null when
    // there is none.
    const engine::WebImage* ProductPicture() const override { return _c.ProductImage ? &*_c.ProductImage : nullptr; }
    bool Loading() const override { return _c.Loading; }
    // An empty string means there is no status to show.
    std::string StatusMessage() const override { return _c.StatusMessage.value_or(""); }
    void OpenTable() override { _c.OpenTable(); }
    void PreparePin() override { _c.PreparePin(); }
    void RefreshOnline() override { _c.RefreshOnline(); }
    void OpenFromHistory(const std::string& barcode) override { _c.OpenFromHistory(barcode); }
    void OpenDiaryTable() override { _c.OpenDiaryTable(); }

private:
    AppController& _c;
};

} // namespace kavero
