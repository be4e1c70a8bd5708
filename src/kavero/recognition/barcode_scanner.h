#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavero {

/// The retail symbologies the scanner reads.
enum class Symbology { Ean13, Ean8, UpcA, UpcE };

/// Reads retail barcodes from camera frames.
class BarcodeScanner {
public:
    /// True for 8, 12 or 13 ASCII digits whose last digit is the GTIN check digit of the others.
    static bool ValidCheckDigit(std::string_view code);
    /// The code as the app keeps it: UPC-E expanded to its 12-digit UPC-A form (absent when it cannot
    /// be expanded or the expansion fails the check digit); every other symbology unchanged.
    static std::optional<std::string> NormalizeCode(std::string_view code, Symbology symbology);
};

} // namespace kavero
