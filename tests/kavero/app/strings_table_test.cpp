// The string table against the keys the app looks up: every key present, three non-empty texts,
// the same placeholders in every language, and every text fillable with the arguments its callers pass.

#include "engine/core/json.h"
#include "engine/core/resources.h"
#include "engine/core/text.h"
#include "kavero/app/loc.h"
#include "support/test_env.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kavero {
namespace {

// One key that the table must hold. The key is an owned string because many keys are joined at run
// time from the parts of a Family.
struct Expected {
    std::string key;
    int args = 0;           // how many arguments the callers pass
    // Lifts only the demand that each argument is shown. The text must still exist in every
    // language, and any placeholder it has must still be within range and the same in all
    // languages.
    bool mayIgnore = false; // the argument carries nothing the text needs to show
};

// A compile-time form of Expected: string_view lets the whole list be constexpr, and ExpectedKeys
// copies each key into a string. A new fixed key in the app needs a line in Literals, with the
// number of arguments its callers pass.
struct Literal {
    std::string_view key;
    int args;
};

// Keys looked up as they stand, with the number of arguments their callers pass.
// clang-format off
constexpr Literal Literals[] = {
    // launch, onboarding, shell
    {"lang.name", 0}, {"launch.caption", 0},
    {"intro.visual", 0}, {"intro.headline", 0}, {"intro.subtitle", 0}, {"intro.step1", 0},
    {"intro.step2", 0}, {"intro.step3", 0}, {"intro.start", 0}, {"intro.note", 0},
    {"tab.history", 0}, {"tab.settings", 0}, {"dialog.cancel", 0}, {"dialog.close", 0},
    // scanning and lookup
    {"scan.hint", 0}, {"scan.found", 0}, {"scan.open_short", 0}, {"scan.manual", 0},
    {"scan.manual_hint", 0}, {"scan.barcode", 0}, {"scan.open", 0}, {"scan.invalid", 0},
    {"scan.demo", 0}, {"scan.demo_hint", 0},
    {"status.loading", 1}, {"status.offline", 1}, {"status.not_found", 1}, {"status.busy", 1},
    {"data.updated", 0}, {"data.local_fallback", 0},
    {"camera.aim", 0}, {"camera.searching", 0}, {"camera.choose", 0}, {"camera.offline", 0},
    {"camera.wait", 0}, {"camera.no_match", 0}, {"camera.all", 0}, {"camera.back", 0},
    {"tool.name", 0}, {"tool.code", 0}, {"tool.demo", 0},
    {"label.hint", 0}, {"label.summary", 2}, {"label.none", 0},
    {"missing.title", 1}, {"missing.text", 0}, {"missing.button", 0},
    {"nutrition.hint", 0}, {"nutrition.hint_code", 1}, {"nutrition.read", 0}, {"nutrition.reading", 0},
    // pinned packages
    {"pin.mode", 0}, {"pin.mode_done", 0}, {"pin.mode_title", 0}, {"pin.steps", 0}, {"pin.button", 0},
    {"pin.count", 2}, {"pin.candidate", 0}, {"pin.none", 0}, {"pin.none_sub", 0}, {"pin.instruction", 1},
    {"pin.no_product", 0}, {"pin.camera", 0}, {"pin.low_detail", 0}, {"pin.failed", 0},
    {"pin.done_next", 1}, {"pin.done", 1}, {"pin.cleared", 0}, {"pin.clear", 0}, {"pin.clear_short", 0},
    {"ar.pin_title", 0},
    // basket
    {"basket.title", 1}, {"basket.empty_title", 0}, {"basket.empty", 0}, {"basket.sugar_total", 2},
    {"basket.sugar_missing", 1}, {"basket.sugar_unknown", 0}, {"basket.hint", 0}, {"basket.added", 2},
    {"basket.table", 0}, {"basket.list", 0}, {"basket.clear_confirm", 0}, {"basket.clear", 0},
    {"basket.list_title", 0}, {"basket.list_hint", 0}, {"basket.sugar_pack", 1},
    {"basket.sugar_100_excluded", 1}, {"basket.sugar_none", 0}, {"basket.pile_name", 0},
    {"basket.total", 0}, {"basket.total_partial", 2},
    // search by name
    {"package.find_title", 0}, {"package.confirm", 0}, {"package.query", 0},
    {"package.query_placeholder", 0}, {"package.search", 0}, {"package.searching", 0},
    {"package.enter_name", 0}, {"package.no_matches", 0}, {"package.offline", 0}, {"package.wait", 0},
    // AR table, comparison, guessing game
    {"ar.table_title", 0}, {"sheet.table", 0}, {"table.search", 0}, {"table.tap", 0}, {"table.move", 0},
    {"table.daily", 1}, {"table.limit", 1}, {"table.visible_short", 1}, {"table.reference_dynamic", 4},
    {"compare.button", 0}, {"compare.remove", 0}, {"compare.title", 0}, {"compare.hint", 0},
    {"compare.recent", 0}, {"compare.empty", 0}, {"compare.failed", 0}, {"compare.line", 3},
    {"guess.title", 0}, {"guess.show", 0}, {"guess.skip", 0}, {"guess.result", 3},
    {"guess.low", 0}, {"guess.high", 0}, {"guess.close", 0},
    // portions and amounts
    {"portion.100", 0}, {"portion.serving", 0}, {"portion.package", 0}, {"portion.per", 1},
    {"portion.label", 2}, {"measure.g", 0}, {"measure.ml", 0}, {"measure.kcal", 0}, {"measure.kj", 0},
    {"amount.title", 0}, {"amount.description", 1}, {"amount.package", 1}, {"amount.serving", 1},
    {"amount.placeholder", 0}, {"amount.save", 0}, {"amount.invalid", 0}, {"amount.unknown", 0},
    {"amount.edit", 0},
    // product screen
    {"score.index", 0}, {"score.estimate", 0}, {"score.insufficient", 0}, {"score.not_applicable", 0},
    {"score.explanation", 0}, {"score.how", 4}, {"score.yes", 0}, {"score.no", 0},
    {"score.local_model", 0}, {"score.capped", 0}, {"score.organic", 0}, {"score.source", 0},
    {"product.more", 0}, {"data.partial", 0}, {"data.short", 0}, {"data.unavailable", 0},
    {"data.nutrient_missing", 0}, {"data.refresh", 0},
    {"nutrient.sugar", 0}, {"nutrient.salt", 0}, {"nutrient.fat", 0}, {"nutrient.satfat", 0},
    {"nutrient.energy", 0}, {"nutrient.fiber", 0}, {"nutrient.protein", 0}, {"nutrient.fruit", 0},
    {"nutrient.sweeteners", 0}, {"nutrient.additives", 0},
    {"level.low", 0}, {"level.moderate", 0}, {"level.high", 0}, {"level.very_high", 0},
    {"level.good_source", 0}, {"level.sweeteners", 0}, {"level.organic", 0}, {"level.no_data", 0},
    {"level.safe_additives", 0}, {"level.no_additives", 0},
    {"section.negatives", 0}, {"section.positives", 0}, {"section.per100g", 0},
    {"section.per100ml", 0}, {"section.none", 0}, {"section.additives", 1}, {"section.how", 0},
    {"section.data", 0}, {"nutrition.per", 1},
    {"ingredients.title", 0}, {"ingredients.missing", 0}, {"ingredients.source", 0},
    {"alt.title", 0}, {"alt.badge", 2},
    // hand-entered products
    {"custom.default_name", 0}, {"custom.not_saved", 0}, {"nutrition.title", 0}, {"nutrition.desc", 1},
    {"nutrition.desc_none", 0}, {"nutrition.name", 0}, {"nutrition.code", 0},
    {"nutrition.code_optional", 0}, {"nutrition.package", 0}, {"nutrition.drink", 0},
    {"nutrition.energy", 0}, {"nutrition.fat", 0}, {"nutrition.satfat", 0}, {"nutrition.sugars", 0},
    {"nutrition.salt", 0}, {"nutrition.fiber", 0}, {"nutrition.protein", 0}, {"nutrition.save", 0},
    {"nutrition.invalid", 0},
    // additives
    {"additive.title", 0}, {"additive.our_rating", 0}, {"additive.facts", 0}, {"additive.function", 0},
    {"additive.adi", 0}, {"additive.adi_context", 0}, {"additive.adi_value", 1}, {"additive.adi_none", 0},
    {"additive.overexposure", 0}, {"additive.over_yes", 0}, {"additive.over_no", 0},
    {"additive.vegan", 0}, {"additive.vegetarian", 0}, {"additive.palm", 0}, {"additive.efsa_date", 0},
    {"additive.read_more", 0}, {"additive.wikipedia", 0}, {"additive.wiki_search", 0},
    {"additive.efsa", 0}, {"additive.efsa_sub", 0}, {"additive.off_sub", 0}, {"additive.unknown", 0},
    {"additive.none", 0}, {"additive.disclaimer", 0},
    // badges over packages
    {"badge.additives_ok", 0}, {"badge.additives_risky", 2}, {"badge.additives_unknown", 0},
    {"rank.best", 0}, {"rank.worst", 0}, {"rank.equal", 0}, {"rank.place", 1},
    // profile
    {"profile.title", 0}, {"profile.row", 0}, {"profile.row_sub", 0}, {"profile.active", 1},
    {"profile.intro", 0}, {"profile.allergens", 0}, {"profile.diet", 0}, {"profile.note", 0},
    {"profile.prompt", 0}, {"profile.prompt_sub", 0}, {"profile.contains", 1}, {"profile.traces", 1},
    {"profile.allergens_unknown", 0}, {"profile.not_vegan", 0}, {"profile.vegan_unknown", 0},
    {"profile.not_vegetarian", 0}, {"profile.vegetarian_unknown", 0}, {"profile.palm_oil", 0},
    {"profile.much_sugar", 0}, {"profile.much_salt", 0},
    {"norm.title", 0}, {"norm.dialog", 0}, {"norm.dialog_hint", 0}, {"norm.sugar", 0},
    {"norm.salt", 0}, {"norm.fat", 0}, {"norm.invalid", 0},
    // diary and history
    {"diary.title", 0}, {"diary.empty", 0}, {"diary.count", 1}, {"diary.entries", 0},
    {"diary.amount", 3}, {"diary.partial", 0}, {"diary.show_table", 0}, {"diary.week", 0},
    {"diary.norm_line", 1}, {"diary.pile_name", 0}, {"diary.today_total", 0}, {"diary.add", 0},
    {"diary.add_title", 0}, {"diary.add_hint", 0}, {"diary.sugar_short", 1}, {"diary.added", 2},
    {"diary.not_saved", 0}, {"share.failed", 0},
    {"day.today", 0}, {"day.yesterday", 0},
    {"history.empty_title", 0}, {"history.empty", 0}, {"history.scan", 0},
    // settings
    {"settings.group_app", 0}, {"settings.language", 0}, {"settings.theme", 0},
    {"settings.vibration", 0}, {"settings.group_ar", 0}, {"settings.portion", 0},
    {"settings.guess", 0}, {"settings.group_data", 0}, {"settings.offline", 0},
    {"settings.source", 0}, {"settings.clear", 0}, {"settings.clear_confirm", 0},
    {"settings.clear_yes", 0}, {"settings.group_about", 0}, {"settings.how", 0},
    {"settings.tutorial", 0}, {"settings.about", 0}, {"settings.credits", 0},
    // voice and share
    {"voice.listen", 0}, {"voice.score", 3}, {"voice.no_score", 1}, {"voice.nutrient", 2},
    {"voice.better", 2}, {"share.title", 0}, {"share.text", 3}, {"share.footer", 0},
};
// clang-format on

// Keys composed at run time: prefix + name (+ suffix).
struct Family {
    // Each name gives one key: "diet." with "vegan" and "_sub" is diet.vegan_sub, and an empty
    // suffix leaves diet.vegan. The argument count holds for every name of the family.
    std::string_view prefix;
    std::vector<std::string_view> names;
    std::string_view suffix;
    int args;
};

std::vector<Family> Families()
{
    // These lists serve several families, so one more name here demands a text in each family that
    // uses the list. A new diet, for example, needs both its own text and its "_sub" text.
    const std::vector<std::string_view> nutrients = {"sugar", "salt", "fat"};
    const std::vector<std::string_view> diets = {"vegan", "vegetarian", "nopalmoil", "lesssugar", "lesssalt"};
    const std::vector<std::string_view> norms = {"euadult", "who", "custom"};
    const std::vector<std::string_view> guide = {"p1", "p2", "p3", "p4", "p5"};
    return {
        {"rating.", {"excellent", "good", "poor", "bad", "unknown", "not_applicable"}, "", 0},
        {"risk.", {"none", "limited", "moderate", "high", "unknown"}, "", 0},
        {"level.risk_", {"limited", "moderate", "high"}, "", 0},
        {"role.",
         {"colour", "preservative", "acid", "gas", "antioxidant", "emulsifier", "stabiliser", "thickener",
          "sweetener", "raising", "anticaking", "enhancer", "unknown"},
         "",
         0},
        {"reason.",
         {"natural",      "children_attention",  "allergy",     "synthetic_colour",  "none",
          "caramel_4mei", "efsa_not_safe",       "low_concern", "benzene",           "sulphites",
          "nitrosamines", "possible_carcinogen", "low_adi",     "phosphates",        "gut",
          "laxative",     "nanoparticles",       "glutamate",   "sweetener_studies", "unknown"},
         "",
         0},
        {"allergen.",
         {"gluten", "milk", "eggs", "nuts", "peanuts", "soybeans", "fish", "crustaceans", "molluscs",
          "celery", "mustard", "sesame-seeds", "sulphur-dioxide-and-sulphites", "lupin"},
         "",
         0},
        {"diet.", diets, "", 0},
        {"diet.", diets, "_sub", 0},
        {"norm.", norms, "", 0},
        {"norm.", norms, "_sub", 0},
        {"theme.", {"system", "light", "dark"}, "", 0},
        {"mode.", {"scan", "label", "nutrition", "basket"}, "", 0},
        {"unit.", nutrients, "", 1},
        {"pile.", {"sugar", "salt", "fat", "protein"}, "", 1},
        {"guess.question.", nutrients, "", 1},
        {"guess.unit.", nutrients, "", 1},
        {"table.model_", nutrients, "", 0},
        {"profile.verdict_", {"suitable", "check", "unsuitable"}, "", 0},
        {"source.", {"online", "cache", "demo", "offline", "manual", "basket", "diary"}, "", 0},
        {"value.", {"yes", "no", "maybe"}, "", 0},
        {"how.", guide, "", 0},
        {"how.", guide, ".title", 0},
    };
}

// Builds the full list that the tests walk: the fixed keys, the one key that may ignore its
// argument, and then every family multiplied out.
std::vector<Expected> ExpectedKeys()
{
    std::vector<Expected> keys;
    for (const Literal& literal : Literals) {
        keys.push_back({std::string(literal.key), literal.args});
    }
    // Pin mode's first status gets an empty text, so that every pin status takes one argument.
    keys.push_back({"pin.start", 1, true});
    for (const Family& family : Families()) {
        // For "how.", the name "p1" and the suffix ".title" this gives how.p1.title.
        for (std::string_view name : family.names) {
            keys.push_back(
                {std::string(family.prefix) + std::string(name) + std::string(family.suffix), family.args});
        }
    }
    return keys;
}

// Holds an entry for every code in Loc::Codes, with an empty text where the row has none, so a
// lookup by code cannot fail.
struct RawRow {
    std::map<std::string, std::string> texts; // language code → text
};

struct RawTable {
    std::map<std::string, RawRow> rows;
    // One element for each repetition: a key found three times is listed twice.
    std::vector<std::string> duplicates;
};

// The table as the file holds it, without the English fallback of Loc.
RawTable LoadRaw()
{
    // If the file cannot be loaded or parsed, or has no array of rows, the result is an empty
    // table and not an error. HoldsEveryKeyWithThreeTexts asserts that rows were read.
    RawTable table;
    const std::optional<std::string> text = engine::Resources::LoadText("Strings");
    if (!text) {
        return table;
    }
    const std::optional<engine::Json> json = engine::ParseJson(*text);
    // The order matters: the document must have parsed before "rows" is looked for, and "rows"
    // must exist before its type is read.
    if (!json || !json->contains("rows") || !(*json)["rows"].is_array()) {
        return table;
    }
    for (const engine::Json& row : (*json)["rows"]) {
        // A row without a text key cannot be filed under anything and is passed over. If it was
        // meant to be an expected key, that key is then reported as absent.
        if (!row.is_object() || !row.contains("key") || !row["key"].is_string()) {
            continue;
        }
        const std::string key = row["key"].get<std::string>();
        // Must come before the lookup below, because operator[] inserts the key and every row
        // would then look like a repetition.
        if (table.rows.contains(key)) {
            table.duplicates.push_back(key);
        }
        // A repeated key reuses its entry, and the loop below assigns every language again, so the
        // last row wins, as it does in Loc.
        RawRow& raw = table.rows[key];
        for (std::string_view code : Loc::Codes) {
            const auto it = row.find(std::string(code));
            // An absent text and one that is not a string both become an empty text, which the
            // first test reports for that language.
            raw.texts[std::string(code)] = it != row.end() && it->is_string() ? it->get<std::string>() : "";
        }
    }
    return table;
}

// Where the plural block that opens at `open` closes, or npos.
std::size_t PluralBlockEnd(std::string_view text, std::size_t open)
{
    // `open` must point at the opening brace, which brings the depth to 1. In "{0, plural, one {x}
    // other {y}}" each branch goes to 2 and back to 1, and only the last brace reaches 0. Without
    // that last brace the depth ends at 1 and the result is npos.
    int depth = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
        if (text[i] == '{') {
            ++depth;
        } else if (text[i] == '}' && --depth == 0) {
            return i;
        }
    }
    return std::string_view::npos;
}

