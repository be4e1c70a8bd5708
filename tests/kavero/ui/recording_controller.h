#pragma once

#include "kavero/ui/ui_controller.h"

#include <optional>
#include <string>
#include <vector>

namespace kavero::testing {

/// A controller that records what the interface asks of it, with state the test sets.
class RecordingController final : public UiController {
public:
    engine::Event<>& Changed() override { return changed; }
    engine::Event<>& ProductOpened() override { return opened; }
    Product OpenProduct() const override { return product; }
    std::string MissingBarcode() const override { return missing; }
    bool PinMode() const override { return pinMode; }
    bool Comparing() const override { return comparing; }
    PackageSearch::Matches CameraMatches() const override { return cameraMatches; }

    void SetScanning(bool on) override { scanning.push_back(on); }
    void CloseTable() override { ++tableClosed; }
    void SetPinMode(bool on) override { pinMode = on; }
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
    void ClearCompare() override
    {
        ++compareCleared;
        comparing = false;
    }

    const ProductScore* OpenScore() const override { return score ? &*score : nullptr; }
    const engine::WebImage* ProductPicture() const override { return picture ? &*picture : nullptr; }
    bool Loading() const override { return loading; }
    std::string StatusMessage() const override { return status; }
    void OpenTable() override { ++tableOpened; }
    void PreparePin() override { ++pinsPrepared; }
    void RefreshOnline() override { ++refreshes; }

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
    std::optional<ProductScore> score;
    std::optional<engine::WebImage> picture;
    bool loading = false;
    std::string status;
    int tableOpened = 0;
    int pinsPrepared = 0;
    int refreshes = 0;
};

} // namespace kavero::testing
