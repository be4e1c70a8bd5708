#include "kavero/recognition/barcode_ensemble.h"

// clang-format off
// Before ZXing: ZXing defines a macro with the name of a zbar class.
#include <zbar.h>
// clang-format on

#include "kavero/products/gtin.h"
#include "kavero/recognition/blurred_barcode.h"
#include "kavero/recognition/zxing_retail.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <utility>

namespace kavero {
namespace {

using engine::ar::GrayFrame;
using engine::ar::GrayImage;

// Pictures up to this side are also read at twice their size.
constexpr int MaxDoubledSide = 1000;
// Pictures whose half is at least this on its shorter side are also read at a quarter.
constexpr int MinQuarterSide = 300;
// Pictures longer than this are halved until they are not.
constexpr int MaxStillSide = 2048;
// Pictures longer than this are turned at half their size.
constexpr int MaxTurnedSide = 1000;
// In how many kinds of version (`Family`) one decoder alone must read a code: the same decoder's
// misreads repeat over versions of one geometry, and zbar's more than ZXing's.
constexpr int MinZxingAlone = 2;
constexpr int MinZbarAlone = 3;
// In how many bands the fit alone must read a code.
constexpr int MinFitAlone = 2;
// How many bands across a picture the fit reads, along its rows and along its columns.
constexpr int FitBands = 16;
// A code at a slant of at least this many degrees is also fitted turned level.
constexpr double MinFitTurn = 4.0;
// A code whose rival has more than its readings divided by this is no code: the picture is too unclear.
constexpr int RivalShare = 2;

/// The versions of one geometry (one size, not turned) count as one kind for a decoder alone: they
/// change the grey levels, not where the scan lines cross the bars.
int Family(StillVersion version)
{
    switch (version) {
    case StillVersion::AsIs:
    case StillVersion::GlobalThreshold:
    case StillVersion::Stretched:
    case StillVersion::Sharpened:
    case StillVersion::Smoothed:
    case StillVersion::Thresholded:
    case StillVersion::Unsharp:
        return static_cast<int>(StillVersion::AsIs);
    case StillVersion::DoubledUnsharp:
        return static_cast<int>(StillVersion::Doubled);
    case StillVersion::HalfUnsharp:
        return static_cast<int>(StillVersion::Half);
    // A misread of the bars does not repeat when dark and light swap, so swapped versions are a kind.
    case StillVersion::InvertedStretched:
        return static_cast<int>(StillVersion::Inverted);
    default:
        return static_cast<int>(version);
    }
}

/// The picture with packed rows, the form every variant and both decoders work on.
GrayFrame Packed(const GrayImage& image)
{
    const int stride = std::max(image.Stride, image.Width);
    const int rows = std::min(image.Height, static_cast<int>(image.Pixels.size() / std::max(1, stride)));
    GrayFrame frame{image.Width, std::max(0, rows), image.Width, {}};
    frame.Pixels.reserve(static_cast<std::size_t>(frame.Width) * frame.Height);
    for (int y = 0; y < frame.Height; ++y) {
        const auto row = image.Pixels.subspan(static_cast<std::size_t>(y) * stride, image.Width);
        frame.Pixels.insert(frame.Pixels.end(), row.begin(), row.end());
    }
    return frame;
}

GrayFrame Halved(const GrayFrame& frame)
{
    GrayFrame half{frame.Width / 2, frame.Height / 2, frame.Width / 2, {}};
    half.Pixels.resize(static_cast<std::size_t>(half.Width) * half.Height);
    for (int y = 0; y < half.Height; ++y) {
        for (int x = 0; x < half.Width; ++x) {
            const std::size_t at = static_cast<std::size_t>(2 * y) * frame.Width + 2 * x;
            const int sum = frame.Pixels[at] + frame.Pixels[at + 1] + frame.Pixels[at + frame.Width] +
                            frame.Pixels[at + frame.Width + 1];
            half.Pixels[static_cast<std::size_t>(y) * half.Width + x] = static_cast<std::uint8_t>(sum / 4);
        }
    }
    return half;
}

/// Each pixel the mean of its 3 × 3 neighbourhood: sensor noise and print screens smoothed out.
GrayFrame Smoothed(const GrayFrame& frame)
{
    GrayFrame out = frame;
    for (int y = 1; y + 1 < frame.Height; ++y) {
        for (int x = 1; x + 1 < frame.Width; ++x) {
            int sum = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    sum += frame.Pixels[static_cast<std::size_t>(y + dy) * frame.Width + x + dx];
                }
            }
            out.Pixels[static_cast<std::size_t>(y) * frame.Width + x] = static_cast<std::uint8_t>(sum / 9);
        }
    }
    return out;
}

