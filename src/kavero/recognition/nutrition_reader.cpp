#include "kavero/recognition/nutrition_reader.h"

#include "engine/core/regex.h"
#include "engine/core/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace kavero {
namespace {

using Kind = NutritionReader::Kind;

struct KindKeywords {
    Kind kind;
    std::initializer_list<std::string_view> keywords;
};

// In order of precedence: the specific names come before the general ones. Besides the eight languages
// of the app, the names of the tables sold beside them: Dutch, the Balkan languages, Italian, Spanish.
const std::array<KindKeywords, 8> Keywords = {{
    {Kind::Saturated,
     {"piesatin", "saturate", "saturated", "насыщ", "socios", "kullastunud", "gesattigt", "nasycon",
      "satures", "verzadig", "zasicen", "nasicen", "заситен", "засичен", "засићен", "saturi", "saturad"}},
    {Kind::Sugars,
     {"cukur", "cukr", "sugar", "сахар", "suhkr", "zucker", "sucres", "suiker", "secer", "sladkor", "шеќер",
      "шећер", "zuccher", "azucar"}},
    {Kind::Fiber,
     {"skiedrviel", "fibre", "fiber", "клетчат", "волокн", "skaidul", "kiudaine", "ballaststoff", "blonnik",
      "błonnik", "vezel", "vlakn", "влакн", "fibra"}},
    {Kind::Carbs,
     {"oglhidrat", "carbohydrate", "углевод", "angliavandeni", "susivesik", "kohlenhydrat", "weglowodan",
      "węglowodan", "glucides", "koolhydrat", "hidrat", "хидрат", "carboidrat"}},
    {Kind::Fat,
     {"tauki", "fat", "жир", "riebal", "rasv", "fett", "tłuszcz", "tluszcz", "tlusz", "lipides", "matieres grasses",
      "vetten", " vet ", "masti", "mascob", "масти", "grassi", "grasas"}},
    {Kind::Protein,
     {"olbaltum", "protein", "белк", "baltym", "valk", "eiwei", "białk", "bialk", "eiwit", "bjelancevin",
      "belancevin", "beljakovin", "протеин", "беланчевин"}},
    {Kind::Salt,
     {"sals", "salt", "соль", "druska", "sool", "salz", " sol ", "sel ", "zout", " со ", " сол ", " sale ",
      " sal "}},
    {Kind::Energy, {"energ", "энерг", "энерге", "енерг"}},
}};

// Sodium, where a table prints it instead of salt: salt is 2.5 times as heavy.
constexpr std::string_view SodiumKeywords[] = {"sodium", "natrium", "натри", " sodio "};
constexpr float SaltPerSodium = 2.5f;

const engine::Regex& Num()
{
    static const engine::Regex pattern(R"(<?\s*(\d{1,4}(?:[.,]\d{1,3})?))");
    return pattern;
}

const engine::Regex& Kj()
{
    static const engine::Regex pattern(R"((\d{1,4}(?:[.,]\d{1,2})?)\s*(?:kj|кдж))",
                                       engine::Regex::IgnoreCase);
    return pattern;
}

const engine::Regex& Kcal()
{
    static const engine::Regex pattern(R"((\d{1,4}(?:[.,]\d{1,2})?)\s*(?:kcal|ккал))",
                                       engine::Regex::IgnoreCase);
    return pattern;
}

float* Field(NutritionReader::Result& result, Kind kind)
{
    switch (kind) {
    case Kind::Fat:
        return &result.Fat;
    case Kind::Saturated:
        return &result.SaturatedFat;
    case Kind::Carbs:
        return &result.Carbs;
    case Kind::Sugars:
        return &result.Sugars;
    case Kind::Fiber:
        return &result.Fiber;
    case Kind::Protein:
        return &result.Protein;
    case Kind::Salt:
        return &result.Salt;
    case Kind::Energy:
        break;
    }
    return nullptr;
}

float CentreY(const PackageRecognition::Rect& box)
{
    return box.Y + box.Height * 0.5f;
}

// How far, in fractions of the frame, a cell may stand from its column's heading.
constexpr float MaxColumnDistance = 0.07f;
constexpr float MaxKcal = 900;
constexpr float KjPerKcal = 4.184f;
constexpr std::size_t MinRowsForColumn = 3;

using Rect = PackageRecognition::Rect;

/// A recognised line with its words, in the table's own upright coordinates.
struct Row {
    Rect box;
    std::string cleaned;
    std::vector<std::pair<Rect, std::string>> words; // cleaned word texts
};

float CentreX(const Rect& box)
{
    return box.X + box.Width * 0.5f;
}

/// A turned photo gives tall line boxes. Turns every box back so that rows run left to right: the
/// words of a line then follow each other along x.
void TurnUpright(std::vector<Row>& rows)
{
    int tall = 0;
    int wide = 0;
    int downwards = 0;
    int upwards = 0;
    for (const Row& row : rows) {
        if (row.cleaned.size() < 8) {
            continue;
        }
        (row.box.Height > row.box.Width ? tall : wide) += 1;
        if (row.words.size() >= 2 && row.box.Height > row.box.Width) {
            const float first = CentreY(row.words.front().first);
            const float last = CentreY(row.words.back().first);
            (first < last ? downwards : upwards) += 1;
        }
    }
    if (tall <= wide) {
        return;
    }
    // Text that runs downwards was turned clockwise; its rows stack from right to left.
    const bool clockwise = downwards >= upwards;
    const auto turn = [clockwise](Rect& box) {
        box = clockwise ? Rect{box.Y, 1 - (box.X + box.Width), box.Height, box.Width}
                        : Rect{1 - (box.Y + box.Height), box.X, box.Height, box.Width};
    };
    for (Row& row : rows) {
        turn(row.box);
        for (auto& word : row.words) {
            turn(word.first);
        }
    }
}

bool IsTrace(std::string_view word)
{
    return word == "traces" || word == "trace" || word == "spuren" || word == "sledy" || word == "slady" ||
           word == "sporen" || word == "tragos" || word == "tracce";
}

/// `word` with the 1s the recogniser read as l's or I's put back ("0,lg", "l,5g", "llg", "lig"), where a
/// digit, a decimal mark or a second one shows the word is a number: a lone "lg" is as often a word's
/// broken end.
std::string OnesMended(std::string_view word)
{
    static const engine::Regex ones(R"(^(?:[0-9li]*[0-9,.][0-9li]*|[li]{2})g$)");
    std::string mended(word);
    if (word.find_first_of("li") != std::string_view::npos && ones.IsMatch(word)) {
        std::replace(mended.begin(), mended.end(), 'l', '1');
        std::replace(mended.begin(), mended.end(), 'i', '1');
    }
    return mended;
}

/// A value as a cell prints it: "8,9", "8,9g", "<0,5", "0,97 g", "traces". `gluedUnits` says the table
/// prints the unit against the number, so that a last "9" after a decimal is the recogniser's "g".
std::optional<float> CellValue(std::string_view word, bool gluedUnits)
{
    // "<" may come back as "="; a stroke may stand between the number and its unit ("1.9\g").
    static const engine::Regex cell(
        R"(^[<=(\[|]?(\d{1,4})(?:[.,:](\d{1,3}))?(?:[\\/|]?(g|9|q|r|mg|ml|gr|г|мг|мл))?[)\]|*.,:;]*$)");
    if (IsTrace(word)) {
        return 0.0f;
    }
    const std::string mended = OnesMended(word);
    word = mended;
    const auto match = cell.Search(word);
    if (!match) {
        return std::nullopt;
    }
    std::string whole(match->Group(1));
    std::string fraction(match->Matched(2) ? match->Group(2) : "");
    const std::string unit(match->Matched(3) ? match->Group(3) : "");
    bool unitRead = !unit.empty();
    if (unit == "9" && !(gluedUnits && fraction.empty())) {
        // "8,49" is 8,4 g; a bare "89" stays a number unless it is the glued unit of a whole number.
        if (!gluedUnits) {
            fraction += "9";
        }
    } else if (unit.empty() && gluedUnits && fraction.size() == 2 && fraction.back() == '9') {
        fraction.pop_back();
    } else if (unit.empty() && gluedUnits && fraction.empty() && whole.size() >= 2 && whole.back() == '9') {
        whole.pop_back(); // "29" among "30g" and "12g" is "2g"
        unitRead = true;
    }
    if (fraction.empty() && whole.size() == 2 && whole.front() == '0') {
        // "05g" lost its comma: no table prints a leading zero before a whole number. Without its unit,
        // "04" may as well be "0 g" with the unit read as a digit.
        if (!unitRead) {
            return std::nullopt;
        }
        fraction = whole.substr(1);
        whole = "0";
    }
    float value = NutritionReader::Parse(fraction.empty() ? whole : whole + "." + fraction);
    if (value < 0) {
        return std::nullopt;
    }
    if (unit == "mg" || unit == "мг") {
        value /= 1000;
    }
    return value;
}

/// A word of the table in upright coordinates, its text cleaned.
struct Word {
    Rect box;
    std::string text;
};

/// The words of one printed row, found by their height on the page rather than by the recogniser's
/// lines, which break a row at its wide gaps or run two rows of a skewed photo together.
struct TableRow {
    std::vector<Word> words; // left to right
    float y = 0;             // centre
    float height = 0;        // median word height
};

std::vector<TableRow> RowsByHeight(const std::vector<Row>& lines)
{
    // A photo held at an angle: the slope of the recogniser's lines of several words, whose words
    // follow the print. Heights are then compared along that slope.
    std::vector<float> slopes;
    for (const Row& line : lines) {
        // Between its outermost words of full height: a word of small letters ("в", "a") sits low.
        float tallest = 0;
        for (const auto& word : line.words) {
            tallest = std::max(tallest, word.first.Height);
        }
        const Rect* first = nullptr;
        const Rect* last = nullptr;
        for (const auto& word : line.words) {
            if (word.first.Height >= tallest * 0.85f) {
                first = first ? first : &word.first;
                last = &word.first;
            }
        }
        const float run = first ? CentreX(*last) - CentreX(*first) : 0;
        if (run > 0.1f) {
            slopes.push_back((CentreY(*last) - CentreY(*first)) / run);
        }
    }
    float slope = 0;
    if (slopes.size() >= 3) {
        std::nth_element(slopes.begin(), slopes.begin() + slopes.size() / 2, slopes.end());
        slope = std::clamp(slopes[slopes.size() / 2], -0.15f, 0.15f);
    }
    const auto level = [slope](const Rect& box) { return CentreY(box) - slope * CentreX(box); };

    // The recogniser's lines are kept whole: they follow the print. Left to right, each joins the row
    // whose last word stands at the height of its first, so that a row the recogniser gave in pieces
    // (name, then each value) is one again.
    std::vector<std::vector<Word>> segments;
    for (const Row& line : lines) {
        std::vector<Word> segment;
        for (const auto& [box, text] : line.words) {
            if (!text.empty() && box.Height > 0) {
                segment.push_back({box, text});
            }
        }
        if (!segment.empty()) {
            segments.push_back(std::move(segment));
        }
    }
    std::stable_sort(segments.begin(), segments.end(),
                     [](const auto& a, const auto& b) { return a.front().box.X < b.front().box.X; });
    std::vector<TableRow> rows;
    for (auto& segment : segments) {
        const Rect& first = segment.front().box;
        TableRow* best = nullptr;
        float bestApart = 0;
        for (TableRow& row : rows) {
            const Rect& last = row.words.back().box;
            const float apart = std::abs(level(last) - level(first));
            const float reach = std::min(last.Height, first.Height) * 0.5f;
            if (apart < reach && (!best || apart < bestApart)) {
                best = &row;
                bestApart = apart;
            }
        }
        if (!best) {
            rows.emplace_back();
            best = &rows.back();
        }
        for (Word& word : segment) {
            best->words.push_back(std::move(word));
        }
        std::stable_sort(best->words.begin(), best->words.end(),
                         [](const Word& a, const Word& b) { return a.box.X < b.box.X; });
    }
    for (TableRow& row : rows) {
        std::vector<float> heights;
        float sum = 0;
        for (const Word& word : row.words) {
            heights.push_back(word.box.Height);
            sum += level(word.box);
        }
        std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
        row.height = heights[heights.size() / 2];
        row.y = sum / static_cast<float>(row.words.size());
    }
    std::sort(rows.begin(), rows.end(), [](const TableRow& a, const TableRow& b) { return a.y < b.y; });
    return rows;
}

enum class Unit { Gram, Kj, Kcal, Percent };

struct Cell {
    float x = 0;     // centre
    float right = 0; // right edge
    float value = 0;
    Unit unit = Unit::Gram;
};

/// A word without the dots of a leader, the bars of a frame and the brackets around it.
std::string_view Trimmed(std::string_view word)
{
    constexpr std::string_view Junk = ".,:;_-|'`\"~*…·»«()[]{}!/\\";
    while (!word.empty() && Junk.find(word.front()) != std::string_view::npos) {
        word.remove_prefix(1);
    }
    while (!word.empty() && Junk.find(word.back()) != std::string_view::npos) {
        word.remove_suffix(1);
    }
    return word;
}

bool IsKj(std::string_view unit)
{
    // The recogniser's readings of "kJ", the k Latin or Cyrillic; the thin J may be lost, where a kcal
    // keeps at least its "kc".
    static const engine::Regex kj(R"(^(?:(?:k|к)(?:j|ј|\}|\]|\)|l|1)?\)?|kdж|кдж)$)");
    return kj.IsMatch(unit);
}

bool IsKcal(std::string_view unit)
{
    return unit == "kcal" || unit == "kca1" || unit == "ккал" || unit == "kcai" || unit == "keal" ||
           unit == "kcel" || unit == "kkal" || unit == "kcat" || unit == "кк" || unit == "kk" || unit == "ккал.";
}

/// Whether a word after a number says what the number counts, other than a unit of a table's cell.
bool IsCountedWord(std::string_view word)
{
    if (IsTrace(word)) {
        return false;
    }
    static const engine::Regex unit(R"(^(?:g|9|q|gr|mg|ml|mi|kj|kcal|г|мг|мл|j|cal|kc|kca)$)");
    static const engine::Regex letters(R"(^\p{L}{4,})");
    return letters.IsMatch(word) && !unit.IsMatch(word) && !IsKj(word) && !IsKcal(word);
}

/// The dots of a leader come back as a run of small round letters, glued to the value after them
/// ("ceesessssereeee44"): the value stands at the word's right end.
const engine::Regex& Leader()
{
    static const engine::Regex pattern(R"(^[ecsoaur.:·…]{8,}(\d.*)$)");
    return pattern;
}

/// The cells of a row's value words: numbers with their units, the unit either glued to the number or
/// the next word; a "%" marks a share of the reference intake. `energyUnit` is the unit the row's
/// name gives its bare numbers ("Energy (kcal)").
std::vector<Cell> RowCells(std::vector<Word> words, std::size_t from, bool gluedUnits,
                           std::optional<Unit> energyUnit)
{
    static const engine::Regex energy(R"(^(\d{1,4}(?:[.,]\d{1,2})?)([^\d.,].*)?$)");
    for (std::size_t i = from; i < words.size(); ++i) {
        if (const auto match = Leader().Search(words[i].text)) {
            const std::string value(match->Group(1));
            Rect& box = words[i].box;
            const float share = static_cast<float>(value.size()) / static_cast<float>(words[i].text.size());
            box = {box.X + box.Width * (1 - share), box.Y, box.Width * share, box.Height};
            words[i].text = value;
        }
    }
    std::vector<Cell> cells;
    for (std::size_t i = from; i < words.size(); ++i) {
        const Rect& box = words[i].box;
        const std::string_view raw = words[i].text;
        std::string_view text = Trimmed(raw);
        if (text.empty()) {
            continue;
        }
        const std::string_view next = i + 1 < words.size() ? Trimmed(words[i + 1].text) : std::string_view();
        Cell cell{CentreX(box), box.X + box.Width, 0, Unit::Gram};
        if (raw.ends_with("%") || raw.ends_with("%)") || next == "%" || next.starts_with("%")) {
            cell.unit = Unit::Percent;
            cells.push_back(cell);
            continue;
        }
        // "1309kJ/312kcal" and "1509/360" hold two cells.
        if (const auto slash = text.find('/'); slash != std::string_view::npos) {
            const auto a = energy.Search(text.substr(0, slash));
            const auto b = energy.Search(Trimmed(text.substr(slash + 1)));
            if (a && b) {
                const float kj = NutritionReader::Parse(a->Group(1));
                const float kcal = NutritionReader::Parse(b->Group(1));
                if (kj > kcal * 3.5f && kj < kcal * 4.7f) {
                    cells.push_back({box.X + box.Width * 0.25f, box.X + box.Width * 0.5f, kj, Unit::Kj});
                    cells.push_back({box.X + box.Width * 0.75f, box.X + box.Width, kcal, Unit::Kcal});
                }
                continue;
            }
            // "2180 kJ/521 kcal": the kJ of the number before, and the kcal's number.
            const bool previousNumber = !cells.empty() && i > from && cells.back().unit == Unit::Gram &&
                                        cells.back().right == words[i - 1].box.X + words[i - 1].box.Width;
            if (!a && b && previousNumber && IsKj(Trimmed(text.substr(0, slash))) &&
                (IsKcal(b->Matched(2) ? Trimmed(b->Group(2)) : next))) {
                // The number as printed: a kJ figure's last 9 is no glued "g".
                const float kcal = NutritionReader::Parse(b->Group(1));
                const float kj = NutritionReader::Parse(Trimmed(words[i - 1].text));
                if (kj > kcal * 3.5f && kj < kcal * 4.7f) {
                    cells.back().unit = Unit::Kj;
                    cells.back().value = kj;
                    cells.push_back({box.X + box.Width * 0.75f, box.X + box.Width, kcal, Unit::Kcal});
                }
                continue;
            }
        }
        // The unit is matched with the marks after it: "1928k]" is a kJ whose J came back as a bracket.
        const std::string_view leading = raw.substr(static_cast<std::size_t>(text.data() - raw.data()));
        if (const auto match = energy.Search(leading)) {
            // The unit as read and without the marks around it: "kJ" comes back as "k]" or "kJ)".
            const std::string_view glued = match->Matched(2) ? match->Group(2) : std::string_view();
            const std::string_view after = i + 1 < words.size() ? std::string_view(words[i + 1].text) : "";
            const auto unitIs = [&](bool (*is)(std::string_view)) {
                return is(glued) || is(Trimmed(glued)) || (glued.empty() && (is(after) || is(Trimmed(after))));
            };
            std::optional<Unit> kind;
            if (unitIs(IsKj)) {
                kind = Unit::Kj;
            } else if (unitIs(IsKcal)) {
                kind = Unit::Kcal;
            } else if (energyUnit && !match->Matched(2)) {
                kind = energyUnit;
            }
            if (kind) {
                cell.value = NutritionReader::Parse(match->Group(1));
                cell.unit = *kind;
                cells.push_back(cell);
                continue;
            }
        }
        // "10 servings", "40 portions": a number that a word follows counts something else.
        if (IsCountedWord(next)) {
            continue;
        }
        // A unit of its own after the number: the number's last 9 is no glued "g".
        const bool unitAfter = next == "g" || next == "gr" || next == "mg" || next == "9" || next == "q";
        if (const auto value = CellValue(text, gluedUnits && !unitAfter)) {
            // A bare "0" with no unit after it is as often a "g" or an "o" misread as a printed zero.
            if (text == "0" && next != "g" && next != "9" && next != "mg" && next != "gr") {
                continue;
            }
            // A lone "9" right after a number is that number's "g".
            if (text == "9" && !cells.empty() && i > from && CellValue(Trimmed(words[i - 1].text), gluedUnits) &&
                box.X - (words[i - 1].box.X + words[i - 1].box.Width) < box.Height * 1.2f) {
                continue;
            }
            cell.value = *value;
            cells.push_back(cell);
        }
    }
    return cells;
}

/// Whether a word starts the values of its row: a number, "<0,5", "traces".
bool IsValueWord(std::string_view word)
{
    if (const auto match = Leader().Search(word)) {
        word = match->Group(1);
    }
    const std::string mended = OnesMended(Trimmed(word));
    const std::string_view w = mended;
    const std::size_t digit = w.starts_with("<") || w.starts_with("=") ? 1 : 0;
    return IsTrace(w) || (w.size() > digit && std::isdigit(static_cast<unsigned char>(w[digit])));
}

// The longest name of a nutrient in one word, in bytes ("kohlenhydrate", "ugljikohidrati"), with room.
constexpr std::size_t MaxNameLength = 18;

struct Label {
    std::optional<Kind> kind;
    bool byOrder = false; // named by the row's place in the table
    bool mended = false;  // named by a word one letter off a name
    bool sodium = false;
    std::size_t valuesFrom = 0; // the first word after the name
    std::optional<Unit> energyUnit;
};

/// The nutrient a row names: of the names that start at its leftmost name and end before its first
/// number, the one of highest precedence. A row can run on into a second table beside the first.
Label RowLabel(const TableRow& row)
{
    std::string text = " ";
    std::vector<std::size_t> wordAt; // the word of each character of `text`
    wordAt.push_back(0);
    std::size_t firstNumber = row.words.size();
    for (std::size_t i = 0; i < row.words.size(); ++i) {
        const std::string& word = row.words[i].text;
        if (firstNumber == row.words.size() && i > 0 && IsValueWord(word)) {
            firstNumber = i;
        }
        // Without the leader's dots, so that "Sel......" is the whole word "sel".
        text += Trimmed(word);
        text += ' ';
        wordAt.resize(text.size(), i);
    }
    Label label;
    std::size_t start = std::string::npos;
    // The dots of a leader come back as long runs of letters ("eeresesecereees"), in which a short
    // name can be found by chance: inside a word longer than any name, a name counts only at its start.
    const auto plausible = [&](std::size_t at) {
        if (at == 0 || text[at] == ' ' || text[at - 1] == ' ') {
            return true;
        }
        const std::size_t start = text.rfind(' ', at) + 1;
        const std::size_t stop = text.find(' ', at);
        return (stop == std::string::npos ? text.size() : stop) - start <= MaxNameLength;
    };
    const auto consider = [&](std::string_view keyword, std::size_t& at) {
        for (auto found = text.find(keyword); found != std::string::npos; found = text.find(keyword, found + 1)) {
            if (plausible(found)) {
                at = found;
                return true;
            }
        }
        return false;
    };
    // The leftmost name starts the row's label.
    for (const auto& entry : Keywords) {
        for (std::string_view keyword : entry.keywords) {
            if (std::size_t at = 0; consider(keyword, at)) {
                start = std::min(start, at);
            }
        }
    }
    for (std::string_view keyword : SodiumKeywords) {
        if (std::size_t at = 0; consider(keyword, at)) {
            start = std::min(start, at);
        }
    }
    if (start == std::string::npos) {
        return label;
    }
    const std::size_t startWord = wordAt[std::min(start + 1, wordAt.size() - 1)];
    std::size_t end = firstNumber;
    for (std::size_t i = startWord + 1; i < row.words.size(); ++i) {
        if (IsValueWord(row.words[i].text)) {
            end = std::min(end, i);
            break;
        }
    }
    if (end <= startWord) {
        end = row.words.size();
    }
    for (const auto& entry : Keywords) {
        for (std::string_view keyword : entry.keywords) {
            std::size_t from = 0;
            for (auto at = text.find(keyword, from); at != std::string::npos; at = text.find(keyword, from)) {
                from = at + 1;
                const std::size_t word = wordAt[std::min(at + 1, wordAt.size() - 1)];
                if (word >= startWord && word < end && plausible(at)) {
                    label.kind = entry.kind;
                    break;
                }
            }
            if (label.kind) {
                break;
            }
        }
        if (label.kind) {
            break;
        }
    }
    if (!label.kind) {
        label.sodium = true;
    }
    label.valuesFrom = end;
    std::string name;
    for (std::size_t i = startWord; i < end && i < row.words.size(); ++i) {
        name += row.words[i].text;
    }
    if (name.find("kcal") != std::string::npos && name.find("kj") == std::string::npos) {
        label.energyUnit = Unit::Kcal;
    } else if (name.find("kj") != std::string::npos && name.find("kcal") == std::string::npos) {
        label.energyUnit = Unit::Kj;
    }
    return label;
}

/// Whether a word says "per" in one of the tables' languages.
bool Per(std::string_view word)
{
    constexpr std::string_view Words[] = {"per", "pour", "par", "pro", "je", "na", "in", "voor", "für", "fur",
                                          "на", "в", "uz", "100g:", "kohta", "w"};
    return std::find(std::begin(Words), std::end(Words), word) != std::end(Words);
}

/// The centre of the heading of the values per 100 g or 100 ml, the topmost one above the second
/// named row; not one in brackets ("2 g (100 ml)" names a portion), nor one on a row of the table's
/// values (`valueRow`): that is a second table beside the first, such as the energy box on a pack's front.
struct Heading {
    float centre = 0; // of "100 g"
    float phrase = 0; // of "per 100 g", where a "per" stands before it
};

std::optional<Heading> HundredHeading(const std::vector<TableRow>& rows, const std::vector<bool>& valueRow, float above)
{
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const TableRow& row = rows[r];
        if (row.y > above) {
            break;
        }
        if (valueRow[r]) {
            continue;
        }
        for (std::size_t i = 0; i < row.words.size(); ++i) {
            const std::string& word = row.words[i].text;
            const std::string next = i + 1 < row.words.size() ? row.words[i + 1].text : "";
            // "(100 ml)", also when the recogniser lost its opening bracket.
            if (word.starts_with("(") || word.ends_with(")") || (word == "100" && next.ends_with(")"))) {
                continue;
            }
            const std::string_view w = Trimmed(word);
            const bool glued = w == "100g" || w == "100ml" || w == "100mi" || w == "100m1" || w == "1009" ||
                               w == "100gr" || w == "100 g" || w.ends_with("/100g") || w.ends_with("/100ml") ||
                               w == "per100g" || w == "per100ml";
            const std::string_view unit = Trimmed(next);
            const bool split = w == "100" && (unit.starts_with("g") || unit.starts_with("ml") || unit.starts_with("9") ||
                                              unit.starts_with("mi") || unit.starts_with("г") ||
                                              unit.starts_with("мл") || unit == "og" || unit == "0g");
            if ((glued && !(w == "1009" && next.starts_with("k"))) || split) {
                const Rect& box = row.words[i].box;
                const float right = split ? row.words[i + 1].box.X + row.words[i + 1].box.Width : box.X + box.Width;
                // "per 100 g" may stand over its column as a whole, aligned with the cells as they are.
                const float left = i > 0 && Per(row.words[i - 1].text) ? row.words[i - 1].box.X : box.X;
                return Heading{(box.X + right) * 0.5f, (left + right) * 0.5f};
            }
        }
    }
    return std::nullopt;
}

