#include "documents.h"

#include "engine/core/text.h"
#include "kavero/recognition/barcode_scanner.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <simdjson.h>

namespace kavero::offline {
namespace {

constexpr std::array<std::string_view, 27> KeptKeyList = {"code",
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

constexpr std::array<std::string_view, 13> KeptNutrientList = {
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

std::string TextOf(const engine::OrderedJson& document, const char* key)
{
    const auto it = document.find(key);
    return it != document.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string FirstBrand(const engine::OrderedJson& document)
{
    const auto brands = document.find("brands");
    if (brands == document.end()) {
        return {};
    }
    if (brands->is_array()) {
        return brands->empty() || !(*brands)[0].is_string()
                   ? std::string()
                   : engine::Text::Trim((*brands)[0].get<std::string>());
    }
    if (!brands->is_string()) {
        return {};
    }
    const std::string text = brands->get<std::string>();
    const std::size_t comma = text.find(',');
    return engine::Text::Trim(comma != std::string::npos && comma > 0 ? text.substr(0, comma) : text);
}

template <typename Number> void AppendNumber(Number number, std::string& out)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out.append(digits, end);
}

} // namespace

bool AppendString(std::string_view text, std::string& out)
{
    if (!simdjson::validate_utf8(text.data(), text.size())) {
        return false;
    }
    AppendValidString(text, out);
    return true;
}

void AppendValidString(std::string_view text, std::string& out)
{
    constexpr char Hex[] = "0123456789abcdef";
    // Eight bytes at a time past the runs that need no escape, most of every text: a block is looked at
    // byte by byte only when it may hold a control character, a quote or a backslash.
    constexpr std::uint64_t Ones = 0x0101010101010101ull;
    constexpr std::uint64_t Highs = 0x8080808080808080ull;
    const auto mayEscape = [](std::uint64_t block) {
        const auto zero = [](std::uint64_t x) { return (x - Ones) & ~x & Highs; };
        return (zero(block ^ (Ones * '"')) | zero(block ^ (Ones * '\\')) | ((block - Ones * 0x20) & ~block & Highs)) != 0;
    };
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    std::size_t run = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (i + 8 <= text.size()) {
            std::uint64_t block = 0;
            std::memcpy(&block, text.data() + i, 8);
            if (!mayEscape(block)) {
                i += 8;
                continue;
            }
        }
        const auto c = static_cast<unsigned char>(text[i++]);
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        out.append(text.substr(run, i - 1 - run));
        run = i;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            out += "\\u00";
            out += Hex[c >> 4];
            out += Hex[c & 15];
        }
    }
    out.append(text.substr(run));
    out += '"';
}

bool AppendMinified(const engine::OrderedJson& value, std::string& out)
{
    using Type = engine::OrderedJson::value_t;
    switch (value.type()) {
    case Type::object: {
        out += '{';
        bool first = true;
        for (const auto& [key, item] : value.items()) {
            out += first ? "" : ",";
            first = false;
            if (!AppendString(key, out)) {
                return false;
            }
            out += ':';
            if (!AppendMinified(item, out)) {
                return false;
            }
        }
        out += '}';
        return true;
    }
    case Type::array: {
        out += '[';
        bool first = true;
        for (const auto& item : value) {
            out += first ? "" : ",";
            first = false;
            if (!AppendMinified(item, out)) {
                return false;
            }
        }
        out += ']';
        return true;
    }
    case Type::string:
        return AppendString(value.get_ref<const std::string&>(), out);
    case Type::number_integer:
        AppendNumber(value.get<std::int64_t>(), out);
        return true;
    case Type::number_unsigned:
        AppendNumber(value.get<std::uint64_t>(), out);
        return true;
    case Type::boolean:
        out += value.get<bool>() ? "true" : "false";
        return true;
    case Type::null:
        out += "null";
        return true;
    case Type::number_float: {
        // In the dump's own shortest form (its Grisu2), without a serializer for each number.
        const double number = value.get<double>();
        if (!std::isfinite(number)) {
            out += "null";
            return true;
        }
        char digits[64];
        out.append(digits, nlohmann::detail::to_chars(digits, digits + sizeof digits, number));
        return true;
    }
    default:
        out += value.dump();
        return true;
    }
}

std::optional<std::string> Minified(const engine::OrderedJson& document)
{
    std::string out;
    if (!AppendMinified(document, out)) {
        return std::nullopt;
    }
    return out;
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

bool IsKeptKey(std::string_view key)
{
    return std::find(KeptKeyList.begin(), KeptKeyList.end(), key) != KeptKeyList.end();
}

bool IsKeptNutrient(std::string_view key)
{
    return std::find(KeptNutrientList.begin(), KeptNutrientList.end(), key) != KeptNutrientList.end();
}

std::span<const std::string_view> KeptKeys()
{
    return KeptKeyList;
}

std::span<const std::string_view> KeptNutrients()
{
    return KeptNutrientList;
}

std::optional<double> Number(std::string_view text)
{
    // Most cells are bare numbers: read in place, with no trimmed copy.
    const auto bare = [](unsigned char c) { return c > ' ' && c < 0x80; };
    std::string value;
    if (text.empty() || !bare(static_cast<unsigned char>(text.front())) ||
        !bare(static_cast<unsigned char>(text.back())) || text.find(',') != std::string_view::npos) {
        value = engine::Text::Trim(text);
        std::replace(value.begin(), value.end(), ',', '.');
        text = value;
    }
    if (text.empty()) {
        return std::nullopt;
    }
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(number)) {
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
    const auto codeValue = document.find("code");
    const std::string code = codeValue == document.end() ? std::string() : CodeText(*codeValue);
    const std::string name = code.empty() || !BarcodeScanner::ValidCheckDigit(code) ? std::string() : NameOf(document);
    int fullness = 0;
    if (!name.empty()) {
        document["code"] = code;
        if (!document.contains("product_name") || !document["product_name"].is_string() ||
            engine::Text::IsBlank(document["product_name"].get<std::string>())) {
            document["product_name"] = name;
        }
        fullness = Fullness(document);
    }
    const Admission admission = Admit(code, name, fullness);
    if (admission == Admission::Store) {
        Store(code, document, fullness);
    }
    return admission != Admission::Dropped;
}

Collection::Admission Collection::Admit(const std::string& code, const std::string& name, int fullness)
{
    ++_seen;
    if (code.empty()) {
        ++_dropped.noCode;
        return Admission::Dropped;
    }
    if (!BarcodeScanner::ValidCheckDigit(code)) {
        ++_dropped.badCheckDigit;
        return Admission::Dropped;
    }
    if (name.empty()) {
        ++_dropped.noName;
        return Admission::Dropped;
    }
    // Most sources list their products in code order: a code between the last one stored and the one
    // after it is new, with no search.
    const bool next = _lastFacts && (*_lastFacts)->first < code &&
                      (std::next(*_lastFacts) == _facts.end() || code < std::next(*_lastFacts)->first);
    const auto known = next ? _facts.end() : _facts.find(code);
    if (known != _facts.end()) {
        ++_dropped.duplicates;
        return known->second.fullness >= fullness ? Admission::Kept : Admission::Store;
    }
    return Admission::Store;
}

std::string_view Collection::Texts::Keep(std::string_view text)
{
    constexpr std::size_t BlockSize = std::size_t(1) << 20;
    if (_size - _used < text.size()) {
        _size = std::max(BlockSize, text.size());
        _blocks.push_back(std::unique_ptr<char[]>(new char[_size]));
        _used = 0;
    }
    char* at = _blocks.back().get() + _used;
    std::memcpy(at, text.data(), text.size());
    _used += text.size();
    return {at, text.size()};
}

void Collection::Store(const std::string& code, std::string_view minified, Facts facts)
{
    const std::string_view kept = _texts.Keep(minified);
    const KeptFacts keptFacts{facts.fullness,         _texts.Keep(facts.name),  _texts.Keep(facts.brand),
                              _texts.Keep(facts.quantity), _texts.Keep(facts.image), facts.mayRate};
    // Next to the last one stored, mostly: then the hint spares the search.
    const auto stored = _facts.emplace_hint(_lastFacts ? std::next(*_lastFacts) : _facts.end(), code, keptFacts);
    stored->second = keptFacts;
    _lastFacts = stored;
    const auto document =
        _documents.emplace_hint(_lastDocument ? std::next(*_lastDocument) : _documents.end(), code, kept);
    document->second = kept;
    _lastDocument = document;
}

void Collection::Store(const std::string& code, const engine::OrderedJson& document, int fullness)
{
    // Written into a buffer kept from one document to the next, then copied at its size.
    _scratch.clear();
    const engine::OrderedJson* source = &document;
    engine::OrderedJson readBack;
    if (!AppendMinified(document, _scratch)) {
        // Text that is not UTF-8 is stored with replacement characters: the facts are read from what
        // was stored, as the app reads it.
        _scratch = document.dump(-1, ' ', false, engine::OrderedJson::error_handler_t::replace);
        readBack = engine::OrderedJson::parse(_scratch);
        source = &readBack;
    }
    Facts facts;
    facts.fullness = fullness;
    facts.name = NameOf(*source);
    facts.brand = FirstBrand(*source);
    facts.quantity = engine::Text::Trim(TextOf(*source, "quantity"));
    facts.image = TextOf(*source, "image_front_small_url");
    if (facts.image.empty()) {
        facts.image = TextOf(*source, "image_front_url");
    }
    facts.mayRate = source->contains("categories_tags") &&
                    (source->contains("nutriments") || source->contains("nutriscore_grade"));
    Store(code, _scratch, std::move(facts));
}

} // namespace kavero::offline