// The placeholders of a composite format (index → whether it carries a number format), or nothing when
// its braces do not pair up.
std::optional<std::map<int, bool>> Placeholders(std::string_view text)
{
    // Walks the text once from left to right. Each opening brace is read as a whole placeholder
    // and the walk jumps to its end, so a closing brace met on the way belongs to nothing.
    std::map<int, bool> found;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Doubled braces stand for one literal brace. Both characters are skipped here, before the
        // checks below could take them for a placeholder or an unpaired brace.
        if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
            ++i;
            continue;
        }
        if (c == '}') {
            return std::nullopt;
        }
        if (c != '{') {
            continue;
        }
        // For a plural block this is the end of its first branch, not of the block: "{0, plural,
        // one {cube} other {cubes}}" is cut to "0, plural, one {cube". That is enough, since the
        // index and the word "plural" come before any branch.
        const std::size_t close = text.find('}', i);
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view item = text.substr(i + 1, close - i - 1);
        // The index ends at the first colon or comma. When neither is there, both searches give
        // npos, the largest value, and substr takes the whole item: "0:0.#" and "0" both give "0".
        const std::string_view index = item.substr(0, std::min(item.find(':'), item.find(',')));
        // The empty case needs its own test, because all_of is true for an empty range. Only
        // digits get past here, so stoi below has a number to read.
        if (index.empty() || !std::ranges::all_of(index, [](char d) { return d >= '0' && d <= '9'; })) {
            return std::nullopt;
        }
        // A plural block takes a number and shows one of its branches in its place.
        if (item.find(',') != std::string_view::npos &&
            engine::Text::Trim(item.substr(item.find(',') + 1)).starts_with("plural")) {
            // The end is searched again from the opening brace, because `close` lies inside the
            // block.
            const std::size_t end = PluralBlockEnd(text, i);
            if (end == std::string_view::npos) {
                return std::nullopt;
            }
            // Marked as a number format so that Fill passes a number, which is what picks a
            // branch.
            found[std::stoi(std::string(index))] = true;
            // Jumps over the branches; otherwise "{cube}" would be read as a placeholder with a
            // bad index and the whole text rejected.
            i = end;
            continue;
        }
        // A reference into the map, which starts as false for a new index. Once set it stays set,
        // so a text with both {0} and {0:0.#} counts argument 0 as a number, whichever comes
        // first.
        bool& numberFormat = found[std::stoi(std::string(index))];
        numberFormat = numberFormat || item.find(':') != std::string_view::npos;
        i = close;
    }
    return found;
}

