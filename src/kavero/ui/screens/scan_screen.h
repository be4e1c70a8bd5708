#pragma once

#include "engine/canvas/button.h"
#include "engine/canvas/image.h"
#include "engine/canvas/text.h"
#include "engine/render/texture.h"
#include "kavero/ui/app_ui.h"

#include <memory>
#include <string>
#include <vector>

namespace kavero {

/// The app's home over the live camera image: the brand and pin-mode chips, the viewfinder with its
/// sweeping line, the hint and status bubbles, the mode bar, and a bottom sheet whose content follows
/// the camera mode (the last product found, products matching the package text, the label summary,
/// the read-table button, the card of an unknown code, the basket, the tool links); the pin panel in
/// pin mode; boxes over the E-numbers the label lens read. It shows the controller's state and calls
/// it; it decides nothing about recognition, lookup or pinning.
class ScanScreen final : public ScreenView {
public:
    using ScanMode = UiController::ScanMode;
    static constexpr ScanMode Modes[] = {ScanMode::Scan, ScanMode::Label, ScanMode::Nutrition, ScanMode::Basket};
    /// The fixed navy of selected chips and mode buttons on white.
    static constexpr std::uint32_t Navy = 0x172042;
    /// How high the sheet (and, above it, the mode bar) stands over the bottom of the safe area.
    static constexpr float SheetLift = 226;
    /// The most pins there can be.
    static constexpr int MaxPins = 6;
    /// The rim under each white viewfinder corner, and how far it stands out of the bar.
    static constexpr engine::canvas::Color BracketEdge{0.0902f, 0.1255f, 0.2588f, 0.55f};
    static constexpr float BracketEdgeWidth = 4;

    ScanScreen();
    ~ScanScreen() override;

    canvas::Element* Build(AppUI& ui, canvas::Element* parent) override;
    void Refresh(AppUI& ui) override;
    void Frame(AppUI& ui) override;

    void RefreshScan(AppUI& ui);
    void FinishSheet();
    void UpdateLabelLens(AppUI& ui);
    void LayoutModeBar();
    // A sheet that grew in this frame's layout has the bar over it in the same frame, not a frame later
    // (when the bar would be drawn over the sheet once, and a tap on it meet the sheet).
    void AfterLayout(AppUI& /*ui*/) override { LayoutModeBar(); }
    void RefreshBasketPanel();

    /// The viewfinder's rectangle in screen pixels (lower-left corner and size), or a default band
    /// in the upper middle of the screen when there is none.
    canvas::Rect ViewfinderScreenRect(AppUI& ui) const;

    /// The scan line's height in the viewfinder at time `t` (seconds): eased up and down between
    /// −225 and +225.
    static float ScanLineY(float t);
    /// The label layer's opacity `age` seconds after a reading.
    static float LabelFade(float age);
    struct BoxPlace {
        canvas::Vec2 center;
        canvas::Vec2 size;
    };
    /// Where a label box lies in a layer of `layer` units for a hit at `box` (fractions of the frame,
    /// from the top-left) of a frame of `frame` pixels (the frame covers the layer, cropped).
    static BoxPlace PlaceLabelBox(canvas::Vec2 frame, canvas::Vec2 layer, canvas::Rect box);
    /// The height of a label box's risk tag, and the gap between a tag and its box.
    static constexpr float TagHeight = 44;
    static constexpr float TagGap = 6;
    /// Where the risk tags of label boxes go, in the same units as the boxes (origin at the layer's
    /// centre, each rectangle from its lower-left corner): tag i of `widths[i]` over or under box i,
    /// moved aside or further out where it would cover another tag or box, and within the layer.
    static std::vector<canvas::Rect> PlaceLabelTags(canvas::Vec2 layer, const std::vector<BoxPlace>& boxes,
                                                    const std::vector<float>& widths);
    /// The basket's sugar line(s) under its title.
    static std::string BasketSubtitle();

private:
    struct LabelBox {
        canvas::Element* box = nullptr;
        canvas::Image* outline = nullptr;
        canvas::Image* fill = nullptr;
        canvas::Image* tag = nullptr;
        canvas::Text* tagText = nullptr;
        canvas::Button* button = nullptr;
    };

