// What a user types into the forms (a hand-entered product's amounts and nutrition values, the daily
// norms) is read by the form rules: any text is a number within the rule's bounds or refused, never a
// crash, undefined behaviour or a value outside the bounds.
#include "kavero/ui/dialogs/form_values.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace {

void Check(bool holds)
{
    if (!holds) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kavero::FormValues;
    FuzzedDataProvider in(data, size);
    kavero::FormValues::NutritionTexts texts;
    for (std::string* field : {&texts.energy, &texts.fat, &texts.saturatedFat, &texts.sugars, &texts.salt,
                               &texts.fiber, &texts.protein}) {
        *field = in.ConsumeRandomLengthString(40);
    }
    const std::string rest = in.ConsumeRemainingBytesAsString();

    for (const std::string* text : {&std::as_const(texts.energy), &std::as_const(texts.fat), &rest}) {
        if (const auto value = ParseInvariant(*text)) {
            Check(std::isfinite(*value));
        }
        if (const auto amount = ReadAmount(*text)) {
            Check(*amount == 0 || (*amount > 0 && *amount <= 100000));
        }
        if (const auto nutrient = ReadNutrient(*text)) {
            Check(*nutrient == -1 || (*nutrient >= 0 && std::isfinite(*nutrient)));
        }
    }
    const float sugar = ReadNorm(texts.sugars);
    const float salt = ReadNorm(texts.salt);
    const float fat = ReadNorm(texts.fat);
    if (NormsValid(sugar, salt, fat)) {
        Check(std::isfinite(sugar) && std::isfinite(salt) && std::isfinite(fat));
    }
    (void)ReadNutrition(texts);
    // Fields are prefilled from stored values, which are floats.
    if (const auto value = ParseInvariant(rest); value && std::abs(*value) <= 3.4e38) {
        for (const int decimals : {0, 1, 2}) {
            (void)Prefill(static_cast<float>(*value), decimals, 0.1f);
        }
    }
    return 0;
}
