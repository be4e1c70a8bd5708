#include "kavero/products/open_food_facts.h"

#include "engine/core/json.h"
#include "engine/core/log.h"
#include "engine/core/ranges.h"
#include "engine/core/regex.h"
#include "engine/core/text.h"
#include "kavero/app/loc.h"
#include "kavero/assessment/additives.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kavero {
namespace {

using engine::Contains;

using engine::Json;
using engine::Text::IsBlank;
using engine::Text::Trim;

constexpr std::array<std::string_view, 4> OrganicLabels = {"en:organic", "en:eu-organic",
                                                           "en:ab-agriculture-biologique", "en:bio-siegel"};
constexpr std::array<std::string_view, 2> GlutenFreeLabels = {"en:gluten-free", "en:no-gluten"};
constexpr std::array<std::string_view, 4> DrinkCategories = {"en:beverages", "en:sodas", "en:juices",
                                                             "en:waters"};
constexpr std::array<std::string_view, 3> DairyCategories = {"en:milks", "en:plant-based-milk-alternatives",
                                                             "en:dairies"};
constexpr std::array<std::string_view, 4> MilkDrinkCategories = {
    "en:milks", "en:plant-based-milk-alternatives", "en:dairy-drinks", "en:milk-drinks"};
constexpr std::array<std::string_view, 3> WaterCategories = {"en:waters", "en:mineral-waters",
                                                             "en:spring-waters"};

// Product documents are a few levels deep; anything far deeper is not one, and would make the
// recursive parts of the JSON library (text form, copies) run out of stack.
constexpr int MaxDepth = 128;

constexpr float MaxAmount = 100000;

bool TooDeep(std::string_view text)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > MaxDepth) {
                return true;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// The length of the JSON number at the start of `text`, or 0 when none stands there.
std::size_t NumberLength(std::string_view text)
{
    const auto digitsFrom = [&text](std::size_t i) {
        std::size_t j = i;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') {
            ++j;
        }
        return j;
    };
    std::size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
    if (i >= text.size() || text[i] < '0' || text[i] > '9') {
        return 0;
    }
    i = text[i] == '0' ? i + 1 : digitsFrom(i);
    if (i < text.size() && text[i] == '.') {
        const std::size_t end = digitsFrom(i + 1);
        if (end == i + 1) {
            return 0;
        }
        i = end;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t start = i + 1;
        if (start < text.size() && (text[start] == '+' || text[start] == '-')) {
            ++start;
        }
        const std::size_t end = digitsFrom(start);
        if (end == start) {
            return 0;
        }
        i = end;
    }
    return i;
}

// Whether a JSON number is too large in magnitude for a double (too small ones read as 0).
bool Overflows(std::string_view number)
{
    double value = 0;
    if (std::from_chars(number.data(), number.data() + number.size(), value).ec !=
        std::errc::result_out_of_range) {
        return false;
    }
    if (number.front() == '-') {
        number.remove_prefix(1);
    }
    const std::size_t exponentAt = number.find_first_of("eE");
    long long exponent = 0;
    if (exponentAt != std::string_view::npos) {
        std::string_view digits = number.substr(exponentAt + 1);
        const bool negative = digits.front() == '-';
        if (digits.front() == '+' || digits.front() == '-') {
            digits.remove_prefix(1);
        }
        for (const char c : digits) {
            exponent = std::min(exponent * 10 + (c - '0'), 1000000000LL);
        }
        exponent = negative ? -exponent : exponent;
        number = number.substr(0, exponentAt);
    }
    const std::size_t point = std::min(number.find('.'), number.size());
    if (number.substr(0, point) != "0") {
        return static_cast<long long>(point) + exponent > 0;
    }
    const std::string_view fraction = number.substr(std::min(point + 1, number.size()));
    const std::size_t zeros = std::min(fraction.find_first_not_of('0'), fraction.size());
    return exponent - static_cast<long long>(zeros) > 0;
}

