#include "kavero/recognition/barcode_decoder.h"

#include "kavero/products/gtin.h"
#include "kavero/recognition/zxing_retail.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#define KAVERO_NEON 1
#endif
#include <cmath>

namespace kavero {
namespace {

bool AllDigits(std::string_view text)
{
    return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}


// Made once: building the hints for every frame would cost more than the fast pass itself.
const ZXing::DecodeHints& HintsFor(DecodePass pass)
{
    static const ZXing::DecodeHints fast = RetailZxingHints(false);
    static const ZXing::DecodeHints thorough = RetailZxingHints(true);
    return pass == DecodePass::Thorough ? thorough : fast;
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

// Eight rows of eight bytes (byte b of word k is row k, column b) transposed in place: byte k of word b.
void Transpose8(std::uint64_t (&r)[8])
{
    constexpr std::uint64_t m1 = 0x00FF00FF00FF00FFull, m2 = 0x0000FFFF0000FFFFull, m4 = 0x00000000FFFFFFFFull;
    for (int k = 0; k < 8; k += 2) {
        const std::uint64_t t = ((r[k] >> 8) ^ r[k + 1]) & m1;
        r[k + 1] ^= t;
        r[k] ^= t << 8;
    }
    for (int k : {0, 1, 4, 5}) {
        const std::uint64_t t = ((r[k] >> 16) ^ r[k + 2]) & m2;
        r[k + 2] ^= t;
        r[k] ^= t << 16;
    }
    for (int k = 0; k < 4; ++k) {
        const std::uint64_t t = ((r[k] >> 32) ^ r[k + 4]) & m4;
        r[k + 4] ^= t;
        r[k] ^= t << 32;
    }
}

} // namespace

void TurnClockwiseByEights(const std::uint8_t* in, std::size_t stride, int width, int height, std::uint8_t* out)
{
    static_assert(std::endian::native == std::endian::little, "the 8 x 8 blocks assume little-endian words");
    const std::size_t h = static_cast<std::size_t>(height);
    const int fullRows = height - height % 8;
    const int fullColumns = width - width % 8;
    for (int i0 = 0; i0 < fullRows; i0 += 8) {
        for (int j0 = 0; j0 < fullColumns; j0 += 8) {
            std::uint8_t* target = out + static_cast<std::size_t>(j0) * h + (h - 8 - static_cast<std::size_t>(i0));
            std::uint64_t r[8];
            for (int k = 0; k < 8; ++k) {
                std::memcpy(&r[k], in + static_cast<std::size_t>(i0 + 7 - k) * stride + j0, 8);
            }
            Transpose8(r);
            for (int b = 0; b < 8; ++b) {
                std::memcpy(target + static_cast<std::size_t>(b) * h, &r[b], 8);
            }
        }
    }
    for (int i = 0; i < height; ++i) {
        const std::uint8_t* row = in + static_cast<std::size_t>(i) * stride;
        const std::size_t column = h - 1 - static_cast<std::size_t>(i);
        for (int j = i < fullRows ? fullColumns : 0; j < width; ++j) {
            out[static_cast<std::size_t>(j) * h + column] = row[j];
        }
    }
}

// Whole blocks go through registers; a byte-by-byte turn writes every byte of a row to another cache
// line and costs several times as much.
void TurnClockwise(const std::uint8_t* in, std::size_t stride, int width, int height, std::uint8_t* out)
{
#if defined(__SSE2__) || defined(KAVERO_NEON)
    const std::size_t h = static_cast<std::size_t>(height);
    // Blocks of 16 × 16: four rounds of interleaving row k with row k + 8 transpose them.
    constexpr int Block = 16;
    const int fullRows = height - height % Block;
    const int fullColumns = width - width % Block;
    for (int i0 = 0; i0 < fullRows; i0 += Block) {
        for (int j0 = 0; j0 < fullColumns; j0 += Block) {
            // Rows taken bottom first, so that each turned row comes out left to right.
            std::uint8_t* target = out + static_cast<std::size_t>(j0) * h + (h - Block - static_cast<std::size_t>(i0));
            const auto row = [&](int k) { return in + static_cast<std::size_t>(i0 + 15 - k) * stride + j0; };
#if defined(__SSE2__)
            __m128i r[16];
            for (int k = 0; k < 16; ++k) {
                r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row(k)));
            }
            for (int round = 0; round < 4; ++round) {
                __m128i t[16];
                for (int k = 0; k < 8; ++k) {
                    t[2 * k] = _mm_unpacklo_epi8(r[k], r[k + 8]);
                    t[2 * k + 1] = _mm_unpackhi_epi8(r[k], r[k + 8]);
                }
                std::memcpy(r, t, sizeof r);
            }
            for (int b = 0; b < 16; ++b) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(target + static_cast<std::size_t>(b) * h), r[b]);
            }
#else
            // The same interleaving rounds: zip1 and zip2 are SSE2's unpack low and high.
            uint8x16_t r[16];
            for (int k = 0; k < 16; ++k) {
                r[k] = vld1q_u8(row(k));
            }
            for (int round = 0; round < 4; ++round) {
                uint8x16_t t[16];
                for (int k = 0; k < 8; ++k) {
                    t[2 * k] = vzip1q_u8(r[k], r[k + 8]);
                    t[2 * k + 1] = vzip2q_u8(r[k], r[k + 8]);
                }
                for (int k = 0; k < 16; ++k) {
                    r[k] = t[k];
                }
            }
            for (int b = 0; b < 16; ++b) {
                vst1q_u8(target + static_cast<std::size_t>(b) * h, r[b]);
            }
#endif
        }
    }
    // The edges: columns beyond the last full block, and rows beyond it.
    for (int i = 0; i < height; ++i) {
        const std::uint8_t* row = in + static_cast<std::size_t>(i) * stride;
        const std::size_t column = h - 1 - static_cast<std::size_t>(i);
        for (int j = i < fullRows ? fullColumns : 0; j < width; ++j) {
            out[static_cast<std::size_t>(j) * h + column] = row[j];
        }
    }