/// Twice the size, each pixel between its neighbours: thin bars of a small or distant code get room.
GrayFrame Doubled(const GrayFrame& frame)
{
    GrayFrame out{frame.Width * 2, frame.Height * 2, frame.Width * 2, {}};
    out.Pixels.resize(static_cast<std::size_t>(out.Width) * out.Height);
    for (int y = 0; y < out.Height; ++y) {
        const int y0 = std::min(y / 2, frame.Height - 1);
        const int y1 = std::min(y0 + (y % 2), frame.Height - 1);
        for (int x = 0; x < out.Width; ++x) {
            const int x0 = std::min(x / 2, frame.Width - 1);
            const int x1 = std::min(x0 + (x % 2), frame.Width - 1);
            const int sum = frame.Pixels[static_cast<std::size_t>(y0) * frame.Width + x0] +
                            frame.Pixels[static_cast<std::size_t>(y0) * frame.Width + x1] +
                            frame.Pixels[static_cast<std::size_t>(y1) * frame.Width + x0] +
                            frame.Pixels[static_cast<std::size_t>(y1) * frame.Width + x1];
            out.Pixels[static_cast<std::size_t>(y) * out.Width + x] = static_cast<std::uint8_t>(sum / 4);
        }
    }
    return out;
}

/// The darkest and lightest hundredth of the pixels stretched to black and white.
GrayFrame Stretched(const GrayFrame& frame)
{
    std::size_t histogram[256] = {};
    for (auto p : frame.Pixels) {
        ++histogram[p];
    }
    const std::size_t cut = frame.Pixels.size() / 100;
    int low = 0;
    int high = 255;
    for (std::size_t sum = 0; low < 255 && (sum += histogram[low]) <= cut; ++low) {
    }
    for (std::size_t sum = 0; high > 0 && (sum += histogram[high]) <= cut; --high) {
    }
    GrayFrame out = frame;
    if (high <= low) {
        return out;
    }
    for (auto& p : out.Pixels) {
        p = static_cast<std::uint8_t>(std::clamp((p - low) * 255 / (high - low), 0, 255));
    }
    return out;
}

GrayFrame Inverted(const GrayFrame& frame)
{
    GrayFrame out = frame;
    for (auto& p : out.Pixels) {
        p = static_cast<std::uint8_t>(255 - p);
    }
    return out;
}

/// Edges steepened along the rows, where a barcode's bars change: blur from a shaking hand softens them.
GrayFrame Sharpened(const GrayFrame& frame)
{
    GrayFrame out = frame;
    for (int y = 0; y < frame.Height; ++y) {
        const std::uint8_t* row = frame.Pixels.data() + static_cast<std::size_t>(y) * frame.Width;
        for (int x = 1; x + 1 < frame.Width; ++x) {
            const int v = 3 * row[x] - row[x - 1] - row[x + 1];
            out.Pixels[static_cast<std::size_t>(y) * frame.Width + x] =
                static_cast<std::uint8_t>(std::clamp(v, 0, 255));
        }
    }
    return out;
}

/// An unsharp mask of the given radius: each pixel pushed away from the mean around it by that mean's
/// difference, which gives back some of the contrast a blurred (out of focus) code lost between its bars.
GrayFrame Unsharp(const GrayFrame& frame, int radius)
{
    const int w = frame.Width, h = frame.Height;
    std::vector<int> rows(frame.Pixels.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int sum = 0;
            for (int dx = -radius; dx <= radius; ++dx) {
                sum += frame.Pixels[static_cast<std::size_t>(y) * w + std::clamp(x + dx, 0, w - 1)];
            }
            rows[static_cast<std::size_t>(y) * w + x] = sum;
        }
    }
    GrayFrame out = frame;
    const int n = (2 * radius + 1) * (2 * radius + 1);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int sum = 0;
            for (int dy = -radius; dy <= radius; ++dy) {
                sum += rows[static_cast<std::size_t>(std::clamp(y + dy, 0, h - 1)) * w + x];
            }
            const int p = frame.Pixels[static_cast<std::size_t>(y) * w + x];
            out.Pixels[static_cast<std::size_t>(y) * w + x] =
                static_cast<std::uint8_t>(std::clamp(p + 2 * (p - sum / n), 0, 255));
        }
    }
    return out;
}