/// The centre of a heading over the values of a portion ("per serving", "Par portion (30 g)").
std::optional<float> PortionHeading(const std::vector<TableRow>& rows, float above)
{
    constexpr std::string_view Words[] = {"portion", "serving", "portie", "porcj", "porcij", "porzion", "porcion",
                                          "порци", "порциј", "portsjon", "annos"};
    for (const TableRow& row : rows) {
        if (row.y > above) {
            break;
        }
        for (const Word& word : row.words) {
            for (std::string_view name : Words) {
                if (word.text.find(name) != std::string::npos) {
                    return CentreX(word.box);
                }
            }
        }
    }
    return std::nullopt;
}

/// The columns of values: the centres of the cells of many rows that stand one under the other.
std::vector<float> Columns(const std::vector<std::vector<Cell>>& rowCells)
{
    std::vector<float> xs;
    for (const auto& cells : rowCells) {
        for (const Cell& cell : cells) {
            if (cell.unit == Unit::Gram) {
                xs.push_back(cell.x);
            }
        }
    }
    std::sort(xs.begin(), xs.end());
    std::vector<float> columns;
    std::size_t start = 0;
    for (std::size_t i = 1; i <= xs.size(); ++i) {
        if (i == xs.size() || xs[i] - xs[i - 1] > MaxColumnDistance * 0.6f) {
            if (i - start >= 2) {
                float sum = 0;
                for (std::size_t j = start; j < i; ++j) {
                    sum += xs[j];
                }
                columns.push_back(sum / static_cast<float>(i - start));
            }
            start = i;
        }
    }
    return columns;
}