#else
    TurnClockwiseByEights(in, stride, width, height, out);
#endif
}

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
                                         std::vector<std::uint8_t>* scratch, BarcodeBox* where)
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
    const bool turn = sideways && pass == DecodePass::Fast;
    if (turn) {
        // The crop turned clockwise: its rows become columns, the last row the first column.
        std::vector<std::uint8_t> local;
        std::vector<std::uint8_t>& turned = scratch ? *scratch : local;
        const std::size_t size = static_cast<std::size_t>(crop.width) * static_cast<std::size_t>(crop.height);
        if (turned.size() != size) {
            turned = std::vector<std::uint8_t>(size);
        }
        TurnClockwise(data + static_cast<std::size_t>(crop.top) * static_cast<std::size_t>(stride) + crop.left,
                      static_cast<std::size_t>(stride), crop.width, crop.height, turned.data());
        const ZXing::ImageView view(turned.data(), crop.height, crop.width, ZXing::ImageFormat::Lum,
                                    crop.height);
        result = ZXing::ReadBarcode(view, HintsFor(pass));
    } else {
        const ZXing::ImageView frame(data, stride, rows, ZXing::ImageFormat::Lum, stride);
        result =
            ZXing::ReadBarcode(frame.cropped(crop.left, crop.top, crop.width, crop.height), HintsFor(pass));
    }
    const auto kind = SymbologyOf(result.format());
    if (!result.isValid() || !kind) {
        return std::nullopt;
    }
    auto text = NormalizeBarcode(result.text(), *kind);
    if (!text) {
        return std::nullopt;
    }
    if (where) {
        bool first = true;
        for (const ZXing::PointI& point : result.position()) {
            // Back from the crop (turned clockwise: x' = ch - 1 - i, y' = j) to the frame.
            const int x = crop.left + (turn ? point.y : point.x);
            const int y = crop.top + (turn ? crop.height - 1 - point.x : point.y);
            if (first) {
                *where = {x, y, x, y};
                first = false;
            }
            where->Left = std::min(where->Left, x);
            where->Top = std::min(where->Top, y);
            where->Right = std::max(where->Right, x);
            where->Bottom = std::max(where->Bottom, y);
        }
    }
    return BarcodeCode{std::move(*text), *kind};
}

bool ProductNumber(std::string_view code)
{
    if ((code.size() != 12 && code.size() != 13) || !AllDigits(code)) {
        return true;
    }
    const int prefix = code.size() == 12 ? (code[0] - '0') * 10 + (code[1] - '0')
                                         : (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
    return !(prefix >= 50 && prefix <= 59) && !(prefix >= 140 && prefix <= 199) && prefix < 980;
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
