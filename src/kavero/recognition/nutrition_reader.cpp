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
    std::vector<const PackageRecognition::TextBox*> lines;
    std::vector<std::string> cleaned;
    std::string all;
    for (const auto& box : boxes) {
        if (box.Kind == u'L') {
            lines.push_back(&box);
            cleaned.push_back(Clean(box.Text));
            all += cleaned.back();
        }
    }
    result.PerMl = all.find("100 ml") != std::string::npos || all.find("100ml") != std::string::npos;

    std::set<Kind> found;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& t = cleaned[i];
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
        if (!kind || found.contains(*kind)) {
            continue;
        }

        // Pass 2: the rest of the row, and the value columns read as lines of their own beside it.
        const auto& line = lines[i]->Box;
        std::vector<std::pair<float, std::string>> parts = {{line.X, t.substr(restAt)}};
        for (std::size_t j = 0; j < lines.size(); ++j) {
            const auto& other = lines[j]->Box;
            if (j != i && other.X > line.X + line.Width * 0.5f &&
                std::abs(CentreY(other) - CentreY(line)) < line.Height * 0.6f) {
                parts.emplace_back(other.X, cleaned[j]);
            }
        }
        std::stable_sort(parts.begin(), parts.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::string search;
        for (const auto& part : parts) {
            search += part.second;
            search += ' ';
        }

        // Pass 3: the value.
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
        const float value = Parse(match->Group(1));
        if (value < 0 || value > 100) {
            continue; // more than 100 g in 100 g is a misreading, such as a kJ figure
        }
        found.insert(*kind);
        *Field(result, *kind) = value;
    }

    if (result.EnergyKcal < 0 && result.EnergyKj > 0) {
        result.EnergyKcal = std::nearbyint(result.EnergyKj / 4.184f);
    } else if (result.EnergyKj < 0 && result.EnergyKcal > 0) {
        result.EnergyKj = std::nearbyint(result.EnergyKcal * 4.184f);
    }
    return result;
}

} // namespace kavero