/// The cell of `unit` nearest to the column, if it stands close enough to belong to it.
std::optional<float> InColumn(const std::vector<Cell>& cells, float column, Unit unit, float reach)
{
    std::optional<float> best;
    float distance = reach;
    for (const Cell& cell : cells) {
        if (cell.unit == unit && std::abs(cell.x - column) < distance) {
            distance = std::abs(cell.x - column);
            best = cell.value;
        }
    }
    return best;
}

/// Rows whose name the recogniser garbled get it from where they stand: tables give their rows in a
/// fixed order (energy, fat, saturates, carbohydrate, sugars, fibre, protein, salt). Only where as
/// many unnamed rows of values stand between two named ones as names are missing between them (or,
/// after the last named row, as names are left, the rows following on at the table's pitch).
void NameByOrder(const std::vector<TableRow>& rows, const std::vector<std::vector<Cell>>& cells,
                 std::vector<Label>& labels)
{
    const auto hasValue = [&](std::size_t i) {
        return std::any_of(cells[i].begin(), cells[i].end(), [](const Cell& c) { return c.unit != Unit::Percent; });
    };
    std::vector<std::size_t> table; // rows with values, top to bottom
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (hasValue(i) || labels[i].kind) {
            table.push_back(i);
        }
    }
    std::vector<float> gaps;
    for (std::size_t t = 1; t < table.size(); ++t) {
        gaps.push_back(rows[table[t]].y - rows[table[t - 1]].y);
    }
    if (gaps.size() < 3) {
        return;
    }
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    const float pitch = gaps[gaps.size() / 2];
    std::vector<std::size_t> anchors; // positions in `table` of named rows, in the fixed order
    for (std::size_t t = 0; t < table.size(); ++t) {
        // A name read one letter off may be a word of the text beside the table: it anchors nothing.
        if (const auto& kind = labels[table[t]].kind; kind && !labels[table[t]].mended) {
            if (!anchors.empty() && *labels[table[anchors.back()]].kind == *kind) {
                // "Energy" on its kJ row and its kcal row, or over the table and again on its row.
                anchors.back() = t;
                continue;
            }
            if (!anchors.empty() && *labels[table[anchors.back()]].kind >= *kind) {
                return; // out of order: not a table this can be sure of
            }
            anchors.push_back(t);
        }
    }
    const auto assign = [&](std::size_t from, std::size_t to, int firstKind) {
        for (std::size_t t = from; t < to; ++t) {
            labels[table[t]].kind = static_cast<Kind>(firstKind + static_cast<int>(t - from));
            labels[table[t]].valuesFrom = 0;
            labels[table[t]].byOrder = true;
        }
    };
    for (std::size_t a = 0; a + 1 < anchors.size(); ++a) {
        const std::size_t from = anchors[a] + 1;
        const std::size_t to = anchors[a + 1];
        const int missing = static_cast<int>(*labels[table[to]].kind) - static_cast<int>(*labels[table[from - 1]].kind) - 1;
        const bool unnamed = std::none_of(table.begin() + static_cast<std::ptrdiff_t>(from),
                                          table.begin() + static_cast<std::ptrdiff_t>(to),
                                          [&](std::size_t i) { return labels[i].sodium; });
        if (missing > 0 && static_cast<int>(to - from) == missing && unnamed) {
            assign(from, to, static_cast<int>(*labels[table[from - 1]].kind) + 1);
        }
    }
    if (!anchors.empty()) {
        const std::size_t from = anchors.back() + 1;
        std::size_t to = from;
        while (to < table.size() && !labels[table[to]].sodium &&
               rows[table[to]].y - rows[table[to - 1]].y < pitch * 1.6f) {
            ++to;
        }
        const int left = static_cast<int>(Kind::Salt) - static_cast<int>(*labels[table[from - 1]].kind);
        // The rows that follow end the table: another row after them would be a footnote's.
        const bool ends = to == table.size() || rows[table[to]].y - rows[table[to - 1]].y >= pitch * 1.6f;
        if (left > 0 && static_cast<int>(to - from) == left && ends) {
            assign(from, to, static_cast<int>(*labels[table[from - 1]].kind) + 1);
        }
    }
}

