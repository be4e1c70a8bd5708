#pragma once

#include "kavero/controller/app_controller.h"
#include "kavero/ui/ui_controller.h"

namespace kavero {

/// The interface's view of the scan controller: forwards each request to `AppController`.
class AppControllerLink final : public UiController {
public:
    explicit AppControllerLink(AppController& controller) : _c(controller) {}

    engine::Event<>& Changed() override { return _c.Changed; }
    engine::Event<>& ProductOpened() override { return _c.ProductOpened; }
    Product OpenProduct() const override { return _c.Product; }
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

    const ProductScore* OpenScore() const override { return _c.Score ? &*_c.Score : nullptr; }
    const engine::WebImage* ProductPicture() const override { return _c.ProductImage ? &*_c.ProductImage : nullptr; }
    bool Loading() const override { return _c.Loading; }
    std::string StatusMessage() const override { return _c.StatusMessage.value_or(""); }
    void OpenTable() override { _c.OpenTable(); }
    void PreparePin() override { _c.PreparePin(); }
    void RefreshOnline() override { _c.RefreshOnline(); }

private:
    AppController& _c;
};

} // namespace kavero
