#include "kavero/recognition/barcode_scanner.h"

#include <algorithm>

namespace kavero {
namespace {

bool AllDigits(std::string_view text)
{
    return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

bool BarcodeScanner::ValidCheckDigit(std::string_view code)
{
    if ((code.size() != 8 && code.size() != 12 && code.size() != 13) || !AllDigits(code)) {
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

std::optional<std::string> BarcodeScanner::NormalizeCode(std::string_view code, Symbology symbology)
{
    if (symbology != Symbology::UpcE) {
        return std::string(code);
    }
    if (code.size() != 8 || !AllDigits(code) || (code[0] != '0' && code[0] != '1')) {
        return std::nullopt;
    }
    const std::string n(code.substr(0, 1));
    const std::string d1(code.substr(1, 1)), d2(code.substr(2, 1)), d3(code.substr(3, 1)), d4(code.substr(4, 1)),
        d5(code.substr(5, 1)), d6(code.substr(6, 1)), check(code.substr(7, 1));
    std::string expanded;
    switch (code[6]) {
    case '0':
    case '1':
    case '2':
        expanded = n + d1 + d2 + d6 + "0000" + d3 + d4 + d5 + check;
        break;
    case '3':
        expanded = n + d1 + d2 + d3 + "00000" + d4 + d5 + check;
        break;
    case '4':
        expanded = n + d1 + d2 + d3 + d4 + "00000" + d5 + check;
        break;
    default:
        expanded = n + d1 + d2 + d3 + d4 + d5 + "0000" + d6 + check;
        break;
    }
    if (!ValidCheckDigit(expanded)) {
        return std::nullopt;
    }
    return expanded;
}

} // namespace kavero
