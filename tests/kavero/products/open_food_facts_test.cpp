/*
 * Checks what OpenFoodFacts::Parse makes of a JSON text and how OpenFoodFacts::ParseQuantity reads
 * an amount out of free text. Many tests are tables: a row holds a JSON fragment and the expected
 * result, ParseProduct usually wraps the fragment in a named object, and SCOPED_TRACE puts the row
 * into the failure message. A refused document gives a null Product, while a bad member leaves its
 * field at an "unknown" value, which is -1 for nutrients and diet flags and 0 for package and
 * serving amounts. Two tests near the end run whole documents from fixture files through the same
 * path.
 */
#include "engine/core/files.h"
#include "kavero/app/loc.h"
#include "kavero/products/open_food_facts.h"
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <string>

namespace kavero {
namespace {

using testing::FreshApp;
using testing::LogCapture;

class OpenFoodFactsTest : public ::testing::Test {
protected:
    // Runs before each test body, after _app has been built. Names switches the language to "ru"
    // and does not switch back, so without this call a later test in the same process could start
    // in Russian and get other names.
    void SetUp() override { Loc::Select("en"); }

    FreshApp _app;
};

// A bare product object with the given members added to a name.
Product ParseProduct(const std::string& members)
{
    // members is the inside of an object, without braces or a leading comma: "quantity": 500
    // becomes {"product_name": "Test", "quantity": 500}. The fixed name keeps Parse from refusing
    // the record for having neither name nor nutriments. Empty members must drop the comma too, or
    // the text would not be valid JSON.
    return OpenFoodFacts::Parse(R"({"product_name": "Test")" + (members.empty() ? "" : ", " + members) + "}");
}

TEST_F(OpenFoodFactsTest, DocumentsWithoutProductGiveNone)
{
    // warned separates two kinds of refusal. Readable JSON objects without a usable product are
    // refused silently, while text that is broken, nested too deep or not an object at the top
    // also logs one line.
    struct Case {
        const char* name;
        const char* json;
        bool warned;
    };
    // Deep enough to overflow the stack of a recursive reader.
    const std::string deep = "{\"code\": " + std::string(300000, '[') + std::string(300000, ']') + "}";
    // The deep row stores a bare pointer into the string above, so that string has to outlive this
    // table. In the last row the value 1e400 is not the trouble, as Nutriments shows; the second
    // 1e400 stands where JSON demands a string key.
    const Case cases[] = {
        {"status 0 with a product", R"({"status": 0, "code": "1", "product": {"product_name": "X"}})", false},
        {"neither nutriments nor name", R"({"code": "1", "product": {"brands": "X"}})", false},
        {"bare object without both", R"({"brands": "X", "quantity": "1 l"})", false},
        {"not JSON", "{\"product_name\": ", true},
        {"empty text", "", true},
        {"an array", R"([{"product_name": "X"}])", true},
        {"a number", "42", true},
        {"nested too deep", deep.c_str(), true},
        {"a huge number as a key", R"({"product_name": "X", "a": 1e400, 1e400: 2})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Created inside the loop so that the counts below belong to a single Parse call.
        LogCapture log;
        EXPECT_EQ(OpenFoodFacts::Parse(c.json), nullptr);
        EXPECT_EQ(log.Count("[Kavero] bad JSON: "), c.warned ? 1 : 0);
        // Together with the prefix count this proves that the warning is the sole line logged, and
        // that a silent refusal logs nothing at all.
        EXPECT_EQ(log.Lines().size(), c.warned ? 1u : 0u);
    }
}

TEST_F(OpenFoodFactsTest, NullNameCountsAsPresentAndOtherStatusesRead)
{
    // The key is there though its value is null, and that is enough to pass the "neither
    // nutriments nor name" check.
    const Product nullName = OpenFoodFacts::Parse(R"({"code": "42", "product": {"product_name": null}})");
    ASSERT_NE(nullName, nullptr);
    EXPECT_EQ(nullName->Name, "42"); // no name at all: the barcode stands in
    // An empty nutriments object is enough as well, even with no name key.
    const Product found =
        OpenFoodFacts::Parse(R"({"status": 1, "code": "42", "product": {"nutriments": {}}})");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Barcode, "42");
    // The status "0" is text, not the number 0, so it does not refuse the document.
    const Product textStatus = OpenFoodFacts::Parse(R"({"status": "0", "product_name": "X"})");
    EXPECT_NE(textStatus, nullptr);
}

TEST_F(OpenFoodFactsTest, BareNameOnlyRecord)
{
    // In the raw string \n is a JSON escape, so the decoded name ends in a real newline. Name is
    // trimmed, while NameLv keeps the spaces and the newline.
    const Product p = OpenFoodFacts::Parse(R"({"product_name": "  Rye bread \n"})");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Name, "Rye bread");
    EXPECT_EQ(p->Barcode, "");
    EXPECT_EQ(p->NameLv, "  Rye bread \n"); // the generic text unchanged
    // -1 means "not stated" and must stay distinct from a stated 0, which the water check in
    // DrinksAndWaters relies on.
    for (float value : {p->EnergyKj, p->EnergyKcal, p->Sugars, p->Fat, p->SaturatedFat, p->Salt, p->Fiber,
                        p->Protein, p->FruitVegPercent}) {
        EXPECT_EQ(value, -1);
    }
    EXPECT_EQ(p->DeclaredAdditives, -1);
    EXPECT_EQ(p->PackageGrams, 0);
    EXPECT_EQ(p->Vegan, -1);
    EXPECT_FALSE(p->AdditivesKnown);
    EXPECT_FALSE(p->AllergensKnown);
    EXPECT_FALSE(p->IsBeverage);
}

TEST_F(OpenFoodFactsTest, Names)
{
    // Name skips blank candidates, but the per-language fields keep what was sent. NameLv
    // therefore stays empty here, because its key exists; it takes the generic name when the key
    // is absent, as with "Bread" below.
    const Product p = OpenFoodFacts::Parse(R"({"product": {"product_name": "Generic", "product_name_en": " ",
        "product_name_lv": "", "product_name_ru": "Хлеб"}})");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Name, "Generic"); // "en" is blank, the generic name is next
    EXPECT_EQ(p->NameLv, "");      // present but empty: no fallback
    EXPECT_EQ(p->NameEn, " ");
    EXPECT_EQ(p->NameRu, "Хлеб");

    Loc::Select("ru");
    const Product ru = OpenFoodFacts::Parse(R"({"product_name_ru": "Хлеб", "product_name": "Bread"})");
    EXPECT_EQ(ru->Name, "Хлеб");
    EXPECT_EQ(ru->NameLv, "Bread");
    // Russian is still selected, there is no Russian name and the generic one is null, so the
    // Latvian name is used, trimmed.
    const Product latvianOnly =
        OpenFoodFacts::Parse(R"({"product_name": null, "product_name_lv": " Maize "})");
    EXPECT_EQ(latvianOnly->Name, "Maize");
    EXPECT_EQ(latvianOnly->NameEn, "");
}