    void BuildTop(canvas::Element* root);
    void BuildViewfinder(canvas::Element* root);
    void BuildBubbles(canvas::Element* root);
    void BuildSheet(AppUI& ui, canvas::Element* root);
    void BuildFound(AppUI& ui, canvas::Element* sheet);
    void BuildMatchPanel(AppUI& ui, canvas::Element* sheet);
    void BuildModePanels(AppUI& ui, canvas::Element* sheet);
    void BuildBasketPanel(AppUI& ui, canvas::Element* sheet);
    void BuildPinPanel(AppUI& ui, canvas::Element* root);
    void BuildModeBar(AppUI& ui, canvas::Element* root);
    void RefreshPinPanel(AppUI& ui);
    void RefreshCameraMatches(AppUI& ui);
    void RefreshModes(AppUI& ui);
    void SetHint(const std::string& text, bool force);
    void UpdateLastPhoto(const ProductData& p);
    void ShowLastPhoto(std::shared_ptr<canvas::Sprite> picture);
    void ReadTable(AppUI& ui);
    LabelBox MakeLabelBox(AppUI& ui, canvas::Element* layer);

    canvas::Element* _root = nullptr;
    canvas::Element* _status = nullptr;
    canvas::Element* _statusBox = nullptr;
    canvas::Text* _statusText = nullptr;
    canvas::Element* _hintBox = nullptr;
    canvas::Text* _cameraInstruction = nullptr;
    /// The hint is to be shown (before it steps aside for a tall sheet).
    bool _hintWanted = true;
    canvas::Element* _viewfinder = nullptr;
    canvas::Element* _scanLine = nullptr;
    canvas::Image* _compareBg = nullptr;
    canvas::Image* _compareIcon = nullptr;
    canvas::Text* _compareLabel = nullptr;
    canvas::Element* _scanSheet = nullptr;
    canvas::Element* _sheetLine = nullptr;
    canvas::Element* _scanActions = nullptr;
    canvas::Element* _demoLink = nullptr;
    canvas::Element* _lastCard = nullptr;
    canvas::Text* _lastName = nullptr;
    canvas::Text* _lastSub = nullptr;
    canvas::Image* _lastDot = nullptr;
    canvas::Text* _lastScore = nullptr;
    canvas::Image* _lastPhoto = nullptr;
    canvas::Element* _lastPhotoFit = nullptr;
    canvas::Image* _lastPhotoIcon = nullptr;
    std::string _lastPhotoFor;
    std::shared_ptr<canvas::Sprite> _lastPhotoTex;
    canvas::Element* _cameraPanel = nullptr;
    canvas::Element* _cameraRows = nullptr;
    canvas::Text* _cameraHint = nullptr;
    canvas::Element* _moreCameraMatches = nullptr;
    std::string _cameraSignature;
    canvas::Element* _labelSummary = nullptr;
    canvas::Text* _labelSummaryText = nullptr;
    canvas::Button* _readTable = nullptr;
    canvas::Text* _readTableLabel = nullptr;
    canvas::Element* _missingCard = nullptr;
    canvas::Text* _missingText = nullptr;
    canvas::Element* _basketPanel = nullptr;
    canvas::Image* _basketTile = nullptr;
    canvas::Text* _basketScore = nullptr;
    canvas::Text* _basketTitle = nullptr;
    canvas::Text* _basketSub = nullptr;
    canvas::Element* _basketButtons = nullptr;
    canvas::Button* _basketTableButton = nullptr;
    canvas::Element* _pinPanel = nullptr;
    canvas::Text* _pinCount = nullptr;
    canvas::Image* _pinDot = nullptr;
    canvas::Text* _pinScore = nullptr;
    canvas::Text* _pinName = nullptr;
    canvas::Text* _pinSub = nullptr;
    canvas::Button* _pinButton = nullptr;
    canvas::Element* _modeBar = nullptr;
    std::vector<canvas::Button*> _modeButtons;
    canvas::Element* _labelLayer = nullptr;
    std::vector<LabelBox> _labelBoxes;
    int _labelShown = -1;
    /// Counts builds, so that a picture arriving after a rebuild is dropped.
    std::shared_ptr<int> _build;
    engine::Subscription _basketChanged;
};

} // namespace kavero
