#include "readers.h"

#include "progress.h"

#include "engine/core/files.h"
#include "engine/core/text.h"

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <simdjson.h>
#include <stdexcept>
#include <string>
#include <vector>
#include <zlib.h>

namespace kavero::offline {
namespace {

using engine::OrderedJson;

// Keys of the thin extracts and where they go.
struct Mapped {
    std::string_view from;
    std::string_view to;
    bool nutrient;
};
constexpr Mapped ThinKeys[] = {{"barcode_id", "code", false},
                               {"ingredients", "ingredients_text", false},
                               {"fat_amount", "fat_100g", true},
                               {"saturated_fats", "saturated-fat_100g", true},
                               {"carbohydrate", "carbohydrates_100g", true},
                               {"sugar", "sugars_100g", true},
                               {"dietary_fiber", "fiber_100g", true},
                               {"protein", "proteins_100g", true},
                               {"salt", "salt_100g", true},
                               {"sodium", "sodium_100g", true},
                               {"alcohol", "alcohol_100g", true}};

// The value as the JSON tree, walked directly: no text in between. Numbers keep the kinds a text parse
// would give them (a positive integer unsigned, a negative one signed), and a repeated key keeps its
// first place with its last value.
OrderedJson ToJson(simdjson::dom::element value)
{
    switch (value.type()) {
    case simdjson::dom::element_type::OBJECT: {
        OrderedJson object = OrderedJson::object();
        const simdjson::dom::object fields = value.get_object().value_unsafe();
        for (const auto field : fields) {
            object[std::string(field.key)] = ToJson(field.value);
        }
        return object;
    }
    case simdjson::dom::element_type::ARRAY: {
        OrderedJson array = OrderedJson::array();
        const simdjson::dom::array items = value.get_array().value_unsafe();
        for (const auto item : items) {
            array.push_back(ToJson(item));
        }
        return array;
    }
    case simdjson::dom::element_type::STRING:
        return std::string(value.get_string().value_unsafe());
    case simdjson::dom::element_type::INT64: {
        const std::int64_t number = value.get_int64().value_unsafe();
        return number >= 0 ? OrderedJson(static_cast<std::uint64_t>(number)) : OrderedJson(number);
    }
    case simdjson::dom::element_type::UINT64:
        return value.get_uint64().value_unsafe();
    case simdjson::dom::element_type::DOUBLE:
        return value.get_double().value_unsafe();
    case simdjson::dom::element_type::BOOL:
        return value.get_bool().value_unsafe();
    case simdjson::dom::element_type::NULL_VALUE:
        break;
    }
    return nullptr;
}

std::optional<double> NumberOf(simdjson::dom::element value)
{
    double number = 0;
    if (value.is_number() && value.get_double().get(number) == simdjson::SUCCESS) {
        return number;
    }
    if (value.is_string()) {
        return Number(std::string_view(value.get_string().value_unsafe()));
    }
    return std::nullopt;
}

void PutNutrient(OrderedJson& document, std::string_view key, simdjson::dom::element value)
{
    if (const auto number = NumberOf(value); number && *number >= 0) {
        document["nutriments"][std::string(key)] = *number;
    }
}

void PutImage(OrderedJson& document, std::string_view url)
{
    if (engine::Text::IsBlank(url)) {
        return;
    }
    std::string small(url);
    if (const std::size_t at = small.rfind(".400.jpg"); at != std::string::npos) {
        small.replace(at, 8, ".200.jpg");
    }
    document["image_front_url"] = std::string(url);
    document["image_front_small_url"] = small;
}

// A product object of any of the JSON sources as a document with the API's keys.
OrderedJson FromProduct(simdjson::dom::object product)
{
    OrderedJson document = OrderedJson::object();
    for (const auto field : product) {
        const std::string_view key = field.key;
        if (key == "nutriments") {
            simdjson::dom::object nutriments;
            if (field.value.get_object().get(nutriments) == simdjson::SUCCESS) {
                for (const auto nutrient : nutriments) {
                    if (IsKeptNutrient(nutrient.key)) {
                        PutNutrient(document, nutrient.key, nutrient.value);
                    }
                }
            }
            continue;
        }
        if (IsKeptKey(key)) {
            if (!field.value.is_null()) {
                document[std::string(key)] = ToJson(field.value);
            }
            continue;
        }
        if (IsKeptNutrient(key)) {
            PutNutrient(document, key, field.value);
            continue;
        }
        if (key == "product_image" && field.value.is_string()) {
            PutImage(document, field.value.get_string().value_unsafe());
            continue;
        }
        for (const Mapped& mapped : ThinKeys) {
            if (key != mapped.from) {
                continue;
            }
            if (mapped.nutrient) {
                PutNutrient(document, mapped.to, field.value);
            } else if (field.value.is_string() &&
                       !engine::Text::IsBlank(field.value.get_string().value_unsafe())) {
                document[std::string(mapped.to)] = std::string(field.value.get_string().value_unsafe());
            }
        }
    }
    return document;
}

} // namespace

void ReadJsonLines(const std::filesystem::path& file, Collection& into)
{
    gzFile input = gzopen(file.c_str(), "rb");
    if (!input) {
        throw std::runtime_error("cannot open " + file.string());
    }
    gzbuffer(input, 1 << 20);
    simdjson::dom::parser parser;
    std::vector<char> buffer(1 << 20);
    std::string line;
    std::size_t broken = 0;
    const auto take = [&](std::string_view text) {
        if (engine::Text::IsBlank(text)) {
            return;
        }
        simdjson::dom::object product;
        if (parser.parse(text.data(), text.size()).get_object().get(product) != simdjson::SUCCESS) {
            ++broken;
            return;
        }
        into.Add(FromProduct(product));
        Progress::Run().Add(1, text.size() + 1);
    };
    while (true) {
        const int read = gzread(input, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (read < 0) {
            gzclose(input);
            throw std::runtime_error("cannot read " + file.string());
        }
        if (read == 0) {
            break;
        }
        std::string_view chunk(buffer.data(), static_cast<std::size_t>(read));
        std::size_t newline = 0;
        while ((newline = chunk.find('\n')) != std::string_view::npos) {
            if (line.empty()) {
                take(chunk.substr(0, newline));
            } else {
                line.append(chunk.substr(0, newline));
                take(line);
                line.clear();
            }
            chunk.remove_prefix(newline + 1);
        }
        line.append(chunk);
    }
    take(line);
    gzclose(input);
    if (broken > 0) {
        std::fprintf(stderr, "  %s: %zu lines that are not JSON objects skipped\n", file.filename().c_str(),
                     broken);
    }
}

void ReadJsonFile(const std::filesystem::path& file, Collection& into)
{
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (const auto error = parser.load(file.string()).get(root); error != simdjson::SUCCESS) {
        throw std::runtime_error(file.string() + ": " + simdjson::error_message(error));
    }
    Progress::Run().Add(0, static_cast<std::size_t>(std::filesystem::file_size(file)));
    simdjson::dom::object object;
    if (root.get_object().get(object) != simdjson::SUCCESS) {
        throw std::runtime_error(file.string() + ": not an object");
    }
    simdjson::dom::object product;
    if (object["product"].get_object().get(product) == simdjson::SUCCESS) {
        OrderedJson document = FromProduct(product);
        std::string_view code;
        if (!document.contains("code") && object["code"].get_string().get(code) == simdjson::SUCCESS) {
            document["code"] = std::string(code);
        }
        into.Add(std::move(document));
        return;
    }
    simdjson::dom::array products;
    if (object["products"].get_array().get(products) == simdjson::SUCCESS) {
        for (const auto item : products) {
            if (item.get_object().get(product) == simdjson::SUCCESS) {
                into.Add(FromProduct(product));
                Progress::Run().Add(1);
            }
        }
        return;
    }
    // code → {name, brand, quantity}
    for (const auto field : object) {
        simdjson::dom::object names;
        if (field.value.get_object().get(names) != simdjson::SUCCESS) {
            continue;
        }
        OrderedJson document = {{"code", std::string(field.key)}};
        std::string_view text;
        if (names["name"].get_string().get(text) == simdjson::SUCCESS) {
            document["product_name"] = std::string(text);
        }
        if (names["brand"].get_string().get(text) == simdjson::SUCCESS && !engine::Text::IsBlank(text)) {
            document["brands"] = std::string(text);
        }
        if (names["quantity"].get_string().get(text) == simdjson::SUCCESS && !engine::Text::IsBlank(text)) {
            document["quantity"] = std::string(text);
        }
        into.Add(std::move(document));
        Progress::Run().Add(1);
    }
}

} // namespace kavero::offline
