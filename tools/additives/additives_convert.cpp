/*
 * Joins two descriptions of the same additives, a parsed text taxonomy and a JSON build, into one
 * list of records, and turns a third file into a list of additive classes. ConvertAdditives files
 * the entries of both sources under a shared tag such as "e330", sorts the tags and has Item make
 * one record per tag. Inside Item, BuildValue and TextValue fetch a value from one side, Newer
 * picks between them, and small functions such as Https, IsoDate and Adi bring the choice into its
 * final form. The pairs under the tags only point into the parsed data, so that data has to
 * outlive the loop that builds the records.
 */
#include "additives_convert.h"

#include <algorithm>
#include <map>
#include <set>

#include "engine/core/files.h"
#include "engine/core/text.h"
#include "taxonomy.h"

namespace kavero::tools {

namespace {

using engine::OrderedJson;

// One additive as the two sources give it; either may be missing.
struct Sources {
    // Both pointers are borrowed: Text points into the vector of parsed entries, Build into the
    // parsed JSON document. Neither container may be changed or destroyed while a Sources is in
    // use.
    const TaxonomyEntry* Text = nullptr;
    const OrderedJson* Build = nullptr;
};

// Compares plain ASCII ranges, so the bytes of multi-byte UTF-8 letters are rejected whatever the
// sign of char and whatever the locale.
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool IsLower(char c)
{
    return c >= 'a' && c <= 'z';
}

// "e330", "e150d", "e160aii", "e14xx": the tag of an E-number.
bool IsENumberTag(std::string_view tag)
{
    // The size test comes first because tag[1] is read next. Requiring a digit there keeps
    // ordinary words that begin with "e" out.
    if (tag.size() < 2 || tag[0] != 'e' || !IsDigit(tag[1])) {
        return false;
    }
    std::size_t i = 1;
    while (i < tag.size() && IsDigit(tag[i])) {
        ++i;
    }
    // all_of is true for an empty range, so "e330" passes without a suffix. "e160a1" fails,
    // because a digit follows the first letter.
    return std::all_of(tag.begin() + static_cast<std::ptrdiff_t>(i), tag.end(), IsLower);
}

// The build writes "(" and ")" of property values as "-", drops some of them, and turns some commas
// into "‚" (U+201A). Two values that differ only in these are one value, best read in the text form.
std::string Loose(std::string_view value)
{
    // The result serves only for comparing two values and is not written out. "mono(di)glycerides"
    // and "mono-di-glycerides" both become "monodiglycerides". Case still counts as a difference.
    std::string result;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value.substr(i, 3) == "\xE2\x80\x9A") {
            // The mark is three bytes long: two are skipped here and the third by the loop's own
            // increment.
            i += 2;
            continue;
        }
        const char c = value[i];
        // The ASCII comma is dropped just like U+201A above, so a comma that the build rewrote
        // does not make two values differ.
        if (c != '(' && c != ')' && c != '-' && c != ',' && c != ' ') {
            result += c;
        }
    }
    return result;
}

// "E101(i)" → "e101i", "E 330" → "e330": the form in which the build keys an E-number.
std::string Compact(std::string_view name)
{
    std::string lower = engine::Text::ToLowerInvariant(name);
    for (std::size_t at = lower.find("\xD0\xB5"); at != std::string::npos; at = lower.find("\xD0\xB5", at)) {
        lower.replace(at, 2, "e"); // a Cyrillic е typed for the Latin e
    }
    std::string compact;
    for (const char c : lower) {
        // Without these separators "E101(i)" and "E 101 i" meet in "e101i". Both sources must
        // arrive at the same key, or one additive would end up as two records.
        if (c != ' ' && c != '-' && c != '(' && c != ')' && c != '.') {
            compact += c;
        }
    }
    return compact;
}