TEST_F(OpenFoodFactsTest, Brands)
{
    // A text is cut at its first comma and trimmed, and an array gives its first item. With a
    // leading comma the first part would be empty, so the whole trimmed text is kept instead. A
    // number is taken as its text, and null gives an empty brand.
    const struct {
        const char* brands;
        const char* expected;
    } cases[] = {
        {R"(" Ferrero , Nutella")", "Ferrero"},
        {R"([" Kalev ", "Laima"])", "Kalev"},
        {R"(",Laima, Kalev ")", ",Laima, Kalev"},
        {R"("   ")", ""},
        {"[]", ""},
        {"null", ""},
        {"12", "12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.brands);
        const Product p = ParseProduct(std::string(R"("brands": )") + c.brands);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->Brand, c.expected);
    }
}

TEST_F(OpenFoodFactsTest, Nutriments)
{
    // Salt falls back to sodium times 2.5 when it is missing or negative: 0.4 gives 1.0, but 3e38
    // would give 7.5e38, beyond a float, so the result is -1. "energy_100g" fills kilojoules when
    // "energy-kj_100g" is unusable and is not converted to kilocalories. Texts may use a decimal
    // comma, so "12,5" is 12.5, but "1,000.5" mixes both marks and is refused. Too large a number
    // becomes -1, too small a one 0, and 1e400 spoils its own field while the salt beside it is
    // still read.
    const struct {
        const char* nutriments;
        // A pointer to member lets one table check different fields, and lets two rows check
        // different fields of the same JSON.
        float ProductData::*field;
        float expected;
    } cases[] = {
        {R"("energy_100g": 1000)", &ProductData::EnergyKj, 1000},
        {R"("energy_100g": 1000)", &ProductData::EnergyKcal, -1},
        {R"("energy-kj_100g": -5, "energy_100g": 800)", &ProductData::EnergyKj, 800},
        {R"("energy-kj_100g": 900, "energy_100g": 800)", &ProductData::EnergyKj, 900},
        {R"("sodium_100g": 0.4)", &ProductData::Salt, 1.0f},
        {R"("salt_100g": -3, "sodium_100g": 0.4)", &ProductData::Salt, 1.0f},
        {R"("salt_100g": 0.2, "sodium_100g": 0.4)", &ProductData::Salt, 0.2f},
        {R"("sodium_100g": -1)", &ProductData::Salt, -1},
        {R"("sodium_100g": 3e38)", &ProductData::Salt, -1},
        {R"("sugars_100g": "12,5")", &ProductData::Sugars, 12.5f},
        {R"("sugars_100g": " +4.5e1 ")", &ProductData::Sugars, 45},
        {R"("sugars_100g": "-2")", &ProductData::Sugars, -1},
        {R"("sugars_100g": "1,000.5")", &ProductData::Sugars, -1},
        {R"("sugars_100g": "NaN")", &ProductData::Sugars, -1},
        {R"("sugars_100g": "1e-50")", &ProductData::Sugars, 0},
        {R"("sugars_100g": "1e39")", &ProductData::Sugars, -1},
        {R"("sugars_100g": "12 g")", &ProductData::Sugars, -1},
        {R"("sugars_100g": true)", &ProductData::Sugars, -1},
        {R"("sugars_100g": 1e300)", &ProductData::Sugars, -1},
        {R"("sugars_100g": 1e400, "salt_100g": 1.5)", &ProductData::Sugars, -1},
        {R"("sugars_100g": 1e400, "salt_100g": 1.5)", &ProductData::Salt, 1.5f},
        {R"("fat_100g": -12.5E+999)", &ProductData::Fat, -1},
        {R"("fiber_100g": 1e-400)", &ProductData::Fiber, 0},
        {R"("fat_100g": -0.5)", &ProductData::Fat, -1},
        {R"("fat_100g": null)", &ProductData::Fat, -1},
        {R"("saturated-fat_100g": 3)", &ProductData::SaturatedFat, 3},
        {R"("fiber_100g": 2)", &ProductData::Fiber, 2},
        {R"("proteins_100g": 7)", &ProductData::Protein, 7},
        {R"("fruits-vegetables-nuts-estimate-from-ingredients_100g": 55)", &ProductData::FruitVegPercent, 55},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nutriments);
        const Product p = ParseProduct(std::string(R"("nutriments": {)") + c.nutriments + "}");
        ASSERT_NE(p, nullptr);
        // The comparison tolerates a few units in the last place, since products such as 0.4 times
        // 2.5 need not come out exact in binary.
        EXPECT_FLOAT_EQ((*p).*c.field, c.expected);
    }
    // Nutriments of the wrong type leave the values unknown but do not refuse the product.
    const Product notObject = ParseProduct(R"("nutriments": [1, 2])");
    ASSERT_NE(notObject, nullptr);
    EXPECT_EQ(notObject->Sugars, -1);
}