// Drops the number formats, so two languages may format the same argument differently and still
// match.
std::set<int> Indices(const std::map<int, bool>& placeholders)
{
    std::set<int> indices;
    for (const auto& [index, numberFormat] : placeholders) {
        indices.insert(index);
    }
    return indices;
}

// The closing bracket keeps the markers apart: without it "<arg1" would also be found inside
// "<arg10>".
std::string Marker(int index)
{
    return "<arg" + std::to_string(index) + ">";
}

// Fills `key` in the current language with `count` arguments: a recognisable text for a plain
// placeholder, a raw number where the text asks for a number format.
std::string Fill(std::string_view key, int count, const std::map<int, bool>& placeholders)
{
    std::vector<engine::Text::FormatArg> args;
    // Goes by the arguments the callers pass and not by the placeholders found, so an argument
    // that the text leaves out is still passed.
    for (int index = 0; index < count; ++index) {
        const auto it = placeholders.find(index);
        if (it != placeholders.end() && it->second) {
            // A number's written form depends on the language, 2.5 or 2,5, and a plural block may
            // not show it at all. Such arguments are therefore not searched for in the filled
            // text.
            args.emplace_back(2.5);
        } else {
            args.emplace_back(Marker(index));
        }
    }
    // The caller must already have switched the language. Without arguments the plain lookup is
    // used, which leaves braces as they stand.
    return count == 0 ? Loc::T(key) : Loc::TWith(key, args);
}

