#include "kavero/recognition/label_lens.h"

#include "engine/core/regex.h"
#include "engine/core/text.h"
#include "kavero/assessment/additives_db.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kavero {
namespace {

// The sub-letter a to i of a code. It is not the E of the next code ("E330 E 150 d" is E330 and E150d,
// not E330e and nothing), nor the first letter of the next word ("E 415 Gums" is E415); a Roman
// sub-number may follow it ("E160aii"). In Cyrillic print the recogniser reads a, c and e as their
// Cyrillic twins ("Е 160а").
constexpr std::string_view SubLetter =
    "([a-iA-IаАсСеЕ](?!\\s?[-‑]?\\s?\\d)(?=(?:iii|ii|iv|i|v)?(?!\\p{L})))?";

const engine::Regex& Number()
{
    // An E (Latin or Cyrillic) not glued to a word or number, three or four digits, an optional
    // sub-letter, and no digit after.
    static const engine::Regex pattern("(?<![A-Za-z0-9])[EeЕе]\\s?[-‑]?\\s?(\\d{3,4})\\s?" +
                                           std::string(SubLetter) + "(?![0-9])",
                                       engine::Regex::UnicodeClasses);
    return pattern;
}

/// A code with letters the recogniser takes for digits ("E33O", "E 5S0", "El50d", "E 30]"), or with a sign it
/// takes for the E ("€ 500", "£ 471", "© 202"), followed by neither letter nor digit.
const engine::Regex& MisreadNumber()
{
    static const engine::Regex pattern(
        "(?<![A-Za-z0-9])(?:[EeЕе]|[€£©])\\s?[-‑]?\\s?([1-9Il|][0-9OoIlS|\\]]{2,3})\\s?" +
            std::string(SubLetter) + "(?![\\p{L}\\p{N}])",
        engine::Regex::UnicodeClasses);
    return pattern;
}

/// A code whose E small print lost to a letter of like shape ("C 500", "K 412", "F415") or to an "8"
/// before a blank ("8 270"); counted only inside a list, like a bare code.
const engine::Regex& LookalikeNumber()
{
    static const engine::Regex pattern("(?<![\\p{L}\\p{N}])(?:[CFK]\\s?|8\\s)([1-9]\\d{2,3})\\s?" +
                                           std::string(SubLetter) + "(?![\\p{L}\\p{N}])",
                                       engine::Regex::UnicodeClasses);
    return pattern;
}

/// A code whose E was lost altogether ("E 412, 415;").
const engine::Regex& BareNumber()
{
    static const engine::Regex pattern("(?<![\\p{L}\\p{N}])([1-9]\\d{2,3})\\s?" + std::string(SubLetter) +
                                           "(?![\\p{L}\\p{N}])",
                                       engine::Regex::UnicodeClasses);
    return pattern;
}

/// The Latin sub-letter, in lower case, of a sub-letter as read ("a", "B", Cyrillic "а").
std::string SubLetterOf(std::string_view read)
{
    static const std::pair<std::string_view, char> twins[] = {{"а", 'a'}, {"А", 'a'}, {"с", 'c'},
                                                              {"С", 'c'}, {"е", 'e'}, {"Е", 'e'}};
    for (const auto& [cyrillic, latin] : twins) {
        if (read == cyrillic) {
            return std::string(1, latin);
        }
    }
    return engine::Text::ToLowerInvariant(read);
}

/// The digits meant by a misread code's characters.
std::string MendDigits(std::string_view read)
{
    std::string digits;
    for (const char c : read) {
        switch (c) {
        case 'O':
        case 'o':
            digits += '0';
            break;
        case 'I':
        case 'l':
        case '|':
        case ']':
            digits += '1';
            break;
        case 'S':
            digits += '5';
            break;
        default:
            digits += c;
        }
    }
    return digits;
}

/// Whether `code` ("E150d", "E471i") names an additive of the database: itself, without a Roman
/// sub-number, or without its sub-letter.
bool KnownAdditive(std::string code)
{
    code = engine::Text::ToUpperInvariant(code);
    while (true) {
        if (Additives::Map().contains(code) || AdditivesDb::Get(code) != nullptr) {
            return true;
        }
        if (code.size() <= 4 || std::isdigit(static_cast<unsigned char>(code.back()))) {
            return false;
        }
        code.pop_back();
    }
}

/// Whether the database could say which codes exist; without it every well-formed code counts.
bool CanTellKnown()
{
    return AdditivesDb::Get("E330") != nullptr;
}

struct Span {
    std::size_t start;
    std::size_t end;
    PackageRecognition::Rect box;
};

PackageRecognition::Rect Union(const PackageRecognition::Rect& a, const PackageRecognition::Rect& b)
{
    const float left = std::min(a.X, b.X);
    const float top = std::min(a.Y, b.Y);
    const float right = std::max(a.X + a.Width, b.X + b.Width);
    const float bottom = std::max(a.Y + a.Height, b.Y + b.Height);
    return {left, top, right - left, bottom - top};
}

/// Length in UTF-16 units, the unit the proportional box estimate counts in.
std::size_t Utf16Length(std::string_view text)
{
    std::size_t length = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) != 0x80) {
            length += byte >= 0xF0 ? 2 : 1;
        }
    }
    return length;
}

