/*
 * Reads additive records and class names from two JSON resources into maps, then answers lookups
 * from them. Get, ClassName and LoadFailed each call Load first, and it does its work once. The
 * readers throw Fault on a malformed resource; Load turns that into a warning and a flag, leaving
 * the entries already inserted in place. Pick then chooses among a record's or class's texts by
 * the current language.
 */
#include "kavero/assessment/additives_db.h"

#include "engine/core/json.h"
#include "engine/core/log.h"
#include "engine/core/resources.h"
#include "engine/core/text.h"
#include "kavero/app/loc.h"

namespace kavero {

namespace {

using RecordMap = std::map<std::string, AdditivesDb::Record, std::less<>>;
using ClassMap = std::map<std::string, AdditivesDb::LanguageMap, std::less<>>;

// Absent until the first lookup; then kept, whatever the load gave, for the rest of the run.
std::optional<RecordMap> _records;
// Filled and reset together with _records. Load tests only _records, so the two must change state
// together.
std::optional<ClassMap> _classes;
// Keeps the failure on record, since Load returns true again on the calls after the failed one.
bool _loadFailed = false;

// A fault that stops the reading of a resource; its text goes to the log.
struct Fault {
    std::string message;
};

// A field of another type, such as a number or null, counts as absent and does not stop the
// reading.
std::optional<std::string> StringField(const engine::OrderedJson& item, const char* key)
{
    const auto found = item.find(key);
    if (found == item.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

// Entries that are not strings are skipped one by one. The order of the document is kept, which
// matters because Pick falls back on the first entry.
void ReadLanguageMap(const engine::OrderedJson& item, const char* key, AdditivesDb::LanguageMap& into)
{
    const auto found = item.find(key);
    if (found == item.end() || !found->is_object()) {
        return;
    }
    for (const auto& [language, text] : found->items()) {
        if (text.is_string()) {
            into.Set(language, text.get<std::string>());
        }
    }
}

// The result refers into the document, so the caller must keep the document alive while it
// iterates.
const engine::OrderedJson& Items(const engine::OrderedJson& document)
{
    if (!document.is_object()) {
        throw Fault{"not a JSON object"};
    }
    const auto items = document.find("items");
    if (items == document.end() || !items->is_array()) {
        throw Fault{"no \"items\" array"};
    }
    return *items;
}

// Error text becomes a Fault. No document and no error text is passed on as an empty result, and
// the caller then leaves its map as it is.
std::optional<engine::OrderedJson> Parse(std::string_view name)
{
    std::string error;
    std::optional<engine::OrderedJson> document = engine::Resources::LoadOrderedJson(name, &error);
    if (!document && !error.empty()) {
        throw Fault{error};
    }
    return document;
}

void ReadRecords(RecordMap& records)
{
    const std::optional<engine::OrderedJson> document = Parse("AdditivesDb");
    if (!document) {
        return;
    }
    // Counted from zero for the fault message: a third item without a code is reported as "item
    // 2".
    std::size_t index = 0;
    for (const engine::OrderedJson& item : Items(*document)) {
        const std::optional<std::string> code = item.is_object() ? StringField(item, "code") : std::nullopt;
        if (!code) {
            throw Fault{"item " + std::to_string(index) + " has no \"code\""};
        }
        AdditivesDb::Record record;
        record.Code = *code;
        record.Vegan = StringField(item, "vegan");
        record.Vegetarian = StringField(item, "vegetarian");
        record.Palm = StringField(item, "palm");
        record.EfsaTitle = StringField(item, "efsa_title");
        record.EfsaUrl = StringField(item, "efsa_url");
        record.EfsaDate = StringField(item, "efsa_date");
        record.Adi = StringField(item, "adi");
        record.Overexposure = StringField(item, "overexposure");
        ReadLanguageMap(item, "names", record.Names);
        ReadLanguageMap(item, "wiki", record.Wiki);
        if (const auto classes = item.find("classes"); classes != item.end() && classes->is_array()) {
            for (const engine::OrderedJson& tag : *classes) {
                if (tag.is_string()) {
                    record.Classes.push_back(tag.get<std::string>());
                }
            }
        }
        // The record goes in only when complete, so a fault leaves no half-read entry. A repeated
        // code replaces the whole earlier record; the two are not merged. The key is upper-cased
        // to match Get, while Code keeps the resource's spelling.
        records.insert_or_assign(engine::Text::ToUpperInvariant(*code), std::move(record));
        ++index;
    }
}

void ReadClasses(ClassMap& classes)
{
    const std::optional<engine::OrderedJson> document = Parse("AdditiveClasses");
    if (!document) {
        return;
    }
    std::size_t index = 0;
    for (const engine::OrderedJson& item : Items(*document)) {
        const std::optional<std::string> tag = item.is_object() ? StringField(item, "tag") : std::nullopt;
        if (!tag) {
            throw Fault{"item " + std::to_string(index) + " has no \"tag\""};
        }
        AdditivesDb::LanguageMap names;
        ReadLanguageMap(item, "names", names);
        // Unlike record codes, tags are stored without a change of case, so ClassName finds only
        // an exact match.
        classes.insert_or_assign(*tag, std::move(names));
        ++index;
    }
}

// Drops "en:" wherever it occurs, not just at the start: "en:a,en:b" becomes "a,b".
std::string WithoutEnglishPrefix(std::string_view tag)
{
    std::string result;
    result.reserve(tag.size());
    for (std::size_t i = 0; i < tag.size();) {
        if (tag.substr(i, 3) == "en:") {
            i += 3;
        } else {
            result += tag[i++];
        }
    }
    return result;
}

} // namespace

void AdditivesDb::LanguageMap::Set(std::string_view language, std::string text)
{
    for (Entry& entry : _entries) {
        if (entry.first == language) {
            entry.second = std::move(text);
            return;
        }
    }
    _entries.emplace_back(std::string(language), std::move(text));
}

// The pointer leads into the vector, so a later Set that adds a language can invalidate it.
const std::string* AdditivesDb::LanguageMap::Find(std::string_view language) const
{
    for (const Entry& entry : _entries) {
        if (entry.first == language) {
            return &entry.second;
        }
    }
    return nullptr;
}

std::string AdditivesDb::Record::Name() const
{
    return Pick(Names);
}

std::optional<std::string> AdditivesDb::Record::WikiTitle(std::string_view language) const
{
    if (const std::string* title = Wiki.Find(language)) {
        return *title;
    }
    return std::nullopt;
}

bool AdditivesDb::Load()
{
    if (_records) {
        return true;
    }
    // Both maps exist before the reading starts. After a fault the next call therefore sees
    // _records set, skips the load and works with what was read.
    _records.emplace();
    _classes.emplace();
    // Tracks which resource is being read, so that either handler can name it in the warning.
    const char* resource = "AdditivesDb";
    try {
        ReadRecords(*_records);
        resource = "AdditiveClasses";
        ReadClasses(*_classes);
    } catch (const Fault& fault) {
        engine::Log::Warning(std::string(resource) + ": " + fault.message);
        _loadFailed = true;
        return false;
    } catch (const std::exception& error) {
        // The JSON library's own errors (a value of an unexpected type deep in an item) end the same way.
        engine::Log::Warning(std::string(resource) + ": " + error.what());
        _loadFailed = true;
        return false;
    }
    return true;
}

const AdditivesDb::Record* AdditivesDb::Get(std::string_view code)
{
    if (!Load()) {
        return nullptr;
    }
    const auto found = _records->find(engine::Text::ToUpperInvariant(code));
    return found == _records->end() ? nullptr : &found->second;
}

std::string AdditivesDb::ClassName(std::string_view tag)
{
    if (Load()) {
        if (const auto found = _classes->find(tag); found != _classes->end()) {
            return Pick(found->second);
        }
    }
    return WithoutEnglishPrefix(tag);
}

std::string AdditivesDb::Pick(const LanguageMap& names)
{
    // An empty text in the current language counts as missing and gives way to the English one.
    if (const std::string* local = names.Find(Loc::Code()); local != nullptr && !local->empty()) {
        return Capital(*local);
    }
    if (const std::string* english = names.Find("en")) {
        return Capital(*english);
    }
    if (!names.Empty()) {
        return Capital(names.begin()->second);
    }
    return {};
}

std::string AdditivesDb::Capital(std::string_view s)
{
    if (s.empty()) {
        return {};
    }
    // Extends the first character over its UTF-8 continuation bytes. For "épice" the end moves
    // from 1 to 2, so both bytes of "é" are upper-cased together and "pice" follows unchanged.
    std::size_t end = 1;
    while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) {
        ++end;
    }
    return engine::Text::ToUpper(s.substr(0, end), Loc::Culture()) + std::string(s.substr(end));
}

bool AdditivesDb::LoadFailed()
{
    // Forces the load, so that false does not merely mean that nobody has looked anything up yet.
    // The return value is not enough, as it reports only the failing call.
    Load();
    return _loadFailed;
}

// Destroys the records, so pointers obtained from Get must not be kept across this call. The next
// lookup reads the resources again.
void AdditivesDb::ResetForTests()
{
    _records.reset();
    _classes.reset();
    _loadFailed = false;
}

} // namespace kavero
