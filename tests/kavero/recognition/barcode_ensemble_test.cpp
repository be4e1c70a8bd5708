#include "engine/ar/still_session.h"
#include "kavero/recognition/barcode_ensemble.h"
#include "kavero/recognition/barcode_frames.h"
#include "support/test_env.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <gtest/gtest.h>
#include <random>

namespace kavero {
namespace {

using Decoder = BarcodeReading::Decoder;

std::vector<std::string> Texts(const std::vector<BarcodeCode>& codes)
{
    std::vector<std::string> texts;
    for (const auto& code : codes) {
        texts.push_back(code.Text);
    }
    return texts;
}

TEST(BarcodeEnsemble, ACodeNeedsReadingsThatAgree)
{
    const BarcodeCode ean{"4006381333931", Symbology::Ean13};
    const BarcodeCode other{"5901234123457", Symbology::Ean13};
    const BarcodeCode upc{"036000291452", Symbology::UpcA};
    const BarcodeCode upcAsEan{"0036000291452", Symbology::Ean13};
    const BarcodeCode badCheck{"4006381333932", Symbology::Ean13};
    const BarcodeCode priceCode{"1920081045006", Symbology::Ean13};
    const BarcodeCode upcE{"042100005264", Symbology::UpcE};
    const BarcodeCode upcEOfSystem1{"142100005261", Symbology::UpcE};
    using V = StillVersion;
    const auto zx = [](const BarcodeCode& code, V version) {
        return BarcodeReading{Decoder::Zxing, code, version};
    };
    const auto zb = [](const BarcodeCode& code, V version) {
        return BarcodeReading{Decoder::Zbar, code, version};
    };
    const auto fit = [](const BarcodeCode& code, int band) {
        return BarcodeReading{Decoder::Fit, code, V::FittedRows, band};
    };
    struct Case {
        const char* what;
        std::vector<BarcodeReading> readings;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"one reading of one decoder, EAN-13 too", {zx(ean, V::AsIs)}, {}},
        {"both decoders", {zx(ean, V::AsIs), zb(ean, V::Half)}, {"4006381333931"}},
        {"zxing over the grey levels of one geometry",
         {zx(ean, V::AsIs), zx(ean, V::GlobalThreshold), zx(ean, V::Stretched), zx(ean, V::Sharpened),
          zx(ean, V::Thresholded)},
         {}},
        {"zxing at full size and at half", {zx(ean, V::Stretched), zx(ean, V::Half)}, {"4006381333931"}},
        {"zxing in two turns", {zx(ean, V::Turned12), zx(ean, V::TurnedBack25)}, {"4006381333931"}},
        {"zbar in two kinds", {zb(ean, V::AsIs), zb(ean, V::Smoothed), zb(ean, V::Doubled)}, {}},
        {"zbar in three kinds",
         {zb(ean, V::AsIs), zb(ean, V::Doubled), zb(ean, V::Quarter)},
         {"4006381333931"}},
        {"UPC-A and its EAN-13 form agree", {zx(upc, V::AsIs), zb(upcAsEan, V::AsIs)}, {"036000291452"}},
        {"the fit in one band", {fit(ean, 3)}, {}},
        {"the fit twice in one band", {fit(ean, 3), fit(ean, 3)}, {}},
        {"the fit in two bands", {fit(ean, 3), fit(ean, 7)}, {"4006381333931"}},
        {"the fit and one decoder", {fit(ean, 3), zb(ean, V::Doubled)}, {"4006381333931"}},
        {"a wrong check digit never counts", {zx(badCheck, V::AsIs), zb(badCheck, V::AsIs)}, {}},
        {"a number no product carries", {zx(priceCode, V::AsIs), zb(priceCode, V::AsIs)}, {}},
        {"a UPC-E by zxing alone in many kinds",
         {zx(upcE, V::AsIs), zx(upcE, V::Half), zx(upcE, V::Turned6), zx(upcE, V::TurnedBack12)},
         {}},
        {"a UPC-E by zbar alone in many kinds",
         {zb(upcE, V::AsIs), zb(upcE, V::Half), zb(upcE, V::Doubled), zb(upcE, V::Turned6)},
         {}},
        {"a UPC-E by both decoders", {zx(upcE, V::AsIs), zb(upcE, V::Half)}, {"042100005264"}},
        {"a UPC-E of number system 1", {zx(upcEOfSystem1, V::AsIs), zb(upcEOfSystem1, V::AsIs)}, {}},
        {"zxing with dark and light swapped, and as is", {zx(ean, V::Inverted), zx(ean, V::AsIs)},
         {"4006381333931"}},
        {"zxing over the swapped grey levels of one geometry",
         {zx(ean, V::Inverted), zx(ean, V::InvertedStretched)},
         {}},
        {"two disagreeing readings", {zx(ean, V::AsIs), zb(other, V::AsIs)}, {}},
        {"a rival with more than half the readings",
         {zx(ean, V::AsIs), zb(ean, V::AsIs), zb(ean, V::Half), zx(other, V::AsIs), zx(other, V::Stretched)},
         {}},
        {"a rival with half the readings or fewer",
         {zx(ean, V::AsIs), zb(ean, V::AsIs), zb(ean, V::Half), zb(ean, V::Doubled), zx(other, V::AsIs),
          zb(other, V::AsIs)},
         {"4006381333931"}},
        {"the rival is the one most read",
         {zx(other, V::AsIs), zb(other, V::AsIs), zb(other, V::Half), zb(other, V::Doubled),
          zx(ean, V::AsIs)},
         {"5901234123457"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Texts(ConfirmedCodes(c.readings)), c.expected) << c.what;
    }
}

engine::ar::GrayFrame Fixture(const char* name)
{
    auto frame = engine::ar::LoadGrayFrame(testing::Fixture(name).string());
    EXPECT_TRUE(frame) << name;
    return frame.value_or(engine::ar::GrayFrame{});
}

TEST(BarcodeEnsemble, StillPhotos)
{
    struct Case {
        const char* fixture;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"recognition/barcode_ean13.png", {"5901234123457"}},
        {"recognition/barcode_ean8_turned.jpg", {"96385074"}},
        {"recognition/barcode_upca.png", {"036000291452"}},
        {"recognition/no_barcode.png", {}},
        {"recognition/nutrition_en.png", {}},
    };
    for (const Case& c : cases) {
        const auto frame = Fixture(c.fixture);
        EXPECT_EQ(Texts(ReadStillBarcodes(frame.View())), c.expected) << c.fixture;
    }
    EXPECT_TRUE(ReadStillBarcodes(engine::ar::GrayImage{}).empty());
}

/// An EAN-13 of 2-pixel modules, blurred along its rows and darkened with noise, as a shaking hand
/// in a dim shop takes it.
engine::ar::GrayFrame HardFrame()
{
    const auto bars =
        ZXing::MultiFormatWriter(ZXing::BarcodeFormat::EAN13).setMargin(10).encode("4006381333931", 0, 1);
    const int width = bars.width() * 2 + 80;
    const int height = 160;
    engine::ar::GrayFrame frame{width, height, width, std::vector<std::uint8_t>(width * height, 120)};
    for (int y = 30; y < 130; ++y) {
        for (int x = 0; x < bars.width() * 2; ++x) {
            frame.Pixels[y * width + 40 + x] = bars.get(x / 2, 0) ? 40 : 150;
        }
    }
    std::mt19937 random(11);
    std::vector<std::uint8_t> blurred = frame.Pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 1; x + 1 < width; ++x) {
            const int sum = frame.Pixels[y * width + x - 1] + frame.Pixels[y * width + x] +
                            frame.Pixels[y * width + x + 1];
            blurred[y * width + x] =
                static_cast<std::uint8_t>(std::clamp(sum / 3 + static_cast<int>(random() % 21) - 10, 0, 255));
        }
    }
    frame.Pixels = blurred;
    return frame;
}