/// Whether a unit of weight or volume ("g", "kg", "ml", "г", "мл", ...) stands right after `at`.
bool WeightFollows(std::string_view text, std::size_t at)
{
    const std::size_t number = at;
    while (at < text.size() && text[at] == ' ') {
        ++at;
    }
    // A "g" on its own is often read as "9" or "q" ("℮ 300 g" as "© 300 9").
    if (at > number && at < text.size() && (text[at] == '9' || text[at] == 'q') &&
        (at + 1 == text.size() || !std::isalnum(static_cast<unsigned char>(text[at + 1])))) {
        return true;
    }
    // The unit is the run of letters, Latin or any other script, up to a sign, a blank or the end.
    std::size_t end = at;
    while (end < text.size() && (std::isalpha(static_cast<unsigned char>(text[end])) ||
                                 static_cast<unsigned char>(text[end]) >= 0x80)) {
        ++end;
    }
    static const std::set<std::string, std::less<>> units = {"g", "gr", "kg", "mg", "ml", "cl", "dl",
                                                             "l", "г",  "кг", "мг", "мл", "л"};
    return units.contains(engine::Text::ToLowerInvariant(text.substr(at, end - at)));
}

/// Whether a list's separator (",", ";", ".", ")") follows `at`, after blanks.
bool ListGoesOn(std::string_view text, std::size_t at)
{
    while (at < text.size() && text[at] == ' ') {
        ++at;
    }
    return at < text.size() && std::string_view(",;.)").find(text[at]) != std::string_view::npos;
}

/// Whether a list's separator (",", ";", ":", "(") or the line's start comes before `at`, after blanks:
/// an item of a list begins there, not a weight after a sentence ("enthalten. ℮ 180").
bool ListItemStarts(std::string_view text, std::size_t at)
{
    while (at > 0 && text[at - 1] == ' ') {
        --at;
    }
    return at == 0 || std::string_view(",;:(").find(text[at - 1]) != std::string_view::npos;
}

/// A code found in a line: where it stands and what it is.
struct Found {
    std::size_t offset;
    std::size_t end;
    std::string code;
};

