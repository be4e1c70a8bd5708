#include "kavero/recognition/label_lens.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace kavero {
namespace {

using Box = PackageRecognition::TextBox;
using Rect = PackageRecognition::Rect;

TEST(LabelLens, WordBoxesGiveTheBoxes)
{
    const std::vector<Box> boxes = {
        {u'L', {0.1f, 0.5f, 0.8f, 0.1f}, "E 150 d, E330"}, {u'E', {0.10f, 0.5f, 0.05f, 0.1f}, "E"},
        {u'E', {0.17f, 0.5f, 0.10f, 0.1f}, "150"},         {u'E', {0.29f, 0.52f, 0.06f, 0.1f}, "d,"},
        {u'E', {0.40f, 0.5f, 0.20f, 0.1f}, "E330"},
    };
    const auto hits = LabelLens::Find(boxes);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].Code, "E150d");
    EXPECT_EQ(hits[0].Info.Code, "E150D");
    EXPECT_FLOAT_EQ(hits[0].Box.X, 0.10f);
    EXPECT_FLOAT_EQ(hits[0].Box.Y, 0.5f);
    EXPECT_FLOAT_EQ(hits[0].Box.Width, 0.25f);
    EXPECT_FLOAT_EQ(hits[0].Box.Height, 0.12f);
    EXPECT_EQ(hits[1].Code, "E330");
    EXPECT_EQ(hits[1].Info.Risk, Risk::None);
    EXPECT_EQ(hits[1].Box, (Rect{0.40f, 0.5f, 0.20f, 0.1f}));
}

TEST(LabelLens, CodesInLineTexts)
{
    struct Case {
        const char* text;
        std::vector<std::string> codes;
        std::vector<std::string> infoCodes;
    };
    const Case cases[] = {
        {"е330", {"E330"}, {"E330"}},
        {"CE330 1E330", {}, {}},
        {"E-330, E‑330", {"E330", "E330"}, {"E330", "E330"}},
        {"E12 E12345", {}, {}},
        {"E1442", {"E1442"}, {"E1442"}},
        {"E471i", {"E471"}, {"E471"}},
        {"E160aii", {"E160a"}, {"E160A"}},
        {"Е 322 (lecitīns)", {"E322"}, {"E322"}},
        {"E 150 D", {"E150d"}, {"E150D"}},
        {"E999", {"E999"}, {"E999"}},
        {"E330 E 150 d", {"E330", "E150d"}, {"E330", "E150D"}},
        {"E330 e-471, E 150 a", {"E330", "E471", "E150a"}, {"E330", "E471", "E150A"}},
        // The estimated sign before a weight is no E.
        {"e180g", {}, {}},
        {"e 500 g E500, e 750ml", {"E500"}, {"E500"}},
        {"е 180 г, Е 1000 мл", {}, {}},
        // A sub-letter is not the first letter of the next word; a Roman sub-number may follow it.
        {"E 415 Gums", {"E415"}, {"E415"}},
        {"E 150d, E 150 c Farbstoff", {"E150d", "E150c"}, {"E150D", "E150C"}},
        {"E-471 emulgators", {"E471"}, {"E471"}},
        {"E160aiii, E 160 a ii", {"E160a", "E160a"}, {"E160A", "E160A"}},
        // Letters read for digits are mended only inside a code that names an additive.
        {"E33O, E 5O0, El50d, E4I5", {"E330", "E500", "E150d", "E415"}, {"E330", "E500", "E150D", "E415"}},
        {"E 1S9 Elso EOlS E6OO", {}, {}},
        {"E 30], E 1604, E1404, E 3304", {"E301", "E160a", "E1404"}, {"E301", "E160A", "E1404"}},
        {"E 160afit), E 330acid", {"E160a", "E330"}, {"E160A", "E330"}},
        {"E33Os E33O0", {}, {}},
        // A code no additive has is a misreading.
        {"E189 E1999 E 600", {}, {}},
        // Signs read for the E count inside a list, not before a weight whose unit was lost or read as 9.
        {"(€ 503, £ 500) © 202; €903.", {"E503", "E500", "E202", "E903"}, {"E503", "E500", "E202", "E903"}},
        {"enthalten. € 180", {}, {}},
        {"milk. © 300 9", {}, {}},
        {"€ 189, © 2019.", {}, {}},
        {"milk. e 300 9", {}, {}},
        // An E read as a letter of like shape, or lost, counts only as an item of a list of codes.
        {"Backtriebmittel (C 500, E 503), Farbstoff: K 412; F415, addensante: 8 270.",
         {"E500", "E503", "E412", "E415", "E270"},
         {"E500", "E503", "E412", "E415", "E270"}},
        {"enthalten. C 500. Vitamin C 100 mg, Kakao 8 270 g", {}, {}},
        {"addensanti: E 412, 415; antiossidante: 385, colorante: E 160c.",
         {"E412", "E415", "E385", "E160c"},
         {"E412", "E415", "E385", "E160C"}},
        {"sale 250, zucchero 330; olio 500.", {}, {}},
        {"Weizenmehl Type 405, E 330, 500 g, 189.", {"E330"}, {"E330"}},
        // Cyrillic twins of the sub-letters.
        {"Е 160а, Е 150с, Е 472е", {"E160a", "E150c", "E472e"}, {"E160A", "E150C", "E472E"}},
    };
    for (const Case& c : cases) {
        const auto hits = LabelLens::Find({{u'L', {0, 0, 1, 0.1f}, c.text}});
        std::vector<std::string> codes;
        std::vector<std::string> infoCodes;
        for (const auto& hit : hits) {
            codes.push_back(hit.Code);
            infoCodes.push_back(hit.Info.Code);
        }
        EXPECT_EQ(codes, c.codes) << c.text;
        EXPECT_EQ(infoCodes, c.infoCodes) << c.text;
    }
    EXPECT_EQ(LabelLens::Find({{u'L', {0, 0, 1, 0.1f}, "E999"}})[0].Info.Risk, Risk::Unknown);
}

