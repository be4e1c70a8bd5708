#pragma once

// What the live decoder and the still-photo ensemble ask of ZXing alike: the four retail symbologies.
#include "kavero/recognition/barcode_decoder.h"

#include <ZXing/ReadBarcode.h>
#include <optional>

namespace kavero {

/// ZXing's options for EAN-13, EAN-8, UPC-A and UPC-E; `thorough` also tries turns and harder.
inline ZXing::DecodeHints RetailZxingHints(bool thorough)
{
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::EAN13 | ZXing::BarcodeFormat::EAN8 | ZXing::BarcodeFormat::UPCA |
                     ZXing::BarcodeFormat::UPCE);
    hints.setTryRotate(thorough);
    hints.setTryHarder(thorough);
    return hints;
}

/// The app's name for a retail format of ZXing's; none for any other.
inline std::optional<Symbology> SymbologyOf(ZXing::BarcodeFormat format)
{
    switch (format) {
    case ZXing::BarcodeFormat::EAN13:
        return Symbology::Ean13;
    case ZXing::BarcodeFormat::EAN8:
        return Symbology::Ean8;
    case ZXing::BarcodeFormat::UPCA:
        return Symbology::UpcA;
    case ZXing::BarcodeFormat::UPCE:
        return Symbology::UpcE;
    default:
        return std::nullopt;
    }
}

} // namespace kavero