// Names that are only a code ("E330", "E 330", "е330" with a Cyrillic е, "E322(i) food additive") are
// placeholders of the taxonomy, not names. The code they hold, or absent for a real name.
std::optional<std::string> CodeOnly(std::string_view name)
{
    std::string_view bare = name;
    // The suffix goes before compacting, since compacting would remove its spaces and leave
    // "e322ifoodadditive", whose trailing letters would still pass as a code. With the suffix cut
    // first, "E322(i) food additive" gives "e322i".
    if (bare.ends_with(" food additive")) {
        bare.remove_suffix(std::string_view(" food additive").size());
    }
    std::string compact = Compact(bare);
    return IsENumberTag(compact) ? std::optional<std::string>(std::move(compact)) : std::nullopt;
}

// The first real name among an additive's synonyms. The build keeps the codes of entries it merged
// ("E440b, E440ii, Amidēts pektīns"); they are skipped like the entry's own code.
std::optional<std::string> RealName(const std::vector<std::string>& synonyms)
{
    // CodeOnly returns a value for a placeholder, so the negation stops at the first name that is
    // not a code. When all names are codes the result is absent, which lets Names look in the
    // other source.
    const auto name =
        std::find_if(synonyms.begin(), synonyms.end(), [](const std::string& s) { return !CodeOnly(s); });
    return name != synonyms.end() ? std::optional<std::string>(*name) : std::nullopt;
}

// The build writes a comma inside a value as "‚" (U+201A), since commas separate its lists.
std::string BuildText(const OrderedJson& value)
{
    // get throws when the value is not a string, so callers test is_string first.
    std::string text = engine::Text::Trim(value.get<std::string>());
    for (std::size_t at = text.find("\xE2\x80\x9A"); at != std::string::npos;
         at = text.find("\xE2\x80\x9A", at)) {
        text.replace(at, 3, ",");
    }
    return text;
}

// Build properties are objects keyed by language, for example {"en": "yes"}. A missing source,
// property or language, or a value of another type, gives absent instead of an exception, so
// callers need no checks of their own.
std::optional<std::string> BuildValue(const OrderedJson* build, const char* property,
                                      const char* language = "en")
{
    if (build == nullptr) {
        return std::nullopt;
    }
    const auto values = build->find(property);
    if (values == build->end() || !values->is_object()) {
        return std::nullopt;
    }
    const auto value = values->find(language);
    if (value == values->end() || !value->is_string()) {
        return std::nullopt;
    }
    return BuildText(*value);
}

// Find looks for "en" when no language is passed, which matches the default of BuildValue. Newer
// therefore compares English with English.
std::optional<std::string> TextValue(const TaxonomyEntry* text, const char* property)
{
    return text != nullptr ? text->Find(property) : std::nullopt;
}

// The newer build's value where it has one, unless it is the text's value rewritten by the build.
std::optional<std::string> Newer(const Sources& sources, const char* property)
{
    std::optional<std::string> build = BuildValue(sources.Build, property);
    std::optional<std::string> text = TextValue(sources.Text, property);
    if (!build) {
        return text;
    }
    // The comparison uses the raw values, before Https, IsoDate or Adi touch them. On a loose
    // match the text wins because it still has the brackets and commas the build lost.
    if (text && Loose(*text) == Loose(*build)) {
        return text;
    }
    return build;
}