/// Turned by `degrees` (clockwise) about the centre onto a canvas that holds the whole picture, the
/// corners filled with the picture's mean: a code printed at a slant comes out level, so that both
/// decoders' scan lines cross all its bars.
GrayFrame Turned(const GrayFrame& frame, double degrees)
{
    const double radians = degrees * std::numbers::pi / 180.0;
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    const int width = static_cast<int>(std::ceil(std::abs(frame.Width * c) + std::abs(frame.Height * s)));
    const int height = static_cast<int>(std::ceil(std::abs(frame.Width * s) + std::abs(frame.Height * c)));
    std::uint64_t sum = 0;
    for (auto p : frame.Pixels) {
        sum += p;
    }
    const auto mean = static_cast<std::uint8_t>(frame.Pixels.empty() ? 128 : sum / frame.Pixels.size());
    GrayFrame out{width, height, width,
                  std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height, mean)};
    const double cx = (frame.Width - 1) / 2.0, cy = (frame.Height - 1) / 2.0;
    const double ox = (width - 1) / 2.0, oy = (height - 1) / 2.0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Back from the turned canvas into the picture.
            const double dx = x - ox, dy = y - oy;
            const double sx = c * dx + s * dy + cx;
            const double sy = -s * dx + c * dy + cy;
            const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
            if (x0 < 0 || y0 < 0 || x0 + 1 >= frame.Width || y0 + 1 >= frame.Height) {
                continue;
            }
            const double fx = sx - x0, fy = sy - y0;
            const std::uint8_t* p = frame.Pixels.data() + static_cast<std::size_t>(y0) * frame.Width + x0;
            const double top = p[0] + (p[1] - p[0]) * fx;
            const double bottom = p[frame.Width] + (p[frame.Width + 1] - p[frame.Width]) * fx;
            out.Pixels[static_cast<std::size_t>(y) * width + x] =
                static_cast<std::uint8_t>(std::lround(top + (bottom - top) * fy));
        }
    }
    return out;
}

/// Black where a pixel is darker than the mean of its neighbourhood, else white: uneven light (a shadow,
/// a curved can, glare on one side) no longer hides bars that a single threshold would lose.
GrayFrame Thresholded(const GrayFrame& frame)
{
    const int w = frame.Width, h = frame.Height;
    const int radius = std::max(7, std::min(w, h) / 24);
    std::vector<std::uint32_t> integral(static_cast<std::size_t>(w + 1) * (h + 1), 0);
    for (int y = 0; y < h; ++y) {
        std::uint32_t row = 0;
        for (int x = 0; x < w; ++x) {
            row += frame.Pixels[static_cast<std::size_t>(y) * w + x];
            integral[static_cast<std::size_t>(y + 1) * (w + 1) + x + 1] =
                integral[static_cast<std::size_t>(y) * (w + 1) + x + 1] + row;
        }
    }
    GrayFrame out = frame;
    for (int y = 0; y < h; ++y) {
        const int y0 = std::max(0, y - radius), y1 = std::min(h, y + radius + 1);
        for (int x = 0; x < w; ++x) {
            const int x0 = std::max(0, x - radius), x1 = std::min(w, x + radius + 1);
            const std::uint32_t area = static_cast<std::uint32_t>((x1 - x0) * (y1 - y0));
            const std::uint32_t total = integral[static_cast<std::size_t>(y1) * (w + 1) + x1] -
                                        integral[static_cast<std::size_t>(y0) * (w + 1) + x1] -
                                        integral[static_cast<std::size_t>(y1) * (w + 1) + x0] +
                                        integral[static_cast<std::size_t>(y0) * (w + 1) + x0];
            // A small margin keeps flat paper white instead of turning its grain into bars.
            const std::uint32_t p = frame.Pixels[static_cast<std::size_t>(y) * w + x];
            out.Pixels[static_cast<std::size_t>(y) * w + x] = (p + 4) * area < total ? 0 : 255;
        }
    }
    return out;
}

std::optional<Symbology> FromZbar(zbar::zbar_symbol_type_t type)
{
    switch (type) {
    case zbar::ZBAR_EAN13:
        return Symbology::Ean13;
    case zbar::ZBAR_EAN8:
        return Symbology::Ean8;
    case zbar::ZBAR_UPCA:
        return Symbology::UpcA;
    case zbar::ZBAR_UPCE:
        return Symbology::UpcE;
    default:
        return std::nullopt;
    }
}

/// A valid check digit, a number products carry, and for a UPC-E number system 0: products carry no
/// other, and the left half of an EAN-13 seen alone reads as a UPC-E of number system 1.
bool Plausible(const BarcodeCode& code)
{
    return Gtin::ValidCheckDigit(code.Text) && ProductNumber(code.Text) &&
           (code.Kind != Symbology::UpcE || code.Text.starts_with('0'));
}

/// A code as the app keeps it, if it is one: normalised, and plausible.
std::optional<BarcodeCode> Checked(std::string_view text, Symbology kind)
{
    auto normal = NormalizeBarcode(text, kind);
    if (!normal || !Plausible({*normal, kind})) {
        return std::nullopt;
    }
    return BarcodeCode{std::move(*normal), kind};
}

std::optional<BarcodeCode> Zxing(const GrayFrame& frame, ZXing::Binarizer binarizer)
{
    ZXing::DecodeHints hints = RetailZxingHints(true);
    hints.setBinarizer(binarizer);
    // The singular reader only: the plural one of this library version aborts on some frames.
    const ZXing::ImageView view(frame.Pixels.data(), frame.Width, frame.Height, ZXing::ImageFormat::Lum);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    const auto kind = SymbologyOf(result.format());
    if (!result.isValid() || !kind) {
        return std::nullopt;
    }
    return Checked(result.text(), *kind);
}

