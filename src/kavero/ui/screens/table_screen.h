#pragma once

#include "engine/canvas/button.h"
#include "engine/canvas/image.h"
#include "engine/canvas/slider.h"
#include "engine/canvas/text.h"
#include "kavero/ui/app_ui.h"

#include <string>
#include <vector>

namespace kavero {

/// The AR table over the camera image: a title bar, a hint while the table is searched for or the
/// piles wait for a tap, and a sheet with the grams, the portion they refer to, the share of the
/// daily norm as a bar, an optional comparison, the nutrient and portion switches and the actions;
/// before the piles appear the guessing game may ask for an estimate. Serves a scanned product, the
/// basket's totals and today's diary alike.
class TableScreen final : public ScreenView {
public:
    canvas::Element* Build(AppUI& ui, canvas::Element* parent) override;
    void Refresh(AppUI& ui) override;

    void RefreshTable(AppUI& ui);
    void RefreshGuess(AppUI& ui);

    /// "—" for an unknown amount, else grams with 1 decimal below 10 g, none from 10 g up, and the unit.
    static std::string GramsText(float grams);
    /// The share of the daily norm drawn by a bar: at least a sliver, at most the whole track.
    static float BarFraction(float percent);
    /// The bar's colour for a share of the daily norm.
    static Color BarColor(float percent);
    /// The guess slider's top for a pile of `units`.
    static float GuessMaximum(float units);
    /// "guess.low", "guess.close" or "guess.high" for a guess of a pile of `units`.
    static std::string GuessVerdictKey(float guess, float units);
    /// The scope of a basket total of nutrient `n`.
    static std::string BasketScope(Nutrient n);

private:
    void BuildSheet(AppUI& ui, canvas::Element* root);
    void BuildGuessSheet(AppUI& ui, canvas::Element* root);
    static canvas::Image* Bar(canvas::Element* parent, std::string name);
    static void PaintBar(canvas::Image* fill, float percent);

    canvas::Text* _tableTitle = nullptr;
    canvas::Text* _tableHint = nullptr;
    canvas::Element* _tableHintBox = nullptr;
    canvas::Element* _tablePanel = nullptr;
    canvas::Text* _tableInfo = nullptr;
    canvas::Text* _tableUnit = nullptr;
    canvas::Text* _tableSub = nullptr;
    canvas::Element* _tableBar = nullptr;
    canvas::Image* _tableBarFill = nullptr;
    canvas::Element* _compareBox = nullptr;
    canvas::Text* _tableCompare = nullptr;
    canvas::Image* _compareFill = nullptr;
    canvas::Text* _compareLabel2 = nullptr;
    canvas::Text* _tableModelNote = nullptr;
    canvas::Element* _portionRow = nullptr;
    canvas::Element* _actions = nullptr;
    std::vector<canvas::Button*> _nutrientButtons;
    std::vector<canvas::Button*> _portionButtons;
    canvas::Element* _guessSheet = nullptr;
    canvas::Text* _guessQuestion = nullptr;
    canvas::Text* _guessValue = nullptr;
    canvas::Text* _guessUnit = nullptr;
    std::string _guessUnitKey;
    canvas::Slider* _guessSlider = nullptr;
    canvas::Text* _tableGuess = nullptr;
    std::string _guessFor;
};

} // namespace kavero
