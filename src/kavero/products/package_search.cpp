/*
 * Finds packaged products for typed, scanned or camera-read text, first in a local index and then,
 * when allowed, through an online search service whose hits are merged in. The local index is
 * loaded on first use into one process-wide state, either as a mapped file or, failing that, as
 * records read from JSON. Both forms are ranked by the same prepared query, so they share one set
 * of scoring rules. Query and product texts must pass through the same normalisation before they
 * are compared. An online search ranks locally, checks the shared request time, waits for the
 * answer and then reports through its callback.
 */
#include "kavero/products/package_search.h"

#include "engine/core/json.h"
#include "engine/core/log.h"
#include "engine/core/resources.h"
#include "engine/core/text.h"
#include "engine/core/ticks.h"
#include "engine/net/web_request.h"
#include "kavero/app/hosts.h"
#include "kavero/app/loc.h"
#include "kavero/products/gtin.h"
#include "kavero/products/package_index.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <set>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>
#include <unordered_map>
#include <unordered_set>

namespace kavero {
namespace {

using Matches = PackageSearch::Matches;
using MatchRef = PackageSearch::MatchRef;

// Counted in characters, not bytes, so the cut does not depend on how many bytes a letter takes in
// UTF-8.
constexpr std::size_t MaxQueryLength = 64;

// Everything the search remembers between calls. After loading, either the mapped file with its
// lazily made records is in use, or the list with its rankable flags, code map and word counts;
// the request time applies to both.
struct SearchIndex {
    // Being engaged also marks the load as done, even if the list inside is empty.
    std::optional<Matches> index;
    /// The built index file, when there is one: `index` then stays empty and entries become records
    /// on first use, each once, so that what the service adds to a record lasts for the run.
    std::optional<PackageIndex> mapped;
    // Keyed by entry number. The pointers are shared with callers, so a change to a record shows
    // up everywhere it is held.
    std::unordered_map<std::uint32_t, MatchRef> records;
    /// The records the service completed: ranked from their own fields, whatever the file says.
    std::unordered_set<std::uint32_t> completed;
    /// Per index entry: its code passes the check digit and occurs there for the first time.
    std::vector<bool> rankable;
    // Filled from the JSON index only. Entries without a code are left out, and of several entries
    // with one code the last stays.
    std::unordered_map<std::string, MatchRef> byCode;
    // The number of JSON index entries with each word, counted when a weight is first asked for.
    std::optional<std::unordered_map<std::string, int>> df;
    int docs = 0;
    // The earliest UTC time, in ticks, at which the next request may start; zero lets the first
    // one through.
    std::int64_t nextRequestUtc = 0;
};

// The single instance is made on the first call and lives until the program ends, so references to
// it stay valid across a routine's waits. Nothing here locks it, so its users must not run at the
// same time.
SearchIndex& State()
{
    static SearchIndex state;
    return state;
}

// Letters and digits stay; every run of anything else becomes one blank, never at the start.
std::string KeepWords(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t offset = 0;
    bool pendingBlank = false;
    while (offset < length) {
        const std::int32_t start = offset;
        UChar32 c = 0;
        // Advances the offset past the character and gives a negative value for malformed UTF-8,
        // which then separates words like punctuation does.
        U8_NEXT(bytes, offset, length, c);
        if (c >= 0 && (u_isalpha(c) || u_isdigit(c))) {
            // The blank is written only when another word follows, so the result has none at its
            // end either.
            if (pendingBlank && !out.empty()) {
                out += ' ';
            }
            pendingBlank = false;
            out.append(
                text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
        } else {
            pendingBlank = true;
        }
    }
    return out;
}

// KeepWords of the text's comparison form (decomposed, marks dropped, lower case), the steps done on one
// UTF-16 copy: one conversion each way instead of one for each step.
std::string UnicodeWords(std::string_view text)
{
    // The ICU piece takes a 32-bit length, so a longer text is cut at that bound instead of
    // overflowing it.
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX))));
    UErrorCode status = U_ZERO_ERROR;
    if (const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status); U_SUCCESS(status)) {
        icu::UnicodeString decomposed = nfd->normalize(source, status);
        // If the normaliser is unavailable or fails, the text goes on undecomposed: accented
        // letters then keep their marks, but words still come out.
        if (U_SUCCESS(status)) {
            source = std::move(decomposed);
        }
    }
    icu::UnicodeString kept;
    for (std::int32_t i = 0; i < source.length();) {
        const UChar32 c = source.char32At(i);
        // After decomposition an accent is a character of its own, so "é" is "e" plus a mark, and
        // dropping the mark leaves "e".
        if (u_charType(c) != U_NON_SPACING_MARK) {
            kept.append(c);
        }
        i += U16_LENGTH(c);
    }
    // The root locale keeps the result the same whatever language the system uses; Turkish rules,
    // for instance, would lower "I" to a different letter.
    kept.toLower(icu::Locale::getRoot());
    std::string out;
    out.reserve(text.size());
    bool pendingBlank = false;
    for (std::int32_t i = 0; i < kept.length();) {
        const UChar32 c = kept.char32At(i);
        i += U16_LENGTH(c);
        if (u_isalpha(c) || u_isdigit(c)) {
            if (pendingBlank && !out.empty()) {
                out += ' ';
            }
            pendingBlank = false;
            char bytes[U8_MAX_LENGTH];
            std::int32_t length = 0;
            // This macro does not check the buffer; it fits because one code point needs at most
            // U8_MAX_LENGTH bytes.
            U8_APPEND_UNSAFE(bytes, length, c);
            out.append(bytes, static_cast<std::size_t>(length));
        } else {
            pendingBlank = true;
        }
    }
    return out;
}

