/*
 * Turns typed text into checked numbers for the forms. Text with commas is first rewritten with
 * points, then one strict parser decides whether it is a number, and each reader adds its own
 * range and its own meaning for blank. Absent results mean the text was refused, while -1 inside a
 * record means the value was not given; callers must keep these two apart.
 */
#include "kavero/ui/dialogs/form_values.h"

#include "engine/core/text.h"
#include "kavero/app/loc.h"

#include <cmath>
#include <cstdlib>

namespace kavero::FormValues {

namespace {

std::string Commas(std::string_view text)
{
    std::string s(text);
    for (char& c : s) {
        if (c == ',') {
            c = '.';
        }
    }
    return s;
}

bool IsBlank(std::string_view text)
{
    return engine::Text::Trim(text).empty();
}

} // namespace

std::optional<double> ParseInvariant(std::string_view text)
{
    // Trimming comes first because the loop below refuses spaces, so "1 000" is refused while " 12
    // " reads as 12.
    const std::string s = engine::Text::Trim(text);
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        ++i;
    }
    int digits = 0, points = 0;
    for (std::size_t j = i; j < s.size(); ++j) {
        if (s[j] >= '0' && s[j] <= '9') {
            ++digits;
        } else if (s[j] == '.') {
            ++points;
        } else {
            return std::nullopt;
        }
    }
    // At least one digit is needed, so "-" and "." are refused, while "5." and ".5" pass.
    if (digits == 0 || points > 1) {
        return std::nullopt;
    }
    // strtod under the "C" locale reads exactly this form.
    const double value = std::strtod(s.c_str(), nullptr);
    // A very long run of digits passes the character check but overflows to infinity here.
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<float> ReadAmount(std::string_view text)
{
    // Blank has to be caught before parsing, since the parser refuses text without digits.
    if (IsBlank(text)) {
        return 0.0f;
    }
    const auto value = ParseInvariant(Commas(text));
    if (!value || *value <= 0 || *value > 100000) {
        return std::nullopt;
    }
    return float(*value);
}

std::optional<float> ReadNutrient(std::string_view text)
{
    // "<0,5" becomes "<0.5" and then 0.5. A lone "<" leaves nothing and counts as not given.
    std::string s = Commas(engine::Text::Trim(text));
    const std::size_t start = s.find_first_not_of('<');
    s = start == std::string::npos ? std::string() : s.substr(start);
    if (IsBlank(s)) {
        return -1.0f;
    }
    const auto value = ParseInvariant(s);
    // The upper bound lies just under the largest float, so the narrowing cast below stays in
    // range.
    if (!value || *value < 0 || *value > 3.4e38) {
        return std::nullopt;
    }
    return float(*value);
}

float ReadNorm(std::string_view text)
{
    const auto value = ParseInvariant(Commas(text));
    // A typed "-5" comes back as -5, not as -1; NormsValid refuses both because it requires values
    // above 0.
    return value && std::abs(*value) < 1e30 ? float(*value) : -1.0f;
}

bool NormsValid(float sugar, float salt, float fat)
{
    return sugar > 0 && sugar <= 500 && salt > 0 && salt <= 50 && fat > 0 && fat <= 500;
}

std::optional<NutritionValues> ReadNutrition(const NutritionTexts& texts)
{
    NutritionValues r;
    struct Field {
        const std::string* text;
        float* value;
    };
    const Field fields[] = {{&texts.energy, &r.EnergyKcal}, {&texts.fat, &r.Fat},
                            {&texts.saturatedFat, &r.SaturatedFat}, {&texts.sugars, &r.Sugars},
                            {&texts.salt, &r.Salt}, {&texts.fiber, &r.Fiber}, {&texts.protein, &r.Protein}};
    for (const Field& f : fields) {
        const auto value = ReadNutrient(*f.text);
        if (!value) {
            return std::nullopt;
        }
        *f.value = *value;
    }
    // Values not given are -1 and pass these upper limits.
    if (r.EnergyKcal > 950 || r.Sugars > 100 || r.Fat > 100 || r.Salt > 100) {
        return std::nullopt;
    }
    if (r.Sugars < 0 && r.Fat < 0 && r.Salt < 0) {
        return std::nullopt;
    }
    // Kilojoules are derived only when energy was given: 250 kcal gives 1046, and 100 kcal gives
    // 418.4, rounded to 418.
    if (r.EnergyKcal >= 0) {
        r.EnergyKj = float(std::nearbyint(double(r.EnergyKcal) * 4.184));
    }
    return r;
}

std::string Prefill(float value, int decimals, float min)
{
    // With `min` 0, a value of -1 leaves the field empty instead of showing "-1".
    return value >= min ? Loc::Number(value, decimals) : std::string();
}

} // namespace kavero::FormValues
