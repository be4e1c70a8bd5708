#include "kavero/products/gtin.h"

#include <algorithm>
#include <cstddef>

namespace kavero {

bool Gtin::ValidCheckDigit(std::string_view code)
{
    const bool digits = std::ranges::all_of(code, [](char c) { return c >= '0' && c <= '9'; });
    if ((code.size() != 8 && code.size() != 12 && code.size() != 13) || !digits) {
        return false;
    }
    // Weights 3, 1, 3, ... from the digit next to the check digit leftwards.
    int sum = 0;
    int weight = 3;
    for (std::size_t i = code.size() - 1; i-- > 0;) {
        sum += (code[i] - '0') * weight;
        weight = 4 - weight;
    }
    const int check = sum % 10 == 0 ? 0 : 10 - sum % 10;
    return code.back() - '0' == check;
}

} // namespace kavero