// Puts each failure on its own line below the assertion, so one run shows all broken texts and not
// just the first.
std::string Report(const std::vector<std::string>& failures)
{
    std::string text;
    for (const std::string& failure : failures) {
        text += "\n  " + failure;
    }
    return text;
}

// Members are set up in the order they are declared, so the app environment exists before LoadRaw
// reads the resources. GoogleTest creates the fixture anew for each test, so no test sees changes
// made by another.
class StringsTable : public ::testing::Test {
protected:
    testing::FreshApp app;
    RawTable raw = LoadRaw();
    std::vector<Expected> expected = ExpectedKeys();
};

TEST_F(StringsTable, HoldsEveryKeyWithThreeTexts)
{
    // Stops here when nothing loaded; otherwise every key would be listed as missing and hide the
    // real cause.
    ASSERT_FALSE(raw.rows.empty()) << "the string table did not load";
    std::vector<std::string> failures;
    for (const Expected& e : expected) {
        // Asks both the app's own lookup and the file as read here. The second check also guards
        // rows.at below, which throws for a key it does not hold.
        if (!Loc::Has(e.key) || !raw.rows.contains(e.key)) {
            failures.push_back(e.key + ": missing");
            continue;
        }
        // The raw texts are checked because Loc would cover an empty Latvian or Russian text with
        // the English one.
        for (const auto& [code, text] : raw.rows.at(e.key).texts) {
            if (text.empty()) {
                failures.push_back(e.key + ": no " + code + " text");
            }
        }
    }
    EXPECT_TRUE(failures.empty()) << Report(failures);
}