/// Whether a kJ and a kcal figure are one energy: 4.184 kJ a kcal, within 5 %.
bool EnergiesAgree(float kj, float kcal)
{
    return std::abs(kj - kcal * KjPerKcal) <= kj * 0.05f + 2;
}

/// The table's energy in kcal, from its kJ where its kcal was not read; -1 without either.
float Kcal(const NutritionReader::Result& r)
{
    return r.EnergyKcal >= 0 ? r.EnergyKcal : r.EnergyKj >= 0 ? r.EnergyKj / KjPerKcal : -1;
}

/// How far a printed value may lie from the true one by its rounding alone: "0,5" may be 0,45 to 0,55.
float Rounding(float value)
{
    return value >= 10 && value == std::round(value) ? 0.5f : 0.05f;
}

/// Whether a value has no more than one decimal.
bool Tenths(float value)
{
    return std::abs(value * 10 - std::round(value * 10)) <= 0.05f;
}

/// The value a row gave its kind in the chosen column, also one too large to be true.
struct ValueRow {
    Kind kind;
    std::size_t row;
    float read;
};

/// The factors from a portion's value to a value per 100 g that both, rounded as printed, allow.
std::pair<float, float> Factors(float value, float portion)
{
    constexpr float Slack = 0.01f;
    const float low = (value - Rounding(value)) / (portion + Rounding(portion));
    const float least = portion - Rounding(portion);
    const float high = least > 0 ? (value + Rounding(value)) / least : std::numeric_limits<float>::max();
    return {low * (1 - Slack), high * (1 + Slack)};
}