// The JSON library refuses numbers beyond the range of a double, although they are valid JSON. The
// copy holds each such value as a string of its own text, which the number rule reads as unknown and
// the text rule as that text; none when the document has no such number.
std::optional<std::string> QuoteHugeNumbers(std::string_view text)
{
    std::string copy;
    std::size_t copied = 0;
    std::vector<char> open;
    bool expectKey = false;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            open.push_back(c);
            expectKey = c == '{';
        } else if (c == '}' || c == ']') {
            if (!open.empty()) {
                open.pop_back();
            }
            expectKey = false;
        } else if (c == ',') {
            expectKey = !open.empty() && open.back() == '{';
        } else if (c == ':') {
            expectKey = false;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            const std::size_t length = NumberLength(text.substr(i));
            if (length == 0) {
                continue;
            }
            if (!expectKey && Overflows(text.substr(i, length))) {
                copy.append(text.substr(copied, i - copied));
                copy.append("\"").append(text.substr(i, length)).append("\"");
                copied = i + length;
            }
            i += length - 1;
        }
    }
    if (copied == 0) {
        return std::nullopt;
    }
    copy.append(text.substr(copied));
    return copy;
}

const Json* Find(const Json& object, std::string_view key)
{
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A value's text: a string as it stands, anything else in its JSON form; absent or null gives none.
std::optional<std::string> Text(const Json* value)
{
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    if (value->is_string()) {
        return value->get<std::string>();
    }
    return value->dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::string> Str(const Json& object, std::string_view key)
{
    return Text(Find(object, key));
}

// An invariant decimal number: white space around it, a sign, a point and an exponent allowed.
std::optional<float> ParseFloat(std::string_view text)
{
    std::string trimmed = Trim(text);
    std::string_view digits = trimmed;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
        if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
            return std::nullopt;
        }
    }
    float value = 0;
    auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::general);
    if (error == std::errc::result_out_of_range && end == digits.data() + digits.size()) {
        // Too small for a float reads as 0, too large as infinite, as for a number in the document.
        double wide = 0;
        const auto widened = std::from_chars(digits.data(), end, wide, std::chars_format::general);
        if (widened.ec == std::errc()) {
            value = wide > std::numeric_limits<float>::max() ? std::numeric_limits<float>::infinity()
                                                             : static_cast<float>(wide);
            error = std::errc();
        }
    }
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// A non-negative finite number, or the fallback.
float Num(const Json& object, std::string_view key, float fallback)
{
    const Json* value = Find(object, key);
    if (!value || value->is_null()) {
        return fallback;
    }
    if (value->is_number()) {
        const double number = value->get<double>();
        if (!std::isfinite(number) || number < 0 || number > std::numeric_limits<float>::max()) {
            return fallback;
        }
        return static_cast<float>(number);
    }
    std::string text = *Text(value);
    std::replace(text.begin(), text.end(), ',', '.');
    const std::optional<float> parsed = ParseFloat(text);
    return parsed && std::isfinite(*parsed) && *parsed >= 0 ? *parsed : fallback;
}

// The texts of an array's elements (empty when it is not an array).
std::vector<std::string> RawTags(const Json& object, std::string_view key)
{
    std::vector<std::string> tags;
    const Json* value = Find(object, key);
    if (value && value->is_array()) {
        for (const Json& element : *value) {
            if (auto text = Text(&element)) {
                tags.push_back(std::move(*text));
            }
        }
    }
    return tags;
}

// The English tags without their "en:" prefix; tags of other languages are left out.
void Tags(const Json& object, std::string_view key, std::vector<std::string>& into)
{
    for (const std::string& tag : RawTags(object, key)) {
        if (tag.starts_with("en:")) {
            into.push_back(tag.substr(3));
        }
    }
}

std::string LocalName(const Json& product)
{
    const std::string keys[] = {"product_name_" + Loc::Code(), "product_name", "product_name_en",
                                "product_name_lv"};
    for (const std::string& key : keys) {
        const std::optional<std::string> text = Str(product, key);
        if (text && !IsBlank(*text)) {
            return Trim(*text);
        }
    }
    return {};
}

// A language's name, else the generic one (only when the language's key is absent or null).
std::string NameIn(const Json& product, std::string_view key)
{
    return Str(product, key).value_or(Str(product, "product_name").value_or(""));
}

std::string FirstBrand(const Json& product)
{
    const Json* value = Find(product, "brands");
    if (!value || value->is_null()) {
        return {};
    }
    if (value->is_array()) {
        return value->empty() ? std::string() : Trim(Text(&value->front()).value_or(""));
    }
    const std::string text = *Text(value);
    if (IsBlank(text)) {
        return {};
    }
    const std::size_t comma = text.find(',');
    if (comma != std::string::npos && comma > 0) {
        return Trim(std::string_view(text).substr(0, comma));
    }
    return Trim(text);
}

