#pragma once

#include "engine/ar/ar_session.h"
#include "kavero/recognition/barcode_decoder.h"

#include <optional>
#include <span>
#include <vector>

namespace kavero {

/// A code read from one scan line's brightness by fitting the bars' pattern to it.
struct FittedBarcode {
    BarcodeCode Code;
    /// How much worse the best other digit in any place fits, in the fit's own noise: small is a guess.
    double Margin = 0;
};

/// Reads an EAN-13, UPC-A, EAN-8 or UPC-E code from the brightness along one line across its bars (dark
/// bars low), blurred so far that edge-finding decoders see no edges: finds the bars' extent (and, where
/// quiet gaps part it, as beside an add-on or a package's edge, the runs of its pieces), then fits each
/// symbology's digit patterns, blurred and scaled, to the brightness and keeps those that explain it
/// best, in either direction. Absent when another digit in some place fits nearly as well, when the left
/// half's parities spell no first digit (or, for a UPC-E, no check digit of number system 0), when the
/// check digit fails, or when two symbologies both fit. A UPC-E comes expanded, as `NormalizeBarcode`
/// keeps it.
std::optional<FittedBarcode> FitBarcodeLine(std::span<const float> brightness);

/// One band's reading of `FitBarcodeBands`.
struct FittedBand {
    /// Which of the `bands` evenly spaced bands across the picture the line lay in.
    int Band = 0;
    FittedBarcode Fit;
};

/// `FitBarcodeLine` over `bands` evenly spaced bands across the picture and a few more across the region
/// where bars most likely are, each the mean of its rows (or, `columns`, of its columns), so that noise
/// along the bars cancels: one reading per band that reads.
std::vector<FittedBand> FitBarcodeBands(const engine::ar::GrayFrame& frame, int bands, bool columns);

} // namespace kavero
