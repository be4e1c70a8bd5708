// The AR table: what the piles show (the open product, a comparison, the basket's or today's diary
// totals), the nutrient and portion, placing by a tap, and the guessing game.
#include "kavero/controller/app_controller.h"

#include <cmath>
#include <limits>

#include "engine/canvas/event_system.h"
#include "engine/core/event_log.h"
#include "engine/core/text.h"
#include "engine/scene/input/input.h"
#include "kavero/app/basket.h"
#include "kavero/app/diary.h"
#include "kavero/app/loc.h"
#include "kavero/app/settings.h"
#include "kavero/recognition/barcode_scanner.h"
#include "kavero/table/table_piles.h"

namespace kavero {
namespace {

// Marks an amount that is not known. Arithmetic carries it along, so a percentage worked out from
// it is NaN as well.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Besides the event log, these names feed the translation keys in UnitsText, so changing one
// changes the key that is looked up.
std::string_view NutrientName(Nutrient n)
{
    switch (n) {
    case Nutrient::Sugar:
        return "Sugar";
    case Nutrient::Salt:
        return "Salt";
    case Nutrient::Fat:
        return "Fat";
    case Nutrient::Protein:
        return "Protein";
    }
    return "Sugar";
}

std::string_view PortionName(Portion p)
{
    switch (p) {
    case Portion::Per100:
        return "Per100";
    case Portion::Serving:
        return "Serving";
    case Portion::Package:
        return "Package";
    }
    return "Per100";
}

bool OverInterface(engine::Vec2 point)
{
    return engine::canvas::EventSystem::Raycast(point).has_value();
}

} // namespace

// The table pointer is handed out only while _tableLife holds, so callers must test for null each
// time instead of keeping the result.
TablePiles* AppController::Table() const
{
    return _tableLife ? table : nullptr;
}

// Both subscriptions capture a bare this, which is why DestroyTable has to release them before the
// controller goes. Placing the piles leads to RefreshPile, which starts the guessing game or shows
// them.
void AppController::StartTable()
{
    if (auto* piles = Table()) {
        _surfaceSubscription = piles->SurfaceStatusChanged.Subscribe([this](bool found) { OnSurfaceChanged(found); });
        _placedSubscription = piles->Placed.Subscribe([this] { RefreshPile(); });
    }
}

void AppController::DestroyTable()
{
    _surfaceSubscription.Reset();
    _placedSubscription.Reset();
}

void AppController::OnSurfaceChanged(bool found)
{
    SurfaceFound = found;
    Changed.Raise();
}

bool AppController::TablePlaced() const
{
    const auto* piles = Table();
    return piles != nullptr && piles->IsPlaced();
}

float AppController::TableGrams() const
{
    if (!Product) {
        return 0;
    }
    return TablePiles::Grams(*Product, TableNutrient, TablePortion);
}

float AppController::TableUnits() const
{
    return TableGrams() / TablePiles::UnitGrams(TableNutrient);
}

// 45 g against a daily amount of 90 g gives 50.
float AppController::TableDailyPercent() const
{
    return TableGrams() / TablePiles::DailyGrams(TableNutrient) * 100;
}

// A compared product without the chosen portion falls back to 100 units of weight or volume. The
// two piles can then stand for different portions, and ComparePortionText tells the user which one
// applies.
Portion AppController::ComparePortion() const
{
    return CompareProduct && CompareProduct->HasPortion(TablePortion) ? TablePortion : Portion::Per100;
}

float AppController::CompareGrams() const
{
    if (!CompareProduct) {
        return NaN;
    }
    return TablePiles::Grams(*CompareProduct, TableNutrient, ComparePortion());
}

float AppController::CompareDailyPercent() const
{
    return CompareGrams() / TablePiles::DailyGrams(TableNutrient) * 100;
}

std::string AppController::ComparePortionText() const
{
    if (!CompareProduct) {
        return "";
    }
    return Loc::T("portion.label", Loc::Number(CompareProduct->PortionGrams(ComparePortion()), 0),
                  Loc::Unit(CompareProduct->Unit()));
}

std::string AppController::UnitsText() const
{
    const float units = TableUnits();
    if (std::isnan(units)) {
        return Loc::T("data.unavailable");
    }
    // Sugar, for example, gives the key "unit.sugar".
    std::string key = "unit." + engine::Text::ToLowerInvariant(NutrientName(TableNutrient));
    return Loc::T(key, Loc::Number(units, 2));
}

void AppController::OpenTable()
{
    if (!Product) {
        return;
    }
    CancelCameraSearch();
    TableActive = true;
    if (_scannerLife) {
        scanner->SetActive(false);
    }
    // Cleared before the search begins, so that a surface found earlier does not count for this
    // one.
    SurfaceFound = false;
    TablePortion = Settings::DefaultPortion();
    // Written as a negated test so that NaN is caught together with zero and negative sizes.
    if (TablePortion == Portion::Package && !(Product->PackageGrams > 0)) {
        TablePortion = Portion::Per100;
    }
    // Takes the first known value of sugars, salt and fat. Zero counts as known, while negative
    // values and NaN fail the test: sugars of NaN with 1.2 g of salt opens on salt.
    TableNutrient = Product->Sugars >= 0 ? Nutrient::Sugar : Product->Salt >= 0 ? Nutrient::Salt : Nutrient::Fat;
    engine::EventLog::Write("TableOpened", {{"code", Product->Barcode},
                                            {"nutrient", NutrientName(TableNutrient)},
                                            {"portion", PortionName(TablePortion)}});
    if (auto* piles = Table()) {
        piles->BeginSearch();
    }
    Changed.Raise();
}

void AppController::OpenAggregateTable(kavero::Product aggregate)
{
    // The product to return to is saved only when the open one is not an aggregate itself. Going
    // from product A to the basket table and on to the diary table therefore still returns to A.
    if (!Product || !Product->IsDiary) {
        _beforeDiary = {Product, Score};
    }
    Product = std::move(aggregate);
    Score = ProductScore::Compute(*Product);
    OpenTable();
    // Must follow OpenTable, which sets the default portion and picks a nutrient that is merely
    // known. For totals the first one above zero is wanted: 0 g of sugars and 3 g of salt opens on
    // salt.
    TablePortion = Portion::Per100;
    TableNutrient = Product->Sugars > 0 ? Nutrient::Sugar
                    : Product->Salt > 0 ? Nutrient::Salt
                    : Product->Fat > 0  ? Nutrient::Fat
                                        : Nutrient::Sugar;
    Changed.Raise();
}

void AppController::OpenBasketTable()
{
    OpenAggregateTable(Basket::AsProduct());
}

void AppController::OpenDiaryTable()
{
    OpenAggregateTable(Diary::TodayAsProduct());
}

void AppController::CloseTable()
{
    GuessPending = false;
    CompareProduct = nullptr;
    // An aggregate only stands in for the product while its table is open, so the product and
    // score saved before it are put back together.
    if (Product && Product->IsDiary) {
        Product = _beforeDiary.first;
        Score = _beforeDiary.second;
    }
    TableActive = false;
    if (auto* piles = Table()) {
        piles->End();
    }
    Changed.Raise();
}

// A nutrient that is refused leaves the choice and the piles as they were and raises no event.
void AppController::SetNutrient(Nutrient n)
{
    if (n == Nutrient::Protein || !Product || Product->Per100(n) < 0) {
        return;
    }
    TableNutrient = n;
    RefreshPile();
}

void AppController::SetPortion(Portion p)
{
    if (!Product || !Product->HasPortion(p)) {
        return;
    }
    TablePortion = p;
    RefreshPile();
}

void AppController::MovePile()
{
    if (auto* piles = Table()) {
        piles->BeginSearch();
    }
    SurfaceFound = false;
    Changed.Raise();
}

// The common last step after placing and after a change of nutrient, portion, comparison or guess.
// It either opens the guessing game or shows the piles, and raises Changed in every case.
void AppController::RefreshPile(bool announce)
{
    const bool placed = TablePlaced();
    // The game needs placed piles, a known amount and a product that is not an aggregate. Only the
    // last barcode asked about is remembered: refreshing A does not ask again, but going from A to
    // B and back to A does.
    if (Product && placed && Settings::GuessGame() && !Product->IsDiary && _guessedFor != Product->Barcode &&
        !std::isnan(TableGrams())) {
        _guessedFor = Product->Barcode;
        Guess = -1;
        GuessPending = true;
    }
    // Nothing is shown while a guess is pending, as the piles would give the answer away.
    // TablePlaced has already made sure that Table() is not null here.
    if (!GuessPending && Product && placed) {
        const float grams = TableGrams();
        auto* piles = Table();
        if (CompareProduct) {
            piles->ShowPiles(TableNutrient, grams, Product->Name, CompareGrams(), CompareProduct->Name);
        } else {
            piles->ShowPiles(TableNutrient, grams, std::nullopt, NaN, std::nullopt);
        }
        if (announce) {
            // JSON has no NaN, so an unknown amount is logged as null.
            engine::EventLog::Write("PilesShown",
                                    {{"nutrient", NutrientName(TableNutrient)},
                                     {"portion", PortionName(TablePortion)},
                                     // To the milligram: 10.6 g × 3.3 is 34.98 g, not the float's 34.980003.
                                     {"grams", std::isnan(grams) ? engine::OrderedJson()
                                                                 : engine::OrderedJson(std::round(grams * 1000) / 1000)}});
        }
    }
    Changed.Raise();
}

void AppController::SubmitGuess(float units)
{
    Guess = units;
    // Must be cleared before RefreshPile, which shows no piles while a guess is pending. The
    // barcode is already recorded, so the game does not start over.
    GuessPending = false;
    RefreshPile();
}

void AppController::SkipGuess()
{
    GuessPending = false;
    Guess = -1;
    RefreshPile();
}

// Products that Find can supply are compared at once; others are looked up online, one at a time.
// A request made during a lookup is ignored, not queued.
void AppController::CompareWith(const std::string& barcode)
{
    if (barcode.empty() || _compareLoading) {
        return;
    }
    if (const auto record = Find(barcode)) {
        CompareProduct = record;
        RefreshPile();
        return;
    }
    _compareLoading = true;
    OpenFoodFacts::Lookup(
        barcode,
        [self = Self(), barcode](OpenFoodFacts::LookupStatus, kavero::Product record) {
            auto* controller = self.Get();
            if (!controller) {
                return;
            }
            // Cleared before the outcome is examined, so a failed lookup does not block the next
            // comparison. After a failure the previous comparison stays in place.
            controller->_compareLoading = false;
            if (record) {
                // The record is stored under its barcode, so a blank one is first filled with the
                // code that was asked for.
                if (record->Barcode.empty()) {
                    record->Barcode = barcode;
                }
                record->RefreshName();
                controller->_known[record->Barcode] = record;
                controller->CompareProduct = record;
            } else {
                controller->ShowStatus("compare.failed", Loc::T("compare.failed"), 4);
            }
            controller->RefreshPile();
        },
        false);
}

void AppController::ClearCompare()
{
    CompareProduct = nullptr;
    RefreshPile();
}

// A tap on the table while the piles wait for a place: one finger lifted this frame (or the mouse
// button released without a touch), not on the interface.
void AppController::TableTap()
{
    auto* piles = Table();
    // Once the piles are placed, taps do nothing here until a new search begins, as MovePile does.
    if (!TableActive || piles == nullptr || piles->IsPlaced()) {
        return;
    }
    const auto& touches = engine::Input::Touches();
    // Any touch rules out the mouse branch below, and two or more fingers place nothing.
    if (touches.size() == 1) {
        const auto& touch = touches[0];
        if (touch.phase == engine::TouchPhase::Ended && !OverInterface(touch.position)) {
            piles->TapAt(touch.position);
        }
        return;
    }
    if (touches.empty() && engine::Input::GetMouseButtonUp(0) && !OverInterface(engine::Input::MousePosition())) {
        piles->TapAt(engine::Input::MousePosition());
    }
}

} // namespace kavero
