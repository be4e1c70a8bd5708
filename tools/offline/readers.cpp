/*
 * Turns the product sources into documents with one set of keys and hands them to a Collection.
 * JSON lines, gzipped or plain, go through DocumentWriter, which maps a product and writes its
 * text without building a tree; whole JSON files go through FromProduct, which builds a tree for
 * Collection::Add. Both paths map keys alike, so a change to the mapping in one has to be made in
 * the other too. The parsed values are views into the simdjson parser, which the next parse
 * overwrites, so a product is finished with before the next one is parsed.
 */
#include "readers.h"

#include "progress.h"

#include "engine/core/files.h"
#include "engine/core/text.h"
#include "kavero/recognition/barcode_scanner.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <cstdio>
#include <iostream>
#include <libdeflate.h>
#include <memory>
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
    // True sends the value through PutNutrient into "nutriments"; false copies it to the top
    // level, and then only a string that is not blank is taken.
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
        // simdjson reports 5 as INT64, while a text parse into OrderedJson makes it unsigned.
        // Converting here keeps the two kinds of tree equal.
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

// get_double also converts integers, so 3 gives 3.0. A string is left to Number, and null,
// booleans, arrays and objects give no number.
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
    // Zero is a real amount and is kept; a negative one is dropped. The "nutriments" object comes
    // into being with the first number accepted, so a product without usable nutrients does not
    // carry an empty one.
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
    // The last occurrence is the one replaced: "front.400.jpg" becomes "front.200.jpg". Both
    // endings are 8 characters long. An address without that ending serves unchanged as both the
    // large and the small image.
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
        // The order of these tests decides what a key means when it would pass more than one of
        // them. DocumentWriter's role table reproduces this order, so the two have to be changed
        // together.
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
            // A null counts as absent. With a repeated key it therefore leaves the earlier value
            // in place instead of erasing it.
            if (!field.value.is_null()) {
                document[std::string(key)] = ToJson(field.value);
            }
            continue;
        }
        // Flat records carry nutrients beside the name and code; they land in the same
        // "nutriments" object as nested ones, and the later of two values for one key wins.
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

// A product of the JSON lines as FromProduct and `Collection::Add` make it, written out without the
// JSON tree (most of the reading's work otherwise): the same fields in the same order, a key given
// twice keeping its first place and its last value, the same text.
class DocumentWriter {
public:
    // Takes a product; the parsed document must outlive the writer's use of it.
    void Read(simdjson::dom::object product)
    {
        // One writer serves all lines of a file. Clearing keeps the vectors' memory for the next
        // product and drops the views into the previous parse.
        _fields.clear();
        _nutriments.clear();
        for (const auto field : product) {
            const std::string_view key = field.key;
            // One look-up a key for what FromProduct asks of it in turn.
            const auto role = Roles().Find(key);
            if (!role) {
                continue;
            }
            if (*role == Role::Nutriments) {
                simdjson::dom::object nutriments;
                if (field.value.get_object().get(nutriments) == simdjson::SUCCESS) {
                    for (const auto nutrient : nutriments) {
                        // An unknown key gives an empty optional, which compares unequal to any
                        // role, so it is skipped without a separate test.
                        if (Roles().Find(nutrient.key) == Role::Nutrient) {
                            PutNutrient(nutrient.key, nutrient.value);
                        }
                    }
                }
                continue;
            }
            if (*role == Role::Kept) {
                if (!field.value.is_null()) {
                    // Stores the key and the element as views, without a copy. They are valid
                    // until the parser takes its next line.
                    Set(key, Value{field.value, {}, Kind::Element});
                }
                continue;
            }
            if (*role == Role::Nutrient) {
                PutNutrient(key, field.value);
                continue;
            }
            if (*role == Role::Image) {
                if (!field.value.is_string()) {
                    continue;
                }
                const std::string_view url = field.value.get_string().value_unsafe();
                if (!engine::Text::IsBlank(url)) {
                    std::string small(url);
                    if (const std::size_t at = small.rfind(".400.jpg"); at != std::string::npos) {
                        small.replace(at, 8, ".200.jpg");
                    }
                    Set("image_front_url", Text(std::string(url)));
                    Set("image_front_small_url", Text(std::move(small)));
                }
                continue;
            }
            for (const Mapped& mapped : ThinKeys) {
                if (key != mapped.from) {
                    continue;
                }
                if (mapped.nutrient) {
                    PutNutrient(mapped.to, field.value);
                } else if (field.value.is_string() &&
                           !engine::Text::IsBlank(field.value.get_string().value_unsafe())) {
                    Set(mapped.to, Text(std::string(field.value.get_string().value_unsafe())));
                }
            }
        }
    }