TEST_F(OpenFoodFactsTest, Quantities)
{
    // A count directly before the amount multiplies it, so "6 x 330 ml" is 1980, and units are
    // scaled to g or ml, so "33 cl" is 330. Two amounts in one text, as in "500 g (2 x 250 g)",
    // give 0 rather than a choice between them. The unit has to be a whole known word: "gr"
    // passes, "grams" does not. A minus sign or a malformed number such as "1.5.2" also gives 0.
    const struct {
        const char* text;
        float amount;
        bool volume;
    } cases[] = {
        {"6 x 330 ml", 1980, true},
        {"6X330ML", 1980, true},
        {"4 × 125 g", 500, false},
        {"500 g (2 x 250 g)", 0, false},
        {"1,5 l", 1500, true},
        {"1.5L", 1500, true},
        {"33 cl", 330, true},
        {"250 grams", 0, false},
        {"250 gr", 250, false},
        {"0 g", 0, false},
        {"2 kg", 2000, false},
        {"200 kg", 0, false}, // above 100000
        {"-5 g", 0, false},
        {"x-3 g", 0, false},
        {"1.5.2 g", 0, false},
        {"about 2 x 400 g", 400, false}, // the count must stand alone before the amount
        {"99999999999 x 1 g", 1, false}, // a count that is no 32-bit integer is ignored
        {"", 0, false},
        {"   ", 0, false},
        {"ca. 400 g ℮", 400, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts as the opposite of the expected value, so a row with an amount passes only if
        // ParseQuantity really sets the flag.
        bool volume = !c.volume;
        const float amount = OpenFoodFacts::ParseQuantity(c.text, volume);
        EXPECT_FLOAT_EQ(amount, c.amount);
        // Without an amount the flag has no expected value, so those rows leave it unchecked.
        if (amount > 0) {
            EXPECT_EQ(volume, c.volume);
        }
    }
}

TEST_F(OpenFoodFactsTest, PackageAndServing)
{
    const Product multipack = ParseProduct(R"("quantity": "6 x 330 ml")");
    EXPECT_FLOAT_EQ(multipack->PackageGrams, 1980);
    EXPECT_TRUE(multipack->IsVolume);
    EXPECT_TRUE(multipack->IsBeverage); // no categories: the volume decides

    // The stated 2000 wins over the 1980 worked out from the text, and a number sent as text is
    // accepted.
    const Product stated = ParseProduct(R"("quantity": "6 x 330 ml", "product_quantity": "2000")");
    EXPECT_FLOAT_EQ(stated->PackageGrams, 2000);

    // The j delimiter is needed because the JSON itself contains a closing parenthesis followed by
    // a quote, which would end a plain raw string. The text has two amounts and so gives no
    // package size, yet the unit, read without regard to case, still marks a volume.
    const Product twoAmounts =
        ParseProduct(R"j("quantity": "500 g (2 x 250 g)", "product_quantity_unit": "ML")j");
    EXPECT_EQ(twoAmounts->PackageGrams, 0);
    EXPECT_TRUE(twoAmounts->IsVolume);

    const Product drinkByQuantity = ParseProduct(R"("quantity": "2 x 1 l + 500 ml")");
    EXPECT_EQ(drinkByQuantity->PackageGrams, 0);
    EXPECT_TRUE(drinkByQuantity->IsVolume); // the provisional drink flag from "... l"
    EXPECT_TRUE(drinkByQuantity->IsBeverage);

    // The package is in grams and the serving in millilitres, so the serving is dropped instead of
    // being stored in the wrong unit.
    const Product servingInMl = ParseProduct(R"("quantity": "400 g", "serving_size": "250 ml")");
    EXPECT_FALSE(servingInMl->IsVolume);
    EXPECT_EQ(servingInMl->ServingGrams, 0);
    const Product servingInG = ParseProduct(R"("quantity": "400 g", "serving_size": "15g")");
    EXPECT_FLOAT_EQ(servingInG->ServingGrams, 15);
    // As with the package, the stated number 20 wins over the 15 in the text.
    const Product servingStated =
        ParseProduct(R"("quantity": "400 g", "serving_quantity": 20, "serving_size": "15g")");
    EXPECT_FLOAT_EQ(servingStated->ServingGrams, 20);
    // 200000 is over the 100000 limit met in Quantities and -3 is negative, so both amounts stay
    // unknown.
    const Product absurd = ParseProduct(R"("product_quantity": 200000, "serving_quantity": -3)");
    EXPECT_EQ(absurd->PackageGrams, 0);
    EXPECT_EQ(absurd->ServingGrams, 0);
}

TEST_F(OpenFoodFactsTest, DrinksAndWaters)
{
    // Categories outrank the quantity: sodas sold by the gram are a drink, snacks sold by the
    // millilitre are not, and the volume decides when the list is empty. A dairy tag cancels
    // "en:beverages". Water also needs sugars and kilocalories that are both known and near zero:
    // 0.1 and 0.5 pass, while "energy_100g": 0 leaves kilocalories at -1 and fails. A plain text
    // in place of the tag array is ignored.
    const struct {
        const char* members;
        bool beverage;
        bool water;
    } cases[] = {
        {R"("categories_tags": ["en:beverages", "en:dairies"])", false, false},
        {R"("categories_tags": ["en:milks"])", true, false},
        {R"("categories_tags": ["en:plant-based-milk-alternatives"])", true, false},
        {R"("categories_tags": ["en:sodas"], "quantity": "500 g")", true, false},
        {R"("categories_tags": ["en:snacks"], "quantity": "330 ml")", false, false},
        {R"("categories_tags": [], "quantity": "330 ml")", true, false},
        {R"("categories_tags": ["en:waters"], "nutriments": {"sugars_100g": 0, "energy-kcal_100g": 0})", true,
         true},
        {R"("categories_tags": ["en:waters"], "nutriments": {"sugars_100g": 0.1, "energy-kcal_100g": 0.5})",
         true, true},
        {R"("categories_tags": ["en:waters"], "nutriments": {"sugars_100g": 0, "energy_100g": 0})", true,
         false},
        {R"("categories_tags": ["en:mineral-waters"], "nutriments": {"sugars_100g": 0.2, "energy-kcal_100g": 0})",
         false, false},
        {R"("categories_tags": "en:waters", "nutriments": {"sugars_100g": 0, "energy-kcal_100g": 0})", false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members);
        const Product p = ParseProduct(c.members);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->IsBeverage, c.beverage);
        EXPECT_EQ(p->IsWater, c.water);
    }
}