/// A second column of grams is the same table for a portion: every row's value per 100 g is its portion
/// value times one factor. Where at least three rows agree on that factor, a value per 100 g that misses
/// it is a misreading: the value with its lost point put back is taken where that fits ("5,5g" read as
/// "55", "37,3g" as "3730"), else the value is dropped, unless the portion's own value a tenth as large
/// explains the miss. Gives the fields whose value agrees with its portion as read.
std::vector<const float*> CheckByPortion(NutritionReader::Result& result, const std::vector<ValueRow>& valueRows,
                    const std::vector<std::vector<Cell>>& cells, float column, const std::vector<float>& columns,
                    bool gluedUnits)
{
    for (const float other : columns) {
        if (std::abs(other - column) < MaxColumnDistance) {
            continue;
        }
        struct Pair {
            float* field;
            float read;
            float portion;
            bool salt;
        };
        std::vector<Pair> pairs;
        std::vector<std::pair<float, float>> ranges;
        for (const ValueRow& v : valueRows) {
            float* field = Field(result, v.kind);
            const auto portion = InColumn(cells[v.row], other, Unit::Gram, MaxColumnDistance);
            if (!field || !portion || (v.read <= 100 && *field != v.read)) {
                continue;
            }
            pairs.push_back({field, v.read, *portion, v.kind == Kind::Salt});
            // Nothing in 100 g and nothing in a portion fit any factor.
            if (v.read > 0 && v.read <= 100 && *portion > 0) {
                ranges.push_back(Factors(v.read, *portion));
            }
        }
        // The factor most rows allow, and the narrowest range all of them allow.
        std::size_t most = 0;
        std::pair<float, float> range;
        for (const auto& candidate : ranges) {
            std::size_t count = 0;
            std::pair<float, float> common{0, std::numeric_limits<float>::max()};
            for (const auto& r : ranges) {
                if (r.first <= candidate.first && candidate.first <= r.second) {
                    ++count;
                    common = {std::max(common.first, r.first), std::min(common.second, r.second)};
                }
            }
            if (count > most) {
                most = count;
                range = common;
            }
        }
        // A column of reference intakes or of another product gives no one factor.
        if (most < 2 || most * 2 < ranges.size() || range.second <= 1) {
            continue;
        }
        // Two rows that agree show the factor well enough to put a lost point back, not to drop a value.
        const bool sure = most >= 3;
        std::vector<const float*> confirmed;
        const auto fits = [&](float value, float portion) {
            const auto [low, high] = Factors(value, portion);
            // A zero on one side allows on the other only what rounds to zero there.
            if (value == 0 || portion == 0) {
                return value <= Rounding(portion) * range.second && portion * range.first <= Rounding(value);
            }
            return value <= 100 && low <= range.second && range.first <= high;
        };
        for (const Pair& p : pairs) {
            // A portion that would make more than 100 g in 100 g is the misread one.
            if (fits(p.read, p.portion)) {
                if (p.portion < 10 || p.portion != std::round(p.portion)) {
                    confirmed.push_back(p.field);
                }
                continue;
            }
            if (p.read <= 100 && p.portion * range.first > 100) {
                continue;
            }
            // The readings the recogniser's slips allow: a point lost, or the "g" read as a last 9 ("14 g"
            // as "149"), or as any last digit where the value cannot be true as read ("55g" as "554").
            // Of those that fit, the one of fewest slips is taken; where two of as few slips fit, the
            // table cannot tell which it prints. Where the read glues the units to the numbers, a
            // number that shows none lost it: a reading that keeps its last digit is one slip more.
            struct Reading {
                float value;
                int slips;
            };
            std::vector<Reading> readings;
            const float whole = std::round(p.read);
            const int unitLost = gluedUnits ? 1 : 0;
            if (whole == p.read && whole >= 1) {
                if (whole >= 10 && (std::fmod(whole, 10) == 9 || whole > 100)) {
                    readings.push_back({std::floor(whole / 10), 1});
                    readings.push_back({std::floor(whole / 10) / 10, 2}); // "1,6g" as "169"
                }
                readings.push_back({whole / 10, 1 + unitLost});
                if (whole > 100) {
                    readings.push_back({whole / 100, 1 + unitLost});
                }
            }
            // Only salt prints hundredths from 1 g up.
            std::erase_if(readings, [&](const Reading& r) {
                return !fits(r.value, p.portion) || (!p.salt && r.value >= 1 && !Tenths(r.value));
            });
            int fewest = std::numeric_limits<int>::max();
            for (const Reading& r : readings) {
                fewest = std::min(fewest, r.slips);
            }
            std::vector<float> best;
            for (const Reading& r : readings) {
                if (r.slips == fewest && std::find(best.begin(), best.end(), r.value) == best.end()) {
                    best.push_back(r.value);
                }
            }
            if (best.size() == 1) {
                *p.field = best.front();
            } else if (sure && (!readings.empty() || p.read > 100 || !fits(p.read, p.portion / 10))) {
                *p.field = -1;
            }
        }
        return confirmed;
    }
    return {};
}

/// Whether `a` becomes `b` by at most one letter changed, added or dropped.
bool OneEditApart(std::string_view a, std::string_view b)
{
    if (a.size() > b.size()) {
        std::swap(a, b);
    }
    if (b.size() - a.size() > 1) {
        return false;
    }
    std::size_t i = 0;
    while (i < a.size() && a[i] == b[i]) {
        ++i;
    }
    if (a.size() == b.size()) {
        return a.substr(i + (i < a.size() ? 1 : 0)) == b.substr(i + (i < b.size() ? 1 : 0));
    }
    return a.substr(i) == b.substr(i + 1);
}

// Names this long are told apart from other words with one letter misread; shorter ones are not.
constexpr std::size_t MinMendedName = 6;

/// `row` with the words before its values that the recogniser misread by one letter ("suctes" for
/// "sucres") set to the name they begin with.
TableRow NamesMended(const TableRow& row)
{
    TableRow mended = row;
    for (std::size_t i = 0; i < mended.words.size() && !IsValueWord(mended.words[i].text); ++i) {
        const std::string word(Trimmed(mended.words[i].text));
        for (const auto& entry : Keywords) {
            for (std::string_view keyword : entry.keywords) {
                const bool plain = std::all_of(keyword.begin(), keyword.end(),
                                               [](char c) { return c >= 'a' && c <= 'z'; });
                if (!plain || keyword.size() < MinMendedName || word.size() + 1 < keyword.size()) {
                    continue;
                }
                // The word's start, a letter shorter, as long or a letter longer than the name.
                for (std::size_t length = keyword.size() - 1; length <= keyword.size() + 1 && length <= word.size();
                     ++length) {
                    if (OneEditApart(std::string_view(word).substr(0, length), keyword)) {
                        mended.words[i].text = std::string(keyword) + word.substr(length);
                        return mended;
                    }
                }
            }
        }
    }
    return mended;
}

/// Whether the table prints each value right after its name ("Fat 0.5 g", "Protein 6.9 g"), one value a
/// row and no columns: the values then stand wherever their names end, and no column holds them.
bool ValuesFollowNames(const std::vector<TableRow>& rows, const std::vector<Label>& labels,
                       const std::vector<std::vector<Cell>>& cells)
{
    int following = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Label& label = labels[i];
        if (!label.kind || *label.kind == Kind::Energy || label.valuesFrom == 0 || cells[i].empty()) {
            continue;
        }
        if (cells[i].size() != 1 || cells[i][0].unit != Unit::Gram) {
            return false;
        }
        // A word space, not a column's gap: within a few of the name's letters.
        const Word& name = rows[i].words[label.valuesFrom - 1];
        const float letter = name.box.Width / static_cast<float>(std::max<std::size_t>(name.text.size(), 1));
        const Cell& cell = cells[i][0];
        const float left = 2 * cell.x - cell.right;
        if (left - (name.box.X + name.box.Width) > 3 * letter) {
            return false;
        }
        ++following;
    }
    return following >= 3;
}

// The words that open the name of a part of the nutrient above ("of which saturates"), cleaned.
constexpr std::string_view PartWords[] = {" of which ", " dont ", " waarvan ", " davon ", " kojih ", " којих ",
                                          " w tym ", " od tega ", " из них ", " в том числе ", " tai skaita ",
                                          " is ju ", " millest ", " di cui ", " de las cuales "};