    // What `Collection::Add` reads and changes before it stores a document.
    std::string Code() const
    {
        // The code may be a string, which is trimmed, or an integer, which is written in decimal
        // digits. Anything else, a fraction for example, gives an empty code, and AddProduct then
        // treats the product as having no name.
        const Value* code = Find("code");
        if (!code) {
            return {};
        }
        if (code->kind == Kind::Text) {
            return engine::Text::Trim(code->text);
        }
        if (code->kind != Kind::Element) {
            return {};
        }
        switch (code->element.type()) {
        case simdjson::dom::element_type::STRING:
            return engine::Text::Trim(code->element.get_string().value_unsafe());
        case simdjson::dom::element_type::INT64:
            return std::to_string(code->element.get_int64().value_unsafe());
        case simdjson::dom::element_type::UINT64:
            return std::to_string(code->element.get_uint64().value_unsafe());
        default:
            return {};
        }
    }
    std::string Name() const
    {
        // The first of these that is not blank wins, so a product with just a Latvian and a
        // Russian name gets the Latvian one.
        for (const char* key : {"product_name", "product_name_en", "product_name_lv", "product_name_ru"}) {
            if (const auto text = String(key); text && !engine::Text::IsBlank(*text)) {
                return engine::Text::Trim(*text);
            }
        }
        return {};
    }
    void Settle(const std::string& code, const std::string& name)
    {
        // Replaces the code as it was read, perhaps a number or padded text, by its trimmed text,
        // at the same place in the document. Code and Name have to be read before this, and
        // Fullness after it, because a missing "product_name" is added here and counts as a field.
        Set("code", Text(code));
        if (const auto text = String("product_name"); !text || engine::Text::IsBlank(*text)) {
            Set("product_name", Text(name));
        }
    }
    int Fullness() const
    {
        int fullness = 0;
        for (const auto& [key, value] : _fields) {
            // Counts the fields that are not blank, plus one for each nutrient. The "nutriments"
            // field counts as well: a code, a name, an empty brand and three nutrients give 1 + 1
            // + 0 + 1 + 3 = 6.
            fullness += Blank(value) ? 0 : 1;
        }
        return fullness + static_cast<int>(_nutriments.size());
    }

    // `name` is the document's Name(), known already.
    Collection::Facts Facts(int fullness, std::string name) const
    {
        Collection::Facts facts;
        facts.fullness = fullness;
        facts.name = std::move(name);
        if (const Value* brands = Find("brands"); brands && brands->kind == Kind::Element && brands->element.is_array()) {
            const simdjson::dom::array list = brands->element.get_array().value_unsafe();
            // From a list of brands the first entry is taken. An empty list, or a first entry that
            // is not a string, leaves the brand empty.
            const auto first = list.begin();
            std::string_view text;
            if (first != list.end() && (*first).get_string().get(text) == simdjson::SUCCESS) {
                facts.brand = engine::Text::Trim(text);
            }
        } else if (const auto text = String("brands")) {
            // "Alfa, Beta" gives "Alfa". With the comma in first place there is nothing before it
            // to take, so the whole text is kept.
            const std::size_t comma = text->find(',');
            facts.brand = engine::Text::Trim(comma != std::string::npos && comma > 0 ? text->substr(0, comma) : *text);
        }
        // String gives nothing for a value that is not text, so a quantity given as a number ends
        // up empty here, though the document itself keeps it.
        facts.quantity = engine::Text::Trim(String("quantity").value_or(""));
        facts.image = std::string(String("image_front_small_url").value_or(""));
        if (facts.image.empty()) {
            facts.image = std::string(String("image_front_url").value_or(""));
        }
        // Tests that the fields are there, not what they hold. WriteAlternatives skips the
        // documents without this flag unread, so the test must not be stricter than what scoring
        // needs.
        facts.mayRate = Find("categories_tags") && (Find("nutriments") || Find("nutriscore_grade"));
        return facts;
    }