/// The codes of a line in text order: the well-formed ones, and the misread ones that mend into a
/// real additive. A weight after the estimated sign ("℮ 180 g", read as "e 180 g") is none. The text
/// before `taken` holds the digits of a code the line break cut, already found.
std::vector<Found> Codes(std::string_view text, std::size_t taken)
{
    std::vector<Found> found;
    const bool canTell = CanTellKnown();
    const auto add = [&](const engine::RegexMatch& match, std::string digits, bool misread) {
        const std::string_view read = match.Group(1);
        if (WeightFollows(text, static_cast<std::size_t>(read.data() + read.size() - text.data()))) {
            return;
        }
        std::string code = "E" + digits;
        if (match.Matched(2)) {
            code += SubLetterOf(match.Group(2));
        } else if (const std::size_t after = static_cast<std::size_t>(read.data() + read.size() - text.data());
                   canTell && after + 1 < text.size() && text[after] >= 'a' && text[after] <= 'i' &&
                   std::isalpha(static_cast<unsigned char>(text[after + 1]))) {
            // A sub-letter glued to a misread Roman sub-number ("E 160afit)" for "E 160a(ii)").
            if (AdditivesDb::Get(engine::Text::ToUpperInvariant(code + text[after])) != nullptr) {
                code += text[after];
            }
        }
        // A code no additive has is a misreading, not a find; a mended one must be sure. Small print's
        // sub-letter a reads as a 4 ("E 1604" for "E 160a").
        if ((canTell || misread) && !KnownAdditive(code)) {
            const std::string lettered = "E" + digits.substr(0, 3) + "a";
            if (!canTell || match.Matched(2) || digits.size() != 4 || digits.back() != '4' ||
                AdditivesDb::Get(engine::Text::ToUpperInvariant(lettered)) == nullptr) {
                return;
            }
            code = lettered;
        }
        found.push_back({match.Offset(), match.End(), std::move(code)});
    };
    for (const auto& match : Number().FindAll(text)) {
        add(match, std::string(match.Group(1)), false);
    }
    const std::size_t wellFormed = found.size();
    for (const auto& match : MisreadNumber().FindAll(text)) {
        const std::string_view read = match.Group(1);
        const auto digits = std::count_if(read.begin(), read.end(),
                                          [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
        const bool overlaps =
            std::any_of(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(wellFormed),
                        [&](const Found& f) { return f.offset < match.End() && f.end > match.Offset(); });
        // Two true digits at least, and some letter or sign to mend (the rest are well-formed codes).
        const auto lead = static_cast<unsigned char>(match.Group(0).front());
        const bool signForE = lead == 0xE2 || lead == 0xC2;
        // A sign taken for the E stands in a list ("€ 500,"): the estimated sign before a weight whose
        // unit the recogniser lost ("℮ 180 g" as "€ 180") ends the text instead.
        if (signForE && !ListGoesOn(text, match.End())) {
            continue;
        }
        if (!overlaps && digits >= 2 && (signForE || digits < static_cast<std::ptrdiff_t>(read.size()))) {
            add(match, MendDigits(read), true);
        }
    }
    // A code whose E the print lost is taken only as an item of a list, like its neighbours.
    const auto free = [&](const engine::RegexMatch& match) {
        return std::none_of(found.begin(), found.end(),
                            [&](const Found& f) { return f.offset < match.End() && f.end > match.Offset(); }) &&
               match.Offset() >= taken && ListItemStarts(text, match.Offset()) && ListGoesOn(text, match.End());
    };
    for (const auto& match : LookalikeNumber().FindAll(text)) {
        if (free(match)) {
            add(match, std::string(match.Group(1)), true);
        }
    }
    // A bare number is a code only beside another code of the same line.
    if (!found.empty()) {
        for (const auto& match : BareNumber().FindAll(text)) {
            if (free(match)) {
                add(match, std::string(match.Group(1)), true);
            }
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return a.offset < b.offset; });
    return found;
}

/// An E that ends a line, not glued to a word, as a capital or (either case) with a hyphen: the start
/// of a code the line break cut ("E-" here, "330" on the next line). A lone small "e" is more often the
/// estimated sign than a code.
const engine::Regex& CutStart()
{
    static const engine::Regex pattern("(?<![\\p{L}\\p{N}])(?:[EЕ]|[EeЕе]\\s?[-‑])\\s*$",
                                       engine::Regex::UnicodeClasses);
    return pattern;
}

/// The rest of a cut code at the very start of the next line: the digits and an optional sub-letter.
const engine::Regex& CutRest()
{
    static const engine::Regex pattern("^\\s*(\\d{3,4})\\s?" + std::string(SubLetter) + "(?![0-9])",
                                       engine::Regex::UnicodeClasses);
    return pattern;
}

/// Whether an amount's unit or an energy or a share stands right after `at` ("100 kcal", "330 kJ",
/// "150 %"): the number is a quantity, whatever stood before it.
bool QuantityFollows(std::string_view text, std::size_t at)
{
    if (WeightFollows(text, at)) {
        return true;
    }
    while (at < text.size() && text[at] == ' ') {
        ++at;
    }
    if (at < text.size() && text[at] == '%') {
        return true;
    }
    std::size_t end = at;
    while (end < text.size() && (std::isalpha(static_cast<unsigned char>(text[end])) ||
                                 static_cast<unsigned char>(text[end]) >= 0x80)) {
        ++end;
    }
    static const std::set<std::string, std::less<>> units = {"kcal", "kj", "µg", "mcg", "ккал", "кдж", "мкг"};
    return units.contains(engine::Text::ToLowerInvariant(text.substr(at, end - at)));
}

/// Whether `next` is the line under `line`: it starts below the middle of `line` and within two
/// line heights of it. Lines of other columns or blocks are not continuations.
bool LineBelow(const PackageRecognition::Rect& line, const PackageRecognition::Rect& next)
{
    return line.Height > 0 && next.Y >= line.Y + line.Height / 2 && next.Y <= line.Y + line.Height * 3;
}

/// The code whose E ends `line` and whose digits begin `next`, with where those digits stand in `next`.
std::optional<Found> CutCode(std::string_view line, std::string_view next)
{
    if (!CutStart().Search(line)) {
        return std::nullopt;
    }
    const auto rest = CutRest().Search(next);
    if (!rest) {
        return std::nullopt;
    }
    const std::string_view digits = rest->Group(1);
    const auto digitsAt = static_cast<std::size_t>(digits.data() - next.data());
    if (QuantityFollows(next, digitsAt + digits.size())) {
        return std::nullopt;
    }
    std::string code = "E" + std::string(digits);
    if (rest->Matched(2)) {
        code += SubLetterOf(rest->Group(2));
    }
    // The two halves only make a code that some additive has: a year or a count is none.
    if (!KnownAdditive(code)) {
        return std::nullopt;
    }
    return Found{digitsAt, rest->End(), std::move(code)};
}

/// One line of the read with its words placed in its text.
struct Line {
    const PackageRecognition::TextBox* box;
    std::vector<Span> spans;
};

/// The box of the text [offset, end) of `line`: the union of the words over it, or else estimated from
/// the character positions within the line box.
PackageRecognition::Rect BoxOf(const Line& line, std::size_t offset, std::size_t end)
{
    PackageRecognition::Rect box;
    bool placed = false;
    for (const Span& span : line.spans) {
        if (span.start < end && span.end > offset) {
            box = placed ? Union(box, span.box) : span.box;
            placed = true;
        }
    }
    if (placed) {
        return box;
    }
    const std::string_view text = line.box->Text;
    const auto& lineBox = line.box->Box;
    const std::size_t length = Utf16Length(text);
    const auto n = static_cast<float>(length < 2 ? 1 : length);
    const auto index = static_cast<float>(Utf16Length(text.substr(0, offset)));
    const auto size = static_cast<float>(Utf16Length(text.substr(offset, end - offset)));
    return {lineBox.X + lineBox.Width * index / n, lineBox.Y, lineBox.Width * size / n, lineBox.Height};
}

} // namespace

std::vector<LabelLens::Hit> LabelLens::Find(const std::vector<PackageRecognition::TextBox>& boxes)
{
    std::vector<Line> lines;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (boxes[i].Kind != u'L') {
            continue;
        }
        // Place the words of the line in its text, in order; a word the line does not hold is skipped.
        Line line{&boxes[i], {}};
        std::size_t position = 0;
        for (std::size_t j = i + 1; j < boxes.size() && boxes[j].Kind == u'E'; ++j) {
            const std::string& word = boxes[j].Text;
            const std::size_t at = line.box->Text.find(word, position);
            if (at == std::string::npos) {
                continue;
            }
            line.spans.push_back({at, at + word.size(), boxes[j].Box});
            position = at + word.size();
        }
        lines.push_back(std::move(line));
    }

    std::vector<Hit> hits;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const Line& line = lines[k];
        // A code the line break cut in two ("E-" / "330") stands where its digits are, first on this line.
        std::size_t taken = 0;
        if (k > 0 && LineBelow(lines[k - 1].box->Box, line.box->Box)) {
            if (const auto cut = CutCode(lines[k - 1].box->Text, line.box->Text)) {
                hits.push_back({Additives::Pretty(cut->code), Additives::Get(cut->code),
                                BoxOf(line, cut->offset, cut->end)});
                taken = cut->end;
            }
        }
        for (const Found& match : Codes(line.box->Text, taken)) {
            hits.push_back({Additives::Pretty(match.code), Additives::Get(match.code),
                            BoxOf(line, match.offset, match.end)});
        }
    }
    return hits;
}

} // namespace kavero