/// Where a part's name runs on to a second line ("of which" beside the values, "saturates" under them),
/// the row of values takes the name of the line under it, which holds no values of its own.
void JoinNamesRunOn(const std::vector<TableRow>& rows, std::vector<Label>& labels,
                    const std::vector<std::vector<Cell>>& cells)
{
    const auto hasValue = [&](std::size_t i) {
        return std::any_of(cells[i].begin(), cells[i].end(), [](const Cell& c) { return c.unit != Unit::Percent; });
    };
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        const std::size_t next = i + 1;
        if (labels[i].kind || labels[i].sodium || !hasValue(i) || !labels[next].kind || hasValue(next) ||
            rows[next].y - rows[i].y > rows[i].height * 3) {
            continue;
        }
        std::string opening = " ";
        for (const Word& word : rows[i].words) {
            if (IsValueWord(word.text)) {
                break;
            }
            opening += std::string(Trimmed(word.text)) + " ";
        }
        if (std::any_of(std::begin(PartWords), std::end(PartWords),
                        [&](std::string_view part) { return opening.find(part) != std::string::npos; })) {
            labels[i].kind = labels[next].kind;
            labels[i].mended = labels[next].mended;
            labels[next].kind.reset();
        }
    }
}

/// Reads a table from its words: rows by height, names at the left, the value in the column per 100 g.
/// Gives the fields a column per portion confirms.
std::vector<const float*> ReadTable(const std::vector<Row>& lines, bool gluedUnits, NutritionReader::Result& result)
{
    const std::vector<TableRow> rows = RowsByHeight(lines);
    std::vector<Label> labels;
    std::vector<std::vector<Cell>> cells;
    std::vector<float> namedAt;
    for (const TableRow& row : rows) {
        labels.push_back(RowLabel(row));
        if (!labels.back().kind && !labels.back().sodium) {
            labels.back() = RowLabel(NamesMended(row));
            labels.back().mended = labels.back().kind.has_value();
        }
        const Label& label = labels.back();
        const bool named = label.kind || label.sodium;
        cells.push_back(RowCells(row.words, named ? label.valuesFrom : 0, gluedUnits, label.energyUnit));
        if (named) {
            namedAt.push_back(row.y);
        }
    }
    if (namedAt.empty()) {
        return {};
    }
    JoinNamesRunOn(rows, labels, cells);
    // A row without a name whose values are kJ and kcal, above the named rows as the energy stands in
    // every table, is the energy's, whose name the recogniser lost; the reference intake printed under
    // a table is not.
    if (std::none_of(labels.begin(), labels.end(), [](const Label& l) { return l.kind == Kind::Energy; })) {
        for (std::size_t i = 0; i < rows.size() && rows[i].y < namedAt.front(); ++i) {
            const auto counts = [&](Unit unit) {
                return std::any_of(cells[i].begin(), cells[i].end(), [&](const Cell& c) { return c.unit == unit; });
            };
            if (!labels[i].kind && !labels[i].sodium && counts(Unit::Kj) && counts(Unit::Kcal)) {
                labels[i].kind = Kind::Energy;
                namedAt.insert(std::upper_bound(namedAt.begin(), namedAt.end(), rows[i].y), rows[i].y);
                break;
            }
        }
    }
    NameByOrder(rows, cells, labels);
    std::vector<std::vector<Cell>> namedCells;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (labels[i].kind && *labels[i].kind != Kind::Energy) {
            namedCells.push_back(cells[i]);
        }
    }
    const std::vector<float> columns = Columns(namedCells);
    std::optional<float> column;
    const bool inlineValues = ValuesFollowNames(rows, labels, cells);
    const float headingAbove = namedAt.size() >= 2 ? namedAt[1] : namedAt[0] + 0.05f;
    std::vector<bool> valueRow;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        valueRow.push_back(labels[i].kind && std::any_of(cells[i].begin(), cells[i].end(), [](const Cell& c) {
                               return c.unit != Unit::Percent && c.value != 100;
                           }));
    }
    if (inlineValues) {
        // Each row's one value is its own; the energy's kJ and kcal stand together.
    } else if (const auto heading = HundredHeading(rows, valueRow, headingAbove)) {
        // The heading stands over its column, or beside it where the heading and the values align
        // differently: then the nearest column, if the others stand clearly farther off. "100 g" first,
        // then the whole "per 100 g".
        const auto snapped = [&](float at) -> std::optional<float> {
            std::vector<float> apart;
            for (float c : columns) {
                apart.push_back(std::abs(c - at));
            }
            const auto nearest = std::min_element(apart.begin(), apart.end());
            if (nearest == apart.end()) {
                return std::nullopt;
            }
            float second = 2;
            for (auto it = apart.begin(); it != apart.end(); ++it) {
                second = it != nearest ? std::min(second, *it) : second;
            }
            const bool over = *nearest < MaxColumnDistance * 0.5f;
            const bool beside = *nearest < MaxColumnDistance * 1.5f && *nearest < second * 0.4f;
            if (!over && !beside) {
                return std::nullopt;
            }
            return columns[static_cast<std::size_t>(nearest - apart.begin())];
        };
        column = snapped(heading->centre);
        if (!column) {
            column = snapped(heading->phrase);
        }
        if (!column) {
            column = heading->centre;
        }
    } else if (columns.size() == 1 || (!columns.empty() && namedCells.size() >= MinRowsForColumn)) {
        // Without a heading, most tables give 100 g first; not the one under a portion's heading.
        const auto portion = PortionHeading(rows, headingAbove);
        std::optional<float> under;
        if (portion) {
            float distance = 2;
            for (float c : columns) {
                if (std::abs(c - *portion) < distance) {
                    distance = std::abs(c - *portion);
                    under = c;
                }
            }
        }
        for (float c : columns) {
            if (!under || c != *under) {
                column = c;
                break;
            }
        }
    }

    std::set<Kind> found;
    std::vector<ValueRow> valueRows;
    float sodium = -1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Label& label = labels[i];
        if (label.sodium && !label.kind) {
            if (sodium < 0) {
                const auto grams = column ? InColumn(cells[i], *column, Unit::Gram, MaxColumnDistance) : std::nullopt;
                if (grams && *grams <= 100) {
                    sodium = *grams;
                }
            }
            continue;
        }
        if (!label.kind || found.contains(*label.kind)) {
            continue;
        }
        const Kind kind = *label.kind;
        if (kind == Kind::Energy) {
            // The kJ and kcal of one cell may stand on two rows, the name beside either or over both.
            std::vector<Cell> energy = cells[i];
            for (std::size_t j = 0; j < rows.size(); ++j) {
                const bool near = std::abs(rows[j].y - rows[i].y) < rows[i].height * 2.6f;
                if (j != i && near && (!labels[j].kind || labels[j].kind == Kind::Energy) && !labels[j].sodium) {
                    energy.insert(energy.end(), cells[j].begin(), cells[j].end());
                }
            }
            std::optional<float> kj;
            std::optional<float> kcal;
            if (column) {
                // "1309 kJ / 312 kcal" spreads over its cell, so its numbers stand farther from the centre.
                kj = InColumn(energy, *column, Unit::Kj, MaxColumnDistance * 1.7f);
                kcal = InColumn(energy, *column, Unit::Kcal, MaxColumnDistance * 1.7f);
                if (kj && !kcal) {
                    // "1046 kJ / 250 kcal" in one cell: the kcal right after the column's kJ, where it
                    // agrees with it; the next column's, after a kcal the recogniser lost, does not.
                    for (std::size_t c = 0; c + 1 < energy.size(); ++c) {
                        if (energy[c].unit == Unit::Kj && energy[c].value == *kj && energy[c + 1].unit == Unit::Kcal &&
                            EnergiesAgree(*kj, energy[c + 1].value)) {
                            kcal = energy[c + 1].value;
                            break;
                        }
                    }
                }
            } else {
                // One column only, or none known: a lone value of each unit.
                int kjs = 0;
                int kcals = 0;
                for (const Cell& cell : energy) {
                    if (cell.unit == Unit::Kj) {
                        kj = kjs++ == 0 ? std::optional<float>(cell.value) : std::nullopt;
                    } else if (cell.unit == Unit::Kcal) {
                        kcal = kcals++ == 0 ? std::optional<float>(cell.value) : std::nullopt;
                    }
                }
                // A number left of them whose unit was not read may be the first column's energy.
                const auto firstEnergy = std::find_if(energy.begin(), energy.end(), [](const Cell& c) {
                    return c.unit == Unit::Kj || c.unit == Unit::Kcal;
                });
                const bool unreadBefore = std::any_of(energy.begin(), energy.end(), [&](const Cell& c) {
                    return firstEnergy != energy.end() && c.unit == Unit::Gram && c.value >= 10 && c.x < firstEnergy->x;
                });
                if (kjs > 1 || kcals > 1 || unreadBefore) {
                    kj = kcal = std::nullopt;
                }
            }
            if (kj) {
                result.EnergyKj = *kj;
            }
            if (kcal) {
                result.EnergyKcal = *kcal;
            }
            if (kj || kcal) {
                found.insert(kind);
            }
            continue;
        }
        std::optional<float> value;
        if (column) {
            value = InColumn(cells[i], *column, Unit::Gram, MaxColumnDistance);
        } else if (!label.byOrder) {
            // No column known: only a row with a single value is sure.
            int grams = 0;
            for (const Cell& cell : cells[i]) {
                if (cell.unit == Unit::Gram) {
                    value = grams++ == 0 ? std::optional<float>(cell.value) : std::nullopt;
                }
            }
        }
        // Tables round grams to tenths from 1 g up; only salt gives hundredths there. A hundredth
        // beyond is the recogniser's reading of the unit ("2,9g" read as "2,94", "3,1г" as "3,17").
        if (value && kind != Kind::Salt && *value >= 1 && !Tenths(*value)) {
            value = std::floor(*value * 10 + 0.01f) / 10;
        }
        if (value && *value <= 100) {
            found.insert(kind);
            *Field(result, kind) = *value;
            valueRows.push_back({kind, i, *value});
        } else if (value) {
            // More than 100 g in 100 g: a point the recogniser lost, which the portion's value may show.
            valueRows.push_back({kind, i, *value});
        }
    }
    std::vector<const float*> confirmed;
    if (column) {
        confirmed = CheckByPortion(result, valueRows, cells, *column, columns, gluedUnits);
    }
    if (result.Salt < 0 && sodium >= 0) {
        result.Salt = std::round(sodium * SaltPerSodium * 100) / 100;
    }
    return confirmed;
}