using ZbarScanner = std::unique_ptr<zbar::zbar_image_scanner_t, void (*)(zbar::zbar_image_scanner_t*)>;

ZbarScanner RetailZbarScanner()
{
    ZbarScanner scanner(zbar::zbar_image_scanner_create(), zbar::zbar_image_scanner_destroy);
    zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    for (auto type : {zbar::ZBAR_EAN13, zbar::ZBAR_EAN8, zbar::ZBAR_UPCA, zbar::ZBAR_UPCE}) {
        zbar::zbar_image_scanner_set_config(scanner.get(), type, zbar::ZBAR_CFG_ENABLE, 1);
    }
    return scanner;
}

/// One code zbar read, where it read it, and on how many scan lines.
struct ZbarReading {
    BarcodeCode code;
    BarcodeBox box;
    int lines = 0;
};

/// A rectangle of pixels zbar looks at: `data` holds `rows` rows of `stride` bytes.
struct ZbarArea {
    const std::uint8_t* data = nullptr;
    int stride = 0;
    int rows = 0;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

/// Every retail code zbar finds in the area. `across` and `along`: every how many columns and rows a
/// scan line runs (0: none in that direction); rows and columns both, so a turned code is found too.
std::vector<ZbarReading> ZbarRead(zbar::zbar_image_scanner_t* scanner, const ZbarArea& area, int columnsApart,
                                  int rowsApart)
{
    std::vector<ZbarReading> readings;
    if (area.width <= 0 || area.height <= 0 || area.stride <= 0 || area.rows <= 0) {
        return readings;
    }
    zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_NONE, zbar::ZBAR_CFG_X_DENSITY, columnsApart);
    zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_NONE, zbar::ZBAR_CFG_Y_DENSITY, rowsApart);
    const std::unique_ptr<zbar::zbar_image_t, void (*)(zbar::zbar_image_t*)> image(zbar::zbar_image_create(),
                                                                                   zbar::zbar_image_destroy);
    zbar::zbar_image_set_format(image.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar::zbar_image_set_size(image.get(), static_cast<unsigned>(area.stride),
                              static_cast<unsigned>(area.rows));
    zbar::zbar_image_set_crop(image.get(), static_cast<unsigned>(area.left), static_cast<unsigned>(area.top),
                              static_cast<unsigned>(area.width), static_cast<unsigned>(area.height));
    zbar::zbar_image_set_data(image.get(), area.data,
                              static_cast<unsigned long>(area.stride) * static_cast<unsigned long>(area.rows),
                              nullptr);
    if (zbar::zbar_scan_image(scanner, image.get()) <= 0) {
        return readings;
    }
    for (const zbar::zbar_symbol_t* symbol = zbar::zbar_image_first_symbol(image.get()); symbol;
         symbol = zbar::zbar_symbol_next(symbol)) {
        const auto kind = FromZbar(zbar::zbar_symbol_get_type(symbol));
        if (!kind) {
            continue;
        }
        std::string text = zbar::zbar_symbol_get_data(symbol);
        // zbar gives UPC-A and UPC-E codes as thirteen digits with a leading zero.
        if (*kind == Symbology::UpcA && text.size() == 13 && text[0] == '0') {
            text.erase(0, 1);
        }
        auto code = Checked(text, *kind);
        if (!code) {
            continue;
        }
        ZbarReading reading{std::move(*code), {}, zbar::zbar_symbol_get_quality(symbol)};
        const unsigned points = zbar::zbar_symbol_get_loc_size(symbol);
        for (unsigned i = 0; i < points; ++i) {
            const int x = zbar::zbar_symbol_get_loc_x(symbol, i);
            const int y = zbar::zbar_symbol_get_loc_y(symbol, i);
            if (i == 0) {
                reading.box = {x, y, x, y};
            }
            reading.box = {std::min(reading.box.Left, x), std::min(reading.box.Top, y),
                           std::max(reading.box.Right, x), std::max(reading.box.Bottom, y)};
        }
        readings.push_back(std::move(reading));
    }
    return readings;
}

/// Every retail code zbar finds in a still picture, scanning every row and column.
std::vector<BarcodeCode> Zbar(const GrayFrame& frame)
{
    std::vector<BarcodeCode> codes;
    const ZbarScanner scanner = RetailZbarScanner();
    for (auto& reading :
         ZbarRead(scanner.get(),
                  {frame.Pixels.data(), frame.Width, frame.Height, 0, 0, frame.Width, frame.Height}, 1, 1)) {
        codes.push_back(std::move(reading.code));
    }
    return codes;
}

/// The same product whatever the symbology says: a UPC-A code is the EAN-13 code with a leading zero.
std::string Gtin13(const std::string& code)
{
    return code.size() == 12 ? "0" + code : code;
}