TEST_F(OpenFoodFactsTest, TagsAllergensAndCategories)
{
    // Tags in other languages and items that are not text are dropped, and the "en:" prefix is cut
    // off. Categories can add allergens after the stated ones: eggs appear here only as a
    // category.
    const Product p = ParseProduct(R"("allergens_tags": ["en:milk", "fr:lait", 7, null],
        "traces_tags": ["en:nuts"], "categories_tags": ["en:cheeses", "en:hazelnuts", "de:käse", "en:eggs"])");
    EXPECT_EQ(p->Allergens, (std::vector<std::string>{"milk", "nuts", "eggs"})); // milk not added twice
    EXPECT_EQ(p->Traces, std::vector<std::string>{"nuts"});
    EXPECT_EQ(p->Categories, (std::vector<std::string>{"cheeses", "hazelnuts", "eggs"}));
    EXPECT_TRUE(p->AllergensKnown);

    // An empty array is a statement that there are no allergens, so they count as known; a value
    // that is not an array says nothing.
    const Product empty = ParseProduct(R"("allergens_tags": [])");
    EXPECT_TRUE(empty->AllergensKnown);
    EXPECT_TRUE(empty->Allergens.empty());
    const Product notArray = ParseProduct(R"("allergens_tags": "en:milk")");
    EXPECT_FALSE(notArray->AllergensKnown);

    // Yogurts would suggest milk, but a plant-based or substitute tag in the same list blocks that
    // guess, even next to "en:milks".
    const Product plantBased = ParseProduct(R"("categories_tags": ["en:yogurts", "en:plant-based-foods"])");
    EXPECT_TRUE(plantBased->Allergens.empty());
    const Product substitute = ParseProduct(R"("categories_tags": ["en:milk-substitutes", "en:milks"])");
    EXPECT_TRUE(substitute->Allergens.empty());
    // Two fish categories still give a single entry.
    const Product fish =
        ParseProduct(R"("categories_tags": ["en:smoked-fishes", "en:peanut-butters", "en:fishes"])");
    EXPECT_EQ(fish->Allergens, (std::vector<std::string>{"fish", "peanuts"}));
}

