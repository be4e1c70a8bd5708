#include "documents.h"

#include "engine/core/text.h"
#include "kavero/recognition/barcode_scanner.h"

#include <array>
#include <charconv>
#include <cmath>

namespace kavero::offline {
namespace {

constexpr std::array<std::string_view, 27> KeptKeys = {"code",
                                                       "product_name",
                                                       "product_name_lv",
                                                       "product_name_en",
                                                       "product_name_ru",
                                                       "brands",
                                                       "quantity",
                                                       "product_quantity",
                                                       "product_quantity_unit",
                                                       "serving_size",
                                                       "serving_quantity",
                                                       "nutriments",
                                                       "additives_tags",
                                                       "additives_n",
                                                       "ingredients_n",
                                                       "ingredients_text",
                                                       "ingredients_text_lv",
                                                       "ingredients_text_en",
                                                       "ingredients_text_ru",
                                                       "labels_tags",
                                                       "categories_tags",
                                                       "allergens_tags",
                                                       "traces_tags",
                                                       "ingredients_analysis_tags",
                                                       "nutriscore_grade",
                                                       "image_front_url",
                                                       "image_front_small_url"};

constexpr std::array<std::string_view, 13> KeptNutrients = {
    "energy-kj_100g", "energy-kcal_100g",   "energy_100g",
    "sugars_100g",    "fat_100g",           "saturated-fat_100g",
    "salt_100g",      "sodium_100g",        "fiber_100g",
    "proteins_100g",  "carbohydrates_100g", "fruits-vegetables-nuts-estimate-from-ingredients_100g",
    "alcohol_100g"};

bool Blank(const engine::OrderedJson& value)
{
    return value.is_null() || (value.is_string() && engine::Text::IsBlank(value.get<std::string>())) ||
           (value.is_array() && value.empty()) || (value.is_object() && value.empty());
}

// How much of what the app reads a document holds: its non-blank keys and nutrients.
int Fullness(const engine::OrderedJson& document)
{
    int fullness = 0;
    for (const auto& [key, value] : document.items()) {
        if (!Blank(value)) {
            ++fullness;
        }
    }
    if (const auto nutriments = document.find("nutriments");
        nutriments != document.end() && nutriments->is_object()) {
        for (const auto& [key, value] : nutriments->items()) {
            fullness += value.is_number() ? 1 : 0;
        }
    }
    return fullness;
}

std::string CodeText(const engine::OrderedJson& value)
{
    if (value.is_string()) {
        return engine::Text::Trim(value.get<std::string>());
    }
    if (value.is_number_unsigned() || value.is_number_integer()) {
        return value.dump();
    }
    return {};
}

} // namespace

bool IsKeptKey(std::string_view key)
{
    return std::find(KeptKeys.begin(), KeptKeys.end(), key) != KeptKeys.end();
}

bool IsKeptNutrient(std::string_view key)
{
    return std::find(KeptNutrients.begin(), KeptNutrients.end(), key) != KeptNutrients.end();
}

std::optional<double> Number(std::string_view text)
{
    std::string value = engine::Text::Trim(text);
    std::replace(value.begin(), value.end(), ',', '.');
    if (value.empty()) {
        return std::nullopt;
    }
    double number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (error != std::errc() || end != value.data() + value.size() || !std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

std::string CodeFromUrl(std::string_view url)
{
    constexpr std::string_view Marker = "/product/";
    const std::size_t at = url.find(Marker);
    if (at == std::string_view::npos) {
        return {};
    }
    std::size_t end = at + Marker.size();
    while (end < url.size() && url[end] >= '0' && url[end] <= '9') {
        ++end;
    }
    return std::string(url.substr(at + Marker.size(), end - at - Marker.size()));
}

std::string NameOf(const engine::OrderedJson& document)
{
    for (const char* key : {"product_name", "product_name_en", "product_name_lv", "product_name_ru"}) {
        const auto it = document.find(key);
        if (it != document.end() && it->is_string() && !engine::Text::IsBlank(it->get<std::string>())) {
            return engine::Text::Trim(it->get<std::string>());
        }
    }
    return {};
}

bool Collection::Add(engine::OrderedJson document)
{
    ++_seen;
    const auto codeValue = document.find("code");
    const std::string code = codeValue == document.end() ? std::string() : CodeText(*codeValue);
    if (code.empty()) {
        ++_dropped.noCode;
        return false;
    }
    if (!BarcodeScanner::ValidCheckDigit(code)) {
        ++_dropped.badCheckDigit;
        return false;
    }
    const std::string name = NameOf(document);
    if (name.empty()) {
        ++_dropped.noName;
        return false;
    }
    document["code"] = code;
    if (!document.contains("product_name") || !document["product_name"].is_string() ||
        engine::Text::IsBlank(document["product_name"].get<std::string>())) {
        document["product_name"] = name;
    }
    const int fullness = Fullness(document);
    const auto known = _fullness.find(code);
    if (known != _fullness.end()) {
        ++_dropped.duplicates;
        if (known->second >= fullness) {
            return true;
        }
    }
    _fullness[code] = fullness;
    _documents[code] = document.dump(-1, ' ', false, engine::OrderedJson::error_handler_t::replace);
    return true;
}

} // namespace kavero::offline