TEST_F(StringsTable, HoldsEachKeyOnce)
{
    EXPECT_TRUE(raw.duplicates.empty()) << Report(raw.duplicates);
}

TEST_F(StringsTable, PlaceholdersMatchTheArgumentsInEveryLanguage)
{
    std::vector<std::string> failures;
    for (const Expected& e : expected) {
        const auto row = raw.rows.find(e.key);
        if (row == raw.rows.end()) {
            continue; // reported as missing above
        }
        // The placeholders of the first language with a readable text; the other languages are
        // compared with this set.
        std::optional<std::set<int>> first;
        for (const auto& [code, text] : row->second.texts) {
            const std::optional<std::map<int, bool>> placeholders = Placeholders(text);
            const std::string where = e.key + " (" + code + "): ";
            // A lookup without arguments does no formatting, so even a doubled brace would appear
            // on screen as two.
            if (e.args == 0) {
                // Texts without arguments are shown as they stand, braces and all.
                if (text.find_first_of("{}") != std::string::npos) {
                    failures.push_back(where + "braces in a text that takes no arguments");
                }
                continue;
            }
            if (!placeholders) {
                failures.push_back(where + "unpaired braces");
                continue;
            }
            const std::set<int> indices = Indices(*placeholders);
            for (int index : indices) {
                // Indices count from 0, so with two arguments {0} and {1} are valid and {2} is
                // reported.
                if (index >= e.args) {
                    failures.push_back(where + "{" + std::to_string(index) + "} but only " +
                                       std::to_string(e.args) + " argument(s)");
                }
            }
            // With three arguments, a text that shows only {0} and {2} is reported for {1}.
            // Leaving an argument out is accepted only where mayIgnore is set.
            for (int index = 0; index < e.args && !e.mayIgnore; ++index) {
                if (!indices.contains(index)) {
                    failures.push_back(where + "argument {" + std::to_string(index) + "} not shown");
                }
            }
            // For most keys the two loops above already require exactly the indices from 0 up to
            // the count. This comparison matters most for a key with mayIgnore, where one language
            // could show the argument and another leave it out without breaking either rule.
            if (first && *first != indices) {
                failures.push_back(e.key + ": placeholders differ between languages");
            }
            if (!first) {
                first = indices;
            }
        }
    }
    EXPECT_TRUE(failures.empty()) << Report(failures);
}