    // The document as `Minified` writes it. Its texts are the parser's, which checked their UTF-8.
    void Write(std::string& out) const
    {
        out += '{';
        // Fields come out in the order they were first set. "nutriments" stands where the first
        // accepted nutrient was met, which is also where the tree of FromProduct would have it.
        for (std::size_t i = 0; i < _fields.size(); ++i) {
            out += i == 0 ? "" : ",";
            const auto& [key, value] = _fields[i];
            AppendValidString(key, out);
            out += ':';
            if (value.kind == Kind::Text) {
                AppendValidString(value.text, out);
            } else if (value.kind == Kind::Nutriments) {
                out += '{';
                for (std::size_t n = 0; n < _nutriments.size(); ++n) {
                    out += n == 0 ? "" : ",";
                    AppendValidString(_nutriments[n].first, out);
                    out += ':';
                    AppendDouble(_nutriments[n].second, out);
                }
                out += '}';
            } else {
                AppendElement(value.element, out);
            }
        }
        out += '}';
    }

private:
    // What a key is to Read: the nested nutrient object, a field kept as it is, a single nutrient,
    // the image address, or a key of ThinKeys that is renamed.
    enum class Role { Nutriments, Kept, Nutrient, Image, Thin };
    // The roles of the few keys that matter, in a small open-addressed table: every key of every
    // product is looked up.
    class RoleTable {
    public:
        void Set(std::string_view key, Role role)
        {
            // Starts at the key's hash and steps to the next slot, wrapping at the end, until it
            // meets the key itself or a free slot. Setting a key again overwrites its role, which
            // Roles relies on.
            std::size_t slot = Hash(key) & (Slots - 1);
            while (_keys[slot] && *_keys[slot] != key) {
                slot = (slot + 1) & (Slots - 1);
            }
            _keys[slot] = key;
            _roles[slot] = role;
        }
        std::optional<Role> Find(std::string_view key) const
        {
            // A free slot ends the search, as Set would have put the key there. The loop needs at
            // least one free slot: in a full table an unknown key would be sought forever.
            for (std::size_t slot = Hash(key) & (Slots - 1); _keys[slot]; slot = (slot + 1) & (Slots - 1)) {
                if (*_keys[slot] == key) {
                    return _roles[slot];
                }
            }
            return std::nullopt;
        }

    private:
        // Has to be a power of two, because Slots - 1 serves as the bit mask for wrapping (255
        // keeps the low eight bits), and has to stay well above the number of keys.
        static constexpr std::size_t Slots = 256;
        static std::size_t Hash(std::string_view key)
        {
            std::uint64_t hash = 14695981039346656037ull;
            for (const char c : key) {
                // The cast stops a char above 127 from being sign-extended, which would flip the
                // upper bits of the hash on platforms where char is signed.
                hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
            }
            // The mask keeps just the low bits, so the upper half is folded into them to have its
            // say in the slot.
            return static_cast<std::size_t>(hash ^ (hash >> 32));
        }
        // Views, not copies: the text of the keys has to live as long as the table, which is until
        // the program ends.
        std::array<std::optional<std::string_view>, Slots> _keys{};
        std::array<Role, Slots> _roles{};
    };
    static const RoleTable& Roles()
    {
        // Built on first use and only read afterwards. A later Set overrides an earlier one, so
        // the roles are entered in the reverse of the order in which FromProduct tests them: a key
        // that is both a nutrient and a kept key ends up as kept.
        static const auto roles = [] {
            RoleTable made;
            for (const Mapped& mapped : ThinKeys) {
                made.Set(mapped.from, Role::Thin);
            }
            made.Set("product_image", Role::Image);
            for (const std::string_view key : KeptNutrients()) {
                made.Set(key, Role::Nutrient);
            }
            for (const std::string_view key : KeptKeys()) {
                made.Set(key, Role::Kept);
            }
            // Asked first of all.
            made.Set("nutriments", Role::Nutriments);
            return made;
        }();
        return roles;
    }

