/*
 * Rates food additives from a built-in table and reduces the different spellings of a code to one
 * key. Lookups go through Normalize, which itself consults the table to decide whether a suffix
 * may be dropped. Codes the table lacks are described from AdditivesDb, which supplies names and
 * classes but no rating, so their risk stays Unknown. Texts for display are chosen at call time
 * from the string table, the database or the entry's own fields.
 */
#include "kavero/assessment/additives.h"

#include "engine/core/text.h"
#include "kavero/app/loc.h"
#include "kavero/assessment/additives_db.h"

namespace kavero {

namespace {

using AdditiveMap = std::map<std::string, AdditiveInfo, std::less<>>;

// Byte offset of the last UTF-8 character of a non-empty text.
std::size_t LastCharStart(std::string_view text)
{
    std::size_t i = text.size() - 1;
    // UTF-8 continuation bytes have the form 10xxxxxx, so the loop steps back until it meets a
    // byte that starts a character. For "Eé" (three bytes) it moves from 2 to 1. An empty text
    // would make the starting index wrap around, which is why callers must rule it out.
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) {
        --i;
    }
    return i;
}

// Counts the bytes that start a character and passes over continuation bytes, so "Eé" gives 2
// although it holds three bytes.
std::size_t CharCount(std::string_view text)
{
    std::size_t count = 0;
    for (const char c : text) {
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

} // namespace

std::string_view RiskName(Risk risk)
{
    switch (risk) {
    case Risk::None:
        return "None";
    case Risk::Limited:
        return "Limited";
    case Risk::Moderate:
        return "Moderate";
    case Risk::High:
        return "High";
    case Risk::Unknown:
        // Unknown leaves the switch to share the final return with values outside the enumeration.
        break;
    }
    return "Unknown";
}

// The key is upper-cased while the entry's Code keeps the spelling given. Adding a code a second
// time replaces the earlier entry without a warning, so a duplicate row would silently win over
// the one above it.
void Additives::Add(AdditiveMap& map, std::string_view code, std::string_view name, std::string_view role,
                    kavero::Risk risk, std::string_view reason)
{
    AdditiveInfo info{std::string(code), std::string(name), std::string(role), risk, std::string(reason)};
    map.insert_or_assign(engine::Text::ToUpperInvariant(code), std::move(info));
}

const AdditiveMap& Additives::Map()
{
    // The first call runs the lambda, and the language makes concurrent first callers wait for it.
    // The map is const afterwards, so references to its entries stay valid while the program runs.
    static const AdditiveMap map = [] {
        AdditiveMap m;
        using enum kavero::Risk;
        Add(m, "E100", "Curcumin", "colour", None, "natural");
        Add(m, "E102", "Tartrazine", "colour", Moderate, "children_attention");
        Add(m, "E104", "Quinoline yellow", "colour", Moderate, "children_attention");
        Add(m, "E110", "Sunset yellow FCF", "colour", Moderate, "children_attention");
        Add(m, "E120", "Carmine", "colour", Limited, "allergy");
        Add(m, "E122", "Azorubine", "colour", Moderate, "children_attention");
        Add(m, "E124", "Ponceau 4R", "colour", Moderate, "children_attention");
        Add(m, "E129", "Allura red AC", "colour", Moderate, "children_attention");
        Add(m, "E133", "Brilliant blue FCF", "colour", Limited, "synthetic_colour");
        Add(m, "E140", "Chlorophylls", "colour", None, "natural");
        Add(m, "E141", "Copper chlorophyllins", "colour", None, "natural");
        // Letter suffixes are part of the key because the variants are rated differently: E150A is
        // None, E150C is Moderate. A bare "E150" has no row and so comes out as Unknown.
        Add(m, "E150A", "Plain caramel", "colour", None, "none");
        Add(m, "E150C", "Ammonia caramel", "colour", Moderate, "caramel_4mei");
        Add(m, "E150D", "Sulphite ammonia caramel", "colour", Moderate, "caramel_4mei");
        Add(m, "E160A", "Carotenes", "colour", None, "natural");
        Add(m, "E160C", "Paprika extract", "colour", None, "natural");
        Add(m, "E162", "Beetroot red", "colour", None, "natural");
        Add(m, "E171", "Titanium dioxide", "colour", High, "efsa_not_safe");
        Add(m, "E200", "Sorbic acid", "preservative", None, "none");
        Add(m, "E202", "Potassium sorbate", "preservative", Limited, "low_concern");
        Add(m, "E210", "Benzoic acid", "preservative", Moderate, "benzene");
        Add(m, "E211", "Sodium benzoate", "preservative", Moderate, "benzene");
        Add(m, "E220", "Sulphur dioxide", "preservative", Moderate, "sulphites");
        Add(m, "E223", "Sodium metabisulphite", "preservative", Moderate, "sulphites");
        Add(m, "E224", "Potassium metabisulphite", "preservative", Moderate, "sulphites");
        Add(m, "E249", "Potassium nitrite", "preservative", High, "nitrosamines");
        Add(m, "E250", "Sodium nitrite", "preservative", High, "nitrosamines");
        Add(m, "E251", "Sodium nitrate", "preservative", High, "nitrosamines");
        Add(m, "E252", "Potassium nitrate", "preservative", High, "nitrosamines");
        Add(m, "E270", "Lactic acid", "acid", None, "none");
        Add(m, "E290", "Carbon dioxide", "gas", None, "none");
        Add(m, "E296", "Malic acid", "acid", None, "none");
        Add(m, "E300", "Ascorbic acid (vitamin C)", "antioxidant", None, "none");
        Add(m, "E301", "Sodium ascorbate", "antioxidant", None, "none");
        Add(m, "E306", "Tocopherols (vitamin E)", "antioxidant", None, "none");
        Add(m, "E320", "Butylated hydroxyanisole (BHA)", "antioxidant", High, "possible_carcinogen");
        Add(m, "E321", "Butylated hydroxytoluene (BHT)", "antioxidant", Moderate, "low_adi");
        Add(m, "E322", "Lecithins", "emulsifier", None, "none");
        Add(m, "E330", "Citric acid", "acid", None, "none");
        Add(m, "E331", "Sodium citrates", "acid", None, "none");
        Add(m, "E334", "Tartaric acid", "acid", None, "none");
        Add(m, "E338", "Phosphoric acid", "acid", Limited, "phosphates");
        Add(m, "E339", "Sodium phosphates", "stabiliser", Limited, "phosphates");
        Add(m, "E340", "Potassium phosphates", "stabiliser", Limited, "phosphates");
        Add(m, "E341", "Calcium phosphates", "stabiliser", Limited, "phosphates");
        Add(m, "E385", "Calcium disodium EDTA", "stabiliser", Moderate, "low_adi");
        Add(m, "E407", "Carrageenan", "thickener", Moderate, "gut");
        Add(m, "E410", "Locust bean gum", "thickener", None, "none");
        Add(m, "E412", "Guar gum", "thickener", None, "none");
        Add(m, "E415", "Xanthan gum", "thickener", None, "none");
        Add(m, "E420", "Sorbitol", "sweetener", Limited, "laxative");
        Add(m, "E433", "Polysorbate 80", "emulsifier", Moderate, "gut");
        Add(m, "E440", "Pectins", "thickener", None, "none");
        Add(m, "E450", "Diphosphates", "stabiliser", Limited, "phosphates");
        Add(m, "E451", "Triphosphates", "stabiliser", Limited, "phosphates");
        Add(m, "E452", "Polyphosphates", "stabiliser", Limited, "phosphates");
        Add(m, "E466", "Carboxymethyl cellulose", "thickener", Moderate, "gut");
        Add(m, "E471", "Mono- and diglycerides of fatty acids", "emulsifier", Limited, "low_concern");
        Add(m, "E472E", "DATEM", "emulsifier", Limited, "low_concern");
        Add(m, "E500", "Sodium carbonates", "raising", None, "none");
        Add(m, "E503", "Ammonium carbonates", "raising", None, "none");
        Add(m, "E551", "Silicon dioxide", "anticaking", Limited, "nanoparticles");
        Add(m, "E621", "Monosodium glutamate", "enhancer", Limited, "glutamate");
        Add(m, "E627", "Disodium guanylate", "enhancer", Limited, "low_concern");
        Add(m, "E631", "Disodium inosinate", "enhancer", Limited, "low_concern");
        Add(m, "E635", "Disodium 5'-ribonucleotides", "enhancer", Limited, "low_concern");
        Add(m, "E950", "Acesulfame K", "sweetener", Moderate, "sweetener_studies");
        // The reason does not fix the risk: "possible_carcinogen" goes with Moderate here and with
        // High for E320, so neither column can be derived from the other.
        Add(m, "E951", "Aspartame", "sweetener", Moderate, "possible_carcinogen");
        Add(m, "E952", "Cyclamate", "sweetener", Moderate, "low_adi");
        Add(m, "E954", "Saccharin", "sweetener", Limited, "sweetener_studies");
        Add(m, "E955", "Sucralose", "sweetener", Moderate, "sweetener_studies");
        Add(m, "E960", "Steviol glycosides", "sweetener", None, "none");
        Add(m, "E965", "Maltitol", "sweetener", Limited, "laxative");
        // A reason can accompany a risk of None; "laxative" stands beside Limited in the rows for
        // E420 and E965.
        Add(m, "E967", "Xylitol", "sweetener", None, "laxative");
        return m;
    }();
    return map;
}

std::string Additives::Normalize(std::string_view tag)
{
    // Cuts through the first colon only, whatever the language prefix is; a tag without a colon is
    // kept whole.
    if (const std::size_t colon = tag.find(':'); colon != std::string_view::npos) {
        tag.remove_prefix(colon + 1);
    }
    std::string code = engine::Text::ToUpperInvariant(engine::Text::Trim(tag));
    const AdditiveMap& map = Map();
    // An exact table match is returned before any letters are stripped. Text that does not begin
    // with E is not treated as an E-number and keeps its trailing letters.
    if (!code.starts_with('E') || map.contains(code)) {
        return code;
    }
    // Roman sub-numbering (E450i, E160aii) shares the rating of its parent entry.
    std::string_view shortened = code;
    // Strips trailing I, V and X one at a time without checking that they form a valid numeral.
    // "E160AII" loses two letters and stops at the A, giving "E160A".
    while (!shortened.empty() &&
           (shortened.back() == 'I' || shortened.back() == 'V' || shortened.back() == 'X')) {
        shortened.remove_suffix(1);
    }
    // The shortened form counts only if the table has it. "E999II" shortens to "E999", which has
    // no entry, so the full "E999II" is returned and can still be looked up in the database.
    if (map.contains(shortened)) {
        return std::string(shortened);
    }
    return code;
}

// Returns a copy, so callers may change the result without touching the table.
AdditiveInfo Additives::Get(std::string_view code)
{
    std::string normalized = Normalize(code);
    const AdditiveMap& map = Map();
    if (const auto found = map.find(normalized); found != map.end()) {
        return found->second;
    }
    AdditiveInfo info;
    // Takes the English name whatever the current language is; LocalName does the translating
    // later. Without a record or an English name, Name stays empty.
    if (const AdditivesDb::Record* record = AdditivesDb::Get(normalized)) {
        if (const std::string* english = record->Names.Find("en")) {
            info.Name = *english;
        }
    }
    // Moved from only here, because the database lookup above still needs the code.
    info.Code = std::move(normalized);
    info.Role = "unknown";
    info.Reason = "unknown";
    info.Risk = kavero::Risk::Unknown;
    return info;
}

std::string Additives::Pretty(std::string_view code)
{
    std::string normalized = Normalize(code);
    // A single character is returned unchanged, so a lone "E" does not become "e". The check also
    // keeps empty text away from LastCharStart.
    if (CharCount(normalized) < 2) {
        return normalized;
    }
    // Lowering the last character changes letters only, so digits and signs stay as they are.
    const std::size_t last = LastCharStart(normalized);
    // The split is at a byte offset that starts a character, so a multi-byte letter is not cut in
    // two. "E150D" splits at 4 into "E150" and "D".
    return normalized.substr(0, last) +
           engine::Text::ToLowerInvariant(std::string_view(normalized).substr(last));
}

std::string Additives::LocalName(const AdditiveInfo& a)
{
    const std::string code = Normalize(a.Code);
    // The code is normalised again because the caller may have filled in the struct itself.
    // "E150D" leads to the key "additive.name.e150d".
    const std::string key = "additive.name." + engine::Text::ToLowerInvariant(code);
    if (Loc::Has(key)) {
        return Loc::T(key);
    }
    if (const AdditivesDb::Record* record = AdditivesDb::Get(code)) {
        // Pick gives empty text for a record without names, and the search then falls through to
        // the entry's own name.
        if (std::string name = AdditivesDb::Pick(record->Names); !name.empty()) {
            return name;
        }
    }
    return a.Name;
}

std::string Additives::LocalRole(const AdditiveInfo& a)
{
    // A known role needs no database lookup: "colour" is shown through the key "role.colour".
    if (a.Role != "unknown") {
        return Loc::T("role." + a.Role);
    }
    const AdditivesDb::Record* record = AdditivesDb::Get(Normalize(a.Code));
    if (record == nullptr || record->Classes.empty()) {
        return Loc::T("role.unknown");
    }
    std::string joined;
    // Keeps the order of the record's classes. ClassName capitalises the names it finds, so each
    // is lowered before joining: "Colour" and "Thickener" become "colour, thickener".
    for (const std::string& tag : record->Classes) {
        if (!joined.empty()) {
            joined += ", ";
        }
        joined += engine::Text::ToLowerInvariant(AdditivesDb::ClassName(tag));
    }
    return joined;
}

} // namespace kavero