/// The direction across the bars, in degrees from the rows (-90 to 90, clockwise), where the picture's
/// brightness changes most steadily in one direction: the block whose gradients agree best on one,
/// with the blocks around it that agree with it. Absent when no block's gradients agree.
std::optional<double> BarsAngle(const GrayFrame& frame)
{
    const int block = std::max(8, std::min(frame.Width, frame.Height) / 16);
    const int bw = frame.Width / block;
    const int bh = frame.Height / block;
    if (bw < 1 || bh < 1) {
        return std::nullopt;
    }
    // Each block's structure tensor: the sums of gx², gy² and gx·gy.
    struct Tensor {
        double xx = 0, yy = 0, xy = 0;
    };
    std::vector<Tensor> tensors(static_cast<std::size_t>(bw) * bh);
    for (int y = 1; y + 1 < bh * block; ++y) {
        const std::uint8_t* row = frame.Pixels.data() + static_cast<std::size_t>(y) * frame.Stride;
        for (int x = 1; x + 1 < bw * block; ++x) {
            const double gx = row[x + 1] - row[x - 1];
            const double gy = row[x + frame.Stride] - row[x - frame.Stride];
            Tensor& t = tensors[static_cast<std::size_t>(y / block) * bw + x / block];
            t.xx += gx * gx;
            t.yy += gy * gy;
            t.xy += gx * gy;
        }
    }
    // How strongly a tensor points one way: the difference of its eigenvalues.
    const auto oriented = [](const Tensor& t) { return std::hypot(t.xx - t.yy, 2 * t.xy); };
    const auto angleOf = [](const Tensor& t) { return 0.5 * std::atan2(2 * t.xy, t.xx - t.yy); };
    const auto best = std::max_element(tensors.begin(), tensors.end(), [&](const Tensor& a, const Tensor& b) {
        return oriented(a) < oriented(b);
    });
    if (oriented(*best) <= 0 || oriented(*best) < 0.6 * (best->xx + best->yy)) {
        return std::nullopt;
    }
    const double angle = angleOf(*best);
    Tensor sum;
    for (const Tensor& t : tensors) {
        if (oriented(t) >= 0.6 * (t.xx + t.yy) && oriented(t) >= 0.3 * oriented(*best) &&
            std::abs(std::remainder(angleOf(t) - angle, std::numbers::pi)) < 0.1) {
            sum.xx += t.xx;
            sum.yy += t.yy;
            sum.xy += t.xy;
        }
    }
    return angleOf(sum) * 180.0 / std::numbers::pi;
}

/// The fit's readings along the rows and, for a code across them, along the columns; for a code at a
/// slant, also along the rows of the picture turned level.
void AddFitted(const GrayFrame& frame, std::vector<BarcodeReading>& readings)
{
    for (const auto& [columns, id] :
         {std::pair{false, StillVersion::FittedRows}, std::pair{true, StillVersion::FittedColumns}}) {
        for (auto& band : FitBarcodeBands(frame, FitBands, columns)) {
            readings.push_back({BarcodeReading::Decoder::Fit, std::move(band.Fit.Code), id, band.Band});
        }
    }
    const auto angle = BarsAngle(frame);
    if (!angle || std::abs(std::remainder(*angle, 90.0)) < MinFitTurn) {
        return;
    }
    const GrayFrame level = Turned(frame, -*angle);
    for (auto& band : FitBarcodeBands(level, FitBands, false)) {
        readings.push_back(
            {BarcodeReading::Decoder::Fit, std::move(band.Fit.Code), StillVersion::FittedLevel, band.Band});
    }
}

} // namespace

std::vector<BarcodeCode> ConfirmedCodes(const std::vector<BarcodeReading>& readings)
{
    struct Votes {
        std::set<int> zxing;
        std::set<int> zbar;
        std::set<std::pair<StillVersion, int>> fit;
        int readings = 0;
        BarcodeCode code;
    };
    std::map<std::string, Votes> votes;
    for (const BarcodeReading& reading : readings) {
        if (!Plausible(reading.Code)) {
            continue;
        }
        Votes& entry = votes[Gtin13(reading.Code.Text)];
        if (entry.readings++ == 0) {
            entry.code = reading.Code;
        }
        switch (reading.By) {
        case BarcodeReading::Decoder::Zxing:
            entry.zxing.insert(Family(reading.Version));
            break;
        case BarcodeReading::Decoder::Zbar:
            entry.zbar.insert(Family(reading.Version));
            break;
        case BarcodeReading::Decoder::Fit:
            entry.fit.insert({reading.Version, reading.Band});
            break;
        }
    }
    const Votes* best = nullptr;
    for (const auto& [gtin, entry] : votes) {
        if (!best || entry.readings > best->readings) {
            best = &entry;
        }
    }
    if (!best) {
        return {};
    }
    const int decoders =
        (best->zxing.empty() ? 0 : 1) + (best->zbar.empty() ? 0 : 1) + (best->fit.empty() ? 0 : 1);
    // Half an EAN-13 cut off by the picture's edge (its left half, or its right half backwards) is a
    // UPC-E to either decoder alone, in every version of the picture: a UPC-E takes both.
    const bool zbarAlone = static_cast<int>(best->zbar.size()) >= MinZbarAlone;
    const bool agreed = best->code.Kind == Symbology::UpcE
                            ? !best->zxing.empty() && !best->zbar.empty()
                            : decoders >= 2 || static_cast<int>(best->zxing.size()) >= MinZxingAlone ||
                                  zbarAlone || static_cast<int>(best->fit.size()) >= MinFitAlone;
    const bool rivalled = std::ranges::any_of(votes, [&](const auto& other) {
        return &other.second != best && other.second.readings * RivalShare > best->readings;
    });
    if (!agreed || rivalled) {
        return {};
    }
    return {best->code};
}

