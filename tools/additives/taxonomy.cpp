/*
 * Reads a line-based taxonomy text into entries made of names and properties. ParseTaxonomy keeps
 * one entry open and closes it at a blank line or at the end of the text. A line is first tried as
 * a property by ParseProperty and only then as a names line, which SplitNames cuts up; IsLanguage
 * tells the two kinds apart. The first names line gives the entry its Id through TagOf, and
 * lookups elsewhere build their keys with the same function, so a change to its rule changes both.
 */
#include "taxonomy.h"

#include <algorithm>

#include "engine/core/text.h"

namespace kavero::tools {

namespace {

bool IsLower(char c)
{
    return c >= 'a' && c <= 'z';
}
bool IsAsciiAlnum(char c)
{
    return IsLower(c) || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// "en", "fr", "nl_be", "zh-hant": what may stand before the first colon of a names line.
bool IsLanguage(std::string_view text)
{
    std::size_t letters = 0;
    while (letters < text.size() && IsLower(text[letters])) {
        ++letters;
    }
    // The length is what separates a language from a property name: "en" and "nl" pass, "vegan"
    // with five letters does not.
    if (letters < 2 || letters > 3) {
        return false;
    }
    if (letters == text.size()) {
        return true;
    }
    if (text[letters] != '_' && text[letters] != '-') {
        return false;
    }
    // Only lower-case letters may follow the separator, and at least one: "zh-hant" passes,
    // "zh-Hant" and "zh-" do not.
    const std::string_view rest = text.substr(letters + 1);
    return !rest.empty() && std::all_of(rest.begin(), rest.end(), IsLower);
}

// "vegan:en: yes" → ("vegan", "en", "yes"); a names line ("en:E330, Citric acid") is not a property.
std::optional<TaxonomyEntry::Property> ParseProperty(std::string_view line)
{
    const std::size_t first = line.find(':');
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view name = line.substr(0, first);
    // The language test must stay, since "en" would also pass as a property name and a names line
    // with a second colon could then be read as a property.
    if (name.empty() || IsLanguage(name) || !std::all_of(name.begin(), name.end(), [](char c) {
            return IsLower(c) || c == '_' || (c >= '0' && c <= '9');
        })) {
        return std::nullopt;
    }
    const std::size_t second = line.find(':', first + 1);
    if (second == std::string_view::npos || !IsLanguage(line.substr(first + 1, second - first - 1))) {
        return std::nullopt;
    }
    // In "vegan:en: yes" the colons are at 5 and 8, so the language is the two characters from 6
    // and the value starts at 9. Later colons stay in the value, which keeps addresses whole.
    return TaxonomyEntry::Property{std::string(name), std::string(line.substr(first + 1, second - first - 1)),
                                   engine::Text::Trim(line.substr(second + 1))};
}

// Names are separated by commas; "\\," is a comma inside a name ("Propān-1\\,2-diols").
std::vector<std::string> SplitNames(std::string_view text)
{
    std::vector<std::string> names;
    std::string name;
    // Names that are empty after trimming are dropped, so "a,,b" gives two names.
    auto flush = [&] {
        if (std::string trimmed = engine::Text::Trim(name); !trimmed.empty()) {
            names.push_back(std::move(trimmed));
        }
        name.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a backslash directly before a comma is an escape; any other is kept as part of the
        // name.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == ',') {
            name += ',';
            ++i;
        } else if (text[i] == ',') {
            flush();
        } else {
            name += text[i];
        }
    }
    // The last name has no comma after it and would be lost without this call.
    flush();
    return names;
}

} // namespace

// Returns the first line's names for the language, or null if there is none. The pointer leads
// into this entry and is valid only as long as Synonyms is unchanged.
const std::vector<std::string>* TaxonomyEntry::SynonymsIn(std::string_view language) const
{
    for (const auto& [lang, names] : Synonyms) {
        if (lang == language) {
            return &names;
        }
    }
    return nullptr;
}

std::optional<std::string> TaxonomyEntry::Find(std::string_view name, std::string_view language) const
{
    for (const Property& property : Properties) {
        if (property.Name == name && (language.empty() || property.Language == language)) {
            return property.Value;
        }
    }
    return std::nullopt;
}

std::string TagOf(std::string_view name)
{
    // Lower-casing comes first so that names differing only in case share one tag.
    const std::string lower = engine::Text::ToLowerInvariant(name);
    std::string tag;
    bool dash = false;
    for (const char c : lower) {
        // Bytes with the high bit set belong to UTF-8 letters and are kept, so accented and
        // non-Latin names keep their letters.
        const bool keep = IsAsciiAlnum(c) || (static_cast<unsigned char>(c) & 0x80) != 0;
        if (!keep) {
            // The dash is only noted here and written when another kept character follows. In
            // "E101(i)" the "(" leads to "e101-i", while the ")" at the end adds nothing; an empty
            // tag takes no dash at the front.
            dash = !tag.empty();
            continue;
        }
        if (dash) {
            tag += '-';
            dash = false;
        }
        tag += c;
    }
    return tag;
}

std::vector<TaxonomyEntry> ParseTaxonomy(std::string_view text)
{
    std::vector<TaxonomyEntry> entries;
    std::optional<TaxonomyEntry> current;
    bool skipping = false;
    auto finish = [&] {
        // A block without a usable names line has no Id and is dropped, along with its properties.
        if (current && !current->Id.empty()) {
            entries.push_back(std::move(*current));
        }
        current.reset();
        skipping = false;
    };

    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // Must come before the calls to line.front(), which need a non-empty line. A blank line
        // also ends a skipped block.
        if (engine::Text::IsBlank(line)) {
            finish();
            continue;
        }
        // A comment inside a block does not end it, and one before a block opens no entry.
        if (line.front() == '#' || skipping) {
            continue;
        }
        if (line.front() == '<') {
            continue; // a parent link; the hierarchy is not needed here
        }
        // Checked only at the start of a block and before ParseProperty, which would otherwise
        // accept "synonyms:en: ..." as a property and open an entry.
        if (!current && (line.starts_with("stopwords:") || line.starts_with("synonyms:"))) {
            skipping = true;
            continue;
        }
        if (!current) {
            current.emplace();
        }
        if (std::optional<TaxonomyEntry::Property> property = ParseProperty(line)) {
            current->Properties.push_back(std::move(*property));
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !IsLanguage(line.substr(0, colon))) {
            continue; // not a line of the format; the database's own build ignores these too
        }
        const std::string language(line.substr(0, colon));
        std::vector<std::string> names = SplitNames(line.substr(colon + 1));
        if (names.empty()) {
            continue;
        }
        // Only the first names line sets the Id. It has to happen before the move below, which
        // empties names.
        if (current->Id.empty()) {
            current->Id = language + ":" + TagOf(names.front());
        }
        current->Synonyms.emplace_back(language, std::move(names));
    }
    // Text that does not end in a blank line still has its last entry open here.
    finish();
    return entries;
}

} // namespace kavero::tools
