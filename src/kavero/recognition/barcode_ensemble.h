#pragma once

#include "kavero/recognition/barcode_decoder.h"

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace kavero {

/// The parts of the ensemble, each of which can be left out to measure what it adds.
struct StillBarcodeParts {
    bool Zxing = true;
    bool Zbar = true;
    /// The altered versions of the picture (halved, stretched, sharpened, smoothed, doubled) and ZXing's
    /// second binarizer; without them, each decoder reads the picture as it is.
    bool Variants = true;
    /// The last resort for a picture nothing else confirms a code in: the bars' pattern fitted to the
    /// brightness along bands across it, which reads codes too blurred for the decoders' edges.
    bool Fit = true;
};

/// The versions of a still picture the decoders read.
enum class StillVersion {
    AsIs,
    /// The picture as it is, through ZXing's global threshold instead of its local one.
    GlobalThreshold,
    Half,
    Stretched,
    Sharpened,
    Smoothed,
    Doubled,
    Thresholded,
    Quarter,
    Unsharp,
    HalfUnsharp,
    DoubledUnsharp,
    Turned6,
    TurnedBack6,
    Turned12,
    TurnedBack12,
    Turned25,
    TurnedBack25,
    Turned40,
    TurnedBack40,
    /// Dark and light swapped: bars printed in a shiny ink that glare lights up show lighter than the
    /// paper around them.
    Inverted,
    InvertedStretched,
    /// The bars fitted along rows, or along columns.
    FittedRows,
    FittedColumns,
    /// The bars fitted along the rows of the picture turned so that a slanted code lies level.
    FittedLevel,
};

std::string_view StillVersionName(StillVersion version);

/// One decoder's reading of one version of a picture.
struct BarcodeReading {
    enum class Decoder { Zxing, Zbar, Fit };
    Decoder By = Decoder::Zxing;
    BarcodeCode Code;
    StillVersion Version = StillVersion::AsIs;
    /// Which band of the picture a fit read.
    int Band = 0;
};

/// The code the readings confirm, if one: the code most readings agree on, when two decoders read it,
/// or ZXing alone in two kinds of version (full size, half, quarter, doubled, each turn; the grey-level
/// versions of one size are one kind), or zbar alone in three, or the fit alone in two bands; and no
/// other code has more than
/// half as many readings (two codes read about as often are readings of an unclear picture, one of
/// them wrong). A UPC-E takes both decoders: half an EAN-13 cut off by the picture's edge reads as
/// one. A UPC-A code and the same code as EAN-13 with a leading zero agree; a wrong check digit, a
/// number no product carries or a UPC-E of number system 1 never counts. So at most one code.
std::vector<BarcodeCode> ConfirmedCodes(const std::vector<BarcodeReading>& readings);

/// Reads the retail barcode of a still photo with two independent decoders (ZXing and zbar) over
/// several versions of the picture (as it is, halved, contrast-stretched, sharpened, smoothed, doubled
/// when small; ZXing with two binarizers), and when they confirm nothing, over more (a local threshold,
/// dark and light swapped, a quarter, unsharp masks at full, half and double size, turned by 6, 12, 25
/// and 40 degrees either way).
/// `ConfirmedCodes` decides: one decoder's single reading of one version is too often a wrong code with a
/// valid check digit.
std::vector<BarcodeCode> ReadStillBarcodes(const engine::ar::GrayImage& image, StillBarcodeParts parts = {});

/// A live decode job's answer.
struct LiveBarcode {
    BarcodeCode Code;
    /// A second, independent reading in the same job agreed on the code: the other decoder, or the
    /// same decoder in another version of the frame. Without it, only the next job can confirm it.
    bool Confirmed = false;
};

/// The live scanner's decoder: ZXing as `DecodeBarcode` runs it, checked and helped by zbar. A fast job
/// reads the crop with ZXing and lets zbar read again around the code it found (or, when ZXing finds
/// nothing, scan the crop itself along the bars' direction); a thorough job reads the whole frame with
/// both, checks a code one of them alone read with the other around it, and when neither reads anything,
/// tries the frame at half its size. A UPC-E counts only when both decoders read it: half an EAN-13 at
/// the frame's edge reads as one, frame after frame. Not thread-safe: one job at a time, as the scanner
/// runs them.
class LiveBarcodeDecoder {
public:
    LiveBarcodeDecoder();
    ~LiveBarcodeDecoder();
    LiveBarcodeDecoder(const LiveBarcodeDecoder&) = delete;
    LiveBarcodeDecoder& operator=(const LiveBarcodeDecoder&) = delete;

    /// `sideways` as for `DecodeBarcode`. Absent when nothing with a valid check digit was read.
    std::optional<LiveBarcode> Decode(const engine::ar::GrayImage& image, DecodePass pass, bool sideways);

private:
    std::optional<LiveBarcode> Read(const engine::ar::GrayImage& image, DecodePass pass, bool sideways);

    struct Zbar;
    std::unique_ptr<Zbar> _zbar;
    std::vector<std::uint8_t> _turned;
    std::vector<std::uint8_t> _packed;
};

/// Every reading `ReadStillBarcodes` confirms its codes from: the versions of the first stage, and
/// those of the second when the first confirms nothing (or always, with `everyVersion`).
std::vector<BarcodeReading> StillBarcodeReadings(const engine::ar::GrayImage& image,
                                                 StillBarcodeParts parts = {}, bool everyVersion = false);

/// What each part of the ensemble reads alone, for measuring: ZXing's fast and thorough passes as the
/// live scanner runs them, and zbar on the picture as it is.
std::vector<BarcodeCode> ReadWithZxingAlone(const engine::ar::GrayImage& image);
std::vector<BarcodeCode> ReadWithZbarAlone(const engine::ar::GrayImage& image);
/// The fit alone, along rows and columns, confirmed as the ensemble confirms it.
std::vector<BarcodeCode> ReadWithFitAlone(const engine::ar::GrayImage& image);

} // namespace kavero