/// Reads a table from its lines alone: the name, then the first number of the line and of the lines
/// beside it.
void ReadLines(const std::vector<Row>& rows, NutritionReader::Result& result)
{
    std::set<Kind> found;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string& t = rows[i].cleaned;
        // The first keyword in precedence order names the row.
        std::optional<Kind> kind;
        std::size_t restAt = 0;
        for (const auto& entry : Keywords) {
            for (std::string_view keyword : entry.keywords) {
                if (const auto at = t.find(keyword); at != std::string::npos) {
                    kind = entry.kind;
                    restAt = at + keyword.size();
                    break;
                }
            }
            if (kind) {
                break;
            }
        }
        if (!kind || found.contains(*kind)) {
            continue;
        }
        // The rest of the row, and the value columns read as lines of their own beside it.
        const auto& line = rows[i].box;
        std::vector<std::pair<float, std::string>> parts = {{line.X, t.substr(restAt)}};
        for (std::size_t j = 0; j < rows.size(); ++j) {
            const auto& other = rows[j].box;
            const float apart = std::abs(CentreY(other) - CentreY(line));
            if (j != i && other.X > line.X + line.Width * 0.5f && apart < line.Height * 0.6f) {
                parts.emplace_back(other.X, rows[j].cleaned);
            }
        }
        std::stable_sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::string search;
        for (const auto& part : parts) {
            search += part.second;
            search += ' ';
        }
        if (*kind == Kind::Energy) {
            const auto kj = Kj().Search(search);
            const auto kcal = Kcal().Search(search);
            if (kj) {
                result.EnergyKj = NutritionReader::Parse(kj->Group(1));
            }
            if (kcal) {
                result.EnergyKcal = NutritionReader::Parse(kcal->Group(1));
            }
            if (kj || kcal) {
                found.insert(*kind);
            }
            continue;
        }
        const auto match = Num().Search(search);
        if (!match) {
            continue;
        }
        const float value = NutritionReader::Parse(match->Group(1));
        if (value < 0 || value > 100) {
            continue; // more than 100 g in 100 g is a misreading, such as a kJ figure
        }
        found.insert(*kind);
        *Field(result, *kind) = value;
    }
}

// Tables compute their energy from their nutrients with the same factors: only rounding, and the
// energy of what they do not list, parts the two.
constexpr float CloseEnergy = 0.04f;
constexpr float NearEnergy = 0.1f;

/// Whether the values of a table agree with each other: the parts within their wholes, no more than
/// 100 g in 100 g, and the energy of fat, carbohydrate, protein and fibre within `share` of the table's.
bool Agree(const NutritionReader::Result& r, float kcal, float share)
{
    if ((r.SaturatedFat >= 0 && r.Fat >= 0 && r.SaturatedFat > r.Fat) ||
        (r.Sugars >= 0 && r.Carbs >= 0 && r.Sugars > r.Carbs)) {
        return false;
    }
    if (std::max(r.Fat, 0.0f) + std::max(r.Carbs, 0.0f) + std::max(r.Protein, 0.0f) + std::max(r.Fiber, 0.0f) +
            std::max(r.Salt, 0.0f) > 100.5f) {
        return false;
    }
    const float sum = r.Fat * 9 + r.Carbs * 4 + r.Protein * 4 + std::max(r.Fiber, 0.0f) * 2;
    return std::abs(sum - kcal) <= kcal * share + 3;
}

/// A comma the recogniser lost ("2,0 g" read as "20g") makes a value ten times the printed one. Where
/// the values disagree and one or two whole numbers a tenth as large make them agree, and no other
/// such choice does, those are what the table prints. Needs the energy and the three main nutrients:
/// without them too many choices agree.
bool RestoreCommas(NutritionReader::Result& r, std::vector<const float*>& sure)
{
    const float kcal = Kcal(r);
    const bool energyAgrees = r.EnergyKj < 0 || r.EnergyKcal < 0 || EnergiesAgree(r.EnergyKj, r.EnergyKcal);
    if (kcal <= 0 || !energyAgrees || r.Fat < 0 || r.Carbs < 0 || r.Protein < 0 || Agree(r, kcal, CloseEnergy)) {
        return false;
    }
    bool restored = false;
    // A value with more energy alone than the whole table is wrong for sure; a tenth of it need only
    // come near.
    for (auto [field, perGram] : {std::pair{&NutritionReader::Result::Fat, 9.0f},
                                  std::pair{&NutritionReader::Result::Carbs, 4.0f},
                                  std::pair{&NutritionReader::Result::Protein, 4.0f}}) {
        if (r.*field >= 10 && r.*field * perGram > kcal * 1.1f + 5) {
            NutritionReader::Result tried = r;
            tried.*field /= 10;
            if (Agree(tried, kcal, NearEnergy)) {
                r = tried;
                restored = true;
                break;
            }
        }
    }
    if (Agree(r, kcal, CloseEnergy)) {
        return restored;
    }
    std::vector<float NutritionReader::Result::*> wholes;
    for (auto field : {&NutritionReader::Result::Fat, &NutritionReader::Result::SaturatedFat,
                       &NutritionReader::Result::Carbs, &NutritionReader::Result::Sugars,
                       &NutritionReader::Result::Fiber, &NutritionReader::Result::Protein}) {
        const float v = r.*field;
        if (v >= 10 && v < 100 && v == std::round(v)) {
            wholes.push_back(field);
        }
    }
    for (std::size_t changes = 1; changes <= 2; ++changes) {
        std::optional<NutritionReader::Result> fit;
        int fits = 0;
        std::vector<float NutritionReader::Result::*> suspects;
        for (std::size_t a = 0; a < wholes.size(); ++a) {
            for (std::size_t b = changes == 1 ? a : a + 1; b < wholes.size(); ++b) {
                NutritionReader::Result tried = r;
                tried.*wholes[a] /= 10;
                if (b != a) {
                    tried.*wholes[b] /= 10;
                }
                if (Agree(tried, kcal, CloseEnergy)) {
                    fit = tried;
                    ++fits;
                    suspects.push_back(wholes[a]);
                    suspects.push_back(wholes[b]);
                }
                if (changes == 1) {
                    break;
                }
            }
        }
        if (fits == 1) {
            r = *fit;
            return true;
        }
        if (fits > 1) {
            // Each of them may be the one that lost its point, and nothing tells which: none is sure.
            // The others no tenth of which brings the energy near are sure as read.
            for (auto field : wholes) {
                if (std::find(suspects.begin(), suspects.end(), field) == suspects.end() &&
                    field != &NutritionReader::Result::SaturatedFat && field != &NutritionReader::Result::Sugars) {
                    sure.push_back(&(r.*field));
                }
            }
            for (auto field : suspects) {
                r.*field = -1;
            }
            return true;
        }
    }
    return restored;
}

