#pragma once

#include "kavero/recognition/barcode_decoder.h"

#include <memory>
#include <optional>
#include <vector>

namespace kavero {

/// The parts of the ensemble, each of which can be left out to measure what it adds.
struct StillBarcodeParts {
    bool Zxing = true;
    bool Zbar = true;
    /// The altered versions of the picture (halved, stretched, sharpened, smoothed, doubled) and ZXing's
    /// second binarizer; without them, each decoder reads the picture as it is.
    bool Variants = true;
};

/// One decoder's reading of one version of a picture.
struct BarcodeReading {
    enum class Decoder { Zxing, Zbar };
    Decoder By = Decoder::Zxing;
    BarcodeCode Code;
};

/// The codes the readings confirm, most confirmed first: read by both decoders, or by ZXing in two
/// versions of the picture, or by zbar in three (its misreads repeat over similar versions). A UPC-A
/// code and the same code as EAN-13 with a leading zero agree; a wrong check digit never counts.
std::vector<BarcodeCode> ConfirmedCodes(const std::vector<BarcodeReading>& readings);

/// Reads the retail barcodes of a still photo with two independent decoders (ZXing and zbar) over
/// several versions of the picture (as it is, halved, contrast-stretched, sharpened; ZXing with two
/// binarizers). A code counts only when two of these readings agree on it: one decoder's single reading
/// of one version is too often a wrong code with a valid check digit. Codes with a wrong check digit
/// never count. Most confirmed first.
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
/// tries the frame at half its size. Not thread-safe: one job at a time, as the scanner runs them.
class LiveBarcodeDecoder {
public:
    LiveBarcodeDecoder();
    ~LiveBarcodeDecoder();
    LiveBarcodeDecoder(const LiveBarcodeDecoder&) = delete;
    LiveBarcodeDecoder& operator=(const LiveBarcodeDecoder&) = delete;

    /// `sideways` as for `DecodeBarcode`. Absent when nothing with a valid check digit was read.
    std::optional<LiveBarcode> Decode(const engine::ar::GrayImage& image, DecodePass pass, bool sideways);

private:
    struct Zbar;
    std::unique_ptr<Zbar> _zbar;
    std::vector<std::uint8_t> _turned;
    std::vector<std::uint8_t> _packed;
};

/// What each part of the ensemble reads alone, for measuring: ZXing's fast and thorough passes as the
/// live scanner runs them, and zbar on the picture as it is.
std::vector<BarcodeCode> ReadWithZxingAlone(const engine::ar::GrayImage& image);
std::vector<BarcodeCode> ReadWithZbarAlone(const engine::ar::GrayImage& image);

} // namespace kavero
