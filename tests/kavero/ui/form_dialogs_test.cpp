/*
 * Tests how typed figures are read and how the dialogs that collect them behave. The first tests
 * call FormValues directly with tables of texts; the rest use the Forms fixture, which starts the
 * UI with a product, types into a dialog's fields in tree order and runs its save handler. The
 * outcome shows on two sides: the dialog closes and the app object records what was stored, or it
 * stays open with an error text. Loops over cases therefore start from fresh records or counters
 * and close a refused dialog before the next row.
 */
#include "engine/canvas/canvas.h"
#include "engine/canvas/event_system.h"
#include "engine/scene/input/screen.h"
#include "kavero/app/loc.h"
#include "kavero/app/settings.h"
#include "kavero/assessment/profile.h"
#include "kavero/ui/app_ui.h"
#include "kavero/ui/dialogs/form_dialogs.h"
#include "kavero/ui/dialogs/form_values.h"
#include "kavero/ui/ui_fixture.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace kavero {
namespace {

using namespace engine::canvas;

struct Forms : testing::UiFixture {
    void SetUp() override
    {
        UiFixture::SetUp();
        // Set before StartUi, so that the UI starts with onboarding already marked as done.
        Settings::SetOnboardingDone(true);
        StartUi();
        auto p = std::make_shared<ProductData>();
        // The amount dialog opens with this weight in its first field, so a test that types there
        // also replaces a figure.
        p->PackageGrams = 250;
        app.product = p;
    }