TEST_F(StringsTable, EveryTextFillsWithItsArguments)
{
    std::vector<std::string> failures;
    for (std::string_view code : Loc::Codes) {
        for (const Expected& e : expected) {
            const auto row = raw.rows.find(e.key);
            if (row == raw.rows.end() || e.args == 0) {
                continue;
            }
            // LoadRaw stores an entry for every code, so at() finds one even where the translation
            // is empty.
            const std::string& text = row->second.texts.at(std::string(code));
            // A text with unpaired braces is treated as having no placeholders. It then gets
            // markers for all its arguments, and the check for lost arguments has nothing to go
            // through; the previous test reports the braces.
            const std::map<int, bool> placeholders = Placeholders(text).value_or(std::map<int, bool>{});
            // In puts the language back after each text, so the order of keys and languages has no
            // effect on the result.
            const std::string filled = Loc::In(code, [&] { return Fill(e.key, e.args, placeholders); });
            const std::string where = e.key + " (" + std::string(code) + "): ";
            // A text with braces that comes back unchanged was not formatted at all. The brace
            // test comes first because a text without placeholders, such as an ignored argument
            // allows, rightly comes back the same.
            if (text.find_first_of("{}") != std::string::npos && filled == text) {
                failures.push_back(where + "not filled: " + text);
                continue;
            }
            for (const auto& [index, numberFormat] : placeholders) {
                // Finds an argument that is dropped even though the rest of the text was filled.
                if (!numberFormat && filled.find(Marker(index)) == std::string::npos) {
                    failures.push_back(where + "argument {" + std::to_string(index) + "} lost: " + filled);
                }
            }
        }
    }
    EXPECT_TRUE(failures.empty()) << Report(failures);
}