TEST_F(OpenFoodFactsTest, NotApplicable)
{
    // An alcoholic category is overruled by an alcohol-free one, whichever comes first. A stated
    // alcohol content outranks both: 5 makes the beer not applicable again. 1.2 is still allowed
    // and 1.3 is not. The grade text is compared without regard to case.
    const struct {
        const char* members;
        bool notApplicable;
    } cases[] = {
        {R"("categories_tags": ["en:beers"])", true},
        {R"("categories_tags": ["en:beers", "en:non-alcoholic-beers"])", false},
        {R"("categories_tags": ["en:wines", "en:alcohol-free-wines"])", false},
        {R"("categories_tags": ["en:non-alcoholic-beverages", "en:beers"])", false},
        {R"("categories_tags": ["en:beers", "en:non-alcoholic-beers"], "nutriments": {"alcohol_100g": 5})",
         true},
        {R"("nutriments": {"alcohol_100g": 1.2})", false},
        {R"("nutriments": {"alcohol_100g": "1,3"})", true},
        {R"("nutriscore_grade": "Not-Applicable")", true},
        {R"("nutriscore_grade": "unknown")", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members);
        const Product p = ParseProduct(c.members);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->NutriScoreNotApplicable, c.notApplicable);
    }
}

TEST_F(OpenFoodFactsTest, DietsFromLabelsAndAnalysis)
{
    // 1 is yes, 0 no and -1 unknown. For diets a label beats the analysis, vegan implies
    // vegetarian, and non-vegetarian implies non-vegan. Non-vegan alone does not decide
    // vegetarian, which needs its own tag. Palm oil goes the other way: the analysis finding it
    // beats a "palm-oil-free" label, and the "content-unknown" tag does not undo a 0.
    const struct {
        const char* members;
        int vegan;
        int vegetarian;
        int palmOil;
    } cases[] = {
        {R"("labels_tags": ["en:vegan"], "ingredients_analysis_tags": ["en:non-vegan"])", 1, 1, -1},
        {R"("ingredients_analysis_tags": ["en:non-vegetarian"])", 0, 0, -1},
        {R"("ingredients_analysis_tags": ["en:non-vegan", "en:vegetarian"])", 0, 1, -1},
        {R"("labels_tags": ["en:vegetarian"], "ingredients_analysis_tags": ["en:non-vegetarian"])", 0, 1, -1},
        {R"("labels_tags": ["en:palm-oil-free"], "ingredients_analysis_tags": ["en:palm-oil"])", -1, -1, 1},
        {R"("ingredients_analysis_tags": ["en:palm-oil-free", "en:palm-oil-content-unknown"])", -1, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members);
        const Product p = ParseProduct(c.members);
        EXPECT_EQ(p->Vegan, c.vegan);
        EXPECT_EQ(p->Vegetarian, c.vegetarian);
        EXPECT_EQ(p->PalmOil, c.palmOil);
    }
    const Product labels = ParseProduct(R"("labels_tags": ["en:eu-organic", "en:no-gluten", "fr:bio"])");
    EXPECT_TRUE(labels->IsOrganic);
    EXPECT_TRUE(labels->GlutenFreeLabel);
    // The label speaks of organic farming, but without the "en:" prefix it is not considered.
    EXPECT_FALSE(ParseProduct(R"("labels_tags": ["fr:ab-agriculture-biologique"])")->IsOrganic);
}

