#include "kavero/recognition/label_lens.h"

#include "engine/core/regex.h"
#include "engine/core/text.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

namespace kavero {
namespace {

const engine::Regex& Number()
{
    // An E (Latin or Cyrillic) not glued to a word or number, three or four digits, an optional
    // sub-letter a to i, and no digit after. The sub-letter is not the E of the next code ("E330 E 150 d"
    // is E330 and E150d, not E330e and nothing).
    static const engine::Regex pattern(
        "(?<![A-Za-z0-9])[EeЕе]\\s?[-‑]?\\s?(\\d{3,4})\\s?([a-iA-I](?!\\s?[-‑]?\\s?\\d))?(?![0-9])",
        engine::Regex::UnicodeClasses);
    return pattern;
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

/// Whether a unit of weight or volume ("g", "kg", "mg", "ml", "cl", "l") stands right after `at`.
bool WeightFollows(std::string_view text, std::size_t at)
{
    while (at < text.size() && text[at] == ' ') {
        ++at;
    }
    std::size_t end = at;
    while (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end]))) {
        ++end;
    }
    std::string unit(text.substr(at, end - at));
    std::transform(unit.begin(), unit.end(), unit.begin(), [](unsigned char c) { return std::tolower(c); });
    return unit == "g" || unit == "kg" || unit == "mg" || unit == "ml" || unit == "cl" || unit == "l";
}

} // namespace

std::vector<LabelLens::Hit> LabelLens::Find(const std::vector<PackageRecognition::TextBox>& boxes)
{
    std::vector<Hit> hits;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (boxes[i].Kind != u'L') {
            continue;
        }
        const auto& line = boxes[i];

        // Place the words of the line in its text, in order; a word the line does not hold is skipped.
        std::vector<Span> spans;
        std::size_t position = 0;
        for (std::size_t j = i + 1; j < boxes.size() && boxes[j].Kind == u'E'; ++j) {
            const std::string& word = boxes[j].Text;
            const std::size_t at = line.Text.find(word, position);
            if (at == std::string::npos) {
                continue;
            }
            spans.push_back({at, at + word.size(), boxes[j].Box});
            position = at + word.size();
        }

        for (const auto& match : Number().FindAll(line.Text)) {
            const std::string_view digits = match.Group(1);
            if (WeightFollows(line.Text,
                              static_cast<std::size_t>(digits.data() + digits.size() - line.Text.data()))) {
                continue; // "℮ 180 g", read as "e 180 g": the estimated sign and a weight, no additive
            }
            std::string code = "E" + std::string(match.Group(1));
            if (match.Matched(2)) {
                code += engine::Text::ToLowerInvariant(match.Group(2));
            }
            Hit hit{Additives::Pretty(code), Additives::Get(code), {}};
            bool placed = false;
            for (const Span& span : spans) {
                if (span.start < match.End() && span.end > match.Offset()) {
                    hit.Box = placed ? Union(hit.Box, span.box) : span.box;
                    placed = true;
                }
            }
            if (!placed) {
                // No word box: estimate from the character positions within the line box.
                const std::string_view text = line.Text;
                const std::size_t length = Utf16Length(text);
                const auto n = static_cast<float>(length < 2 ? 1 : length);
                const auto index = static_cast<float>(Utf16Length(text.substr(0, match.Offset())));
                const auto size =
                    static_cast<float>(Utf16Length(text.substr(match.Offset(), match.Length())));
                hit.Box = {line.Box.X + line.Box.Width * index / n, line.Box.Y, line.Box.Width * size / n,
                           line.Box.Height};
            }
            hits.push_back(std::move(hit));
        }
    }
    return hits;
}

} // namespace kavero