OrderedJson Names(const Sources& sources)
{
    OrderedJson names = OrderedJson::object();
    if (sources.Build != nullptr) {
        const auto synonyms = sources.Build->find("synonyms");
        const auto firsts = sources.Build->find("name");
        std::vector<std::string> languages;
        // Languages are collected in order of first appearance, those of "synonyms" before those
        // found only under "name". In the ordered JSON this is also the order of the output, so
        // the same input gives the same file.
        for (const auto* property : {&synonyms, &firsts}) {
            if (*property != sources.Build->end() && (*property)->is_object()) {
                for (const auto& [language, value] : (*property)->items()) {
                    if (std::find(languages.begin(), languages.end(), language) == languages.end()) {
                        languages.push_back(language);
                    }
                }
            }
        }
        for (const std::string& language : languages) {
            std::vector<std::string> candidates;
            // The end iterator has to be ruled out before synonyms is dereferenced, as an entry
            // may have only "name".
            if (synonyms != sources.Build->end() && synonyms->contains(language) &&
                synonyms->at(language).is_array()) {
                for (const OrderedJson& name : synonyms->at(language)) {
                    if (name.is_string()) {
                        candidates.push_back(BuildText(name));
                    }
                }
            }
            // "name" goes in last, so it is used only when no synonym in that language is a real
            // name.
            if (std::optional<std::string> first = BuildValue(sources.Build, "name", language.c_str())) {
                candidates.push_back(*first);
            }
            if (std::optional<std::string> name = RealName(candidates)) {
                names[language] = *name;
            }
        }
    }
    // The older text fills the languages where the build has no real name.
    if (sources.Text != nullptr) {
        // A language may have several lines in the text. One that holds only codes adds nothing
        // and leaves the language open for a later line.
        for (const auto& [language, synonyms] : sources.Text->Synonyms) {
            if (!names.contains(language)) {
                if (std::optional<std::string> name = RealName(synonyms)) {
                    names[language] = *name;
                }
            }
        }
    }
    return names;
}

// "en:stabilizer" → "en:stabiliser": a class written with any of its synonyms becomes its canonical tag.
class ClassIndex {
public:
    explicit ClassIndex(const std::vector<TaxonomyEntry>& classes)
    {
        for (const TaxonomyEntry& entry : classes) {
            // emplace keeps an existing key, so when two classes share a name the one earlier in
            // the file owns it.
            _tags.emplace(entry.Id, entry.Id);
            for (const auto& [language, names] : entry.Synonyms) {
                for (const std::string& name : names) {
                    _tags.emplace(language + ":" + TagOf(name), entry.Id);
                }
            }
        }
    }

    std::optional<std::string> Canonical(std::string_view written) const
    {
        // The language prefix is matched as written, while the rest goes through TagOf.
        // "en:Flavour enhancer" and "en:flavour-enhancer" thus look up the same key. A value
        // without a colon has no language and cannot be looked up.
        const std::size_t colon = written.find(':');
        if (colon == std::string_view::npos) {
            return std::nullopt;
        }
        const auto found =
            _tags.find(std::string(written.substr(0, colon + 1)) + TagOf(written.substr(colon + 1)));
        return found == _tags.end() ? std::nullopt : std::optional<std::string>(found->second);
    }

private:
    std::map<std::string, std::string> _tags;
};

OrderedJson Classes(const Sources& sources, const ClassIndex& index, std::set<std::string>& unknown)
{
    // The list is taken whole from one source and not merged: the text's classes count only when
    // the build has no English list.
    std::optional<std::string> list = BuildValue(sources.Build, "additives_classes");
    if (!list) {
        list = TextValue(sources.Text, "additives_classes");
    }
    OrderedJson classes = OrderedJson::array();
    if (!list) {
        return classes;
    }
    std::size_t start = 0;
    // The condition is <= so that the piece after the last comma is handled too. For "a,b" (size
    // 3) start runs 0, 2, 4: the second piece ends at the size, and 4 ends the loop. A start equal
    // to the size is still valid for substr and gives an empty piece.
    while (start <= list->size()) {
        std::size_t comma = list->find(',', start);
        if (comma == std::string::npos) {
            comma = list->size();
        }
        std::string tag = engine::Text::Trim(std::string_view(*list).substr(start, comma - start));
        start = comma + 1;
        // Doubled or trailing commas and an empty list give empty pieces, which are no classes.
        if (tag.empty()) {
            continue;
        }
        if (std::optional<std::string> canonical = index.Canonical(tag)) {
            tag = *canonical;
        } else {
            // An unknown tag stays in the record as written and is also reported to the caller
            // through the set.
            unknown.insert(tag);
        }
        // The test for duplicates follows the mapping to canonical tags, so two synonyms of one
        // class leave a single entry.
        if (std::find(classes.begin(), classes.end(), tag) == classes.end()) {
            classes.push_back(tag);
        }
    }
    return classes;
}