TEST_F(OpenFoodFactsTest, AdditivesKnown)
{
    // The list is known when it has at least as many distinct additives as declared. e330 twice
    // counts once, which is short of 2, while e450i and e450 count as one and meet 1. An empty or
    // absent list needs a declared 0 plus a sign that ingredients were entered, either non-blank
    // text or a positive ingredients_n; a missing count is not taken as 0.
    const struct {
        const char* members;
        bool known;
    } cases[] = {
        {R"("additives_tags": ["en:e330", "en:e330"], "additives_n": 2)", false},
        {R"("additives_tags": ["en:e450i", "en:e450"], "additives_n": 1)", true},
        {R"("additives_tags": ["en:e330", "en:e202"], "additives_n": 2)", true},
        {R"("additives_tags": ["en:e330"])", true},
        {R"("additives_tags": ["en:e330", "en:e202", "en:e100"], "additives_n": 2)", true},
        {R"("additives_tags": [], "additives_n": 0, "ingredients_text": "water, salt")", true},
        {R"("additives_tags": [], "additives_n": 0, "ingredients_n": 2)", true},
        {R"("additives_n": 0, "ingredients_text": "  ")", false},
        {R"("additives_tags": [], "ingredients_text": "water")", false},
        {R"("additives_n": 1, "ingredients_text": "water")", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members);
        const Product p = ParseProduct(c.members);
        EXPECT_EQ(p->AdditivesKnown, c.known);
    }
    // Merging variants affects the count alone: both tags are stored, prefix included. The
    // declared 1.9 is cut to 1, not rounded to 2.
    const Product kept = ParseProduct(R"("additives_tags": ["en:e450i", "en:e450"], "additives_n": 1.9)");
    EXPECT_EQ(kept->Additives, (std::vector<std::string>{"en:e450i", "en:e450"}));
    EXPECT_EQ(kept->DeclaredAdditives, 1);
}