TEST(LabelLens, CodesCutByALineBreak)
{
    struct Case {
        const char* what;
        const char* first;
        const char* second;
        std::vector<std::string> codes;
    };
    const Case cases[] = {
        {"E, digits on the next line", "citric acid, sweetener E", "950, salt", {"E950"}},
        {"E and hyphen", "acidity regulator: E-", "330 (citric acid)", {"E330"}},
        {"non-breaking hyphen, Cyrillic E", "регулятор кислотности Е‑", "330, соль", {"E330"}},
        {"small e with a hyphen", "emulsifier e -", " 471, water", {"E471"}},
        {"sub-letter on the next line", "colour: E", "150 d, sugar", {"E150d"}},
        {"the next line's own codes follow", "thickeners: E", "415, E412", {"E415", "E412"}},
        {"the first line's codes come first", "E330, E", "202", {"E330", "E202"}},
        // Nothing that the break did not cut is joined.
        {"estimated sign before a weight", "net weight 500 g ℮", "330 ml", {}},
        {"estimated sign read as e", "net weight 500 g e", "400", {}},
        {"E before a weight", "net weight E", "500 g", {}},
        {"sentence ending in E, then a year", "rich in vitamin E", "2024 harvest", {}},
        {"sentence ending in E, then a quantity", "rich in vitamin E", "100 kcal per portion", {}},
        {"sentence ending in E, then a share", "vitamin E", "120 %", {}},
        {"sentence ending in E, then an energy", "vitamin E", "1442 kJ", {}},
        {"E glued to a word", "COLOURE", "150 d", {}},
        {"E not at the line's end", "E sugar", "330", {}},
        {"digits not at the next line's start", "colour: E", "sugar 150", {}},
        {"a number no additive has", "sweetener E", "189", {}},
        {"five digits", "sweetener E", "95012", {}},
    };
    for (const Case& c : cases) {
        const std::vector<Box> boxes = {
            {u'L', {0.1f, 0.40f, 0.8f, 0.03f}, c.first},
            {u'L', {0.1f, 0.44f, 0.8f, 0.03f}, c.second},
        };
        std::vector<std::string> codes;
        for (const auto& hit : LabelLens::Find(boxes)) {
            codes.push_back(hit.Code);
        }
        EXPECT_EQ(codes, c.codes) << c.what;
    }
}