// Works byte by byte, so a UTF-8 letter comes together from its escapes: in "%C3%A9", C3 gives 12
// * 16 + 3 = 195 and A9 gives 10 * 16 + 9 = 169, the two bytes of "é".
std::string PercentDecoded(std::string_view text)
{
    auto hex = [](char c) -> int {
        if (IsDigit(c)) {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    };
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A "%" without two hex digits after it is copied as it stands, so "100%" is unchanged.
        // The size test keeps text[i + 2] in range.
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            result += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            result += text[i];
        }
    }
    return result;
}

// "https://fr.wikipedia.org/wiki/Glutamate_monosodique" → ("fr", "Glutamate monosodique"); a bare
// title counts for `language`. Addresses of other sites give nothing.
std::optional<std::pair<std::string, std::string>> WikiTitle(std::string_view value,
                                                             std::string_view language)
{
    std::string lang(language);
    std::string_view path = value;
    if (value.starts_with("http://") || value.starts_with("https://")) {
        const std::string_view rest = value.substr(value.find("//") + 2);
        const std::size_t slash = rest.find('/');
        const std::string_view host = rest.substr(0, slash);
        // A missing slash must be tested first, because rest.substr(npos) would throw.
        if (slash == std::string_view::npos || !host.ends_with(".wikipedia.org") ||
            !rest.substr(slash).starts_with("/wiki/")) {
            return std::nullopt;
        }
        // The first label of the host is the language, so "en.m.wikipedia.org" gives "en". It
        // replaces the language the property was filed under.
        lang = std::string(host.substr(0, host.find('.')));
        path = rest.substr(slash + 6);
    }
    // The section anchor is cut before decoding. An escaped "%23" belongs to the title and turns
    // into "#" only afterwards, so it is not taken for an anchor.
    path = path.substr(0, path.find('#'));
    std::string title = PercentDecoded(path);
    std::replace(title.begin(), title.end(), '_', ' ');
    title = engine::Text::Trim(title);
    if (title.empty() || lang.empty()) {
        return std::nullopt;
    }
    return std::pair{lang, title};
}

// Appends what it finds in whichever source is not null. Unlike BuildValue and TextValue it goes
// through all languages. Titles from "wikipedia" come before those from "wikipedia_url", and Wiki
// relies on that order.
void AddWikiTitles(const TaxonomyEntry* text, const OrderedJson* build,
                   std::vector<std::pair<std::string, std::string>>& into)
{
    for (const char* property : {"wikipedia", "wikipedia_url"}) {
        if (build != nullptr) {
            const auto values = build->find(property);
            if (values != build->end() && values->is_object()) {
                for (const auto& [language, value] : values->items()) {
                    if (value.is_string()) {
                        if (auto title = WikiTitle(BuildText(value), language)) {
                            into.push_back(*title);
                        }
                    }
                }
            }
        }
        if (text != nullptr) {
            for (const TaxonomyEntry::Property& p : text->Properties) {
                if (p.Name == property) {
                    if (auto title = WikiTitle(p.Value, p.Language)) {
                        into.push_back(*title);
                    }
                }
            }
        }
    }
}