    // Collects the input fields of the open dialog, parents before children and siblings in order.
    // An index in a test is thus a place in the tree, and adding or moving a field in a dialog
    // shifts it. A dialog must be open, as the walk uses its root at once.
    std::vector<InputField*> Fields()
    {
        std::vector<InputField*> fields;
        // A std::function rather than auto, since the lambda calls itself by name.
        std::function<void(Element*)> walk = [&](Element* e) {
            if (auto* f = e->Get<InputField>()) {
                fields.push_back(f);
            }
            for (const auto& c : e->Children()) {
                walk(c.get());
            }
        };
        walk(ui->OpenDialog());
        return fields;
    }
    // Fills the fields from the first on and leaves any later ones as they are. An empty text is
    // typed too, and so clears a prefilled figure. A failed ASSERT_GE returns from Type only; the
    // test that called it goes on.
    void Type(std::vector<std::string> texts)
    {
        auto fields = Fields();
        ASSERT_GE(fields.size(), texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i) {
            Put(fields[i], texts[i]);
        }
    }
    // Typing as a person does: a tap on the field (which selects what is there), then the text.
    static void Put(InputField* field, const std::string& text)
    {
        field->Focus();
        field->InsertText(text);
        field->EndEdit();
    }
    // Runs the handler of the second action button directly, so no pointer event or screen
    // position is needed. A dialog must be open.
    void Save() { ui->OpenDialog()->Find("Card/Actions")->Child(1)->Get<Button>()->onClick(); }
    std::string Error()
    {
        Element* dialog = ui->OpenDialog();
        // A closed dialog gives a marker text, so a check for an error message fails with a
        // readable difference instead of a null access.
        return dialog ? dialog->Find("Card/Error")->Get<Text>()->text : "<closed>";
    }
};

// Blank text reads as 0, meaning no amount, while a typed 0 is refused. Comma and point both
// separate decimals, and 100000 is the highest amount accepted.
TEST(FormValuesTest, Amounts)
{
    struct Case {
        const char* text;
        std::optional<float> value;
    };
    // 1e2 would be 100 and well in range, so its refusal shows that the notation itself is not
    // accepted. A second comma or a space inside the figure refuses the text rather than being
    // skipped.
    const Case cases[] = {{"", 0.0f},       {"   ", 0.0f},      {"250,5", 250.5f},   {"250.5", 250.5f},
                          {" 330 ", 330.0f}, {"100000", 100000.0f}, {"100001", std::nullopt}, {"0", std::nullopt},
                          {"-5", std::nullopt}, {"abc", std::nullopt}, {"1,2,3", std::nullopt},
                          {"1e9", std::nullopt}, {"1e2", std::nullopt}, {"∞", std::nullopt},
                          {"Infinity", std::nullopt}, {"NaN", std::nullopt}, {".", std::nullopt},
                          {"0x10", std::nullopt}, {"1 000", std::nullopt}};
    for (const Case& c : cases) {
        // Comparing optionals covers both outcomes: two empty ones are equal, and an empty one
        // never equals a number.
        EXPECT_EQ(FormValues::ReadAmount(c.text), c.value) << c.text;
    }
}

// An empty text gives -1, the mark of a missing value, because 0 is a real content figure here.
// ReadAmount does the reverse: blank is 0 and a typed 0 is refused.
TEST(FormValuesTest, Nutrients)
{
    struct Case {
        const char* text;
        std::optional<float> value;
    };
    // Leading less-than signs are dropped and the bound after them becomes the value, so <0,5
    // gives 0.5. A typed -1 is refused and cannot pass for the missing mark.
    const Case cases[] = {{"", -1.0f},       {"<0,5", 0.5f},       {"<<0.5", 0.5f},       {"0", 0.0f},
                          {" 12,25 ", 12.25f}, {"-1", std::nullopt}, {"abc", std::nullopt}, {"1,2,3", std::nullopt},
                          {"<", -1.0f},       {"∞", std::nullopt},  {"1e9", std::nullopt}};
    for (const Case& c : cases) {
        EXPECT_EQ(FormValues::ReadNutrient(c.text), c.value) << c.text;
    }
}

// Energy alone does not make a record, yet sugars alone do. One unreadable or out-of-range text
// refuses the whole record, however good the others are.
TEST(FormValuesTest, NutritionRecord)
{
    struct Case {
        const char* what;
        FormValues::NutritionTexts texts;
        bool accepted;
        // Kilocalories times 4.184, rounded to a whole number: 100 gives 418.4 and so 418, 950
        // gives 3974.8 and so 3975. It is -1 when no energy was typed, and a mere filler in
        // refused rows.
        float kj;
    };
    const Case cases[] = {
        {"only energy", {"100", "", "", "", "", "", ""}, false, 0},
        {"only sugars", {"", "", "", "5", "", "", ""}, true, -1},
        {"energy 100 kcal", {"100", "1", "", "", "", "", ""}, true, 418},
        {"energy 0.5 kcal", {"0,5", "", "", "", "0.1", "", ""}, true, 2},
        {"energy above 950", {"951", "1", "", "", "", "", ""}, false, 0},
        {"energy 950", {"950", "1", "", "", "", "", ""}, true, 3975},
        {"sugars above 100", {"", "", "", "100.5", "", "", ""}, false, 0},
        {"fat above 100", {"", "101", "", "", "", "", ""}, false, 0},
        {"salt above 100", {"", "", "", "", "101", "", ""}, false, 0},
        {"a word in protein", {"", "", "", "5", "", "", "abc"}, false, 0},
        {"negative fibre", {"", "", "", "5", "", "-1", ""}, false, 0},
        {"nothing", {"", "", "", "", "", "", ""}, false, 0},
    };
    for (const Case& c : cases) {
        const auto r = FormValues::ReadNutrition(c.texts);
        EXPECT_EQ(r.has_value(), c.accepted) << c.what;
        if (r) {
            EXPECT_FLOAT_EQ(r->EnergyKj, c.kj) << c.what;
        }
    }
    // Salt alone makes a record too, and the figures left empty come out as -1, not 0.
    const auto salt = FormValues::ReadNutrition({"", "", "", "", "<0,5", "", ""});
    ASSERT_TRUE(salt);
    EXPECT_FLOAT_EQ(salt->Salt, 0.5f);
    EXPECT_FLOAT_EQ(salt->Sugars, -1);
    EXPECT_FLOAT_EQ(salt->EnergyKcal, -1);
}

TEST(FormValuesTest, Norms)
{
    struct Case {
        float sugar, salt, fat;
        bool valid;
    };
    // The upper limits are inclusive: 500, 50 and 500 pass together, while 501 or 500.5 does not.
    // A salt norm of 0 is refused.
    const Case cases[] = {{50, 5, 70, true},   {50, 0, 70, false},  {50, 60, 70, false}, {500, 50, 500, true},
                          {501, 5, 70, false}, {50, 5, 500.5f, false}, {-1, 5, 70, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(FormValues::NormsValid(c.sugar, c.salt, c.fat), c.valid) << c.sugar << " " << c.salt << " " << c.fat;
    }
    EXPECT_FLOAT_EQ(FormValues::ReadNorm("2,5"), 2.5f);
    // An unreadable or empty norm becomes -1, which the table above shows NormsValid refusing for
    // sugar, so no separate error value is needed.
    EXPECT_FLOAT_EQ(FormValues::ReadNorm("abc"), -1);
    EXPECT_FLOAT_EQ(FormValues::ReadNorm(""), -1);
}

// Either figure may be left out and is then stored as 0, but not both. The package field opens
// with 250, so the row with only a serving also shows that typing nothing over the selected text
// clears it.
TEST_F(Forms, AmountDialogValidation)
{
    struct Case {
        std::string package, serving;
        bool stored;
        float storedPackage, storedServing;
    };
    const Case cases[] = {
        {"250,5", "", true, 250.5f, 0},   {"0", "", false, 0, 0},       {"", "", false, 0, 0},
        {"100001", "", false, 0, 0},      {"-5", "30", false, 0, 0},    {"abc", "30", false, 0, 0},
        {"1,2,3", "", false, 0, 0},       {"1e9", "", false, 0, 0},     {"∞", "", false, 0, 0},
        {"", "30.5", true, 0, 30.5f},     {"123456789", "", false, 0, 0}, {"400", "40", true, 400, 40},
    };
    for (const Case& c : cases) {
        // Records left by the previous row would upset the size check below.
        app.amounts.clear();
        FormDialogs::AmountDialog(*ui);
        ASSERT_EQ(ui->OpenDialogName(), "AmountDialog");
        Type({c.package, c.serving});
        Save();
        if (c.stored) {
            EXPECT_EQ(ui->OpenDialog(), nullptr) << c.package;
            ASSERT_EQ(app.amounts.size(), 1u) << c.package;
            EXPECT_FLOAT_EQ(app.amounts[0].first, c.storedPackage);
            EXPECT_FLOAT_EQ(app.amounts[0].second, c.storedServing);
        } else {
            EXPECT_TRUE(app.amounts.empty()) << c.package;
            EXPECT_EQ(Error(), Loc::T("amount.invalid")) << c.package;
            // What was typed stays for the next try.
            EXPECT_EQ(Fields()[0]->Value(), c.package.substr(0, 9));
            ui->CloseDialog();
        }
    }
}

TEST_F(Forms, AmountFieldsAreLimitedToNineCharactersAndPrefilled)
{
    // A serving of 0 shows as an empty field, not as the figure 0.
    app.product->ServingGrams = 0;
    FormDialogs::AmountDialog(*ui);
    auto fields = Fields();
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0]->Value(), "250");
    EXPECT_EQ(fields[1]->Value(), "");
    Put(fields[1], "1234567890123");
    EXPECT_EQ(fields[1]->Value(), "123456789");
    // Without a product AmountDialog opens nothing.
    app.product = nullptr;
    ui->CloseDialog();
    FormDialogs::AmountDialog(*ui);
    EXPECT_EQ(ui->OpenDialog(), nullptr);
}