/// A read that lost its decimal points in some values, or that reads the units as digits, may have lost
/// them in any whole number from 10 up: "2,3g" read as "239" is 23 as well as 2,3. Such a value stays
/// where something checks it: its portion, where that shows its own decimals (both columns may have lost
/// theirs), or the energy, which holds fat, carbohydrate, protein and fibre together and would not
/// agree with a tenth of it. Fat, carbohydrate and protein only where `mainToo`.
void DropUnchecked(NutritionReader::Result& r, const std::vector<const float*>& confirmed, bool mainToo)
{
    const float kcal = Kcal(r);
    const bool energyHolds = kcal > 0 && r.Fat >= 0 && r.Carbs >= 0 && r.Protein >= 0 && Agree(r, kcal, CloseEnergy);
    const NutritionReader::Result read = r;
    for (auto field : {&NutritionReader::Result::Fat, &NutritionReader::Result::SaturatedFat,
                       &NutritionReader::Result::Carbs, &NutritionReader::Result::Sugars,
                       &NutritionReader::Result::Fiber, &NutritionReader::Result::Protein,
                       &NutritionReader::Result::Salt}) {
        float& value = r.*field;
        if (value < 10 || value != std::round(value)) {
            continue;
        }
        if (std::find(confirmed.begin(), confirmed.end(), &value) != confirmed.end()) {
            continue;
        }
        const bool main = field == &NutritionReader::Result::Fat || field == &NutritionReader::Result::Carbs ||
                          field == &NutritionReader::Result::Protein;
        if (main && !mainToo) {
            continue;
        }
        const bool inEnergy = main || field == &NutritionReader::Result::Fiber;
        if (inEnergy && energyHolds) {
            NutritionReader::Result tenth = read;
            tenth.*field /= 10;
            if (!Agree(tenth, kcal, CloseEnergy)) {
                continue;
            }
        }
        value = -1;
    }
}

/// Values that cannot all be true are dropped together: the reader cannot tell which one is wrong,
/// and a missing value is corrected by the user where a wrong one is trusted. Whether a part stood
/// above its whole or a nutrient above the table's energy, as a value that lost its point does.
bool DropImpossible(NutritionReader::Result& r)
{
    bool misread = false;
    // Pure fat has 900 kcal (3 700 kJ) in 100 g; more is a misreading, mostly the reference intake
    // "8400 kJ / 2000 kcal" printed under the table.
    if (r.EnergyKcal > MaxKcal || r.EnergyKj > MaxKcal * KjPerKcal * 1.05f) {
        r.EnergyKj = r.EnergyKcal = -1;
    }
    if (r.EnergyKj >= 0 && r.EnergyKcal >= 0 && !EnergiesAgree(r.EnergyKj, r.EnergyKcal)) {
        r.EnergyKj = r.EnergyKcal = -1;
    }
    if (r.Sugars >= 0 && r.Carbs >= 0 && r.Sugars > r.Carbs) {
        r.Sugars = r.Carbs = -1;
        misread = true;
    }
    if (r.SaturatedFat >= 0 && r.Fat >= 0 && r.SaturatedFat > r.Fat) {
        r.SaturatedFat = r.Fat = -1;
        misread = true;
    }
    // Fat gives 9 kcal a gram, carbohydrate and protein 4, fibre 2: no nutrient gives more energy than
    // the table's whole, and together they give about that whole.
    const float kcal = Kcal(r);
    if (kcal >= 0) {
        const float ceiling = kcal * 1.1f + 5;
        for (auto [field, perGram] : {std::pair{&NutritionReader::Result::Fat, 9.0f},
                                      std::pair{&NutritionReader::Result::SaturatedFat, 9.0f},
                                      std::pair{&NutritionReader::Result::Carbs, 4.0f},
                                      std::pair{&NutritionReader::Result::Sugars, 4.0f},
                                      std::pair{&NutritionReader::Result::Protein, 4.0f}}) {
            if (r.*field * perGram > ceiling) {
                r.*field = -1;
                misread = true;
            }
        }
        const float sum = std::max(r.Fat, 0.0f) * 9 + std::max(r.Carbs, 0.0f) * 4 + std::max(r.Protein, 0.0f) * 4 +
                          std::max(r.Fiber, 0.0f) * 2;
        // Then the read lost its commas or its columns, and the salt it gave is no surer. Far less than
        // the energy, with all three main nutrients read, is a column of another basis than the energy's.
        const bool allMain = r.Fat >= 0 && r.Carbs >= 0 && r.Protein >= 0;
        if (sum > kcal * 1.2f + 10 || (allMain && sum < kcal * 0.75f - 10)) {
            r.EnergyKj = r.EnergyKcal = -1;
            r.Fat = r.SaturatedFat = r.Carbs = r.Sugars = r.Protein = r.Fiber = r.Salt = -1;
        }
    }
    float total = 0;
    for (float value :
         {std::max(r.Fat, r.SaturatedFat), std::max(r.Carbs, r.Sugars), r.Protein, r.Fiber, r.Salt}) {
        total += std::max(value, 0.0f);
    }
    if (total > 100.5f) {
        r.Fat = r.SaturatedFat = r.Carbs = r.Sugars = r.Protein = r.Fiber = r.Salt = -1;
    }
    return misread;
}

} // namespace

std::string NutritionReader::Clean(std::string_view text)
{
    return " " + engine::Text::DropMarks(engine::Text::ToLowerInvariant(engine::Text::Decompose(text))) + " ";
}

float NutritionReader::Parse(std::string_view text)
{
    std::string s(text);
    std::replace(s.begin(), s.end(), ',', '.');
    std::string_view v = s;
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) {
        v.remove_prefix(1);
    }
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) {
        v.remove_suffix(1);
    }
    if (!v.empty() && v.front() == '+') {
        v.remove_prefix(1);
    }
    float value = 0;
    const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), value);
    if (v.empty() || error != std::errc() || end != v.data() + v.size() || !std::isfinite(value)) {
        return -1;
    }
    return value;
}

NutritionReader::Result NutritionReader::Read(const std::vector<PackageRecognition::TextBox>& boxes)
{
    Result result;
    std::vector<Row> rows;
    std::string all;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (boxes[i].Kind != u'L') {
            continue;
        }
        Row row{boxes[i].Box, Clean(boxes[i].Text), {}};
        for (std::size_t j = i + 1; j < boxes.size() && boxes[j].Kind == u'E'; ++j) {
            std::string word = Clean(boxes[j].Text);
            row.words.emplace_back(boxes[j].Box, word.substr(1, word.size() - 2));
        }
        all += row.cleaned;
        rows.push_back(std::move(row));
    }
    result.PerMl = all.find("100 ml") != std::string::npos || all.find("100ml") != std::string::npos;
    TurnUpright(rows);

    // A table that glues its units to the numbers ("8,9g") shows it in more than one cell, or in many
    // cells whose "g" the recogniser read as a 9 ("8,99"): few tables print many hundredths ending in 9.
    static const engine::Regex glued(R"(^\d{1,3}[.,]\d{1,2}g$)");
    static const engine::Regex nine(R"(^\d{1,3}[.,]\d9[.,;:]?$)");
    static const engine::Regex whole(R"(^\d{1,4}$)");
    int gluedCells = 0;
    int nineCells = 0;
    int wholes = 0;
    int nineWholes = 0;
    for (const Row& row : rows) {
        for (const auto& word : row.words) {
            gluedCells += glued.IsMatch(word.second) ? 1 : 0;
            nineCells += nine.IsMatch(word.second) ? 1 : 0;
            if (whole.IsMatch(word.second)) {
                ++wholes;
                nineWholes += word.second.size() >= 2 && word.second.back() == '9' ? 1 : 0;
            }
        }
    }
    // Or in many whole numbers ending in 9 ("659", "129", "209"): a tenth of them do where the g is not.
    const bool gluedUnits = gluedCells >= 2 || nineCells >= 3 || (nineWholes >= 4 && nineWholes * 2 >= wholes);
    // Word boxes place the values in their columns; lines alone give the first number after the name.
    std::vector<const float*> confirmed;
    const auto withWords = std::count_if(rows.begin(), rows.end(), [](const Row& row) { return !row.words.empty(); });
    if (withWords * 2 >= static_cast<std::ptrdiff_t>(rows.size()) && withWords > 0) {
        confirmed = ReadTable(rows, gluedUnits, result);
    } else {
        ReadLines(rows, result);
    }

    // What cannot be true as read goes first, all of it: a value left unchecked is no surer for it.
    const bool restored = RestoreCommas(result, confirmed);
    const bool misread = DropImpossible(result);
    if (restored || misread) {
        // A value dropped as impossible shows a misreading, not which of the main nutrients has it.
        DropUnchecked(result, confirmed, restored);
    }
    if (result.EnergyKcal < 0 && result.EnergyKj > 0) {
        result.EnergyKcal = std::nearbyint(result.EnergyKj / KjPerKcal);
    } else if (result.EnergyKj < 0 && result.EnergyKcal > 0) {
        result.EnergyKj = std::nearbyint(result.EnergyKcal * KjPerKcal);
    }
    return result;
}

} // namespace kavero