    // Says where a value lives: in the parser's document, in the string held here, or, for the
    // nutrients, in _nutriments, with the field merely marking their place.
    enum class Kind { Element, Text, Nutriments };
    struct Value {
        // Meaningful for Kind::Element alone; for the other kinds it is default-made and must not
        // be asked for its type.
        simdjson::dom::element element;
        std::string text;
        Kind kind = Kind::Text;
    };
    static Value Text(std::string text) { return Value{{}, std::move(text), Kind::Text}; }

    const Value* Find(std::string_view key) const
    {
        // A linear search is enough for the few fields a product keeps. The pointer returned is
        // good until the next Set or PutNutrient, which may move the vector's contents.
        for (const auto& [name, value] : _fields) {
            if (name == key) {
                return &value;
            }
        }
        return nullptr;
    }
    std::optional<std::string_view> String(std::string_view key) const
    {
        const Value* value = Find(key);
        if (!value || value->kind == Kind::Nutriments) {
            return std::nullopt;
        }
        if (value->kind == Kind::Text) {
            // A view into the field itself, so it too ends with the next change to the fields.
            // Text taken from an element belongs to the parser and lasts longer.
            return std::string_view(value->text);
        }
        std::string_view text;
        if (value->element.get_string().get(text) != simdjson::SUCCESS) {
            return std::nullopt;
        }
        return text;
    }
    void Set(std::string_view key, Value value)
    {
        // Overwriting in place is what gives a repeated key its first position with its last
        // value. The key is kept as a view, so callers pass literals, ThinKeys names or keys of
        // the parsed document.
        for (auto& [name, existing] : _fields) {
            if (name == key) {
                existing = std::move(value);
                return;
            }
        }
        _fields.emplace_back(key, std::move(value));
    }
    void PutNutrient(std::string_view key, simdjson::dom::element value)
    {
        const auto number = NumberOf(value);
        if (!number || *number < 0) {
            return;
        }
        // The marker is added with the first accepted number, so a product whose nutrients are all
        // missing or negative has no "nutriments" field, and Facts does not take it for one that
        // can be rated on them.
        if (!Find("nutriments")) {
            _fields.emplace_back("nutriments", Value{{}, {}, Kind::Nutriments});
        }
        for (auto& [name, existing] : _nutriments) {
            if (name == key) {
                existing = *number;
                return;
            }
        }
        _nutriments.emplace_back(key, *number);
    }
    static bool Blank(const Value& value)
    {
        // Decides what Fullness leaves out: null, blank text, and empty arrays and objects.
        // Numbers and booleans count even when they are 0 or false, and an array counts as soon as
        // it has one item, whatever that is.
        switch (value.kind) {
        case Kind::Text:
            return engine::Text::IsBlank(value.text);
        case Kind::Nutriments:
            return false;
        case Kind::Element:
            break;
        }
        switch (value.element.type()) {
        case simdjson::dom::element_type::NULL_VALUE:
            return true;
        case simdjson::dom::element_type::STRING:
            return engine::Text::IsBlank(value.element.get_string().value_unsafe());
        case simdjson::dom::element_type::ARRAY: {
            const simdjson::dom::array items = value.element.get_array().value_unsafe();
            return items.begin() == items.end();
        }
        case simdjson::dom::element_type::OBJECT: {
            const simdjson::dom::object fields = value.element.get_object().value_unsafe();
            return fields.begin() == fields.end();
        }
        default:
            return false;
        }
    }
    static void AppendDouble(double number, std::string& out)
    {
        // JSON has no text for infinity or NaN; the dump of the tree writes null for them too.
        if (!std::isfinite(number)) {
            out += "null";
            return;
        }
        char digits[64];
        // The library's own conversion, the one its dump uses, so the text is the same: 3 comes
        // out as "3.0". It returns the end of what it wrote and adds no terminating zero, hence
        // the append by range.
        out.append(digits, nlohmann::detail::to_chars(digits, digits + sizeof digits, number));
    }
    // A value as ToJson makes it and the dump writes it.
    static void AppendElement(simdjson::dom::element value, std::string& out)
    {
        switch (value.type()) {
        case simdjson::dom::element_type::OBJECT: {
            // simdjson hands out repeated keys one by one, so the fields are gathered before
            // anything is written: {"a":1,"b":2,"a":3} has to come out as {"a":3,"b":2}, as it
            // would from the tree.
            std::vector<std::pair<std::string_view, simdjson::dom::element>> fields;
            const simdjson::dom::object object = value.get_object().value_unsafe();
            for (const auto field : object) {
                const auto known = std::find_if(fields.begin(), fields.end(),
                                                [&](const auto& f) { return f.first == field.key; });
                if (known != fields.end()) {
                    known->second = field.value;
                } else {
                    fields.emplace_back(field.key, field.value);
                }
            }
            out += '{';
            for (std::size_t i = 0; i < fields.size(); ++i) {
                out += i == 0 ? "" : ",";
                AppendValidString(fields[i].first, out);
                out += ':';
                AppendElement(fields[i].second, out);
            }
            out += '}';
            return;
        }
        case simdjson::dom::element_type::ARRAY: {
            out += '[';
            bool first = true;
            const simdjson::dom::array items = value.get_array().value_unsafe();
            for (const auto item : items) {
                out += first ? "" : ",";
                first = false;
                AppendElement(item, out);
            }
            out += ']';
            return;
        }
        case simdjson::dom::element_type::STRING:
            AppendValidString(value.get_string().value_unsafe(), out);
            return;
        case simdjson::dom::element_type::INT64:
            out += std::to_string(value.get_int64().value_unsafe());
            return;
        case simdjson::dom::element_type::UINT64:
            out += std::to_string(value.get_uint64().value_unsafe());
            return;
        case simdjson::dom::element_type::DOUBLE:
            AppendDouble(value.get_double().value_unsafe(), out);
            return;
        case simdjson::dom::element_type::BOOL:
            out += value.get_bool().value_unsafe() ? "true" : "false";
            return;
        case simdjson::dom::element_type::NULL_VALUE:
            break;
        }
        out += "null";
    }