// Keeps empty parts: two separators in a row give an empty string between them, and an empty text
// gives one empty part.
std::vector<std::string> Split(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Equality is let through so that a text ending in a separator still yields its last, empty
    // part.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Splits at blanks only and skips empty pieces, so it expects text whose other separators are
// already gone. The words are copies and may outlive the text, which lets callers pass a
// temporary.
std::vector<std::string> Words(std::string_view text)
{
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        if (end > start) {
            words.emplace_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return words;
}

// Digits do not count, so a line such as "500 2024" has no letter. Malformed bytes are passed
// over.
bool HasLetter(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t offset = 0;
    while (offset < length) {
        UChar32 c = 0;
        U8_NEXT(bytes, offset, length, c);
        if (c >= 0 && u_isalpha(c)) {
            return true;
        }
    }
    return false;
}

std::string CutQuery(std::string text)
{
    if (engine::Text::Characters(text) > MaxQueryLength) {
        // The cut can fall just after a word and leave a blank at the end, hence the trim after
        // it.
        text = engine::Text::Trim(engine::Text::Leading(text, MaxQueryLength));
    }
    return text;
}

// A value as text: a string unchanged, anything else in its JSON form; absent or null: empty.
std::string TextOf(const engine::Json& object, const char* key)
{
    if (!object.is_object()) {
        return {};
    }
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return {};
    }
    // A code sent as the number 40123455 becomes the text "40123455", so services may send codes
    // either way.
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// Stricter than TextOf: a value of another type counts as absent. The optional keeps an absent
// field apart from an empty one, which matters for terms. The object must be a JSON object.
std::optional<std::string> StringField(const engine::Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

// Gives only the kind of error, for the log: "[json.exception.parse_error.101] ..." becomes
// "parse_error". Messages of another shape give the plain word "exception".
std::string ExceptionTypeName(const std::exception& error)
{
    // nlohmann's messages begin "[json.exception.<type>.<id>]".
    const std::string_view what = error.what();
    constexpr std::string_view Prefix = "[json.exception.";
    if (what.starts_with(Prefix)) {
        const std::size_t end = what.find('.', Prefix.size());
        if (end != std::string_view::npos) {
            return std::string(what.substr(Prefix.size(), end - Prefix.size()));
        }
    }
    return "exception";
}

// Higher scores first, equal scores by ascending code, so the order does not hang on how the list
// was put together. Both pointers must be set.
bool ByScoreThenCode(const std::pair<float, MatchRef>& a, const std::pair<float, MatchRef>& b)
{
    if (a.first != b.first) {
        return a.first > b.first;
    }
    return a.second->code < b.second->code;
}

// Folds one more text into a running hash. The result depends on the order of the calls, so a text
// moving from name to brand normally changes the key.
std::size_t Mix(std::size_t seed, std::string_view text)
{
    return seed ^ (std::hash<std::string_view>{}(text) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// The words are views into the text, which must outlive them. The vector is emptied but keeps its
// storage, so one buffer can serve a whole ranking run without new allocations.
void SplitInto(std::string_view text, std::vector<std::string_view>& words)
{
    words.clear();
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        if (end > start) {
            words.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
}

// Some blank-separated word of `text` begins with `start`.
bool HasWordStart(std::string_view text, std::string_view start)
{
    std::size_t at = text.find(start);
    while (at != std::string_view::npos) {
        // A hit inside a word does not count: "ilk" is found in "oat milk" but follows an "m", so
        // the search goes on from the next position.
        if (at == 0 || text[at - 1] == ' ') {
            return true;
        }
        at = text.find(start, at + 1);
    }
    return false;
}

// Gives 1 for an equal word, 0.8 for a near one and 0 otherwise. All tokens are tried for equality
// first, so a near match early in the list cannot hide an exact one further on.
template <typename Tokens> float MatchOver(std::string_view term, const Tokens& tokens)
{
    for (const auto& token : tokens) {
        if (std::string_view(token) == term) {
            return 1;
        }
    }
    const std::size_t termLength = engine::Text::Characters(term);
    // Words of up to three characters match only exactly, on either side.
    if (termLength <= 3) {
        return 0;
    }
    for (const auto& item : tokens) {
        const std::string_view token(item);
        const std::size_t tokenLength = engine::Text::Characters(token);
        if (tokenLength <= 3) {
            continue;
        }
        // Counts the equal bytes at the front, stopping at the end of the shorter word.
        std::size_t shared = static_cast<std::size_t>(
            std::mismatch(term.begin(), term.end(), token.begin(), token.end()).first - term.begin());
        // Back off to a whole character: a difference inside a multi-byte character is no match.
        while (shared > 0 && shared < term.size() &&
               (static_cast<unsigned char>(term[shared]) & 0xC0) == 0x80) {
            --shared;
        }
        const std::size_t common = engine::Text::Characters(term.substr(0, shared));
        const std::size_t longer = std::max(termLength, tokenLength);
        // The shared start must have at least four characters and miss at most three of the longer
        // word. "chocolate" and "chocolade" share 7 of 9 and need 6, so they match; "yogurt" and
        // "yoghurt" share 3 and need 4, so they do not. Both lengths are above three here, so the
        // subtraction cannot wrap.
        if (common >= std::max<std::size_t>(4, longer - 3)) {
            return 0.8f;
        }
    }
    return 0;
}

} // namespace

// The comparison texts of one product, kept with it so that repeated searches need not normalise
// its fields again.
struct PackageSearch::RankCache {
    // A hash of the fields the texts came from; a different value means they are out of date.
    std::size_t key = 0;
    std::string tokens; // blank-separated
    std::string name;
    std::string brand;
};

namespace {

// The ranking's view of a product, derived once per change of its fields.
const PackageSearch::RankCache& Derived(const PackageSearch::Match& match)
{
    // Absent terms and empty terms start from different seeds, because they lead to different
    // tokens below.
    std::size_t key = match.terms ? Mix(1, *match.terms) : 2;
    key = Mix(Mix(Mix(key, match.name), match.brand), match.quantity);
    if (!match.rankCache || match.rankCache->key != key) {
        auto cache = std::make_shared<PackageSearch::RankCache>();
        cache->key = key;
        // Given terms replace the product's own words altogether and are taken as they stand, so
        // they must already be in comparison form. Otherwise name, brand and quantity supply the
        // words.
        cache->tokens = match.terms
                            ? *match.terms
                            : PackageSearch::Normalize(match.name + " " + match.brand + " " + match.quantity);
        cache->name = PackageSearch::Normalize(match.name);
        cache->brand = PackageSearch::Normalize(match.brand);
        match.rankCache = std::move(cache);
    }
    // The reference points into the product's cache and holds until the fields change and this
    // runs again, or the product goes away.
    return *match.rankCache;
}

// A scored product: its score, whether it matched every term, its code (the tie-break) and where it is.
struct Scored {
    float score;
    bool all;
    // A view into the product or the mapping, so the scored list must not outlive its source.
    std::string_view code;
    std::uint32_t index;
};

// A query prepared for ranking: its comparison form, its distinct terms of two or more characters, their
// weights, and the four-character starts every match of a term begins with.
struct RankQuery {
    // The whole normalised query, including one-character words that are not terms; it serves the
    // comparisons with full names and brands.
    std::string q;
    std::vector<std::string> terms;
    std::vector<float> weights;
    // Views into the strings of `terms`, in the same order. Moving the query keeps them valid,
    // since the vector hands over its storage; a copy would still point into the original.
    std::vector<std::string_view> starts;
    std::size_t limit = 0;

    struct Result {
        float score;
        bool all;
    };
    struct Buffers {
        std::vector<std::string_view> tokens;
        std::vector<std::string_view> brandTokens;
    };

    // Gives nothing when no usable term is left or the limit is not positive, and callers answer
    // that with an empty list. "Milk a milk" leaves the single term "milk": the repeat and the
    // one-character word are dropped.
    static std::optional<RankQuery> Make(std::string_view query, int limit)
    {
        RankQuery r;
        r.q = PackageSearch::Normalize(query);
        for (std::string& word : Words(r.q)) {
            if (engine::Text::Characters(word) > 1 && std::find(r.terms.begin(), r.terms.end(), word) == r.terms.end()) {
                r.terms.push_back(std::move(word));
            }
        }
        if (r.terms.empty() || limit <= 0) {
            return std::nullopt;
        }
        r.limit = static_cast<std::size_t>(limit);
        for (const std::string& term : r.terms) {
            r.weights.push_back(PackageSearch::Weight(term));
        }
        // Runs only once `terms` is complete, because adding another term could move the strings
        // and leave the views dangling.
        for (const std::string& term : r.terms) {
            // A near match needs four equal characters at the front and a shorter term must match
            // exactly, so each word a term can match begins with this start. If the rule in
            // MatchOver is loosened, this length has to follow, or matches are lost before they
            // are scored.
            r.starts.push_back(engine::Text::Leading(term, 4));
        }
        return r;
    }

    // The product's score, or absent when it is no match.
    std::optional<Result> Rate(std::string_view tokenText, std::string_view name, std::string_view brand,
                               Buffers& buffers) const
    {
        // A cheap test before splitting: a product without any of the starts cannot match any
        // term.
        if (std::none_of(starts.begin(), starts.end(),
                         [&](std::string_view start) { return HasWordStart(tokenText, start); })) {
            return std::nullopt;
        }
        SplitInto(tokenText, buffers.tokens);
        SplitInto(brand, buffers.brandTokens);
        float score = 0;
        std::size_t matched = 0;
        for (std::size_t i = 0; i < terms.size(); ++i) {
            const float m = MatchOver(terms[i], buffers.tokens);
            if (m > 0) {
                ++matched;
                score += m * weights[i];
                // The brand bonus is flat, not weighted, and is given once for each matched term
                // that also matches a brand word.
                if (MatchOver(terms[i], buffers.brandTokens) > 0) {
                    score += 12;
                }
            }
        }
        // At least half of the terms must match. Of three terms, one gives 2 < 3 and is refused,
        // while two give 4 and pass.
        if (matched == 0 || matched * 2 < terms.size()) {
            return std::nullopt;
        }
        const bool all = matched == terms.size();
        // A query of one term gets this bonus whenever it matches at all.
        if (all) {
            score += 10;
        }
        if (name == q || brand == q) {
            score += 25;
        }
        // The blanks around both texts make the brand match as whole words: "fresh" is found in
        // "fresh milk" but not in "freshly baked". This adds to the bonus above when the query is
        // just the brand.
        if (engine::Text::Characters(brand) > 1 &&
            (" " + q + " ").find(" " + std::string(brand) + " ") != std::string::npos) {
            score += 15;
        }
        return Result{score, all};
    }

    // The best `limit`: with several terms only complete matches when there are any; by score, then code.
    std::vector<Scored> Best(std::vector<Scored> scored) const
    {
        // A single term needs no such filter, as each product scored for it matched every term.
        if (terms.size() > 1 && std::any_of(scored.begin(), scored.end(), [](const Scored& s) { return s.all; })) {
            std::erase_if(scored, [](const Scored& s) { return !s.all; });
        }
        const auto order = [](const Scored& a, const Scored& b) {
            // The code settles equal scores. The rankers let each code in once, so the order is
            // complete and does not depend on the order in which products were scored.
            return a.score != b.score ? a.score > b.score : a.code < b.code;
        };
        if (scored.size() > limit) {
            // Only the part that is kept gets sorted, which saves work when a common word brings
            // many products.
            std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(limit), scored.end(),
                              order);
            scored.resize(limit);
        } else {
            std::sort(scored.begin(), scored.end(), order);
        }
        return scored;
    }
};

} // namespace

// The views point at string literals and stay valid. A value that no case covers falls through to
// the last return.
std::string_view PackageSearch::StateName(SearchState state)
{
    switch (state) {
    case SearchState::Online:
        return "Online";
    case SearchState::Offline:
        return "Offline";
    case SearchState::RateLimited:
        return "RateLimited";
    case SearchState::NoMatches:
        return "NoMatches";
    }
    return "NoMatches";
}

// The comparison form used for queries and products alike. The index file stores texts in this
// form as well, so a change here calls for building the file again, or queries and stored words no
// longer line up.
std::string PackageSearch::Normalize(std::string_view text)
{
    // Plain ASCII without entities has nothing to decompose or decode: lower case, its letters and
    // digits in runs, one blank between them, as the Unicode path below gives it.
    if (std::all_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '&'; })) {
        std::string out;
        out.reserve(text.size());
        bool pendingBlank = false;
        for (const char c : text) {
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            if (letter || (c >= '0' && c <= '9')) {
                if (pendingBlank && !out.empty()) {
                    out += ' ';
                }
                pendingBlank = false;
                // Setting this bit turns an ASCII capital into its small letter, 0x41 "A" into
                // 0x61 "a", and leaves small letters unchanged.
                out += letter ? static_cast<char>(c | 0x20) : c;
            } else {
                pendingBlank = true;
            }
        }
        return out;
    }
    if (engine::Text::IsBlank(text)) {
        return {};
    }
    // Entities are decoded before the words are picked out, so "Café &amp; Crème" gives "cafe
    // creme" and no stray word "amp".
    return UnicodeWords(engine::Text::HtmlDecode(text));
}

// The query as it is sent to the service. Unlike the comparison form it does not strip accents, so
// "Café" becomes "café"; the ranking normalises it again for itself.
std::string PackageSearch::SearchQuery(std::string_view text)
{
    const std::string words =
        engine::Text::Trim(KeepWords(engine::Text::ToLowerInvariant(engine::Text::HtmlDecode(text))));
    return CutQuery(words);
}

// Builds a query from recognised text by joining the first two different lines that look useful,
// in reading order.
std::string PackageSearch::CameraQuery(std::string_view recognized)
{
    std::vector<std::string> chosen;
    for (const std::string& line : Split(recognized, '\n')) {
        const std::string q = SearchQuery(line);
        // Lines need three characters and a letter. The last test looks for "www" and a blank
        // because SearchQuery has already turned the dots of an address into blanks.
        if (q.empty() || !HasLetter(q) || engine::Text::Characters(q) <= 2 || q.find("ingredients") != std::string::npos ||
            q.find("nutrition") != std::string::npos || q.find("www ") != std::string::npos) {
            continue;
        }
        if (std::find(chosen.begin(), chosen.end(), q) == chosen.end()) {
            chosen.push_back(q);
        }
        if (chosen.size() == 2) {
            break;
        }
    }
    std::string joined;
    for (const std::string& q : chosen) {
        joined += (joined.empty() ? "" : " ") + q;
    }
    // Each line was cut on its own, but two of 64 characters and the blank make 129, so the joined
    // text is cut again.
    return CutQuery(joined);
}

// Nothing comes back only when the text is not valid JSON; valid JSON without an item list gives
// an empty list. Items with an empty or repeated code stay in, and later steps deal with them.
std::optional<std::vector<PackageIndex::Item>> PackageSearch::IndexItems(std::string_view json, std::string* error)
{
    const auto root = engine::ParseJson(json, error);
    if (!root) {
        return std::nullopt;
    }
    std::vector<PackageIndex::Item> items;
    // The member is tested before it is read, because reading an absent key from a constant JSON
    // object is undefined.
    if (!root->is_object() || !root->contains("items") || !(*root)["items"].is_array()) {
        return items;
    }
    for (const engine::Json& item : (*root)["items"]) {
        if (!item.is_object()) {
            continue;
        }
        items.push_back({StringField(item, "code").value_or(""),
                         engine::Text::HtmlDecode(StringField(item, "name").value_or("")),
                         engine::Text::HtmlDecode(StringField(item, "brand").value_or("")),
                         StringField(item, "quantity").value_or(""), StringField(item, "image"),
                         StringField(item, "terms")});
    }
    return items;
}

// Loads the index once, the mapped file first and the JSON resource if that is missing or does not
// open. Each way in calls this first, and further calls return at once.
void PackageSearch::EnsureIndex()
{
    SearchIndex& state = State();
    if (state.index) {
        return;
    }
    // Engaged before anything is loaded, so a failed load leaves an empty index and is not tried
    // again on each search.
    state.index.emplace();
    if (const auto file = engine::Resources::Find(PackageIndex::FileName)) {
        std::string error;
        if ((state.mapped = PackageIndex::Open(*file, &error))) {
            return;
        }
        engine::Log::Warning("package index: " + error);
    }
    const auto text = engine::Resources::LoadText("PackageIndex");
    if (!text) {
        return;
    }
    std::string error;
    const std::optional<std::vector<PackageIndex::Item>> items = IndexItems(*text, &error);
    if (!items) {
        engine::Log::Warning("package index: " + error);
        return;
    }
    state.index->reserve(items->size());
    for (const PackageIndex::Item& item : *items) {
        auto match = std::make_shared<Match>();
        match->code = item.code;
        match->name = item.name;
        match->brand = item.brand;
        match->quantity = item.quantity;
        match->image = item.image;
        match->terms = item.terms;
        if (!match->code.empty()) {
            // Overwrites an earlier entry with the same code, in line with the file's lookup,
            // which also gives the last one.
            state.byCode[match->code] = match;
        }
        state.index->push_back(std::move(match));
    }
    std::unordered_set<std::string_view> seen;
    state.rankable.reserve(state.index->size());
    for (const MatchRef& match : *state.index) {
        // The check digit is tested first, so invalid codes never enter the set. Of entries
        // sharing a code the first is ranked, while a lookup by code returns the last.
        state.rankable.push_back(Gtin::ValidCheckDigit(match->code) &&
                                 seen.insert(match->code).second);
    }
}

// Null when no entry has the code. With the mapped file the entry becomes a kept record here, so
// later searches return the same object.
PackageSearch::MatchRef PackageSearch::ByCode(std::string_view code)
{
    EnsureIndex();
    if (State().mapped) {
        const auto entry = State().mapped->FindCode(code);
        return entry ? Record(*entry) : nullptr;
    }
    const auto& byCode = State().byCode;
    const auto it = byCode.find(std::string(code));
    return it == byCode.end() ? nullptr : it->second;
}

PackageSearch::Matches PackageSearch::Local(std::string_view query, int limit)
{
    EnsureIndex();
    if (State().mapped) {
        return RankMapped(query, limit);
    }
    return RankProducts(*State().index, query, limit, &State().rankable);
}

// Gives tests and other callers the matching rule the ranking uses: 1, 0.8 or 0.
float PackageSearch::WordMatch(std::string_view term, const std::vector<std::string>& tokens)
{
    return MatchOver(term, tokens);
}

// Rare words weigh more, from about 6 for a word in nearly every entry up to less than 18. With
// 998 entries and a word in 9 of them, n is 10 and docs 1000, so the weight is (1 - 1/3) * 12 + 6
// = 14. Both index forms must use the same formula.
float PackageSearch::Weight(std::string_view term)
{
    SearchIndex& state = State();
    EnsureIndex();
    if (state.mapped) {
        const std::uint32_t frequency = state.mapped->Frequency(term);
        // A word the index does not know counts as if one entry had it, which gives it the highest
        // weight without a logarithm of zero.
        const float n = frequency > 0 ? static_cast<float>(frequency + 1) : 2.0f;
        // Adding two keeps the divisor above zero: an empty index gives log 2, and the weight is
        // then 6.
        const float docs = static_cast<float>(state.mapped->Size() + 2);
        return (1.0f - std::log(n) / std::log(docs)) * 12.0f + 6.0f;
    }
    if (!state.df) {
        state.df.emplace();
        state.docs = static_cast<int>(state.index->size());
        for (const MatchRef& entry : *state.index) {
            // Names and brands only: a quantity such as "500 g" tells nothing about how rare a word is.
            std::vector<std::string> words =
                entry->terms ? Words(*entry->terms) : Words(Normalize(entry->name + " " + entry->brand));
            std::sort(words.begin(), words.end());
            // A word repeated within one entry counts once, since the figure is the number of
            // entries, not of occurrences.
            words.erase(std::unique(words.begin(), words.end()), words.end());
            for (const std::string& word : words) {
                // Queries drop one-character words too, so their counts would never be asked for.
                if (engine::Text::Characters(word) > 1) {
                    ++(*state.df)[word];
                }
            }
        }
    }
    const auto it = state.df->find(std::string(term));
    const float n = it != state.df->end() ? static_cast<float>(it->second + 1) : 2.0f;
    const float docs = static_cast<float>(state.docs + 2);
    return (1.0f - std::log(n) / std::log(docs)) * 12.0f + 6.0f;
}

PackageSearch::Matches PackageSearch::Rank(const Matches& products, std::string_view query, int limit)
{
    return RankProducts(products, query, limit, nullptr);
}

// Scores each product in turn. `rankable`, when given, must have a flag for each position in
// `products`; without it, check digits and repeated codes are tested on the spot. The result
// shares the products instead of copying them.
PackageSearch::Matches PackageSearch::RankProducts(const Matches& products, std::string_view query, int limit,
                                                   const std::vector<bool>* rankable)
{
    const std::optional<RankQuery> prepared = RankQuery::Make(query, limit);
    if (!prepared) {
        return {};
    }
    std::unordered_set<std::string_view> seen;
    RankQuery::Buffers buffers;
    std::vector<Scored> scored;
    for (std::size_t index = 0; index < products.size(); ++index) {
        const MatchRef& product = products[index];
        if (!product) {
            continue;
        }
        // The second test also records the code, so of several products with one code only the
        // first is scored.
        if (rankable
                ? !(*rankable)[index]
                : !Gtin::ValidCheckDigit(product->code) || !seen.insert(product->code).second) {
            continue;
        }
        const RankCache& derived = Derived(*product);
        if (const auto s = prepared->Rate(derived.tokens, derived.name, derived.brand, buffers)) {
            scored.push_back({s->score, s->all, product->code, static_cast<std::uint32_t>(index)});
        }
    }
    Matches ranked;
    for (const Scored& s : prepared->Best(std::move(scored))) {
        ranked.push_back(products[s.index]);
    }
    return ranked;
}

// Ranks straight from the mapped file and makes records only for the results. It needs the mapped
// index to be open, which Local checks before calling.
PackageSearch::Matches PackageSearch::RankMapped(std::string_view query, int limit)
{
    SearchIndex& state = State();
    const PackageIndex& index = *state.mapped;
    const std::optional<RankQuery> prepared = RankQuery::Make(query, limit);
    if (!prepared) {
        return {};
    }
    // The records the service completed may match by words the file does not know: they are always
    // ranked. Otherwise a term matches only a word that begins like it, so an entry is in the lists of
    // at least as many terms as it matches. Entries in too few lists to be kept are never looked at;
    // and when an entry in every list matches every term, only complete matches are kept, so the rest
    // need no look.
    std::vector<std::vector<std::uint32_t>> lists(prepared->starts.size());
    for (std::size_t t = 0; t < lists.size(); ++t) {
        index.AddCandidates(prepared->starts[t], lists[t]);
    }
    // The lists are merged by always taking the smallest number at their fronts: {2, 5, 9} and {5,
    // 7} give 2, 5, 7, 9 with counts 1, 2, 1, 1. This relies on each list being ascending.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> counted; // entry, lists it is in
    std::vector<std::size_t> at(lists.size(), 0);
    while (true) {
        // The largest value means that all lists are used up, so it cannot serve as an entry
        // number.
        std::uint32_t next = std::numeric_limits<std::uint32_t>::max();
        for (std::size_t t = 0; t < lists.size(); ++t) {
            if (at[t] < lists[t].size()) {
                next = std::min(next, lists[t][at[t]]);
            }
        }
        if (next == std::numeric_limits<std::uint32_t>::max()) {
            break;
        }
        std::uint32_t count = 0;
        for (std::size_t t = 0; t < lists.size(); ++t) {
            if (at[t] < lists[t].size() && lists[t][at[t]] == next) {
                ++count;
                ++at[t];
            }
        }
        counted.emplace_back(next, count);
    }
    const std::size_t terms = prepared->terms.size();
    // Half the terms, rounded up, the same bound Rate applies: three terms need two lists, four
    // need two, five need three.
    const std::size_t needed = (terms + 1) / 2;

    RankQuery::Buffers buffers;
    std::vector<Scored> scored;
    std::unordered_set<std::uint32_t> done;
    const auto rate = [&](std::uint32_t candidate) {
        const PackageIndex::Entry entry = index.At(candidate);
        if (!entry.rankable) {
            return;
        }
        std::optional<RankQuery::Result> s;
        const auto record = state.records.find(candidate);
        // An entry that already has a record is scored from the record's current fields, since
        // they may have been filled in since the file was built.
        if (record != state.records.end()) {
            const RankCache& derived = Derived(*record->second);
            s = prepared->Rate(derived.tokens, derived.name, derived.brand, buffers);
        } else {
            s = prepared->Rate(entry.tokens, entry.normName, entry.normBrand, buffers);
        }
        if (s) {
            scored.push_back({s->score, s->all, entry.code, candidate});
        }
    };
    for (const std::uint32_t entry : state.completed) {
        // Marked here so that the passes below do not score the entry a second time.
        done.insert(entry);
        rate(entry);
    }
    for (const auto& [entry, count] : counted) {
        // Two terms with the same start bring the same list twice, so a full count is only an
        // upper bound; Rate decides whether every term really matches.
        if (count >= terms && !done.contains(entry)) {
            rate(entry);
        }
    }
    // With one term the first pass has already covered each listed entry, and the second has none
    // left to take.
    const bool complete =
        terms > 1 && std::any_of(scored.begin(), scored.end(), [](const Scored& s) { return s.all; });
    if (!complete) {
        for (const auto& [entry, count] : counted) {
            if (count >= needed && count < terms && !done.contains(entry)) {
                rate(entry);
            }
        }
    }
    Matches ranked;
    for (const Scored& s : prepared->Best(std::move(scored))) {
        ranked.push_back(Record(s.index));
    }
    return ranked;
}

PackageSearch::MatchRef PackageSearch::Record(std::uint32_t entry)
{
    SearchIndex& state = State();
    // The lookup creates an empty slot for a new entry, which is filled at once below. The texts
    // are copied out of the mapping, so the record can be changed and kept on its own.
    MatchRef& record = state.records[entry];
    if (!record) {
        const PackageIndex::Entry e = state.mapped->At(entry);
        record = std::make_shared<Match>();
        record->code = e.code;
        record->name = e.name;
        record->brand = e.brand;
        record->quantity = e.quantity;
        if (e.image) {
            record->image = std::string(*e.image);
        }
        if (e.terms) {
            record->terms = std::string(*e.terms);
        }
    }
    return record;
}

// Joins local and online products, ranks them together and returns at most 16. Gaps in local
// products are filled in place, so with records of the index the additions are there for later
// searches too.
PackageSearch::Matches PackageSearch::MergeCandidates(const Matches& local, const Matches& remote,
                                                      std::string_view query)
{
    // Copies the pointers, not the products behind them.
    Matches candidates = local;
    std::set<std::string, std::less<>> localCodes;
    for (const MatchRef& match : local) {
        if (match) {
            localCodes.insert(match->code);
        }
    }
    for (const MatchRef& hit : remote) {
        if (!hit) {
            continue;
        }
        const auto present = std::find_if(candidates.begin(), candidates.end(),
                                          [&](const MatchRef& c) { return c && c->code == hit->code; });
        if (present == candidates.end()) {
            candidates.push_back(hit);
            continue;
        }
        Match& candidate = **present;
        // Only empty fields are filled; what the local product already says, its name included, is
        // kept.
        if (candidate.brand.empty()) {
            candidate.brand = hit->brand;
        }
        if (candidate.quantity.empty()) {
            candidate.quantity = hit->quantity;
        }
        if (!candidate.image || candidate.image->empty()) {
            candidate.image = hit->image;
        }
        // Given terms would hide the words just added. Without them the ranking derives its tokens
        // from the fields, and the changed key makes it do so anew.
        candidate.terms.reset();
        // A record of the index file now has words the file does not know.
        SearchIndex& state = State();
        if (state.mapped) {
            const auto entry = state.mapped->FindCode(candidate.code);
            // Only the index's own record counts, not another object with the same code. The test
            // for presence comes first because the subscript would otherwise add an empty record.
            if (entry && state.records.contains(*entry) && state.records[*entry].get() == &candidate) {
                state.completed.insert(*entry);
            }
        }
    }

    // The first ranking picks up to 32 candidates by the full rules; the simpler score below then
    // puts them in their final order.
    const Matches ranked = Rank(candidates, query, 32);
    const std::vector<std::string> queryWords = Words(Normalize(query));
    std::vector<std::pair<float, MatchRef>> scored;
    for (const MatchRef& match : ranked) {
        const std::vector<std::string> words =
            Words(Normalize(match->name + " " + match->brand + " " + match->quantity));
        float score = 0;
        for (const std::string& word : queryWords) {
            if (std::find(words.begin(), words.end(), word) != words.end()) {
                score += 10;
            }
        }
        if (localCodes.contains(match->code)) {
            // Less than the 10 for one word, so being local settles ties but never outweighs a
            // matched word. For "oat milk", a local product with both words gets 23, an online one
            // 20, and a local one with a single word 13.
            score += 3;
        }
        scored.emplace_back(score, match);
    }
    std::stable_sort(scored.begin(), scored.end(), ByScoreThenCode);
    Matches merged;
    for (std::size_t i = 0; i < scored.size() && i < 16; ++i) {
        merged.push_back(scored[i].second);
    }
    return merged;
}

PackageSearch::Matches PackageSearch::ParseHits(std::string_view json)
{
    return ParseHits(json, nullptr);
}

// Reads the service's answer into products, skipping hits with an invalid or repeated code or no
// name. `bad` is set only when the text is not JSON or has no list of hits; an empty list is a
// proper answer and leaves it alone.
PackageSearch::Matches PackageSearch::ParseHits(std::string_view json, std::string* bad)
{
    Matches matches;
    // Tells unreadable text from trouble with a single hit. In the latter case the products
    // gathered so far are returned and `bad` stays unset.
    bool parsed = false;
    try {
        const engine::Json root = engine::Json::parse(json);
        parsed = true;
        if (!root.is_object() || !root.contains("hits") || !root["hits"].is_array()) {
            if (bad) {
                *bad = "no hits in the answer";
            }
            return matches;
        }
        std::set<std::string, std::less<>> codes;
        for (const engine::Json& hit : root["hits"]) {
            const std::string code = TextOf(hit, "code");
            if (!Gtin::ValidCheckDigit(code) || !codes.insert(code).second) {
                continue;
            }
            const auto name = hit.find("product_name");
            if (name == hit.end() || !name->is_string() || engine::Text::IsBlank(name->get<std::string>())) {
                continue;
            }
            std::string brand;
            const auto brands = hit.find("brands");
            if (brands != hit.end() && !brands->is_null()) {
                // The brands may come as a list, of which the first is taken, or as a single
                // value, which is taken whole.
                if (brands->is_array()) {
                    if (!brands->empty()) {
                        const engine::Json& first = (*brands)[0];
                        if (!first.is_null()) {
                            brand = first.is_string() ? first.get<std::string>() : first.dump();
                        }
                    }
                } else {
                    brand = brands->is_string() ? brands->get<std::string>() : brands->dump();
                }
            }
            auto match = std::make_shared<Match>();
            match->code = code;
            match->name = engine::Text::HtmlDecode(name->get<std::string>());
            match->brand = engine::Text::HtmlDecode(brand);
            match->quantity = TextOf(hit, "quantity");
            if (hit.contains("image_front_small_url") && !hit["image_front_small_url"].is_null()) {
                match->image = TextOf(hit, "image_front_small_url");
            }
            matches.push_back(std::move(match));
        }
    } catch (const std::exception& error) {
        engine::Log::Warning("Product search response: " + ExceptionTypeName(error));
        if (bad && !parsed) {
            *bad = error.what();
        }
    }
    return matches;
}

engine::RoutineId PackageSearch::Search(std::string_view query, SearchDone done)
{
    // The query is copied because the routine goes on after this call returns, when the caller's
    // view may no longer hold.
    return engine::Scheduler::Main().Start(SearchRoutine(std::string(query), std::move(done)));
}

// Each way through ends in one call of `done`, with the local results whenever the service could
// not be used. The checks before the request go from cheapest to the shared request time, which is
// claimed only when a request really follows.
engine::Routine PackageSearch::SearchRoutine(std::string query, SearchDone done)
{
    const std::string q = SearchQuery(query);
    Matches local = Local(q, 8);
    // Such a query has no term either, so the local list is empty here.
    if (engine::Text::Characters(q) < 2) {
        done(std::move(local), SearchState::NoMatches);
        co_return;
    }
    if (engine::Net::Offline()) {
        done(std::move(local), SearchState::Offline);
        co_return;
    }
    SearchIndex& state = State();
    const std::int64_t now = engine::Ticks::NowUtc();
    if (now < state.nextRequestUtc) {
        done(std::move(local), SearchState::RateLimited);
        co_return;
    }
    // Set before sending, so a search started while this one waits is turned away, and a failed
    // request uses up its turn as well.
    state.nextRequestUtc = now + static_cast<std::int64_t>(Spacing * engine::Ticks::PerSecond);

    engine::WebRequest request(
        Hosts::SearchApi() + "/search?q=" + engine::Net::EscapeUrl(q) + "&langs=" + Loc::Code() +
            ",en,lv,ru&page_size=12&fields=code,product_name,brands,quantity,image_front_small_url",
        RequestTimeout);
    request.SetHeader("User-Agent", UserAgent);
    request.SetSameOriginRedirects(true);
    co_await request.Send();

    if (request.Succeeded()) {
        std::string bad;
        Matches hits = ParseHits(request.Body(), &bad);
        if (bad.empty()) {
            Matches merged = MergeCandidates(local, hits, q);
            const SearchState result = merged.empty() ? SearchState::NoMatches : SearchState::Online;
            done(std::move(merged), result);
            co_return;
        }
        // A broken answer says nothing about the products: it is not taken for "no matches".
        engine::Log::Debug("search: offline: bad answer: " + bad);
        done(std::move(local), SearchState::Offline);
        co_return;
    }
    // Only status 429 is reported as rate limited; a 503 still counts as offline, though its
    // waiting time is respected below.
    const SearchState failed = request.Status() == 429 ? SearchState::RateLimited : SearchState::Offline;
    std::string reason = request.Error().empty() ? std::string("no answer") : request.Error();
    // A busy service that said when to come back is not asked again before then.
    const auto wait = request.RetryAfter();
    if (wait && *wait > 0 && (request.Status() == 429 || request.Status() == 503)) {
        // Capped, so one answer cannot shut out online search for longer than MaxRetryWait.
        const double pause = std::min(*wait, MaxRetryWait);
        // Taking the later time means a short wait from the service cannot undercut the regular
        // spacing set before the request.
        state.nextRequestUtc = std::max(state.nextRequestUtc,
                                        engine::Ticks::NowUtc() +
                                            static_cast<std::int64_t>(pause * engine::Ticks::PerSecond));
        reason += ", retry after " + std::to_string(static_cast<long>(std::ceil(pause))) + " s";
    }
    engine::Log::Debug("search: " + std::string(failed == SearchState::Offline ? "offline" : "rate limited") +
                       ": " + reason);
    done(std::move(local), failed);
}

void PackageSearch::ResetForTests()
{
    // Replaces the contents, not the object, so references to the state stay valid and the next
    // use loads the index again. Products still held by callers live on through their shared
    // pointers.
    State() = SearchIndex{};
}

} // namespace kavero
