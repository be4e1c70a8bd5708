#pragma once

#include <string_view>

namespace kavero::Gtin {

/// True for 8, 12 or 13 ASCII digits whose last digit is the GTIN check digit of the others: the one
/// rule for EAN-8, UPC-A and EAN-13, for codes from the camera, the index and the database alike.
bool ValidCheckDigit(std::string_view code);

} // namespace kavero::Gtin