    // A vector and not a map, because the order of the fields is the order of the output. The keys
    // are views under the same lifetime rule as the elements.
    std::vector<std::pair<std::string_view, Value>> _fields;
    // Written out at the place of the Kind::Nutriments marker in _fields; the two are filled
    // together in PutNutrient and cleared together in Read.
    std::vector<std::pair<std::string_view, double>> _nutriments;
};

// A product of the JSON lines into the set, written out directly.
void AddProduct(simdjson::dom::object product, DocumentWriter& writer, std::string& scratch, Collection& into)
{
    writer.Read(product);
    const std::string code = writer.Code();
    // An empty name stands for every reason to turn a product down: no code, a wrong check digit,
    // or no name in the languages tried. The name is not looked up at all when the code fails.
    const std::string name = code.empty() || !BarcodeScanner::ValidCheckDigit(code) ? std::string() : writer.Name();
    int fullness = 0;
    if (!name.empty()) {
        writer.Settle(code, name);
        fullness = writer.Fullness();
    }
    // Admit decides from the code, name and fullness alone, before the text is made, so a product
    // that is not stored costs no serialising.
    if (into.Admit(code, name, fullness) != Collection::Admission::Store) {
        return;
    }
    // The buffer is reused to save an allocation a product. Its text is overwritten by the next
    // one, so it is valid just for the call to Store.
    scratch.clear();
    writer.Write(scratch);
    into.Store(code, scratch, writer.Facts(fullness, name));
}

