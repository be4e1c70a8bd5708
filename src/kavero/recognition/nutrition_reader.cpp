#include "kavero/recognition/nutrition_reader.h"

#include "engine/core/regex.h"
#include "engine/core/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <initializer_list>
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

// In order of precedence: the specific names come before the general ones.
const std::array<KindKeywords, 8> Keywords = {{
    {Kind::Saturated,
     {"piesatin", "saturate", "saturated", "насыщ", "socios", "kullastunud", "gesattigt", "nasycon",
      "satures"}},
    {Kind::Sugars, {"cukur", "cukr", "sugar", "сахар", "suhkr", "zucker", "sucres"}},
    {Kind::Fiber,
     {"skiedrviel", "fibre", "fiber", "клетчат", "волокн", "skaidul", "kiudaine", "ballaststoff", "blonnik",
      "błonnik"}},
    {Kind::Carbs,
     {"oglhidrat", "carbohydrate", "углевод", "angliavandeni", "susivesik", "kohlenhydrat", "weglowodan",
      "węglowodan", "glucides"}},
    {Kind::Fat,
     {"tauki", "fat", "жир", "riebal", "rasv", "fett", "tłuszcz", "tluszcz", "lipides", "matieres grasses"}},
    {Kind::Protein, {"olbaltum", "protein", "белк", "baltym", "valk", "eiwei", "białk", "bialk"}},
    {Kind::Salt, {"sals", "salt", "соль", "druska", "sool", "salz", " sol ", "sel "}},
    {Kind::Energy, {"energ", "энерг", "энерге"}},
}};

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