OrderedJson Wiki(const Sources& sources)
{
    std::vector<std::pair<std::string, std::string>> build;
    std::vector<std::pair<std::string, std::string>> text;
    // The two sources are kept in separate lists because they are merged by different rules below.
    AddWikiTitles(nullptr, sources.Build, build);
    AddWikiTitles(sources.Text, nullptr, text);
    OrderedJson wiki = OrderedJson::object();
    for (const auto& [language, title] : build) {
        // The first title for a language stays, so "wikipedia" takes precedence over
        // "wikipedia_url".
        if (!wiki.contains(language)) {
            wiki[language] = title;
        }
    }
    for (const auto& [language, title] : text) {
        if (!wiki.contains(language)) {
            // The text replaces a title already present only when it is the same one with better
            // punctuation: "Carmine -dye-" gives way to "Carmine (dye)", as both reduce to
            // "Carminedye". A title that really differs is left alone.
            wiki[language] = title;
        } else if (Loose(wiki[language].get<std::string>()) == Loose(title)) {
            wiki[language] = title;
        }
    }
    return wiki;
}

// The browser opener accepts only https; both hosts the taxonomy links to serve it.
std::string Https(std::string url)
{
    if (url.starts_with("http://")) {
        url.replace(0, 7, "https://");
    }
    return url;
}

// "2019/06/12" → "2019-06-12": one date form for every record.
std::string IsoDate(std::string date)
{
    // Only the positions of the slashes are checked, not the digits. A shorter form such as
    // "2019/6/12" has nine characters and is returned as it is.
    if (date.size() == 10 && date[4] == '/' && date[7] == '/') {
        date[4] = '-';
        date[7] = '-';
    }
    return date;
}

// "300 #not the ADI of E150a alone ..." → "300": the reader wants a bare number.
std::optional<std::string> Adi(std::optional<std::string> value)
{
    if (!value) {
        return std::nullopt;
    }
    // Without a "#", find gives npos and substr takes the whole value. A value that is only a
    // remark becomes empty and so counts as absent.
    std::string adi = engine::Text::Trim(value->substr(0, value->find('#')));
    return adi.empty() ? std::nullopt : std::optional<std::string>(adi);
}

// The taxonomy grades over-exposure as en:no, en:moderate or en:high; the app reads a value that ends
// in "yes" as a risk, so both grades of risk become en:yes.
std::optional<std::string> Overexposure(std::optional<std::string> value)
{
    if (!value) {
        return std::nullopt;
    }
    const std::string grade = engine::Text::ToLowerInvariant(*value);
    // Grades are matched without regard to case, with or without the "en:" prefix. Anything else,
    // "en:no" included, is passed on in its original spelling.
    if (grade == "en:moderate" || grade == "en:high" || grade == "moderate" || grade == "high") {
        return "en:yes";
    }
    return value;
}

// Leaves the key out when there is no value, so the records built with it hold neither nulls nor
// empty strings under these keys.
void SetIf(OrderedJson& item, const char* key, const std::optional<std::string>& value)
{
    if (value && !value->empty()) {
        item[key] = *value;
    }
}

// Builds one record; the order of the assignments is the order of the keys in the output. "code"
// and "names" are written even if names is empty, while the other keys appear only with a value.
// Unknown classes are added to the set shared by all records.
OrderedJson Item(const std::string& tag, const Sources& sources, const ClassIndex& index,
                 std::set<std::string>& unknownClasses)
{
    OrderedJson item = OrderedJson::object();
    // Only the leading letter is made a capital: "e150d" becomes "E150d".
    item["code"] = "E" + tag.substr(1);
    item["names"] = Names(sources);
    if (OrderedJson classes = Classes(sources, index, unknownClasses); !classes.empty()) {
        item["classes"] = std::move(classes);
    }
    SetIf(item, "vegan", Newer(sources, "vegan"));
    SetIf(item, "vegetarian", Newer(sources, "vegetarian"));
    SetIf(item, "palm", Newer(sources, "from_palm_oil"));
    SetIf(item, "efsa_title", Newer(sources, "efsa_evaluation"));
    const std::optional<std::string> url = Newer(sources, "efsa_evaluation_url");
    SetIf(item, "efsa_url", url ? std::optional<std::string>(Https(*url)) : std::nullopt);
    const std::optional<std::string> date = Newer(sources, "efsa_evaluation_date");
    SetIf(item, "efsa_date", date ? std::optional<std::string>(IsoDate(*date)) : std::nullopt);
    SetIf(item, "adi", Adi(Newer(sources, "efsa_evaluation_adi")));
    SetIf(item, "overexposure", Overexposure(Newer(sources, "efsa_evaluation_overexposure_risk")));
    if (OrderedJson wiki = Wiki(sources); !wiki.empty()) {
        item["wiki"] = std::move(wiki);
    }
    return item;
}

