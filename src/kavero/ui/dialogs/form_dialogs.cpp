/*
 * Builds the dialogs in which the user types or confirms something. A form opens a card in the
 * shell's dialog slot, stacks entry fields and an error line in it, and ends with a shared row of
 * buttons whose apply callback also runs on Enter. The callback parses the fields first; refused
 * input fills the error line and returns with the dialog still open. The forms that report to the
 * controller copy their values out, close the dialog and only then call it, as the fields go away
 * with the card.
 */
#include "kavero/ui/dialogs/form_dialogs.h"

#include "engine/core/text.h"
#include "kavero/app/loc.h"
#include "kavero/assessment/profile.h"
#include "kavero/products/gtin.h"
#include "kavero/ui/dialogs/form_values.h"

#include <memory>

namespace kavero {

using namespace engine::canvas;

// With `numeric` set the field takes any text of up to 9 characters and the apply callback does
// the parsing; without it the field takes digits only, up to 13, enough for an EAN-13 code. A
// caller with other needs changes the returned field, as the product name does.
InputField* FormDialogs::EntryField(Element* parent, const std::string& title, const std::string& initial,
                                    bool numeric)
{
    Kit::Label(parent, title, 28, Theme::Muted());
    Image* box = Kit::Img(parent, "Input", Theme::Panel(), 36);
    Kit::Size(&box->Owner(), -1, 112, -1);
    Text* placeholder = UIFactory::Text(&box->Owner(), "Placeholder", Loc::T("amount.placeholder"), 32,
                                        Alignment::MiddleLeft, FontStyle::Normal);
    placeholder->color = Theme::Muted();
    placeholder->settings.wrap = false;
    UIFactory::Stretch(&placeholder->Owner(), 30, 30, 10, 10);
    Text* text = UIFactory::Text(&box->Owner(), "Text", "", 36, Alignment::MiddleLeft, FontStyle::Normal);
    text->color = Theme::Ink();
    text->settings.wrap = false;
    // Typed angle brackets must show as typed and not be read as markup.
    text->settings.richText = false;
    UIFactory::Stretch(&text->Owner(), 30, 30, 10, 10);
    auto& field = box->Owner().Add<InputField>();
    field.targetGraphic = box;
    field.textComponent = text;
    field.placeholder = placeholder;
    field.content = numeric ? InputField::Content::Standard : InputField::Content::Digits;
    field.characterLimit = numeric ? 9 : 13;
    field.caretColor = Theme::Ink();
    Color selection = Theme::Ink();
    // The selection is the ink colour at a quarter of its strength, so the selected text stays
    // readable.
    selection.a = 0.25f;
    field.selectionColor = selection;
    field.SetText(initial);
    return &field;
}

namespace {

// Walks the whole subtree depth first, because fields need not be direct children of the card:
// those of the nutrition form sit inside a scroll box.
void ForEachField(Element* e, const std::function<void(InputField&)>& each)
{
    if (auto* field = e->Get<InputField>()) {
        each(*field);
    }
    for (const auto& child : e->Children()) {
        ForEachField(child.get(), each);
    }
}

} // namespace

// Call this after the last field has been added: Enter is wired only for the fields found under
// `parent` at this moment.
Element* FormDialogs::DialogButtons(AppUI& ui, Element* parent, const std::string& yes, std::function<void()> apply)
{
    Element* row = Kit::EqualRow(parent, "Actions", 16);
    Button* cancel = Kit::Pill(row, Loc::T("dialog.cancel"), 31, [&ui] { ui.CloseDialog(); }, Theme::Panel(),
                               Theme::Ink(), 112);
    // Zero width with an equal flexible share gives both buttons the same width, whatever the
    // length of their labels.
    Kit::Size(&cancel->Owner(), 0, -1, 1);
    // One shared function object serves the main button and the Enter key of every field, so they
    // all run the same callback with the same captured state.
    auto send = std::make_shared<std::function<void()>>(std::move(apply));
    Button* main = Kit::Pill(row, yes, 31, [send] { (*send)(); }, Theme::Ink(), Theme::OnAccent(), 112);
    Kit::Size(&main->Owner(), 0, -1, 1);
    // Enter in any of the form's fields sends the form, as its main button does; a refused form leaves
    // the keys with that field for the correction.
    ForEachField(parent, [send](InputField& field) {
        field.onSubmit = [send, weak = field.Owner().Weak()] {
            (*send)();
            // After an accepted form the field may already be freed, or still be alive but no
            // longer on a canvas. Both cases are tested, so the focus returns only to a field that
            // is still shown.
            if (const auto still = weak.lock(); still && still->GetCanvas() != nullptr) {
                still->Get<InputField>()->Focus();
            }
        };
    });
    return row;
}

// Starts empty and is filled by an apply callback that refuses the input. The text is not cleared
// on a later success, because success closes the whole card.
Text* FormDialogs::ErrorLine(Element* parent)
{
    Text* error = Kit::Label(parent, "", 28, Theme::Danger());
    error->Owner().SetName("Error");
    return error;
}

// Builds its own scrim and card and puts them into the dialog slot itself. Both buttons use
// `RemoveDialog`, not `CloseDialog`, so asking a question leaves a running search and the scanning
// as they were.
void FormDialogs::Confirm(AppUI& ui, const std::string& message, const std::string& yes, std::function<void()> onYes)
{
    ui.RemoveDialog();
    Image* scrim = UIFactory::Image(ui.CanvasRoot(), "Dialog", {0.03f, 0.04f, 0.09f, 0.6f}, false);
    Element* dialog = UIFactory::Stretch(&scrim->Owner(), 0, 0, 0, 0);
    Element* card = Kit::SurfaceBox(dialog, "Card", Theme::Card(), 48, 48, 36, 56);
    // The card spans 6% to 94% of the width. Both vertical anchors and the pivot are at the
    // middle, so the height set by the fitter grows equally up and down.
    card->SetAnchors({0.06f, 0.5f}, {0.94f, 0.5f});
    card->SetPivot({0.5f, 0.5f});
    card->SetAnchoredPosition({0, 0});
    card->SetSizeDelta({0, 0});
    card->Add<ContentSizeFitter>().verticalFit = ContentSizeFitter::Fit::PreferredSize;
    Kit::Label(card, message, 38, Theme::Ink());
    Element* row = Kit::EqualRow(card, "Buttons", 18);
    Button* cancel =
        Kit::Pill(row, Loc::T("dialog.cancel"), 33, [&ui] { ui.RemoveDialog(); }, Theme::Panel(), Theme::Ink(), 112);
    Kit::Size(&cancel->Owner(), 0, -1, 1);
    Button* confirm = Kit::Pill(
        row, yes, 33,
        [&ui, onYes = std::move(onYes)] {
            // The action runs while the confirmation still holds the slot, and the slot is emptied
            // afterwards, so `onYes` must not count on a dialog it opens staying there. An empty
            // `onYes` just closes.
            if (onYes) {
                onYes();
            }
            ui.RemoveDialog();
        },
        // White on the dark palette's light red is hard to read; there the page's navy is used.
        Theme::Danger(), Theme::IsDark() ? Theme::OnAccent() : AppUI::White, 112);
    Kit::Size(&confirm->Owner(), 0, -1, 1);
    ui.SetDialog(dialog, "ConfirmDialog");
}

void FormDialogs::AmountDialog(AppUI& ui)
{
    UiController* app = ui.Controller();
    const Product p = app ? app->OpenProduct() : nullptr;
    // Without a controller or an open product there is nothing to correct, and no dialog opens.
    if (!p) {
        return;
    }
    const std::string unit = Loc::Unit(p->Unit());
    Element* card = ui.DialogCard(Loc::T("amount.title"), Loc::T("amount.description", unit), "AmountDialog");
    // An amount of zero or less leaves the field empty, so the placeholder shows instead of a 0.
    auto prefill = [](float grams) { return grams > 0 ? Loc::Number(grams, 2) : std::string(); };
    InputField* package = EntryField(card, Loc::T("amount.package", unit), prefill(p->PackageGrams), true);
    InputField* serving = EntryField(card, Loc::T("amount.serving", unit), prefill(p->ServingGrams), true);
    Text* error = ErrorLine(card);
    // Opened to correct an amount: the keys go to the first one, its figure selected to be typed over.
    package->Focus();
    DialogButtons(ui, card, Loc::T("amount.save"), [&ui, package, serving, error] {
        const auto packageGrams = FormValues::ReadAmount(package->Value());
        const auto servingGrams = FormValues::ReadAmount(serving->Value());
        // Both entries must be readable, but one of them may be zero: 500 and 0 are accepted, 0
        // and 0 are refused.
        if (!packageGrams || !servingGrams || (*packageGrams == 0 && *servingGrams == 0)) {
            error->text = Loc::T("amount.invalid");
            return;
        }
        UiController* controller = ui.Controller();
        ui.CloseDialog();
        if (controller) {
            controller->SetAmounts(*packageGrams, *servingGrams);
        }
        // The key is emptied before the refresh; otherwise the product screen could take its
        // content as current and go on showing the old amounts.
        ui.productBuiltFor.clear();
        ui.Refresh();
    });
}

void FormDialogs::BarcodeDialog(AppUI& ui)
{
    Element* card = ui.DialogCard(Loc::T("scan.manual"), Loc::T("scan.manual_hint"), "BarcodeDialog");
    InputField* field = EntryField(card, Loc::T("scan.barcode"), "", false);
    // A barcode, not an amount: the hint shows the digits the field wants.
    dynamic_cast<Text*>(field->placeholder)->text = Loc::T("scan.barcode_placeholder");
    Text* error = ErrorLine(card);
    // The dialog is there to type a code: the keys go to the field at once.
    field->Focus();
    DialogButtons(ui, card, Loc::T("scan.open"), [&ui, field, error] {
        const std::string code = engine::Text::Trim(field->Value());
        // Only a code with a matching check digit gets past this point, so a mistyped digit is
        // normally caught here and not looked up.
        if (!Gtin::ValidCheckDigit(code)) {
            error->text = Loc::T("scan.invalid");
            return;
        }
        UiController* controller = ui.Controller();
        ui.CloseDialog();
        if (controller) {
            controller->OpenBarcode(code);
        }
    });
}

namespace {

// The "Drink" row of the nutrition form: a label and a switch that a tap on the row flips.
std::shared_ptr<bool> DrinkRow(Element* parent, bool on)
{
    Element* row = Kit::HBox(parent, "Drink", 18, Alignment::MiddleLeft);
    Kit::Pad(row, 6, 6, 14, 14);
    Text* label = Kit::Label(row, Loc::T("nutrition.drink"), 30, Theme::Ink(), FontStyle::Normal, Alignment::MiddleLeft);
    Kit::Size(&label->Owner(), -1, -1, 1);
    Element* track = Kit::Switch(row, on);
    // Shared, not a local flag: the row's tap handler flips it and the save callback reads it,
    // both long after this function has returned.
    auto state = std::make_shared<bool>(on);
    Kit::Clickable(row, [state, track] {
        *state = !*state;
        Kit::PaintSwitch(track, *state);
    });
    return state;
}

} // namespace

// Opens the form on values already read, or on an empty set, for the user to complete. The fields
// scroll in a box of their own, while the error line and the buttons are added to the card itself
// and so stay in view.
void FormDialogs::NutritionDialog(AppUI& ui, const NutritionValues& r)
{
    const int found = r.Found();
    Element* card = ui.DialogCard(Loc::T("nutrition.title"),
                                  found > 0 ? Loc::T("nutrition.desc", found) : Loc::T("nutrition.desc_none"),
                                  "NutritionDialog");
    Element* fields = Kit::ScrollBox(card, "Fields", 900, 10);
    InputField* name = EntryField(fields, Loc::T("nutrition.name"), "", true);
    name->content = InputField::Content::Standard;
    // A name needs more room than the 9 characters `EntryField` allows for amounts.
    name->characterLimit = 60;
    dynamic_cast<Text*>(name->placeholder)->text = Loc::T("custom.default_name");
    // The code starts as the barcode the controller reports missing; without a controller it
    // starts empty.
    const std::string missing = ui.Controller() ? ui.Controller()->MissingBarcode() : std::string();
    InputField* code = EntryField(fields, Loc::T("nutrition.code"), missing, false);
    dynamic_cast<Text*>(code->placeholder)->text = Loc::T("nutrition.code_optional");
    InputField* package = EntryField(fields, Loc::T("nutrition.package"), "", true);
    const std::shared_ptr<bool> drink = DrinkRow(fields, r.PerMl);
    auto value = [&](const char* key, float v) {
        return EntryField(fields, Loc::T(key), FormValues::Prefill(v, 2, 0), true);
    };
    InputField* energy = value("nutrition.energy", r.EnergyKcal);
    InputField* fat = value("nutrition.fat", r.Fat);
    InputField* satfat = value("nutrition.satfat", r.SaturatedFat);
    InputField* sugars = value("nutrition.sugars", r.Sugars);
    InputField* salt = value("nutrition.salt", r.Salt);
    InputField* fiber = value("nutrition.fiber", r.Fiber);
    InputField* protein = value("nutrition.protein", r.Protein);
    Text* error = ErrorLine(card);
    // The name is the one thing a table never gives.
    name->Focus();
    // Field pointers and the drink flag are captured by value, since this function's locals are
    // gone when the button is tapped.
    DialogButtons(ui, card, Loc::T("nutrition.save"), [=, &ui] {
        // The values are passed by position, so their order here must stay in step with what
        // `ReadNutrition` expects.
        const auto values = FormValues::ReadNutrition({energy->Value(), fat->Value(), satfat->Value(),
                                                       sugars->Value(), salt->Value(), fiber->Value(),
                                                       protein->Value()});
        if (!values) {
            error->text = Loc::T("nutrition.invalid");
            return;
        }
        const auto packageValue = FormValues::ReadNutrient(package->Value());
        // The package size is optional: an unreadable or non-positive entry becomes 0 and does not
        // stop the save.
        const float packageGrams = packageValue && *packageValue > 0 ? *packageValue : 0;
        const std::string typedCode = engine::Text::Trim(code->Value());
        // An empty code is accepted, but one that was typed must have a valid check digit.
        if (!typedCode.empty() && !Gtin::ValidCheckDigit(typedCode)) {
            error->text = Loc::T("scan.invalid");
            return;
        }
        const std::string typedName = name->Value();
        const bool isDrink = *drink;
        UiController* controller = ui.Controller();
        ui.CloseDialog();
        if (controller) {
            controller->SetScanModeToScan();
            controller->SaveCustomProduct(typedCode, typedName, packageGrams, isDrink, *values);
        }
    });
}

void FormDialogs::NormDialog(AppUI& ui, std::function<void()> done)
{
    Element* card = ui.DialogCard(Loc::T("norm.dialog"), Loc::T("norm.dialog_hint"), "NormDialog");
    // The fields open with the daily values now in force, to one decimal, so changing one norm
    // does not mean retyping the others.
    InputField* sugar = EntryField(card, Loc::T("norm.sugar"), Loc::Number(Profile::Daily(Nutrient::Sugar), 1), true);
    InputField* salt = EntryField(card, Loc::T("norm.salt"), Loc::Number(Profile::Daily(Nutrient::Salt), 1), true);
    InputField* fat = EntryField(card, Loc::T("norm.fat"), Loc::Number(Profile::Daily(Nutrient::Fat), 1), true);
    Text* error = ErrorLine(card);
    sugar->Focus();
    DialogButtons(ui, card, Loc::T("amount.save"), [&ui, sugar, salt, fat, error, done = std::move(done)] {
        const float s = FormValues::ReadNorm(sugar->Value());
        const float n = FormValues::ReadNorm(salt->Value());
        const float f = FormValues::ReadNorm(fat->Value());
        // The three norms are checked together before anything is stored, so a refused entry
        // leaves the profile untouched.
        if (!FormValues::NormsValid(s, n, f)) {
            error->text = Loc::T("norm.invalid");
            return;
        }
        // Stored before `done` runs, so a caller that redraws from the profile there already reads
        // the new norms.
        Profile::SetCustom(s, n, f);
        ui.CloseDialog();
        if (done) {
            done();
        }
    });
}

} // namespace kavero