TEST_F(Forms, BarcodeDialogChecksTheCheckDigitBeforeAnyLookup)
{
    struct Case {
        const char* typed;
        bool opened;
    };
    // The last digit is checked with the usual weights 1 and 3. The first twelve digits of
    // 4750123456789 sum to 106, which calls for a 4, so the 9 is refused; those of 5449000000996
    // sum to 84 and match the 6. Codes of 8, 12 and 13 digits pass here, while 12345 is too short.
    const Case cases[] = {{"4750123456789", false}, {"5449000000996", true}, {" 96385074 ", true},
                          {"96385075", false},      {"036000291452", true},  {"12345", false},
                          {"", false}};
    for (const Case& c : cases) {
        app.openedCodes.clear();
        FormDialogs::BarcodeDialog(*ui);
        Put(Fields()[0], c.typed);
        Save();
        if (c.opened) {
            EXPECT_EQ(ui->OpenDialog(), nullptr) << c.typed;
            EXPECT_EQ(app.openedCodes, std::vector<std::string>{engine::Text::Trim(c.typed)});
        } else {
            EXPECT_TRUE(app.openedCodes.empty()) << c.typed;
            EXPECT_EQ(Error(), Loc::T("scan.invalid")) << c.typed;
            ui->CloseDialog();
        }
    }
    // The empty field hints at a barcode, not at an amount of grams.
    FormDialogs::BarcodeDialog(*ui);
    const std::string hint = dynamic_cast<Text*>(Fields()[0]->placeholder)->text;
    EXPECT_EQ(hint, Loc::T("scan.barcode_placeholder"));
    EXPECT_NE(hint, Loc::T("amount.placeholder"));
    ui->CloseDialog();
    FormDialogs::BarcodeDialog(*ui);
    // Other characters are dropped before the limit counts: the text holds 17 digits and the first
    // 13 remain. Cutting to 13 characters first would leave only 10 digits.
    Put(Fields()[0], "-12a34.5678901234567");
    EXPECT_EQ(Fields()[0]->Value(), "1234567890123");
}

