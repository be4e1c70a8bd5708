/*
 * Turns keys into interface text: the language is settled on first use, the string table is loaded
 * on first lookup, and both live in one shared State. A formatted text passes through TWith, which
 * looks up the row, replaces plural blocks by the fitting branch and hands the rest to the
 * composite formatter with the same arguments and culture. Lookups fall back rather than fail: an
 * empty translation gives the English text, an unknown key gives the key. Select is the path that
 * stores a new language and raises Changed; In swaps it temporarily and silently.
 */
#include "kavero/app/loc.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "engine/core/json.h"
#include "engine/core/log.h"
#include "engine/core/prefs.h"
#include "engine/core/resources.h"
#include "engine/core/system_language.h"

namespace kavero {
namespace {

struct Row {
    std::string lv;
    std::string en;
    std::string ru;
};

// Both members are filled lazily, and empty means not settled yet. Assigning a fresh State is
// therefore a full reset.
struct State {
    std::optional<std::unordered_map<std::string, Row>> rows;
    std::optional<std::string> code;
};

State& Current()
{
    static State state;
    return state;
}

// A missing or non-string field becomes empty, which Text later treats as untranslated.
std::string TextField(const engine::Json& row, const char* name)
{
    auto it = row.find(name);
    return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Loaded at most once per run, whether it succeeds or not.
const std::unordered_map<std::string, Row>& Rows()
{
    auto& rows = Current().rows;
    if (rows) {
        return *rows;
    }
    // Set before loading, so each failure below leaves an empty table that counts as loaded: the
    // error is logged once and texts show as their keys.
    rows.emplace();
    std::string error;
    const std::optional<engine::Json> table = engine::Resources::LoadJson("Strings", &error);
    // No table and no error text means the resource is absent; with an error text it exists but
    // could not be used.
    if (!table && error.empty()) {
        engine::Log::Error("Resources/Strings.json missing");
        return *rows;
    }
    if (!table || !table->is_object()) {
        engine::Log::Error("Resources/Strings.json unreadable: " + (table ? "not an object" : error));
        return *rows;
    }
    const auto list = table->find("rows");
    if (list == table->end() || !list->is_array()) {
        return *rows;
    }
    // A repeated key overwrites the earlier row, so the last one wins.
    for (const engine::Json& row : *list) {
        if (!row.is_object()) {
            continue;
        }
        (*rows)[TextField(row, "key")] = Row{TextField(row, "lv"), TextField(row, "en"), TextField(row, "ru")};
    }
    return *rows;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// A plural block at `start` ("{0, plural, one {…} other {…}}"): its argument index, its branches by
// category and the position after it; nothing when the text there is not one.
struct PluralBlock {
    // The branch views point into the parsed text, which must outlive the block.
    std::size_t index = 0;
    std::vector<std::pair<std::string_view, std::string_view>> branches;
    std::size_t end = 0;
};

// Scans forward once from the opening brace and gives up at the first mismatch, leaving the caller
// to copy the text unchanged.
std::optional<PluralBlock> ReadPluralBlock(std::string_view text, std::size_t start)
{
    PluralBlock block;
    std::size_t i = start + 1;
    const std::size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        block.index = block.index * 10 + std::size_t(text[i++] - '0');
    }
    const auto skipSpaces = [&] {
        while (i < text.size() && IsSpace(text[i])) {
            ++i;
        }
    };
    skipSpaces();
    // An ordinary placeholder such as "{0}" stops here, at its closing brace, and is left to the
    // formatter.
    if (i == digits || i >= text.size() || text[i] != ',') {
        return std::nullopt;
    }
    ++i;
    skipSpaces();
    // At this point `i` is at most text.size(), so substr yields a shorter piece at the end of the
    // text instead of throwing.
    if (text.substr(i, 6) != "plural") {
        return std::nullopt;
    }
    i += 6;
    skipSpaces();
    if (i >= text.size() || text[i] != ',') {
        return std::nullopt;
    }
    ++i;
    for (;;) {
        skipSpaces();
        if (i >= text.size()) {
            return std::nullopt;
        }
        if (text[i] == '}') {
            block.end = i + 1;
            return block.branches.empty() ? std::nullopt : std::optional<PluralBlock>(block);
        }
        const std::size_t word = i;
        while (i < text.size() && text[i] >= 'a' && text[i] <= 'z') {
            ++i;
        }
        const std::string_view category = text.substr(word, i - word);
        skipSpaces();
        // Categories are runs of a to z, so a selector such as "=0" makes the whole block
        // unrecognised.
        if (category.empty() || i >= text.size() || text[i] != '{') {
            return std::nullopt;
        }
        // Branches are plain words: the number itself is written by a placeholder of its own.
        const std::size_t close = text.find_first_of("{}", i + 1);
        if (close == std::string_view::npos || text[close] != '}') {
            return std::nullopt;
        }
        block.branches.emplace_back(category, text.substr(i + 1, close - i - 1));
        i = close + 1;
    }
}

// The argument as the text shows it, for choosing its plural form.
std::string Shown(const engine::Text::FormatArg& arg, std::string_view culture)
{
    // A string argument is taken as it stands, so a number formatted beforehand, such as "1,5",
    // gets the plural form of what the reader sees.
    if (const auto* text = std::get_if<std::string>(&arg)) {
        return *text;
    }
    if (const auto* whole = std::get_if<std::int64_t>(&arg)) {
        return std::to_string(*whole);
    }
    if (const auto* single = std::get_if<float>(&arg)) {
        return engine::Text::ShortestNumber(*single, true, culture);
    }
    return engine::Text::ShortestNumber(std::get<double>(arg), false, culture);
}

// Every plural block replaced by the branch its argument calls for; anything else left for the
// composite formatter, which also reports what is malformed.
std::string ChoosePlurals(std::string_view text, std::span<const engine::Text::FormatArg> args)
{
    if (text.find("plural") == std::string_view::npos) {
        return std::string(text);
    }
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A doubled brace is an escape: both characters are copied, so the second one is not taken
        // for the start of a block, and the formatter still sees the pair.
        if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
            out += text.substr(i, 2);
            ++i;
            continue;
        }
        const std::optional<PluralBlock> block = c == '{' ? ReadPluralBlock(text, i) : std::nullopt;
        if (!block || block->index >= args.size()) {
            out += c;
            continue;
        }
        const std::string category = Loc::PluralCategory(Shown(args[block->index], Loc::Culture()));
        // An exact category match wins wherever it stands, then "other", then the first branch.
        // With branches one and other and the category "few", the choice starts at one, moves to
        // other and stays there.
        std::string_view chosen = block->branches.front().second;
        for (const auto& [name, branch] : block->branches) {
            if (name == category) {
                chosen = branch;
                break;
            }
            if (name == "other") {
                chosen = branch;
            }
        }
        out += chosen;
        // The loop's own increment then lands on the first character after the block.
        i = block->end - 1;
    }
    return out;
}

} // namespace