std::vector<BarcodeReading> StillBarcodeReadings(const GrayImage& image, StillBarcodeParts parts,
                                                 bool everyVersion)
{
    GrayFrame frame = Packed(image);
    std::vector<BarcodeReading> readings;
    if (frame.Width < 8 || frame.Height < 8) {
        return readings;
    }
    // A camera's full resolution costs many times the time and reads no more: its bars are wide.
    while (std::max(frame.Width, frame.Height) > MaxStillSide) {
        frame = Halved(frame);
    }
    const auto zxing = [&](const GrayFrame& version, StillVersion id, ZXing::Binarizer binarizer) {
        if (parts.Zxing) {
            if (auto code = Zxing(version, binarizer)) {
                readings.push_back({BarcodeReading::Decoder::Zxing, std::move(*code), id});
            }
        }
    };
    const auto readAll = [&](const GrayFrame& version, StillVersion id) {
        zxing(version, id, ZXing::Binarizer::LocalAverage);
        if (parts.Zbar) {
            for (auto& code : Zbar(version)) {
                readings.push_back({BarcodeReading::Decoder::Zbar, std::move(code), id});
            }
        }
    };
    // Stage 1: the picture as it is, and the versions that help most often.
    readAll(frame, StillVersion::AsIs);
    if (!parts.Variants) {
        return readings;
    }
    zxing(frame, StillVersion::GlobalThreshold, ZXing::Binarizer::GlobalHistogram);
    const GrayFrame stretched = Stretched(frame);
    const GrayFrame half = Halved(frame);
    readAll(half, StillVersion::Half);
    readAll(stretched, StillVersion::Stretched);
    readAll(Sharpened(stretched), StillVersion::Sharpened);
    readAll(Smoothed(frame), StillVersion::Smoothed);
    if (std::max(frame.Width, frame.Height) <= MaxDoubledSide) {
        readAll(Doubled(frame), StillVersion::Doubled);
    }
    if (!everyVersion && !ConfirmedCodes(readings).empty()) {
        return readings;
    }
    // Stage 2, only for a picture stage 1 confirmed nothing in: codes at a slant, under uneven light,
    // or large in the picture.
    readAll(Thresholded(stretched), StillVersion::Thresholded);
    readAll(Inverted(frame), StillVersion::Inverted);
    readAll(Inverted(stretched), StillVersion::InvertedStretched);
    if (std::min(half.Width, half.Height) >= MinQuarterSide) {
        readAll(Halved(half), StillVersion::Quarter);
    }
    // Large pictures are turned at half size: their bars stay several pixels wide.
    const GrayFrame& upright = std::max(frame.Width, frame.Height) > MaxTurnedSide ? half : frame;
    readAll(Unsharp(stretched, 2), StillVersion::Unsharp);
    if (std::max(frame.Width, frame.Height) <= MaxDoubledSide) {
        readAll(Unsharp(Doubled(stretched), 3), StillVersion::DoubledUnsharp);
    }
    readAll(Unsharp(half, 2), StillVersion::HalfUnsharp);
    for (const auto& [degrees, id] :
         {std::pair{6.0, StillVersion::Turned6}, std::pair{-6.0, StillVersion::TurnedBack6},
          std::pair{12.0, StillVersion::Turned12}, std::pair{-12.0, StillVersion::TurnedBack12},
          std::pair{25.0, StillVersion::Turned25}, std::pair{-25.0, StillVersion::TurnedBack25},
          std::pair{40.0, StillVersion::Turned40}, std::pair{-40.0, StillVersion::TurnedBack40}}) {
        readAll(Turned(upright, degrees), id);
    }
    if (!parts.Fit || (!everyVersion && !ConfirmedCodes(readings).empty())) {
        return readings;
    }
    // Stage 3: a code too blurred for either decoder.
    AddFitted(frame, readings);
    return readings;
}

std::vector<BarcodeCode> ReadStillBarcodes(const GrayImage& image, StillBarcodeParts parts)
{
    return ConfirmedCodes(StillBarcodeReadings(image, parts, false));
}