TEST(BarcodeEnsemble, AHardFrameIsReadRightOrNotAtAll)
{
    const auto frame = HardFrame();
    const auto codes = Texts(ReadStillBarcodes(frame.View()));
    for (const auto& code : codes) {
        EXPECT_EQ(code, "4006381333931");
    }
    EXPECT_EQ(codes.size(), 1u);
}

TEST(BarcodeEnsemble, CodesAtASlantAndSmall)
{
    using kavero::testing::FrameWith;
    struct Case {
        const char* what;
        kavero::testing::Print print;
    };
    const Case cases[] = {
        {"level", {ZXing::BarcodeFormat::EAN13, "4006381333931", 0.5f, 0.5f, 2, 120, 0}},
        {"turned 30 degrees", {ZXing::BarcodeFormat::EAN13, "4006381333931", 0.5f, 0.5f, 2, 120, 30}},
        {"turned 45 degrees", {ZXing::BarcodeFormat::EAN13, "4006381333931", 0.5f, 0.5f, 2, 120, 45}},
        {"turned back 40 degrees, UPC-A",
         {ZXing::BarcodeFormat::UPCA, "036000291452", 0.5f, 0.5f, 2, 120, -40}},
    };
    for (const Case& c : cases) {
        const auto frame = FrameWith(c.print, 640, 480);
        const std::string expected = c.print.code;
        EXPECT_EQ(Texts(ReadStillBarcodes(frame.View())), std::vector<std::string>{expected}) << c.what;
    }
    // A camera's full resolution still reads, at the smaller size it is read at.
    const auto large =
        FrameWith({ZXing::BarcodeFormat::EAN13, "4006381333931", 0.4f, 0.6f, 8, 500, 20}, 4000, 3000);
    EXPECT_EQ(Texts(ReadStillBarcodes(large.View())), std::vector<std::string>{"4006381333931"});
}

/// The frame smoothed `times` over by the mean of 5 × 5 pixels: far out of focus.
engine::ar::GrayFrame OutOfFocus(engine::ar::GrayFrame frame, int times)
{
    for (int k = 0; k < times; ++k) {
        const auto from = frame.Pixels;
        for (int y = 2; y + 2 < frame.Height; ++y) {
            for (int x = 2; x + 2 < frame.Width; ++x) {
                int sum = 0;
                for (int dy = -2; dy <= 2; ++dy) {
                    for (int dx = -2; dx <= 2; ++dx) {
                        sum += from[(y + dy) * frame.Stride + x + dx];
                    }
                }
                frame.Pixels[y * frame.Stride + x] = static_cast<std::uint8_t>(sum / 25);
            }
        }
    }
    return frame;
}