engine::Event<>& Loc::Changed()
{
    static engine::Event<> changed;
    return changed;
}

// The comparison is exact, so codes must already be lower case.
bool Loc::IsSupported(std::string_view code) { return std::ranges::find(Codes, code) != Codes.end(); }

// The reference is to the shared state, so Select and In change the string behind it; copy it to
// keep the old value.
const std::string& Loc::Code()
{
    auto& code = Current().code;
    if (!code) {
        code = Detect();
    }
    return *code;
}

std::string Loc::Detect()
{
    // An unset or unsupported preference fails the check below and is passed over without being
    // changed.
    const std::string stored = engine::Prefs::GetString("lang");
    if (IsSupported(stored)) {
        return stored;
    }
    const std::string phone = PhoneLanguage();
    if (IsSupported(phone)) {
        return phone;
    }
    return "en";
}

std::string Loc::PhoneLanguage()
{
    std::string error;
    if (const auto language = engine::LocaleLanguage(&error)) {
        if (!language->empty()) {
            // Returned even when unsupported: for "fr" the system language is not asked, and
            // Detect goes on to "en". Only a failed or empty answer reaches the second source.
            return engine::Text::ToLowerInvariant(*language);
        }
    } else {
        engine::Log::Warning("locale: " + error);
    }
    const std::string system = engine::SystemLanguage();
    return IsSupported(system) ? system : std::string();
}