void InferAllergens(ProductData& p)
{
    const bool plantBased = std::any_of(p.Categories.begin(), p.Categories.end(), [](const std::string& c) {
        return c.find("plant-based") != std::string::npos || c.find("substitute") != std::string::npos;
    });
    const auto add = [&p](std::string_view allergen) {
        if (!Contains(p.Allergens, allergen)) {
            p.Allergens.emplace_back(allergen);
        }
    };
    for (const std::string& c : p.Categories) {
        if (Contains(OpenFoodFacts::Dairy, c)) {
            if (!plantBased) {
                add("milk");
            }
        } else if (c == "eggs" || c == "chicken-eggs") {
            add("eggs");
        } else if (c == "fishes" || c == "smoked-fishes" || c == "canned-fishes") {
            add("fish");
        } else if (c == "peanuts" || c == "peanut-butters") {
            add("peanuts");
        } else if (c == "nuts" || c == "hazelnuts" || c == "almonds" || c == "walnuts" ||
                   c == "cashew-nuts") {
            add("nuts");
        }
    }
}

bool IsAlcoholic(const std::vector<std::string>& categories)
{
    for (const std::string& c : categories) {
        if (c == "non-alcoholic-beverages" || c.starts_with("non-alcoholic") ||
            c.starts_with("alcohol-free")) {
            return false;
        }
    }
    return std::any_of(categories.begin(), categories.end(),
                       [](const std::string& c) { return Contains(OpenFoodFacts::Alcoholic, c); });
}

void ReadNutriments(const Json& nutriments, ProductData& p)
{
    p.EnergyKj = Num(nutriments, "energy-kj_100g", -1);
    if (p.EnergyKj < 0) {
        p.EnergyKj = Num(nutriments, "energy_100g", -1);
    }
    p.EnergyKcal = Num(nutriments, "energy-kcal_100g", -1);
    p.Sugars = Num(nutriments, "sugars_100g", -1);
    p.Fat = Num(nutriments, "fat_100g", -1);
    p.SaturatedFat = Num(nutriments, "saturated-fat_100g", -1);
    p.Salt = Num(nutriments, "salt_100g", -1);
    if (p.Salt < 0) {
        const float sodium = Num(nutriments, "sodium_100g", -1);
        const float salt = sodium * 2.5f;
        if (sodium >= 0 && std::isfinite(salt)) {
            p.Salt = salt;
        }
    }
    p.Fiber = Num(nutriments, "fiber_100g", -1);
    p.Protein = Num(nutriments, "proteins_100g", -1);
    p.FruitVegPercent = Num(nutriments, "fruits-vegetables-nuts-estimate-from-ingredients_100g", -1);
}

void ReadAdditives(const Json& product, ProductData& p)
{
    p.Additives = RawTags(product, "additives_tags");
    std::set<std::string> codes;
    for (const std::string& tag : p.Additives) {
        codes.insert(Additives::Normalize(tag));
    }
    const std::size_t n = codes.size();
    const std::int32_t d = p.DeclaredAdditives;
    const bool hasIngredients = Num(product, "ingredients_n", 0) > 0 || !IsBlank(p.Ingredients);
    if (n >= 1) {
        p.AdditivesKnown = d < 0 || n >= static_cast<std::size_t>(d);
    } else {
        p.AdditivesKnown = d == 0 && hasIngredients;
    }
}

void ReadLabels(const Json& product, ProductData& p)
{
    for (const std::string& tag : RawTags(product, "labels_tags")) {
        if (Contains(OrganicLabels, tag)) {
            p.IsOrganic = true;
        }
        if (Contains(GlutenFreeLabels, tag)) {
            p.GlutenFreeLabel = true;
        }
        if (tag == "en:vegan") {
            p.Vegan = 1;
            p.Vegetarian = 1;
        } else if (tag == "en:vegetarian") {
            p.Vegetarian = p.Vegetarian == -1 ? 1 : p.Vegetarian;
        } else if (tag == "en:palm-oil-free") {
            p.PalmOil = p.PalmOil == -1 ? 0 : p.PalmOil;
        }
    }
}

