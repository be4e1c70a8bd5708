#include "kavero/recognition/barcode_ensemble.h"
#include "kavero/recognition/blurred_barcode.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <cmath>
#include <gtest/gtest.h>
#include <random>

namespace kavero {
namespace {

/// The brightness along a line across a printed code, `module` pixels to a bar on average (at a slant,
/// `slant` times that wider at one end and narrower at the other), blurred by a lens `blur` modules out
/// of focus and with sensor noise: dark bars 60, light spaces 200.
/// `after`: more modules printed right after the code ('1' a bar), such as an add-on; `edge`: the
/// package's dark edge 8 modules before the code.
std::vector<float> Line(ZXing::BarcodeFormat format, const std::string& code, double module, double blur,
                        double noise, double slant = 0, const std::string& after = {}, bool edge = false)
{
    const auto matrix = ZXing::MultiFormatWriter(format).setMargin(0).encode(code, 0, 1);
    std::vector<bool> bars;
    for (int x = 0; x < matrix.width(); ++x) {
        bars.push_back(matrix.get(x, 0));
    }
    for (char m : after) {
        bars.push_back(m == '1');
    }
    const double quiet = 12 * module;
    const double modules = static_cast<double>(bars.size());
    const int length = static_cast<int>(modules * module + 2 * quiet);
    std::vector<double> sharp(static_cast<std::size_t>(length), 0.0);
    std::vector<double> cover(sharp.size(), 0.0);
    // Each pixel averages the print it covers, as a sensor's does.
    for (double u = -12; u < modules + 12; u += 1.0 / 64) {
        const double x = quiet + module * (u - slant * u * (u - modules) / modules);
        const int pixel = static_cast<int>(std::floor(x));
        if (pixel < 0 || pixel >= length) {
            continue;
        }
        const int column = static_cast<int>(std::floor(u));
        const bool dark = column >= 0 && column < static_cast<int>(bars.size()) ? bars[column] : edge && u < -8;
        sharp[pixel] += dark ? 60 : 200;
        cover[pixel] += 1;
    }
    for (std::size_t x = 0; x < sharp.size(); ++x) {
        sharp[x] = cover[x] > 0 ? sharp[x] / cover[x] : 200;
    }
    const double sigma = std::max(0.3, blur * module);
    const int reach = static_cast<int>(3 * sigma) + 1;
    std::mt19937 random(3);
    std::normal_distribution<double> grain(0, noise);
    std::vector<float> line(sharp.size());
    for (int x = 0; x < length; ++x) {
        double sum = 0, weight = 0;
        for (int d = -reach; d <= reach; ++d) {
            const double w = std::exp(-0.5 * d * d / (sigma * sigma));
            sum += w * sharp[std::clamp(x + d, 0, length - 1)];
            weight += w;
        }
        line[x] = static_cast<float>(sum / weight + grain(random));
    }
    return line;
}

std::optional<std::string> Read(const std::vector<float>& line)
{
    const auto fit = FitBarcodeLine(line);
    return fit ? std::optional(fit->Code.Text) : std::nullopt;
}

TEST(BlurredBarcode, FitsCodesTooBlurredForEdges)
{
    using ZXing::BarcodeFormat;
    struct Case {
        const char* what;
        BarcodeFormat format;
        const char* code;
        double module;
        double blur;
        double slant;
        std::string expected;
    };
    const Case cases[] = {
        {"soft", BarcodeFormat::EAN13, "4006381333931", 3, 0.5, 0, "4006381333931"},
        {"blurred a module", BarcodeFormat::EAN13, "5901234123457", 2.5, 1.0, 0, "5901234123457"},
        {"blurred past the thin bars", BarcodeFormat::EAN13, "9780345460950", 2, 1.4, 0, "9780345460950"},
        {"blurred out of all edges", BarcodeFormat::EAN13, "9780345460950", 2, 1.8, 0, "9780345460950"},
        {"UPC-A, small", BarcodeFormat::UPCA, "036000291452", 1.3, 0.8, 0, "036000291452"},
        {"at a slant", BarcodeFormat::EAN13, "5901234123457", 2.5, 1.0, 0.1, "5901234123457"},
        {"EAN-8", BarcodeFormat::EAN8, "96385074", 2.5, 1.0, 0, "96385074"},
        {"EAN-8, blurred past the thin bars", BarcodeFormat::EAN8, "55123457", 2, 1.4, 0, "55123457"},
        {"UPC-E, expanded", BarcodeFormat::UPCE, "04252614", 2.5, 1.0, 0, "042100005264"},
        {"UPC-E, blurred past the thin bars", BarcodeFormat::UPCE, "01234565", 2, 1.4, 0.05, "012345000065"},
    };
    for (const Case& c : cases) {
        auto line = Line(c.format, c.code, c.module, c.blur, 2, c.slant);
        EXPECT_EQ(Read(line), c.expected) << c.what;
        // Upside down, the same code.
        std::reverse(line.begin(), line.end());
        EXPECT_EQ(Read(line), c.expected) << c.what << ", upside down";
    }
}

TEST(BlurredBarcode, FitsACodeBesideAnAddOnAndAPackagesEdge)
{
    // A book's five-digit price add-on 9 modules after the code, the cover's dark edge before it.
    const std::string addOn = std::string(9, '0') + "1011" + "0110001" + "01" + "0011001" + "01" + "0111101" +
                              "01" + "0001011" + "01" + "0110001";
    for (const double blur : {0.5, 0.7}) {
        auto line = Line(ZXing::BarcodeFormat::EAN13, "9780345460950", 1.6, blur, 2, 0, addOn, true);
        EXPECT_EQ(Read(line), "9780345460950") << blur;
        std::reverse(line.begin(), line.end());
        EXPECT_EQ(Read(line), "9780345460950") << blur << ", upside down";
    }
}

TEST(BlurredBarcode, HalfAnEan13IsNoShorterCode)
{
    // Cut at its middle guard, as the picture's edge cuts it: each half, either way round, has the
    // guards of a UPC-E or an EAN-8 at one end and nothing beyond the other.
    for (const double blur : {0.5, 1.2}) {
        const double module = 2.5;
        const auto line = Line(ZXing::BarcodeFormat::EAN13, "4006381333931", module, blur, 2);
        const auto middle = static_cast<std::ptrdiff_t>((12 + 47.5) * module);
        for (std::vector<float> half : {std::vector<float>(line.begin(), line.begin() + middle),
                                        std::vector<float>(line.begin() + middle, line.end())}) {
            EXPECT_EQ(Read(half), std::nullopt) << blur;
            std::reverse(half.begin(), half.end());
            EXPECT_EQ(Read(half), std::nullopt) << blur << ", upside down";
        }
    }
}

TEST(BlurredBarcode, AShortCodeNeedsItsQuietZonesOnTheLine)
{
    // The picture's edge right after the last bar: a stub of a longer code cut there fits as well.
    struct Case {
        ZXing::BarcodeFormat format;
        const char* code;
        int modules;
    };
    for (const Case& c : {Case{ZXing::BarcodeFormat::UPCE, "04252614", 51},
                          Case{ZXing::BarcodeFormat::EAN8, "96385074", 67}}) {
        const double module = 2.5;
        auto line = Line(c.format, c.code, module, 1.0, 2);
        line.resize(static_cast<std::size_t>((12 + c.modules) * module));
        EXPECT_EQ(Read(line), std::nullopt) << c.code;
        std::reverse(line.begin(), line.end());
        EXPECT_EQ(Read(line), std::nullopt) << c.code << ", upside down";
    }
}

TEST(BlurredBarcode, ReadsNothingWhereNoCodeIs)
{
    std::mt19937 random(5);
    // Bars of random widths, as a pattern or text looks along a line: no code, and no guess.
    std::vector<float> stripes;
    while (stripes.size() < 600) {
        const float value = stripes.size() / 7 % 2 ? 60.f : 200.f;
        stripes.insert(stripes.end(), 1 + random() % 9, value);
    }
    std::vector<float> noise(600);
    for (auto& v : noise) {
        v = static_cast<float>(random() % 256);
    }
    std::vector<float> flat(600, 128.f);
    // A code drowned in noise reads as nothing rather than as a near guess.
    auto drowned = Line(ZXing::BarcodeFormat::EAN13, "4006381333931", 2, 1.6, 40);
    for (const std::vector<float>* line : {&stripes, &noise, &flat, &drowned}) {
        EXPECT_EQ(Read(*line), std::nullopt);
    }
    EXPECT_EQ(Read({}), std::nullopt);
}

TEST(BlurredBarcode, TheStillEnsembleReadsAPhotoOutOfFocus)
{
    // An EAN-13 of 2-pixel modules, its bars blurred over a module and a half: beyond both decoders.
    const auto line = Line(ZXing::BarcodeFormat::EAN13, "4006381333931", 2, 1.5, 0);
    const int width = static_cast<int>(line.size()) + 60;
    const int height = 200;
    engine::ar::GrayFrame frame{width, height, width, std::vector<std::uint8_t>(width * height, 200)};
    std::mt19937 random(8);
    for (int y = 40; y < 160; ++y) {
        for (std::size_t x = 0; x < line.size(); ++x) {
            frame.Pixels[y * width + 30 + x] = static_cast<std::uint8_t>(
                std::clamp(line[x] + static_cast<float>(random() % 9) - 4.f, 0.f, 255.f));
        }
    }
    EXPECT_TRUE(ReadWithZxingAlone(frame.View()).empty());
    EXPECT_TRUE(ReadWithZbarAlone(frame.View()).empty());
    const auto codes = ReadStillBarcodes(frame.View());
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0].Text, "4006381333931");
    EXPECT_TRUE(ReadStillBarcodes(frame.View(), {true, true, true, false}).empty());
}

} // namespace
} // namespace kavero