/// A value as a cell prints it: "8,9", "8,9g", "<0,5", "0,97 g", "traces". `gluedUnits` says the table
/// prints the unit against the number, so that a last "9" after a decimal is the recogniser's "g".
std::optional<float> CellValue(std::string_view word, bool gluedUnits)
{
    static const engine::Regex cell(
        R"(^[<(\[|]?(\d{1,4})(?:[.,:](\d{1,3}))?(g|9|q|r|mg|ml|gr|г|мг|мл)?[)\]|*.,:;]*$)");
    if (word == "traces" || word == "trace" || word == "spuren" || word == "sledy" || word == "slady") {
        return 0.0f;
    }
    const auto match = cell.Search(word);
    if (!match) {
        return std::nullopt;
    }
    std::string whole(match->Group(1));
    std::string fraction(match->Matched(2) ? match->Group(2) : "");
    const std::string unit(match->Matched(3) ? match->Group(3) : "");
    if (unit == "9" && !(gluedUnits && fraction.empty())) {
        // "8,49" is 8,4 g; a bare "89" stays a number unless it is the glued unit of a whole number.
        if (!gluedUnits) {
            fraction += "9";
        }
    } else if (unit.empty() && gluedUnits && fraction.size() == 2 && fraction.back() == '9') {
        fraction.pop_back();
    } else if (unit.empty() && gluedUnits && fraction.empty() && whole.size() >= 2 && whole.back() == '9') {
        whole.pop_back(); // "29" among "30g" and "12g" is "2g"
    }
    if (fraction.empty() && whole.size() == 2 && whole.front() == '0') {
        // "05" lost its comma: no table prints a leading zero before a whole number.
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

/// Where the column of values per 100 g (or 100 ml) stands: the centre of its heading "100 g", the
/// topmost one that is not in brackets.
std::optional<float> HundredColumn(const std::vector<Row>& rows)
{
    std::optional<float> column;
    float top = 2;
    for (const Row& row : rows) {
        for (std::size_t i = 0; i < row.words.size(); ++i) {
            const std::string& word = row.words[i].second;
            const std::string next = i + 1 < row.words.size() ? row.words[i + 1].second : "";
            const bool heading =
                word == "100g" || word == "100ml" || word == "100g:" || word == "100mi" ||
                (word == "1009" && !next.starts_with("k")) ||
                (word == "100" && (next.starts_with("g") || next.starts_with("ml") || next.starts_with("9")));
            if (heading && row.words[i].first.Y < top) {
                top = row.words[i].first.Y;
                column = CentreX(row.words[i].first);
            }
        }
    }
    return column;
}

struct Cell {
    float x;
    float value;
    std::string unit; // "kj", "kcal" or empty
};

/// The numbers of a row's words, with the energy unit that follows a number in the same or the next word.
std::vector<Cell> Cells(const std::vector<std::pair<Rect, std::string>>& words, bool gluedUnits)
{
    static const engine::Regex energy(
        R"(^(\d{1,4}(?:[.,]\d{1,2})?)?(kj|[kк][j}\])|]|kdж|кдж|kcal|kca1|ккал|кк)?[.,;:)/|]*$)");
    std::vector<Cell> cells;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto& [box, text] = words[i];
        const auto unitOf = [](std::string_view u) -> std::string {
            if (u.empty()) {
                return "";
            }
            return u.find("ca") != std::string_view::npos || u.starts_with("кк") ? "kcal" : "kj";
        };
        if (const auto match = energy.Search(text); match && match->Matched(1)) {
            std::string unit = unitOf(match->Matched(2) ? match->Group(2) : "");
            if (unit.empty() && i + 1 < words.size()) {
                if (const auto after = energy.Search(words[i + 1].second);
                    after && !after->Matched(1) && after->Matched(2)) {
                    unit = unitOf(after->Group(2));
                }
            }
            if (!unit.empty()) {
                cells.push_back({CentreX(box), NutritionReader::Parse(match->Group(1)), unit});
                continue;
            }
        }
        if (const auto value = CellValue(text, gluedUnits)) {
            cells.push_back({CentreX(box), *value, ""});
        }
    }
    return cells;
}

/// The cell nearest to the column, if it stands close enough to belong to it.
std::optional<float> InColumn(const std::vector<Cell>& cells, float column, std::string_view unit)
{
    std::optional<float> best;
    // "1309 kJ / 312 kcal" spreads over its cell, so its numbers stand farther from the centre.
    float distance = unit.empty() ? MaxColumnDistance : MaxColumnDistance * 1.7f;
    for (const Cell& cell : cells) {
        if (cell.unit == unit && std::abs(cell.x - column) < distance) {
            distance = std::abs(cell.x - column);
            best = cell.value;
        }
    }
    return best;
}

/// Values that cannot all be true are dropped together: the reader cannot tell which one is wrong,
/// and a missing value is corrected by the user where a wrong one is trusted.
void DropImpossible(NutritionReader::Result& r)
{
    // Pure fat has 900 kcal (3 700 kJ) in 100 g; more is a misreading, mostly the reference intake
    // "8400 kJ / 2000 kcal" printed under the table.
    if (r.EnergyKcal > MaxKcal || r.EnergyKj > MaxKcal * 4.184f * 1.05f) {
        r.EnergyKj = r.EnergyKcal = -1;
    }
    if (r.EnergyKj >= 0 && r.EnergyKcal >= 0 &&
        std::abs(r.EnergyKj - r.EnergyKcal * 4.184f) > r.EnergyKj * 0.05f + 2) {
        r.EnergyKj = r.EnergyKcal = -1;
    }
    if (r.Sugars >= 0 && r.Carbs >= 0 && r.Sugars > r.Carbs) {
        r.Sugars = r.Carbs = -1;
    }
    if (r.SaturatedFat >= 0 && r.Fat >= 0 && r.SaturatedFat > r.Fat) {
        r.SaturatedFat = r.Fat = -1;
    }
    float total = 0;
    for (float value :
         {std::max(r.Fat, r.SaturatedFat), std::max(r.Carbs, r.Sugars), r.Protein, r.Fiber, r.Salt}) {
        total += std::max(value, 0.0f);
    }
    if (total > 100.5f) {
        r.Fat = r.SaturatedFat = r.Carbs = r.Sugars = r.Protein = r.Fiber = r.Salt = -1;
    }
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
    int gluedCells = 0;
    int nineCells = 0;
    for (const Row& row : rows) {
        for (const auto& word : row.words) {
            gluedCells += glued.IsMatch(word.second) ? 1 : 0;
            nineCells += nine.IsMatch(word.second) ? 1 : 0;
        }
    }
    const bool gluedUnits = gluedCells >= 2 || nineCells >= 3;
    struct Reading {
        std::optional<Kind> kind;
        std::string search;
        std::vector<std::pair<Rect, std::string>> words;
    };
    const auto analyse = [&](std::size_t i) {
        Reading reading;
        const std::string& t = rows[i].cleaned;
        // Pass 1: the first keyword in precedence order names the row.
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
        if (!kind) {
            return reading;
        }
        reading.kind = kind;

        // Pass 2: the rest of the row, and the value columns read as lines of their own beside it.
        const auto& line = rows[i].box;
        std::vector<std::pair<float, std::string>> parts = {{line.X, t.substr(restAt)}};
        auto& words = reading.words;
        // The row's own words after its name: each placed in the line text in turn.
        std::size_t position = 0;
        for (const auto& word : rows[i].words) {
            const std::size_t at = word.second.empty() ? std::string::npos : t.find(word.second, position);
            if (at != std::string::npos) {
                position = at + word.second.size();
            }
            if (at == std::string::npos || at >= restAt) {
                words.push_back(word);
            }
        }
        for (std::size_t j = 0; j < rows.size(); ++j) {
            const auto& other = rows[j].box;
            const float apart = std::abs(CentreY(other) - CentreY(line));
            if (j != i && other.X > line.X + line.Width * 0.5f && apart < line.Height * 0.6f) {
                parts.emplace_back(other.X, rows[j].cleaned);
                words.insert(words.end(), rows[j].words.begin(), rows[j].words.end());
            } else if (j != i && *kind == Kind::Energy && apart < line.Height * 1.6f) {
                // A cell of two lines: kJ above kcal, the name beside either.
                words.insert(words.end(), rows[j].words.begin(), rows[j].words.end());
            }
        }
        std::stable_sort(parts.begin(), parts.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& part : parts) {
            reading.search += part.second;
            reading.search += ' ';
        }
        return reading;
    };

    // Without a heading, the column is the leftmost one that rows have their first value in (most
    // tables give 100 g first): a row whose cell there is unreadable does not take its value from the
    // next column.
    std::optional<float> column = HundredColumn(rows);
    if (!column) {
        std::vector<float> firsts;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Reading reading = analyse(i);
            if (reading.kind) {
                if (const auto cells = Cells(reading.words, gluedUnits); !cells.empty()) {
                    firsts.push_back(
                        std::min_element(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) {
                            return a.x < b.x;
                        })->x);
                }
            }
        }
        if (firsts.size() >= MinRowsForColumn) {
            // The left quarter: rows whose first column was unreadable start in the next one.
            std::nth_element(firsts.begin(), firsts.begin() + firsts.size() / 4, firsts.end());
            column = firsts[firsts.size() / 4];
        }
    }

    std::set<Kind> found;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Reading reading = analyse(i);
        const std::optional<Kind>& kind = reading.kind;
        if (!kind || found.contains(*kind)) {
            continue;
        }
        const auto& words = reading.words;
        const std::string& search = reading.search;

        // Pass 3: the value, from the column per 100 g where the table has one.
        if (column) {
            const auto cells = Cells(words, gluedUnits);
            if (*kind == Kind::Energy) {
                const auto kj = InColumn(cells, *column, "kj");
                auto kcal = InColumn(cells, *column, "kcal");
                if (kj && !kcal) {
                    // "1046 kJ / 250 kcal" in one cell: the kcal right after the column's kJ.
                    for (std::size_t c = 0; c + 1 < cells.size(); ++c) {
                        if (cells[c].unit == "kj" && cells[c].value == *kj && cells[c + 1].unit == "kcal") {
                            kcal = cells[c + 1].value;
                            break;
                        }
                    }
                }
                if (kj) {
                    result.EnergyKj = *kj;
                }
                if (kcal) {
                    result.EnergyKcal = *kcal;
                }
                if (kj || kcal) {
                    found.insert(*kind);
                }
                continue;
            }
            const auto value = InColumn(cells, *column, "");
            if (value && *value <= 100) {
                found.insert(*kind);
                *Field(result, *kind) = *value;
            }
            continue;
        }
        if (*kind == Kind::Energy) {
            const auto kj = Kj().Search(search);
            const auto kcal = Kcal().Search(search);
            if (kj) {
                result.EnergyKj = Parse(kj->Group(1));
            }
            if (kcal) {
                result.EnergyKcal = Parse(kcal->Group(1));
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
        std::string number(match->Group(1));
        if (gluedUnits && number.size() >= 4 && number.back() == '9' &&
            (number[number.size() - 3] == '.' || number[number.size() - 3] == ',')) {
            number.pop_back(); // "3.19" is "3.1g"
        }
        const float value = Parse(number);
        if (value < 0 || value > 100) {
            continue; // more than 100 g in 100 g is a misreading, such as a kJ figure
        }
        found.insert(*kind);
        *Field(result, *kind) = value;
    }

    DropImpossible(result);
    if (result.EnergyKcal < 0 && result.EnergyKj > 0) {
        result.EnergyKcal = std::nearbyint(result.EnergyKj / 4.184f);
    } else if (result.EnergyKj < 0 && result.EnergyKcal > 0) {
        result.EnergyKj = std::nearbyint(result.EnergyKcal * 4.184f);
    }
    return result;
}

} // namespace kavero