void ReadAnalysis(const Json& product, ProductData& p)
{
    for (const std::string& tag : RawTags(product, "ingredients_analysis_tags")) {
        if (tag == "en:vegan") {
            p.Vegan = 1;
            p.Vegetarian = 1;
        } else if (tag == "en:non-vegan") {
            p.Vegan = p.Vegan == -1 ? 0 : p.Vegan;
        } else if (tag == "en:vegetarian") {
            p.Vegetarian = 1;
        } else if (tag == "en:non-vegetarian") {
            p.Vegetarian = p.Vegetarian == -1 ? 0 : p.Vegetarian;
            p.Vegan = p.Vegan == -1 ? 0 : p.Vegan;
        } else if (tag == "en:palm-oil") {
            p.PalmOil = 1;
        } else if (tag == "en:palm-oil-free") {
            p.PalmOil = p.PalmOil == -1 ? 0 : p.PalmOil;
        }
    }
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Without categories, a quantity in millilitres or litres is the hint that the product is a drink.
bool LooksLikeDrink(std::string_view quantityText)
{
    const std::string q = Trim(engine::Text::ToLowerInvariant(quantityText));
    if (q.find("ml") != std::string::npos || q.ends_with(" l")) {
        return true;
    }
    return q.size() >= 2 && q.back() == 'l' && IsDigit(q[q.size() - 2]);
}

void ReadDrink(const Json& product, ProductData& p)
{
    const Json* categories = Find(product, "categories_tags");
    if (categories && categories->is_array()) {
        bool beverage = false;
        bool dairy = false;
        bool milkDrink = false;
        bool water = false;
        for (const std::string& tag : RawTags(product, "categories_tags")) {
            beverage = beverage || Contains(DrinkCategories, tag);
            dairy = dairy || Contains(DairyCategories, tag);
            milkDrink = milkDrink || Contains(MilkDrinkCategories, tag);
            water = water || Contains(WaterCategories, tag);
        }
        p.IsBeverage = (beverage && !dairy) || milkDrink;
        p.IsWater = water && p.Sugars >= 0 && p.Sugars <= 0.1f && p.EnergyKcal >= 0 && p.EnergyKcal <= 0.5f;
    } else {
        p.IsBeverage = LooksLikeDrink(p.QuantityText);
    }
}

void ReadAmounts(const Json& product, ProductData& p)
{
    bool volume = false;
    const float quantity = OpenFoodFacts::ParseQuantity(p.QuantityText, volume);
    if (quantity > 0) {
        p.IsVolume = volume;
    } else {
        const std::string unit =
            engine::Text::ToLowerInvariant(Str(product, "product_quantity_unit").value_or(""));
        p.IsVolume = unit == "ml" || unit == "l" || p.IsBeverage;
    }
    if (!(p.PackageGrams > 0)) {
        p.PackageGrams = quantity;
    }
    if (!(p.ServingGrams > 0)) {
        bool servingVolume = false;
        const float serving =
            OpenFoodFacts::ParseQuantity(Str(product, "serving_size").value_or(""), servingVolume);
        if (serving > 0 && servingVolume == p.IsVolume) {
            p.ServingGrams = serving;
        }
    }
    const Json* categories = Find(product, "categories_tags");
    if (!categories || !categories->is_array() || categories->empty()) {
        p.IsBeverage = p.IsVolume;
    }
}

// Amounts above 100 kg or 100 l are typing errors, read as unknown like the quantity text's.
float Amount(float value)
{
    return value <= MaxAmount ? value : 0;
}

std::int32_t TruncateToInt(float value)
{
    if (value >= 2147483647.0f) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(value);
}

} // namespace

Product OpenFoodFacts::Parse(std::string_view json)
{
    return Parse(json, nullptr);
}