// E-numbers in numeric order, then by their letters: E100, E101, E101a, E1000.
bool CodeBefore(const std::string& a, const std::string& b)
{
    // Splits "e101a" into (101, "a"), and pairs compare by number first. As plain text "e1000"
    // would come before "e101". The tag needs a digit after the "e", or stoll throws; IsENumberTag
    // has ensured that for the tags sorted here.
    auto split = [](const std::string& tag) {
        std::size_t end = 1;
        while (end < tag.size() && IsDigit(tag[end])) {
            ++end;
        }
        // At most 18 digits are converted, which fit in a long long, so a very long number cannot
        // make stoll throw.
        return std::pair{std::stoll(tag.substr(1, std::min<std::size_t>(end - 1, 18))), tag.substr(end)};
    };
    return split(a) < split(b);
}

// Our own names for classes that shipped additives carry but the taxonomy leaves without a Latvian or
// Russian name, so that the additive screen does not fall back to English there. The taxonomy's own
// name, where it has one, wins.
struct ClassName {
    // Compared with TaxonomyEntry::Id, so it must be the canonical tag with its language prefix. A
    // synonym here would match nothing.
    std::string_view tag;
    std::string_view language;
    std::string_view name;
};
constexpr ClassName OwnClassNames[] = {
    {"en:sequestrant", "ru", "Комплексообразователь"},
    {"en:carrier", "lv", "Nesējviela"},
    {"en:carrier", "ru", "Носитель"},
    {"en:propellent-gas", "ru", "Пропеллент"},
    {"en:coagulant", "lv", "Koagulants"},
    {"en:coagulant", "ru", "Коагулянт"},
};

OrderedJson ClassItems(const std::vector<TaxonomyEntry>& classes)
{
    OrderedJson items = OrderedJson::array();
    for (const TaxonomyEntry& entry : classes) {
        OrderedJson names = OrderedJson::object();
        for (const auto& [language, synonyms] : entry.Synonyms) {
            if (!names.contains(language)) {
                // front() needs a non-empty list; ParseTaxonomy drops names lines that hold no
                // name. If a language has several lines, the first one names the class.
                names[language] = synonyms.front();
            }
        }
        // Runs after the taxonomy's names are in place, so the contains test lets an own name fill
        // a gap but not replace a name.
        for (const ClassName& own : OwnClassNames) {
            if (own.tag == entry.Id && !names.contains(own.language)) {
                names[std::string(own.language)] = own.name;
            }
        }
        items.push_back(OrderedJson{{"tag", entry.Id}, {"names", std::move(names)}});
    }
    return items;
}

// Puts the path before the reason, so the message tells which of the input files failed. On
// success error is left untouched.
std::optional<std::string> Read(const std::filesystem::path& path, std::string& error)
{
    std::string why;
    std::optional<std::string> text = engine::Files::ReadAll(path, &why);
    if (!text) {
        error = path.string() + ": " + why;
    }
    return text;
}

} // namespace