std::string Loc::Text(std::string_view code, std::string_view key)
{
    const auto& rows = Rows();
    const auto it = rows.find(std::string(key));
    if (it == rows.end()) {
        return std::string(key);
    }
    const Row& row = it->second;
    // Any code other than "ru" and "en" reads the Latvian column.
    const std::string& text = code == "ru" ? row.ru : code == "en" ? row.en : row.lv;
    return text.empty() ? row.en : text;
}

std::string Loc::TWith(std::string_view key, std::span<const engine::Text::FormatArg> args)
{
    // Returning early keeps an unknown key out of the formatter, where braces in it would be read
    // as placeholders.
    if (!Has(key)) {
        return std::string(key);
    }
    const std::string text = Text(Code(), key);
    // Plural blocks go first because they are not composite format syntax. "{0} {0, plural, one
    // {day} other {days}}" with 5 in English becomes "{0} days", then "5 days". Without arguments
    // nothing is formatted, so doubled braces stay doubled.
    return args.empty() ? text : engine::Text::Format(ChoosePlurals(text, args), args, Culture());
}

std::string Loc::TIn(std::string_view code, std::string_view key) { return Text(code, key); }

std::string Loc::In(std::string_view code, const std::function<std::string()>& compose)
{
    // Code() settles the language if needed and is copied before the switch. The destructor puts
    // it back after `compose` has produced its result, or while an exception leaves.
    struct Restore {
        std::string previous;
        ~Restore() { Current().code = previous; }
    } restore{Code()};
    Current().code = std::string(code);
    return compose();
}

bool Loc::Has(std::string_view key) { return Rows().contains(std::string(key)); }

std::string_view Loc::Culture()
{
    const std::string& code = Code();
    if (code == "lv") {
        return "lv-LV";
    }
    if (code == "ru") {
        return "ru-RU";
    }
    return "en-GB";
}

void Loc::Select(std::string_view code)
{
    if (!IsSupported(code) || code == Code()) {
        return;
    }
    Current().code = std::string(code);
    engine::Prefs::SetString("lang", code);
    engine::Prefs::Save();
    // Raised last, when the language is already switched and stored, so listeners that fetch texts
    // get the new ones. An unsupported or unchanged code returned above without raising.
    Changed().Raise();
}

void Loc::Next()
{
    const auto it = std::ranges::find(Codes, Code());
    // From "ru", index 2, the next is (2 + 1) % 3 = 0, "lv". A current code outside the list
    // counts as index 0 and leads to "en".
    const std::size_t index = it == Codes.end() ? 0 : static_cast<std::size_t>(it - Codes.begin());
    Select(Codes[(index + 1) % Codes.size()]);
}

std::string Loc::Number(float value, int decimals)
{
    // Two decimals give the pattern "0.##", where # drops trailing zeros: 1.50 shows as 1.5. Zero
    // or fewer decimals give "0", a whole number.
    const std::string format = decimals <= 0 ? "0" : "0." + std::string(static_cast<std::size_t>(decimals), '#');
    return engine::Text::FormatNumber(value, format, Culture()).value_or(std::to_string(value));
}

std::string Loc::PluralCategory(std::string_view shownNumber)
{
    return engine::Text::PluralCategory(shownNumber, Culture());
}

std::string Loc::Unit(std::string_view unit)
{
    // Only the lookup is lower-cased: "kJ" looks for "measure.kj", and a unit without a row comes
    // back in its original spelling.
    const std::string key = "measure." + engine::Text::ToLowerInvariant(unit);
    return Has(key) ? T(key) : std::string(unit);
}

std::string Loc::Amount(float value, int decimals, std::string_view unit)
{
    // A no-break space, as in the string table, keeps the unit on the number's line.
    return Number(value, decimals) + "\u00a0" + Unit(unit);
}

// The next use detects the language and loads the table again. The event is a separate static, so
// its listeners remain.
void Loc::ResetForTests() { Current() = State{}; }

} // namespace kavero