TEST_F(Forms, TheBarcodeFieldTakesTheKeysAtOnceAndEnterSendsEveryForm)
{
    FormDialogs::BarcodeDialog(*ui);
    InputField* code = Fields()[0];
    EXPECT_TRUE(code->IsFocused());
    EXPECT_EQ(EventSystem::Main().Focused(), &code->Owner());
    // Typed without a tap first; Enter sends the form and a wrong code keeps it open with what was typed.
    code->InsertText("12345");
    code->Key(EditKey::Enter);
    EXPECT_EQ(Error(), Loc::T("scan.invalid"));
    EXPECT_EQ(code->Value(), "12345");
    EXPECT_TRUE(code->IsFocused());
    // The refused code is still in the field, so it is selected for the new one to replace it;
    // otherwise the digits would join 12345.
    code->Key(EditKey::SelectAll);
    code->InsertText("5449000000996");
    code->Key(EditKey::Enter);
    EXPECT_EQ(ui->OpenDialog(), nullptr);
    EXPECT_EQ(app.openedCodes, std::vector<std::string>{"5449000000996"});

    // Enter in a field of a longer form sends it too, from any of its fields; Escape only ends the editing.
    FormDialogs::AmountDialog(*ui);
    InputField* serving = Fields()[1];
    Put(serving, "30");
    serving->Focus();
    serving->Key(EditKey::Escape);
    EXPECT_EQ(ui->OpenDialogName(), "AmountDialog");
    EXPECT_TRUE(app.amounts.empty());
    // Escape ended the editing but kept the 30, so the field is focused again for Enter to send
    // it.
    serving->Focus();
    serving->Key(EditKey::Enter);
    EXPECT_EQ(ui->OpenDialog(), nullptr);
    ASSERT_EQ(app.amounts.size(), 1u);
    EXPECT_FLOAT_EQ(app.amounts[0].second, 30);
}

// Each form opens with the keys in its first field, a figure there selected to be typed over.
TEST_F(Forms, EveryFormGivesItsFirstFieldTheKeys)
{
    const struct {
        const char* dialog;
        std::function<void()> open;
        // Inserted without a call to Focus. In AmountDialog the 300 has to replace the prefilled
        // 250, which works only if that text is already selected.
        const char* typed;
    } cases[] = {
        {"BarcodeDialog", [&] { FormDialogs::BarcodeDialog(*ui); }, "5449000000996"},
        {"AmountDialog", [&] { FormDialogs::AmountDialog(*ui); }, "300"},
        {"NormDialog", [&] { FormDialogs::NormDialog(*ui, nullptr); }, "45"},
        {"NutritionDialog", [&] { FormDialogs::NutritionDialog(*ui, NutritionValues{}); }, "My jam"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialog);
        c.open();
        ASSERT_EQ(ui->OpenDialogName(), c.dialog);
        InputField* first = Fields()[0];
        EXPECT_TRUE(first->IsFocused());
        EXPECT_EQ(EventSystem::Main().Focused(), &first->Owner());
        first->InsertText(c.typed);
        EXPECT_EQ(first->Value(), c.typed);
        ui->CloseDialog();
    }
}