std::optional<AdditiveResources> ConvertAdditives(const std::filesystem::path& folder, std::string& error)
{
    const std::optional<std::string> text = Read(folder / "additives.txt", error);
    const std::optional<std::string> buildText =
        text ? Read(folder / "additives-build-2023-01.json", error) : std::nullopt;
    const std::optional<std::string> classesText =
        buildText ? Read(folder / "additives_classes.txt", error) : std::nullopt;
    // Each read is tried only after the one before it succeeded, so this one test covers all three
    // files and error still describes the first failure.
    if (!classesText) {
        return std::nullopt;
    }
    std::string parseError;
    const std::optional<OrderedJson> build = engine::ParseOrderedJson(*buildText, &parseError);
    if (!build || !build->is_object()) {
        error = "additives-build-2023-01.json: " + (build ? std::string("not a JSON object") : parseError);
        return std::nullopt;
    }

    AdditiveResources result;
    // byTag keeps the addresses of these elements and of values inside build. Both stay const and
    // live to the end of the function.
    const std::vector<TaxonomyEntry> additives = ParseTaxonomy(*text);
    const std::vector<TaxonomyEntry> classes = ParseTaxonomy(*classesText);
    const ClassIndex index(classes);

    // Tag without "en:" → its sources.
    std::map<std::string, Sources> byTag;
    for (const TaxonomyEntry& entry : additives) {
        // "en:E101(i)" is e101i in the build, not the tag form e101-i.
        const std::string tag =
            entry.Id.starts_with("en:") ? Compact(entry.Synonyms.front().second.front()) : "";
        // An entry outside "en:" has an empty tag here and fails the test. Taking the first name
        // above is valid because ParseTaxonomy keeps only entries with an Id, and the Id comes
        // from a first name. If two entries give one tag, the later one stays.
        if (IsENumberTag(tag)) {
            byTag[tag].Text = &entry;
        } else {
            ++result.Skipped;
        }
    }
    for (const auto& [key, value] : build->items()) {
        // Keys of the build are tested as they are, without Compact, so they must already have the
        // form "en:e101i".
        if (key.starts_with("en:") && IsENumberTag(std::string_view(key).substr(3)) && value.is_object()) {
            byTag[key.substr(3)].Build = &value;
        } else {
            ++result.Skipped;
        }
    }

    std::vector<std::string> tags;
    for (const auto& [tag, sources] : byTag) {
        tags.push_back(tag);
        // A tag exists only because at least one source set it, so exactly one of the three
        // counters grows for each tag.
        result.Merged += sources.Text && sources.Build ? 1 : 0;
        result.FromText += sources.Text && !sources.Build ? 1 : 0;
        result.FromBuild += !sources.Text && sources.Build ? 1 : 0;
    }
    // The map is in text order; this puts the tags in numeric order.
    std::sort(tags.begin(), tags.end(), CodeBefore);

    std::set<std::string> unknownClasses;
    OrderedJson items = OrderedJson::array();
    for (const std::string& tag : tags) {
        // The tags were copied from byTag, so operator[] finds an existing pair and adds none.
        items.push_back(Item(tag, byTag[tag], index, unknownClasses));
    }
    result.Additives = OrderedJson{{"items", std::move(items)}};
    result.Classes = OrderedJson{{"items", ClassItems(classes)}};
    // The set has already removed duplicates and sorted the tags, which keeps the report stable
    // between runs.
    result.UnknownClasses.assign(unknownClasses.begin(), unknownClasses.end());
    return result;
}

std::string WriteItems(const OrderedJson& resource)
{
    std::string out = "{\"items\": [\n";
    const OrderedJson& items = resource.at("items");
    for (std::size_t i = 0; i < items.size(); ++i) {
        // An indent of -1 puts the whole item on one line, and false leaves non-ASCII letters
        // readable as UTF-8. The replace handler writes U+FFFD for invalid bytes, which a decoded
        // title such as "%FF" can contain, where the default handler would throw.
        out += items[i].dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
        // JSON allows no comma after the last item. An empty list skips the loop and still gives a
        // valid document.
        out += i + 1 < items.size() ? ",\n" : "\n";
    }
    out += "]}\n";
    return out;
}

} // namespace kavero::tools
