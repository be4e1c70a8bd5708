#pragma once

#include "kavero/recognition/barcode_decoder.h"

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

/// What each part of the ensemble reads alone, for measuring: ZXing's fast and thorough passes as the
/// live scanner runs them, and zbar on the picture as it is.
std::vector<BarcodeCode> ReadWithZxingAlone(const engine::ar::GrayImage& image);
std::vector<BarcodeCode> ReadWithZbarAlone(const engine::ar::GrayImage& image);

} // namespace kavero