std::string_view StillVersionName(StillVersion version)
{
    switch (version) {
    case StillVersion::AsIs:
        return "as is";
    case StillVersion::GlobalThreshold:
        return "global threshold";
    case StillVersion::Half:
        return "half";
    case StillVersion::Stretched:
        return "stretched";
    case StillVersion::Sharpened:
        return "sharpened";
    case StillVersion::Smoothed:
        return "smoothed";
    case StillVersion::Doubled:
        return "doubled";
    case StillVersion::Thresholded:
        return "thresholded";
    case StillVersion::Quarter:
        return "quarter";
    case StillVersion::Unsharp:
        return "unsharp";
    case StillVersion::HalfUnsharp:
        return "half unsharp";
    case StillVersion::DoubledUnsharp:
        return "doubled unsharp";
    case StillVersion::Turned6:
        return "turned 6";
    case StillVersion::TurnedBack6:
        return "turned -6";
    case StillVersion::Turned12:
        return "turned 12";
    case StillVersion::TurnedBack12:
        return "turned -12";
    case StillVersion::Turned25:
        return "turned 25";
    case StillVersion::TurnedBack25:
        return "turned -25";
    case StillVersion::Turned40:
        return "turned 40";
    case StillVersion::TurnedBack40:
        return "turned -40";
    case StillVersion::Inverted:
        return "inverted";
    case StillVersion::InvertedStretched:
        return "inverted stretched";
    case StillVersion::FittedRows:
        return "fitted along rows";
    case StillVersion::FittedColumns:
        return "fitted along columns";
    case StillVersion::FittedLevel:
        return "fitted turned level";
    }
    return "";
}

std::vector<BarcodeCode> ReadWithZxingAlone(const GrayImage& image)
{
    std::vector<BarcodeCode> codes;
    for (DecodePass pass : {DecodePass::Fast, DecodePass::Thorough}) {
        auto code = DecodeBarcode(image, pass, false);
        if (code && Gtin::ValidCheckDigit(code->Text) &&
            std::ranges::none_of(codes, [&](const BarcodeCode& c) { return c.Text == code->Text; })) {
            codes.push_back(std::move(*code));
        }
    }
    return codes;
}

std::vector<BarcodeCode> ReadWithZbarAlone(const GrayImage& image)
{
    return Zbar(Packed(image));
}

std::vector<BarcodeCode> ReadWithFitAlone(const GrayImage& image)
{
    GrayFrame frame = Packed(image);
    while (std::max(frame.Width, frame.Height) > MaxStillSide) {
        frame = Halved(frame);
    }
    std::vector<BarcodeReading> readings;
    AddFitted(frame, readings);
    return ConfirmedCodes(readings);
}

namespace {

// How far around a code's scan lines the other decoder reads again, as a share of the code's length:
// enough for the quiet zones and the bars above and below the lines.
constexpr double AroundShare = 0.2;
// Every how many rows (or columns) zbar scans a fast job's crop: bars are tall, so sparse lines suffice.
constexpr int FastZbarLinesApart = 4;
// How many lines across the bars zbar reads again around a fast pass's code.
constexpr int FastConfirmLines = 16;
// Every how many rows and columns zbar scans a thorough job's whole frame.
constexpr int ThoroughZbarLinesApart = 2;

/// The usable part of a camera image: its rows, and a stride no smaller than its width.
struct Usable {
    int stride = 0;
    int rows = 0;
};

Usable UsableOf(const GrayImage& image)
{
    const int stride = std::max(image.Stride, image.Width);
    return {stride, std::min(image.Height, static_cast<int>(image.Pixels.size() / std::max(1, stride)))};
}

/// The box grown by a share of its longer side on every side, within the image.
ZbarArea Around(const GrayImage& image, const BarcodeBox& box)
{
    const Usable usable = UsableOf(image);
    const int length = std::max(box.Right - box.Left, box.Bottom - box.Top);
    const int margin = static_cast<int>(AroundShare * length) + 8;
    const int left = std::clamp(box.Left - margin, 0, image.Width);
    const int top = std::clamp(box.Top - margin, 0, usable.rows);
    const int right = std::clamp(box.Right + margin + 1, 0, image.Width);
    const int bottom = std::clamp(box.Bottom + margin + 1, 0, usable.rows);
    return {image.Pixels.data(), usable.stride, usable.rows, left, top, right - left, bottom - top};
}

bool Agrees(const std::vector<ZbarReading>& readings, const BarcodeCode& code)
{
    return std::ranges::any_of(
        readings, [&](const ZbarReading& r) { return Gtin13(r.code.Text) == Gtin13(code.Text); });
}

/// ZXing's thorough search over one area of the image.
std::optional<BarcodeCode> ZxingIn(const GrayImage& image, const ZbarArea& area)
{
    if (area.width <= 0 || area.height <= 0) {
        return std::nullopt;
    }
    const std::size_t start = static_cast<std::size_t>(area.top) * area.stride + area.left;
    const std::size_t length =
        std::min(static_cast<std::size_t>(area.height) * area.stride, image.Pixels.size() - start);
    const GrayImage part{area.width, area.height, area.stride, image.Pixels.subspan(start, length)};
    auto code = DecodeBarcode(part, DecodePass::Thorough, false);
    if (!code || !Plausible(*code)) {
        return std::nullopt;
    }
    return code;
}

} // namespace