Product OpenFoodFacts::Parse(std::string_view json, std::string* bad)
{
    std::string error;
    std::optional<Json> parsed;
    if (TooDeep(json)) {
        error = "nested deeper than " + std::to_string(MaxDepth) + " levels";
    } else {
        parsed = engine::ParseJson(json, &error);
        if (!parsed) {
            if (const std::optional<std::string> quoted = QuoteHugeNumbers(json)) {
                parsed = engine::ParseJson(*quoted);
            }
        }
        if (parsed && !parsed->is_object()) {
            error = std::string("the document is ") + parsed->type_name() + ", not an object";
            parsed.reset();
        }
    }
    if (!parsed) {
        engine::Log::Warning("bad JSON: " + error);
        if (bad) {
            *bad = error;
        }
        return nullptr;
    }
    const Json& root = *parsed;

    // Only the integer 0 says "no such product"; any other status (the API answers 1) is read on.
    const Json* status = Find(root, "status");
    if (status && status->is_number_integer() && status->get<std::int64_t>() == 0) {
        return nullptr;
    }
    const Json* envelope = Find(root, "product");
    const Json& product = envelope && envelope->is_object() ? *envelope : root;
    if (!product.contains("nutriments") && !product.contains("product_name")) {
        return nullptr;
    }

    auto p = std::make_shared<ProductData>();
    p->Barcode = Str(product, "code").value_or(Str(root, "code").value_or(""));
    p->Name = LocalName(product);
    p->Brand = FirstBrand(product);
    p->NameLv = NameIn(product, "product_name_lv");
    p->NameEn = NameIn(product, "product_name_en");
    p->NameRu = NameIn(product, "product_name_ru");
    p->Ingredients = Str(product, "ingredients_text").value_or("");
    p->IngredientsLv = Str(product, "ingredients_text_lv").value_or("");
    p->IngredientsEn = Str(product, "ingredients_text_en").value_or("");
    p->IngredientsRu = Str(product, "ingredients_text_ru").value_or("");
    p->DeclaredAdditives = TruncateToInt(Num(product, "additives_n", -1));
    p->QuantityText = Str(product, "quantity").value_or("");
    p->PackageGrams = Amount(Num(product, "product_quantity", 0));
    p->ServingGrams = Amount(Num(product, "serving_quantity", 0));
    p->OffNutriscoreGrade = Str(product, "nutriscore_grade").value_or("");
    p->ImageUrl = Str(product, "image_front_small_url").value_or("");
    if (p->ImageUrl.empty()) {
        p->ImageUrl = Str(product, "image_front_url").value_or("");
    }
    float alcohol = -1;
    if (const Json* nutriments = Find(product, "nutriments"); nutriments && nutriments->is_object()) {
        ReadNutriments(*nutriments, *p);
        alcohol = Num(*nutriments, "alcohol_100g", -1);
    }

    ReadAdditives(product, *p);
    ReadLabels(product, *p);
    Tags(product, "allergens_tags", p->Allergens);
    Tags(product, "traces_tags", p->Traces);
    const Json* allergens = Find(product, "allergens_tags");
    p->AllergensKnown = allergens && allergens->is_array();
    ReadAnalysis(product, *p);
    Tags(product, "categories_tags", p->Categories);
    InferAllergens(*p);
    p->NutriScoreNotApplicable = engine::Text::ToLowerInvariant(p->OffNutriscoreGrade) == "not-applicable" ||
                                 alcohol > 1.2f || IsAlcoholic(p->Categories);
    ReadDrink(product, *p);
    ReadAmounts(product, *p);
    if (p->Name.empty()) {
        p->Name = p->Barcode;
    }
    return p;
}

float OpenFoodFacts::ParseQuantity(std::string_view text, bool& volume)
{
    static const engine::Regex amountPattern(R"((?<![\d.,-])(\d+(?:[.,]\d+)?)\s*(kg|gr|g|ml|cl|l)\b)",
                                             engine::Regex::UnicodeClasses);
    static const engine::Regex countPattern(R"(^(\d+)\s*[x×]\s*$)",
                                            engine::Regex::IgnoreCase | engine::Regex::UnicodeClasses);
    volume = false;
    if (IsBlank(text)) {
        return 0;
    }
    const std::string lower = engine::Text::ToLowerInvariant(text);
    const std::vector<engine::RegexMatch> matches = amountPattern.FindAll(lower);
    if (matches.size() != 1) {
        return 0;
    }
    const engine::RegexMatch& match = matches.front();
    std::string number(match.Group(1));
    std::replace(number.begin(), number.end(), ',', '.');
    const std::optional<float> value = ParseFloat(number);
    if (!value) {
        return 0;
    }
    const std::string_view unit = match.Group(2);
    volume = unit == "ml" || unit == "cl" || unit == "l";
    const float factor = unit == "kg" || unit == "l" ? 1000.0f : unit == "cl" ? 10.0f : 1.0f;
    float amount = *value * factor;

    // The multipack count stands before the match. The lower-cased prefix is tested instead of the
    // original's: lower-casing may change byte offsets, and it maps digits, blanks, x and × to
    // themselves, so the pattern (which ignores case) gives the same answer.
    const std::string before = Trim(std::string_view(lower).substr(0, match.Offset()));
    if (const auto count = countPattern.Search(before)) {
        const std::string_view digits = count->Group(1);
        std::int32_t packs = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), packs);
        if (error == std::errc() && end == digits.data() + digits.size()) {
            amount *= static_cast<float>(packs);
        }
    }
    return std::isfinite(amount) && amount > 0 && amount <= MaxAmount ? amount : 0;
}

} // namespace kavero