// A gzip file of one member, inflated in one go (libdeflate, twice the speed of zlib's stream); absent
// for anything else (plain text, several members, a damaged or very large file), which the streaming
// reader takes and reports on.
struct Inflated {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
};
std::optional<Inflated> InflateWhole(const std::filesystem::path& file)
{
    // 2^28 bytes, or 256 MiB, of compressed data are held in memory at most; larger files go to
    // the streaming reader.
    constexpr std::uintmax_t MaxCompressed = std::uintmax_t(1) << 28;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    // A gzip member has a 10-byte header and an 8-byte trailer, so nothing shorter than 18 bytes
    // can be one.
    if (error || size < 18 || size > MaxCompressed) {
        return std::nullopt;
    }
    const auto compressed = engine::Files::ReadAll(file, nullptr, static_cast<std::size_t>(MaxCompressed));
    // The length is tested again on what was really read, since the trailer is indexed from its
    // end below. The two bytes are the gzip signature; plain text fails here and is left to the
    // stream.
    if (!compressed || compressed->size() < 18 || static_cast<unsigned char>((*compressed)[0]) != 0x1f ||
        static_cast<unsigned char>((*compressed)[1]) != 0x8b) {
        return std::nullopt;
    }
    // The trailer holds the inflated size (modulo 2^32: a larger file fails below, for the stream).
    std::uint32_t inflatedSize = 0;
    // The last four bytes are little-endian, so they are taken from the highest down: 00 01 00 00
    // gives 256.
    for (int i = 3; i >= 0; --i) {
        inflatedSize = (inflatedSize << 8) | static_cast<unsigned char>((*compressed)[compressed->size() - 4 + static_cast<std::size_t>(i)]);
    }
    const std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> decompressor(
        libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
    if (!decompressor) {
        return std::nullopt;
    }
    Inflated inflated{std::unique_ptr<char[]>(new char[std::max<std::size_t>(inflatedSize, 1)]), 0};
    std::size_t used = 0;
    // All three tests are needed to know that the file was one member. With members of 50 and 100
    // bytes the trailer says 100, the first inflates without error to 50, and bytes are left
    // unused; with 100 and 50 the first does not fit the buffer. Both cases go to the stream.
    if (libdeflate_gzip_decompress_ex(decompressor.get(), compressed->data(), compressed->size(), inflated.data.get(),
                                      inflatedSize, &used, &inflated.size) != LIBDEFLATE_SUCCESS ||
        used != compressed->size() || inflated.size != inflatedSize) {
        return std::nullopt;
    }
    return inflated;
}

} // namespace