struct LiveBarcodeDecoder::Zbar {
    ZbarScanner scanner = RetailZbarScanner();
};

LiveBarcodeDecoder::LiveBarcodeDecoder() : _zbar(std::make_unique<Zbar>())
{
}

LiveBarcodeDecoder::~LiveBarcodeDecoder() = default;

std::optional<LiveBarcode> LiveBarcodeDecoder::Decode(const GrayImage& image, DecodePass pass, bool sideways)
{
    auto found = Read(image, pass, sideways);
    // A UPC-E that one reading saw is too often half an EAN-13: the next job's reading of the same
    // half would confirm it.
    if (found && found->Code.Kind == Symbology::UpcE && !found->Confirmed) {
        return std::nullopt;
    }
    return found;
}

std::optional<LiveBarcode> LiveBarcodeDecoder::Read(const GrayImage& image, DecodePass pass, bool sideways)
{
    if (image.Pixels.empty() || image.Width <= 0 || image.Height <= 0) {
        return std::nullopt;
    }
    const Usable usable = UsableOf(image);
    if (usable.rows <= 0) {
        return std::nullopt;
    }
    zbar::zbar_image_scanner_t* zbar = _zbar->scanner.get();
    BarcodeBox box;
    auto zxing = DecodeBarcode(image, pass, sideways, &_turned, &box);
    if (zxing && !Plausible(*zxing)) {
        zxing.reset();
    }
    if (zxing) {
        // zbar reads again where ZXing did. A fast pass knows the bars' direction, and zbar needs only
        // one clean line across them: a few lines along it cost a fraction of every row and column.
        const ZbarArea around = Around(image, box);
        if (pass == DecodePass::Fast) {
            const int apart = std::max(1, (sideways ? around.width : around.height) / FastConfirmLines);
            const bool agreed =
                Agrees(ZbarRead(zbar, around, sideways ? apart : 0, sideways ? 0 : apart), *zxing);
            // A UPC-E counts only confirmed: zbar gets every line around it before it is given up.
            if (agreed || zxing->Kind != Symbology::UpcE) {
                return LiveBarcode{*zxing, agreed};
            }
        }
        return LiveBarcode{*zxing, Agrees(ZbarRead(zbar, around, 1, 1), *zxing)};
    }
    const ZbarArea whole{image.Pixels.data(), usable.stride, usable.rows, 0, 0, image.Width, usable.rows};
    if (pass == DecodePass::Fast) {
        // The crop's scan lines run along the bars' direction: rows in landscape, columns when upright.
        const int width = static_cast<int>(std::nearbyint(static_cast<float>(image.Width) * FastCropShare));
        const int height = static_cast<int>(std::nearbyint(static_cast<float>(usable.rows) * FastCropShare));
        ZbarArea crop = whole;
        crop.left = (image.Width - width) / 2;
        crop.top = (usable.rows - height) / 2;
        crop.width = width;
        crop.height = height;
        const auto found =
            ZbarRead(zbar, crop, sideways ? FastZbarLinesApart : 0, sideways ? 0 : FastZbarLinesApart);
        if (found.empty()) {
            return std::nullopt;
        }
        return LiveBarcode{found.front().code, false};
    }
    auto found = ZbarRead(zbar, whole, ThoroughZbarLinesApart, ThoroughZbarLinesApart);
    if (!found.empty()) {
        // ZXing looks again closely where zbar read a code, the one read on most scan lines first: a
        // misread of part of the bars is often read on one line only.
        std::ranges::stable_sort(
            found, [](const ZbarReading& a, const ZbarReading& b) { return a.lines > b.lines; });
        for (const ZbarReading& reading : found) {
            const auto again = ZxingIn(image, Around(image, reading.box));
            if (again && Gtin13(again->Text) == Gtin13(reading.code.Text)) {
                return LiveBarcode{reading.code, true};
            }
        }
        return LiveBarcode{found.front().code, false};
    }
    // Neither read anything: a code too large, or too blurred, for the full size may read at half.
    const GrayFrame half = Halved(Packed(image));
    if (half.Width <= 0 || half.Height <= 0) {
        return std::nullopt;
    }
    auto halfZxing = DecodeBarcode(half.View(), DecodePass::Thorough, false);
    if (halfZxing && !Plausible(*halfZxing)) {
        halfZxing.reset();
    }
    const auto halfZbar =
        ZbarRead(zbar, {half.Pixels.data(), half.Width, half.Height, 0, 0, half.Width, half.Height}, 1, 1);
    if (halfZxing) {
        return LiveBarcode{*halfZxing, Agrees(halfZbar, *halfZxing)};
    }
    if (!halfZbar.empty()) {
        return LiveBarcode{halfZbar.front().code, false};
    }
    return std::nullopt;
}

} // namespace kavero