TEST_F(StringsTable, PluralBlocksGiveEveryFormTheirLanguageHas)
{
    // The plural categories whole numbers and fractions can fall into in each language. A block
    // must name exactly this set: a category too many fails just as one too few does.
    const std::map<std::string, std::set<std::string>> forms = {
        {"lv", {"zero", "one", "other"}}, {"en", {"one", "other"}}, {"ru", {"one", "few", "many", "other"}}};
    // The outer group catches the whole run of branches, since a repeated group by itself would
    // keep only its last match. Branch texts may not contain braces, so a block with a placeholder
    // inside a branch does not match.
    const std::regex block(R"(\{\d+\s*,\s*plural\s*,((?:\s*[a-z]+\s*\{[^{}]*\})+)\s*\})");
    // Splits that run: " one {cube} other {cubes}" gives "one" and "other".
    const std::regex branch(R"(([a-z]+)\s*\{[^{}]*\})");
    std::vector<std::string> failures;
    int blocks = 0;
    // Goes through every row of the file, not just the expected keys, so plural blocks in other
    // rows are held to the same rule.
    for (const auto& [key, row] : raw.rows) {
        for (const auto& [code, text] : row.texts) {
            for (std::sregex_iterator it(text.begin(), text.end(), block), end; it != end; ++it) {
                ++blocks;
                std::set<std::string> named;
                // Needs a name of its own: the iterator below keeps positions inside this string,
                // and a temporary would be gone before the loop body ran.
                const std::string branches = (*it)[1].str();
                for (std::sregex_iterator b(branches.begin(), branches.end(), branch); b != end; ++b) {
                    named.insert((*b)[1].str());
                }
                if (named != forms.at(code)) {
                    failures.push_back(key + " (" + code + "): " + it->str());
                }
            }
            // The loop above passes silently over a block the pattern cannot match, for instance
            // one without its last brace. A text that mentions "plural" but has no matching block
            // is reported here.
            if (text.find("plural") != std::string::npos && !std::regex_search(text, block)) {
                failures.push_back(key + " (" + code + "): a malformed plural block");
            }
        }
    }
    // Fails if the pattern matches nothing in the whole table, in which case the comparisons above
    // would never have run.
    EXPECT_GT(blocks, 0);
    EXPECT_TRUE(failures.empty()) << Report(failures);
}

TEST_F(StringsTable, LoadingLineNamesTheBarcodeInLatvian)
{
    // The barcode is passed as text, so it must appear digit for digit, with no number formatting.
    const std::string line = Loc::In("lv", [] { return Loc::T("status.loading", "4750001234565"); });
    EXPECT_NE(line.find("4750001234565"), std::string::npos) << line;
}

} // namespace
} // namespace kavero