TEST(LabelLens, ACutCodeStandsWhereItsDigitsAre)
{
    const Rect digits{0.1f, 0.44f, 0.06f, 0.03f};
    const std::vector<Box> boxes = {
        {u'L', {0.1f, 0.40f, 0.8f, 0.03f}, "sweetener E"},
        {u'E', {0.1f, 0.40f, 0.3f, 0.03f}, "sweetener"},
        {u'E', {0.42f, 0.40f, 0.03f, 0.03f}, "E"},
        {u'L', {0.1f, 0.44f, 0.8f, 0.03f}, "950, salt"},
        {u'E', digits, "950,"},
        {u'E', {0.2f, 0.44f, 0.1f, 0.03f}, "salt"},
    };
    const auto hits = LabelLens::Find(boxes);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].Code, "E950");
    EXPECT_EQ(hits[0].Box, digits);

    // Lines that do not lie one under the other (another column, a line far below) are not joined.
    struct Apart {
        const char* what;
        Rect second;
    };
    for (const Apart& a :
         {Apart{"beside", {0.5f, 0.40f, 0.4f, 0.03f}}, Apart{"above", {0.1f, 0.30f, 0.8f, 0.03f}},
          Apart{"far below", {0.1f, 0.60f, 0.8f, 0.03f}}}) {
        EXPECT_TRUE(
            LabelLens::Find({{u'L', {0.1f, 0.40f, 0.8f, 0.03f}, "sweetener E"}, {u'L', a.second, "950"}})
                .empty())
            << a.what;
    }
}

TEST(LabelLens, BoxesEstimatedWithoutWords)
{
    // 11 characters in a line 0.5 wide: "E330" starts at character 7 and is 4 long.
    const auto hits = LabelLens::Find({{u'L', {0.2f, 0.3f, 0.5f, 0.1f}, "cukurs E330"}});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_FLOAT_EQ(hits[0].Box.X, 0.2f + 0.5f * 7 / 11);
    EXPECT_FLOAT_EQ(hits[0].Box.Width, 0.5f * 4 / 11);
    EXPECT_FLOAT_EQ(hits[0].Box.Y, 0.3f);
    EXPECT_FLOAT_EQ(hits[0].Box.Height, 0.1f);
    // Cyrillic text counts characters, not bytes.
    const auto cyrillic = LabelLens::Find({{u'L', {0, 0, 1, 0.1f}, "сахар E330"}});
    ASSERT_EQ(cyrillic.size(), 1u);
    EXPECT_FLOAT_EQ(cyrillic[0].Box.X, 6.0f / 10);
}

TEST(LabelLens, WordsOutOfOrderAndStrayBoxes)
{
    const std::vector<Box> boxes = {
        {u'E', {0.9f, 0.9f, 0.1f, 0.1f}, "E471"}, // before any line: never placed
        {u'L', {0, 0, 1, 0.1f}, "E471 un E330"},  {u'E', {0.6f, 0, 0.2f, 0.1f}, "E330"},
        {u'E', {0.0f, 0, 0.2f, 0.1f}, "E471"}, // after E330: not in the rest of the text, skipped
        {u'E', {0.3f, 0, 0.1f, 0.1f}, "xyz"},     {u'X', {0.5f, 0.5f, 0.1f, 0.1f}, "E950"},
        {u'E', {0.5f, 0.5f, 0.1f, 0.1f}, "E950"},
    };
    const auto hits = LabelLens::Find(boxes);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].Code, "E471");
    EXPECT_FLOAT_EQ(hits[0].Box.X, 0);             // estimated: the misplaced word box was skipped
    EXPECT_FLOAT_EQ(hits[0].Box.Width, 5.0f / 12); // the match takes the blank after the digits
    EXPECT_EQ(hits[1].Box, (Rect{0.6f, 0, 0.2f, 0.1f}));
}

} // namespace
} // namespace kavero