// An empty field's hint is whole on its field in every language, and no hint of the nutrition form names a
// value that its field would not hold (grams of a package are no grams of fat per 100 g).
TEST_F(Forms, EmptyFieldsHintsFitTheirFields)
{
    for (const char* lang : {"lv", "en", "ru"}) {
        Loc::Select(lang);
        const std::function<void()> forms[] = {
            [&] { FormDialogs::AmountDialog(*ui); }, [&] { FormDialogs::BarcodeDialog(*ui); },
            [&] { FormDialogs::NutritionDialog(*ui, NutritionValues{}); }, [&] { FormDialogs::NormDialog(*ui, {}); }};
        for (const auto& open : forms) {
            open();
            // The width check below compares against field sizes, which a layout pass sets.
            Layout();
            SCOPED_TRACE(std::string(lang) + " " + ui->OpenDialogName());
            for (InputField* field : Fields()) {
                auto* hint = dynamic_cast<Text*>(field->placeholder);
                ASSERT_NE(hint, nullptr);
                EXPECT_LE(hint->PreferredWidth(), hint->Owner().Size().x) << hint->text;
                const bool digits = std::any_of(hint->text.begin(), hint->text.end(),
                                                [](char c) { return c >= '0' && c <= '9'; });
                // Picks the figure fields by their content type and limit of nine; the name field,
                // with its limit of 60, is passed over.
                if (ui->OpenDialogName() == "NutritionDialog" && field->content == InputField::Content::Standard &&
                    field->characterLimit == 9) {
                    EXPECT_FALSE(digits) << hint->text;
                }
            }
            ui->CloseDialog();
        }
    }
}

TEST_F(Forms, NutritionDialogSavesAndChecksValuesBeforeTheCode)
{
    NutritionValues read;
    read.EnergyKcal = 100;
    read.Sugars = 4.5f;
    read.PerMl = true;
    app.missing = "4750123456789"; // wrong check digit
    FormDialogs::NutritionDialog(*ui, read);
    auto fields = Fields();
    // The order is name, code, package, then seven nutrition figures from 3 to 9, with energy at 3
    // and sugars at 6.
    ASSERT_EQ(fields.size(), 10u);
    EXPECT_EQ(fields[1]->Value(), "4750123456789");
    EXPECT_EQ(fields[3]->Value(), "100");
    EXPECT_EQ(fields[6]->Value(), Loc::Number(4.5f, 2));
    // A value that was not read leaves its field empty instead of showing the missing mark.
    EXPECT_EQ(fields[4]->Value(), "");
    // The count is 2, for energy and sugars; PerMl is not counted.
    EXPECT_EQ(ui->OpenDialog()->Find("Card/Description")->Get<Text>()->text, Loc::T("nutrition.desc", 2));
    // A bad value and a bad code: the values are named first.
    Put(fields[9], "abc");
    Save();
    EXPECT_EQ(Error(), Loc::T("nutrition.invalid"));
    fields[9]->SetText("");
    Save();
    EXPECT_EQ(Error(), Loc::T("scan.invalid"));
    EXPECT_TRUE(app.saved.empty());
    // The fields fetched at the start can still be used, because a refused save keeps the same
    // dialog open.
    fields[1]->SetText("5449000000996");
    Put(fields[0], "Kefīrs");
    Put(fields[2], "500");
    // PerMl made the drink switch start on, so one click turns it off and drink is saved as false.
    ui->OpenDialog()->Find("Card/Fields/Viewport/Content/Drink")->Get<Button>()->onClick();
    Save();
    EXPECT_EQ(ui->OpenDialog(), nullptr);
    ASSERT_EQ(app.saved.size(), 1u);
    EXPECT_EQ(app.modeReset, 1);
    const auto& s = app.saved[0];
    EXPECT_EQ(s.code, "5449000000996");
    EXPECT_EQ(s.name, "Kefīrs");
    EXPECT_FLOAT_EQ(s.package, 500);
    EXPECT_FALSE(s.drink);
    EXPECT_FLOAT_EQ(s.values.EnergyKj, 418);
    EXPECT_FLOAT_EQ(s.values.Sugars, 4.5f);
}

