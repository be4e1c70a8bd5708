#include "kavero/recognition/barcode_decoder.h"

#include "kavero/products/gtin.h"

#include <ZXing/ReadBarcode.h>
#include <algorithm>
#include <cmath>

namespace kavero {
namespace {

bool AllDigits(std::string_view text)
{
    return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

ZXing::DecodeHints RetailHints(DecodePass pass)
{
    const bool thorough = pass == DecodePass::Thorough;
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::EAN13 | ZXing::BarcodeFormat::EAN8 | ZXing::BarcodeFormat::UPCA |
                     ZXing::BarcodeFormat::UPCE);
    hints.setTryRotate(thorough);
    hints.setTryHarder(thorough);
    return hints;
}

// Made once: building the hints for every frame would cost more than the fast pass itself.
const ZXing::DecodeHints& HintsFor(DecodePass pass)
{
    static const ZXing::DecodeHints fast = RetailHints(DecodePass::Fast);
    static const ZXing::DecodeHints thorough = RetailHints(DecodePass::Thorough);
    return pass == DecodePass::Thorough ? thorough : fast;
}

std::optional<Symbology> ToSymbology(ZXing::BarcodeFormat format)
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

/// The part of the frame a pass looks at, in pixels of the frame.
struct Crop {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

Crop CropFor(int width, int rows, DecodePass pass)
{
    const float share = pass == DecodePass::Thorough ? 1.0f : FastCropShare;
    Crop crop;
    crop.width = static_cast<int>(std::nearbyint(static_cast<float>(width) * share));
    crop.height = static_cast<int>(std::nearbyint(static_cast<float>(rows) * share));
    crop.left = (width - crop.width) / 2;
    crop.top = (rows - crop.height) / 2;
    return crop;
}

} // namespace

std::string_view SymbologyName(Symbology symbology)
{
    switch (symbology) {
    case Symbology::Ean13:
        return "EAN-13";
    case Symbology::Ean8:
        return "EAN-8";
    case Symbology::UpcA:
        return "UPC-A";
    case Symbology::UpcE:
        return "UPC-E";
    }
    return "";
}

std::optional<BarcodeCode> DecodeBarcode(const engine::ar::GrayImage& image, DecodePass pass, bool sideways,
                                         std::vector<std::uint8_t>* scratch)
{
    if (image.Pixels.empty() || image.Width <= 0 || image.Height <= 0) {
        return std::nullopt;
    }
    const int stride = std::max(image.Stride, image.Width);
    const int rows =
        std::min(image.Height, static_cast<int>(image.Pixels.size() / static_cast<std::size_t>(stride)));
    const Crop crop = CropFor(image.Width, rows, pass);
    if (rows <= 0 || crop.width <= 0 || crop.height <= 0) {
        return std::nullopt;
    }
    const std::uint8_t* data = image.Pixels.data();
    ZXing::Result result;
    if (sideways && pass == DecodePass::Fast) {
        // The crop turned clockwise: its rows become columns, the last row the first column.
        std::vector<std::uint8_t> local;
        std::vector<std::uint8_t>& turned = scratch ? *scratch : local;
        const std::size_t size = static_cast<std::size_t>(crop.width) * static_cast<std::size_t>(crop.height);
        if (turned.size() != size) {
            turned = std::vector<std::uint8_t>(size);
        }
        for (int i = 0; i < crop.height; ++i) {
            const std::uint8_t* row = data + static_cast<std::size_t>(crop.top + i) * stride + crop.left;
            const int column = crop.height - 1 - i;
            for (int j = 0; j < crop.width; ++j) {
                turned[static_cast<std::size_t>(j) * crop.height + column] = row[j];
            }
        }
        const ZXing::ImageView view(turned.data(), crop.height, crop.width, ZXing::ImageFormat::Lum,
                                    crop.height);
        result = ZXing::ReadBarcode(view, HintsFor(pass));
    } else {
        const ZXing::ImageView frame(data, stride, rows, ZXing::ImageFormat::Lum, stride);
        result =
            ZXing::ReadBarcode(frame.cropped(crop.left, crop.top, crop.width, crop.height), HintsFor(pass));
    }
    const auto kind = ToSymbology(result.format());
    if (!result.isValid() || !kind) {
        return std::nullopt;
    }
    auto text = NormalizeBarcode(result.text(), *kind);
    if (!text) {
        return std::nullopt;
    }
    return BarcodeCode{std::move(*text), *kind};
}

std::optional<std::string> NormalizeBarcode(std::string_view code, Symbology symbology)
{
    if (symbology != Symbology::UpcE) {
        return std::string(code);
    }
    if (code.size() != 8 || !AllDigits(code) || (code[0] != '0' && code[0] != '1')) {
        return std::nullopt;
    }
    const std::string n(code.substr(0, 1));
    const std::string d1(code.substr(1, 1)), d2(code.substr(2, 1)), d3(code.substr(3, 1)),
        d4(code.substr(4, 1)), d5(code.substr(5, 1)), d6(code.substr(6, 1)), check(code.substr(7, 1));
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
    if (!Gtin::ValidCheckDigit(expanded)) {
        return std::nullopt;
    }
    return expanded;
}

} // namespace kavero