void ReadJsonLines(const std::filesystem::path& file, Collection& into)
{
    // Shared by all lines, so its buffers are allocated once and grow as needed. Each parse
    // invalidates the elements of the one before.
    simdjson::dom::parser parser;
    std::string line;
    std::size_t broken = 0;
    DocumentWriter writer;
    std::string scratch;
    const auto take = [&](std::string_view text) {
        if (engine::Text::IsBlank(text)) {
            return;
        }
        simdjson::dom::object product;
        // A damaged line, or valid JSON that is not an object, is counted and passed over, so that
        // one bad line does not cost the whole export.
        if (parser.parse(text.data(), text.size()).get_object().get(product) != simdjson::SUCCESS) {
            ++broken;
            return;
        }
        AddProduct(product, writer, scratch, into);
        // The added 1 is the newline, which is not part of the text.
        Progress::Run().Add(1, text.size() + 1);
    };
    // The lines of a piece of the text; a line cut at the piece's end waits in `line` for the rest.
    const auto feed = [&](std::string_view chunk) {
        std::size_t newline = 0;
        while ((newline = chunk.find('\n')) != std::string_view::npos) {
            // With nothing waiting, the line is parsed straight from the chunk without a copy.
            // Otherwise its start came with an earlier chunk: {"code": waits in `line`, and the
            // rest is joined to it here before parsing.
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
    };
    if (const auto whole = InflateWhole(file)) {
        feed(std::string_view(whole->data.get(), whole->size));
    } else {
        // gzopen also passes through files that are not compressed, so plain JSON lines take this
        // way, as do gzip files of several members.
        gzFile input = gzopen(file.c_str(), "rb");
        if (!input) {
            throw std::runtime_error("cannot open " + file.string());
        }
        // Has to be set before the first read, as zlib allocates its buffers then.
        gzbuffer(input, 1 << 20);
        std::vector<char> buffer(1 << 20);
        while (true) {
            const int read = gzread(input, buffer.data(), static_cast<unsigned>(buffer.size()));
            if (read < 0) {
                gzclose(input);
                throw std::runtime_error("cannot read " + file.string());
            }
            if (read == 0) {
                // The stream ends quietly at a file cut short, with the fault kept aside.
                int fault = Z_OK;
                const char* why = gzerror(input, &fault);
                if (fault != Z_OK) {
                    // The text behind `why` belongs to the stream, so the message is put together
                    // before gzclose frees it.
                    const std::string message = "cannot read " + file.string() + ": " + why;
                    gzclose(input);
                    throw std::runtime_error(message);
                }
                break;
            }
            feed(std::string_view(buffer.data(), static_cast<std::size_t>(read)));
        }
        gzclose(input);
    }
    // The last line when the file does not end in a newline. When it does, `line` is empty and
    // take ignores it.
    take(line);
    if (broken > 0) {
        std::fprintf(stderr, "  %s: %zu lines that are not JSON objects skipped\n", file.filename().c_str(), broken);
    }
}

void ReadJsonFile(const std::filesystem::path& file, Collection& into)
{
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    // Unlike a bad line in ReadJsonLines, a file that does not parse stops the run, as there is
    // nothing in it to go on with.
    if (const auto error = parser.load(file.string()).get(root); error != simdjson::SUCCESS) {
        throw std::runtime_error(file.string() + ": " + simdjson::error_message(error));
    }
    // The bytes are reported here at once with no products, which are counted apart from them
    // further down.
    Progress::Run().Add(0, static_cast<std::size_t>(std::filesystem::file_size(file)));
    simdjson::dom::object object;
    if (root.get_object().get(object) != simdjson::SUCCESS) {
        throw std::runtime_error(file.string() + ": not an object");
    }
    simdjson::dom::object product;
    // The shape is told by trying: a missing key, or one of another type, gives an error instead
    // of an object, and the next shape is tried. A single product answer comes first, then a list,
    // then the plain map of names.
    if (object["product"].get_object().get(product) == simdjson::SUCCESS) {
        OrderedJson document = FromProduct(product);
        std::string_view code;
        // The product's own code has precedence; the answer's outer one fills in when it is
        // missing. FromProduct drops a null code, so that case is filled in as well.
        if (!document.contains("code") && object["code"].get_string().get(code) == simdjson::SUCCESS) {
            document["code"] = std::string(code);
        }
        into.Add(std::move(document));
        return;
    }
    simdjson::dom::array products;
    if (object["products"].get_array().get(products) == simdjson::SUCCESS) {
        for (const auto item : products) {
            // Entries of the list that are not objects are passed over.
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
        // Skips entries that are not objects, such as a count or a status beside the products.
        if (field.value.get_object().get(names) != simdjson::SUCCESS) {
            continue;
        }
        OrderedJson document = {{"code", std::string(field.key)}};
        std::string_view text;
        if (names["name"].get_string().get(text) == simdjson::SUCCESS) {
            document["product_name"] = std::string(text);
        }
        // A blank brand or quantity is left out, so the document does not carry an empty field for
        // it.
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