TEST_F(Forms, NutritionDialogWithNothingReadAndAnEmptyCode)
{
    FormDialogs::NutritionDialog(*ui, NutritionValues{});
    EXPECT_EQ(ui->OpenDialog()->Find("Card/Description")->Get<Text>()->text, Loc::T("nutrition.desc_none"));
    auto fields = Fields();
    EXPECT_EQ(fields[0]->characterLimit, 60);
    EXPECT_EQ(fields[0]->content, InputField::Content::Standard);
    EXPECT_EQ(dynamic_cast<Text*>(fields[0]->placeholder)->text, Loc::T("custom.default_name"));
    Put(fields[3], "100"); // energy alone is not enough
    Save();
    EXPECT_EQ(Error(), Loc::T("nutrition.invalid"));
    Put(fields[6], "12"); // sugars
    Put(fields[2], "abc"); // an unreadable package is no package
    Save();
    // Sugars now join the energy and the record is accepted. An empty code is accepted as well,
    // although a wrong one is refused.
    ASSERT_EQ(app.saved.size(), 1u);
    EXPECT_EQ(app.saved[0].code, "");
    EXPECT_FLOAT_EQ(app.saved[0].package, 0);
}

TEST_F(Forms, NormDialogValidation)
{
    struct Case {
        std::string sugar, salt, fat;
        bool stored;
    };
    const Case cases[] = {{"50", "5", "70", true},   {"50", "0", "70", false}, {"50", "60", "70", false},
                          {"50", "abc", "70", false}, {"", "5", "70", false},   {"40,5", "2,5", "60", true}};
    for (const Case& c : cases) {
        int done = 0;
        // The callback holds a reference to done, so the dialog must not outlive this row; a
        // refused one is closed below.
        FormDialogs::NormDialog(*ui, [&] { ++done; });
        Type({c.sugar, c.salt, c.fat});
        Save();
        EXPECT_EQ(done, c.stored ? 1 : 0) << c.salt;
        if (c.stored) {
            EXPECT_EQ(ui->OpenDialog(), nullptr);
            // ParseInvariant is given a point as separator, so the comma row is rewritten by hand
            // before the stored norm is compared.
            EXPECT_FLOAT_EQ(Profile::Daily(Nutrient::Salt), *FormValues::ParseInvariant(c.salt == "2,5" ? "2.5" : c.salt));
        } else {
            EXPECT_EQ(Error(), Loc::T("norm.invalid"));
            ui->CloseDialog();
        }
    }
}

TEST_F(Forms, ConfirmReplacesAFormAndCallsYes)
{
    FormDialogs::AmountDialog(*ui);
    Element* form = ui->OpenDialog();
    int yes = 0;
    FormDialogs::Confirm(*ui, "Clear all data?", "Clear", [&] { ++yes; });
    EXPECT_NE(ui->OpenDialog(), form);
    EXPECT_EQ(ui->OpenDialogName(), "ConfirmDialog");
    // The name a dialog is opened under is kept apart from the name of its root element.
    EXPECT_EQ(ui->OpenDialog()->Name(), "Dialog");
    Element* buttons = ui->OpenDialog()->Find("Card/Buttons");
    EXPECT_EQ(buttons->Child(1)->Get<Image>()->color, Theme::Danger());
    buttons->Child(1)->Get<Button>()->onClick();
    EXPECT_EQ(yes, 1);
    EXPECT_EQ(ui->OpenDialog(), nullptr);
    FormDialogs::Confirm(*ui, "Clear the basket?", "Clear", [&] { ++yes; });
    // Back dismisses the question without an answer, so the count stays at 1 from the first
    // confirmation.
    ui->Back();
    EXPECT_EQ(yes, 1);
    EXPECT_EQ(ui->OpenDialog(), nullptr);
}

} // namespace
} // namespace kavero