TEST_F(OpenFoodFactsTest, OtherKeysAsText)
{
    // Numbers are accepted where text is expected, and this barcode is too large for 32 bits. The
    // empty small image is passed over for the full one. Unlike NameLv, IngredientsEn does not
    // borrow the generic text.
    const Product p = OpenFoodFacts::Parse(R"({"code": 4750000000000, "product": {"product_name": "Kefīrs",
        "ingredients_text": "piens", "ingredients_text_lv": "piens, ferments", "quantity": 500,
        "nutriscore_grade": "B", "image_front_small_url": "", "image_front_url": "https://x/front.jpg"}})");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Barcode, "4750000000000");
    EXPECT_EQ(p->QuantityText, "500");
    EXPECT_EQ(p->Ingredients, "piens");
    EXPECT_EQ(p->IngredientsLv, "piens, ferments");
    EXPECT_EQ(p->IngredientsEn, "");
    EXPECT_EQ(p->OffNutriscoreGrade, "B");
    EXPECT_EQ(p->ImageUrl, "https://x/front.jpg");

    // 1e400 does not fit a double, so the barcode has to come from the characters as written, not
    // from a converted value.
    const Product huge = OpenFoodFacts::Parse(R"({"code": 1e400, "product": {"product_name": "X"}})");
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(huge->Barcode, "1e400");
}

TEST_F(OpenFoodFactsTest, HazelnutSpreadDocument)
{
    const auto text = engine::Files::ReadAll(testing::Fixture("products/3017620422003.json"));
    // Ends the test here if the fixture could not be read, before the result is dereferenced
    // below.
    ASSERT_TRUE(text);
    const Product p = OpenFoodFacts::Parse(*text);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Barcode, "3017620422003");
    EXPECT_EQ(p->Brand, "Ferrero");
    EXPECT_EQ(p->QuantityText, "400 g");
    EXPECT_FLOAT_EQ(p->PackageGrams, 400);
    EXPECT_FLOAT_EQ(p->ServingGrams, 15);
    EXPECT_FALSE(p->IsVolume);
    EXPECT_FALSE(p->IsBeverage);
    EXPECT_FLOAT_EQ(p->EnergyKj, 2252);
    EXPECT_FLOAT_EQ(p->Sugars, 56.3f);
    EXPECT_FLOAT_EQ(p->SaturatedFat, 10.6f);
    EXPECT_FLOAT_EQ(p->Salt, 0.107f);
    EXPECT_EQ(p->Additives, (std::vector<std::string>{"en:e322", "en:e322i"}));
    EXPECT_TRUE(p->AdditivesKnown); // e322 and e322i are one additive, and one is declared
    EXPECT_EQ(p->Allergens, (std::vector<std::string>{"milk", "nuts", "soybeans"}));
    EXPECT_EQ(p->PalmOil, 1);
    EXPECT_EQ(p->Vegan, 0);
    EXPECT_EQ(p->OffNutriscoreGrade, "e");
    EXPECT_TRUE(p->HasCompleteNutrition());
}

TEST_F(OpenFoodFactsTest, ColaDocument)
{
    const auto text = engine::Files::ReadAll(testing::Fixture("products/5449000214911.json"));
    ASSERT_TRUE(text);
    const Product p = OpenFoodFacts::Parse(*text);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Barcode, "5449000214911");
    EXPECT_TRUE(p->IsBeverage);
    EXPECT_TRUE(p->IsVolume);
    EXPECT_FALSE(p->IsWater);
    // For a volume PackageGrams holds millilitres despite its name, and Unit tells which unit
    // applies.
    EXPECT_FLOAT_EQ(p->PackageGrams, 330);
    EXPECT_EQ(p->Unit(), "ml");
    EXPECT_FALSE(p->NutriScoreNotApplicable);
}

} // namespace
} // namespace kavero
