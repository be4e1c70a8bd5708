#pragma once

#include "engine/ar/ar_session.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavero {

/// The retail symbologies the scanner reads.
enum class Symbology { Ean13, Ean8, UpcA, UpcE };

/// The name of a symbology as the command line prints it ("EAN-13", "UPC-E", ...).
std::string_view SymbologyName(Symbology symbology);

/// A code as a decoder returned it, normalised (`NormalizeBarcode`).
struct BarcodeCode {
    std::string Text;
    Symbology Kind = Symbology::Ean13;
};

/// Where a decoder read a code, in pixels of the frame: the box around the points of its scan lines.
struct BarcodeBox {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
};

/// How hard one decode looks at a frame.
enum class DecodePass {
    /// The centred `FastCropShare` of the frame, no rotations: cheap enough for every camera frame.
    Fast,
    /// The whole frame, with rotations and the decoder's harder search.
    Thorough,
};

/// The share of the frame's width and height a fast pass looks at, centred.
inline constexpr float FastCropShare = 0.7f;

/// Reads one retail barcode (EAN-13, EAN-8, UPC-A, UPC-E) in a grayscale image on the calling thread,
/// as the barcode library reads an image view. `sideways`: the phone is held upright, so the code lies
/// across the sensor's rows and a fast pass turns its crop a quarter clockwise first (into `scratch`
/// when given, so that a caller decoding frame after frame reuses the memory). Rows beyond the pixels
/// the image holds are left out. Absent when nothing is found or the code does not normalise. `where`,
/// when given, receives the code's place in the frame (unturned).
std::optional<BarcodeCode> DecodeBarcode(const engine::ar::GrayImage& image, DecodePass pass, bool sideways,
                                         std::vector<std::uint8_t>* scratch = nullptr, BarcodeBox* where = nullptr);

/// The `width` × `height` pixels at `in` (rows `stride` bytes apart) turned a quarter clockwise into
/// `out`, which is `height` wide and `width` tall: row i of the input becomes column height - 1 - i.
void TurnClockwise(const std::uint8_t* in, std::size_t stride, int width, int height, std::uint8_t* out);

/// The same turn without vector instructions, in 8 × 8 blocks of 64-bit words: what `TurnClockwise`
/// runs where it has no SSE2 or NEON version, and the reference those are checked against.
void TurnClockwiseByEights(const std::uint8_t* in, std::size_t stride, int width, int height, std::uint8_t* out);

/// The code as the app keeps it: UPC-E expanded to its 12-digit UPC-A form (absent when it cannot be
/// expanded or the expansion fails the check digit); every other symbology unchanged.
std::optional<std::string> NormalizeBarcode(std::string_view code, Symbology symbology);

/// False for numbers that no product on a shop's shelf carries although their check digit holds: GS1
/// prefixes 050 to 059 and 980 to 999 (coupons and refund receipts) and 140 to 199 (never given out;
/// Japanese books print a price code there beside the ISBN), as 13 digits or as UPC-A (its 13-digit form
/// starts with 0). Other codes, EAN-8 included, pass.
bool ProductNumber(std::string_view code);

} // namespace kavero