TEST(BarcodeEnsemble, ACodeTooBlurredForTheDecodersIsFittedAlsoAtASlant)
{
    using kavero::testing::FrameWith;
    for (const float degrees : {0.0f, 14.0f, -20.0f, 75.0f}) {
        SCOPED_TRACE(degrees);
        const auto frame = OutOfFocus(
            FrameWith({ZXing::BarcodeFormat::EAN13, "4006381333931", 0.5f, 0.5f, 3, 140, degrees}, 640, 480), 3);
        EXPECT_EQ(Texts(ReadStillBarcodes(frame.View())), std::vector<std::string>{"4006381333931"});
    }
}

TEST(BarcodeEnsemble, LightBarsOnDarkAsGlareOnShinyInkShowsThem)
{
    auto frame = kavero::testing::FrameWith({ZXing::BarcodeFormat::EAN13, "4006381333931", 0.5f, 0.5f, 2, 120, 0},
                                            640, 480);
    for (auto& p : frame.Pixels) {
        p = static_cast<std::uint8_t>(255 - p);
    }
    EXPECT_EQ(Texts(ReadStillBarcodes(frame.View())), std::vector<std::string>{"4006381333931"});
}

TEST(LiveBarcodeDecoder, ConfirmsWhatASecondReadingAgreesOn)
{
    using kavero::testing::FrameWith;
    using kavero::testing::Print;
    struct Case {
        const char* what;
        Print print;
        DecodePass pass;
        bool sideways;
        std::optional<std::string> code;
        bool confirmed;
    };
    const Print clear{ZXing::BarcodeFormat::EAN13, "4006381333931"};
    const Print weak{ZXing::BarcodeFormat::EAN13, "4006381333931", 0.5f, 0.5f, 1, 10, 8};
    const Print across{ZXing::BarcodeFormat::EAN13, "4006381333931", 0.5f, 0.5f, 3, 160, 90};
    const Print nearTheEdge{ZXing::BarcodeFormat::EAN13, "4006381333931", 0.1f, 0.5f, 2};
    const Print steep{ZXing::BarcodeFormat::EAN13, "4006381333931", 0.5f, 0.5f, 2, 160, 35};
    const Print priceCode{ZXing::BarcodeFormat::EAN13, "1920081045006"};
    const Case cases[] = {
        {"clear, fast", clear, DecodePass::Fast, false, "4006381333931", true},
        {"clear, thorough", clear, DecodePass::Thorough, false, "4006381333931", true},
        {"one decoder alone, fast", weak, DecodePass::Fast, false, "4006381333931", false},
        {"across the sensor, upright phone", across, DecodePass::Fast, true, "4006381333931", true},
        {"across the sensor, thorough", across, DecodePass::Thorough, false, "4006381333931", true},
        {"near the edge, fast", nearTheEdge, DecodePass::Fast, false, std::nullopt, false},
        {"near the edge, thorough", nearTheEdge, DecodePass::Thorough, false, "4006381333931", true},
        {"turned 35 degrees, thorough", steep, DecodePass::Thorough, false, "4006381333931", true},
        {"a number no product carries", priceCode, DecodePass::Thorough, false, std::nullopt, false},
        {"nothing", {}, DecodePass::Thorough, false, std::nullopt, false},
    };
    LiveBarcodeDecoder decoder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto frame = FrameWith(c.print);
        const auto reading = decoder.Decode(frame.View(), c.pass, c.sideways);
        ASSERT_EQ(reading.has_value(), c.code.has_value());
        if (reading) {
            EXPECT_EQ(reading->Code.Text, *c.code);
            EXPECT_EQ(reading->Confirmed, c.confirmed);
        }
    }
    // Part of an EAN-13 that one decoder alone reads as a UPC-E, job after job.
    for (const auto& [fixture, printed] :
         {std::pair{"recognition/barcode_ean13_cut_off.jpg", "4865603328571"},
          std::pair{"recognition/barcode_ean13_addon_slanted.jpg", "4439809593974"}}) {
        const auto frame = Fixture(fixture);
        for (DecodePass pass : {DecodePass::Fast, DecodePass::Thorough}) {
            SCOPED_TRACE(fixture);
            const auto reading = decoder.Decode(frame.View(), pass, false);
            EXPECT_EQ(reading ? reading->Code.Text : printed, printed);
        }
    }
    // A padded frame (stride beyond the width) and an empty one.
    const auto padded = FrameWith(clear, 1280, 720, 1344);
    const auto reading = decoder.Decode(padded.View(), DecodePass::Thorough, false);
    ASSERT_TRUE(reading);
    EXPECT_TRUE(reading->Confirmed);
    EXPECT_FALSE(decoder.Decode(engine::ar::GrayImage{}, DecodePass::Fast, false));
}

} // namespace
} // namespace kavero
