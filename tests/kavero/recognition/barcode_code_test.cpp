#include <gtest/gtest.h>

#include "kavero/recognition/barcode_scanner.h"
#include "kavero/recognition/nutrition_reader.h"

namespace kavero {
namespace {

TEST(BarcodeCodeTest, CheckDigits)
{
    const std::pair<const char*, bool> cases[] = {
        {"4006381333931", true},  {"4006381333932", false}, {"96385074", true},   {"96385075", false},
        {"036000291452", true},   {"036000291453", false},  {"", false},          {"12345678901", false},
        {"400638133393A", false}, {"4006381333931 ", false}, {"0000000000000", true}, {"１２３４５６７８", false},
    };
    for (const auto& [code, valid] : cases) {
        EXPECT_EQ(BarcodeScanner::ValidCheckDigit(code), valid) << '"' << code << '"';
    }
}

TEST(BarcodeCodeTest, UpcEExpansion)
{
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"04252614", "042100005264"}, // d6 in 0-2
        {"01234565", "012345000065"}, // d6 in 5-9
        {"01234531", "012300000451"}, // d6 = 3
        {"01234543", "012340000053"}, // d6 = 4
        {"12345670", "123456000070"}, // number system 1
        {"01234532", std::nullopt},   // the expansion fails its check digit
        {"24252614", std::nullopt},   // number system 2
        {"0425261", std::nullopt},    {"0425261x", std::nullopt},
    };
    for (const auto& [code, expected] : cases) {
        EXPECT_EQ(BarcodeScanner::NormalizeCode(code, Symbology::UpcE), expected) << code;
    }
    EXPECT_EQ(BarcodeScanner::NormalizeCode("4006381333932", Symbology::Ean13),
              std::optional<std::string>("4006381333932"))
        << "other symbologies come back unchanged, check digit or not";
}

TEST(BarcodeCodeTest, NumbersNoProductCarries)
{
    const std::pair<const char*, bool> cases[] = {
        {"4006381333931", true},  // Germany
        {"9784872348880", true},  // a book's ISBN
        {"2012345678903", true},  // weighed in the shop
        {"1920081045006", false}, // the price code beside a Japanese book's ISBN
        {"1400000000007", false}, // the first never given out
        {"1390000000001", true},  // the last before them
        {"2000000000008", true},  // the first after them
        {"9800000000007", false}, // refund receipt
        {"9990000000005", false}, // coupon
        {"9790000000001", true},  // sheet music
        {"036000291452", true},   // UPC-A
        {"512345678900", false},  // UPC-A coupon: 051 as 13 digits
        {"0512345678900", false}, // the same as 13 digits
        {"0601234567897", true},  // US, just after the coupons
        {"96385074", true},       // EAN-8 prefixes are not GS1 company prefixes
    };
    for (const auto& [code, carried] : cases) {
        EXPECT_EQ(ProductNumber(code), carried) << code;
    }
}

TEST(NutritionResultTest, FoundCountsSevenItems)
{
    NutritionReader::Result r;
    EXPECT_EQ(r.Found(), 0);
    r.Carbs = 30;
    EXPECT_EQ(r.Found(), 0);
    r.EnergyKj = 1046;
    EXPECT_EQ(r.Found(), 1);
    r.EnergyKcal = 250;
    EXPECT_EQ(r.Found(), 1);
    r.Salt = 0;
    EXPECT_EQ(r.Found(), 2);
    r.Fat = r.SaturatedFat = r.Sugars = r.Fiber = r.Protein = 1;
    EXPECT_EQ(r.Found(), 7);
}

} // namespace
} // namespace kavero
