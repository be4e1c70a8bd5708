#include "engine/core/text.h"
#include "engine/core/ticks.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace engine {
namespace {

using Args = std::vector<Text::FormatArg>;

struct FormatCase {
    const char* format;
    Args args;
    const char* culture;
    const char* expected;
};

class CompositeFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(CompositeFormat, FillsPlaceholders)
{
    const FormatCase& c = GetParam();
    EXPECT_EQ(Text::Format(c.format, c.args, c.culture), c.expected) << c.format << " under " << c.culture;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompositeFormat,
    ::testing::Values(
        FormatCase{"{0} of {1}", {std::int64_t{2}, std::string("five")}, "en-GB", "2 of five"},
        FormatCase{"{1}{0}", {std::string("a"), std::string("b")}, "en-GB", "ba"},
        FormatCase{"{0:0.#} g", {1.25}, "en-GB", "1.3 g"}, FormatCase{"{0:0.#} g", {1.25}, "lv-LV", "1,3 g"},
        FormatCase{"{0:0.#} g", {2.0f}, "ru-RU", "2 g"}, FormatCase{"{0:0.##}", {1.005f}, "ru-RU", "1"},
        FormatCase{"{0:0}", {2.5}, "en-GB", "3"}, FormatCase{"{0}", {1.5f}, "lv-LV", "1,5"},
        FormatCase{"{0}", {0.1f}, "en-GB", "0.1"}, FormatCase{"{0}", {1234567.0}, "en-GB", "1234567"},
        FormatCase{"{0:N0}", {std::int64_t{1234567}}, "en-GB", "1,234,567"},
        FormatCase{"{0:N0}", {std::int64_t{1234567}}, "lv-LV", "1\u00a0234\u00a0567"},
        FormatCase{"{0:#,##0}", {12345.0}, "ru-RU", "12\u00a0345"},
        FormatCase{"{0:F1}", {3.0}, "ru-RU", "3,0"}, FormatCase{"{0:D3}", {std::int64_t{7}}, "en-GB", "007"},
        FormatCase{"{0,4}|{1,-3}|", {std::int64_t{7}, std::string("ab")}, "en-GB", "   7|ab |"},
        FormatCase{"{{{0}}}", {std::int64_t{1}}, "en-GB", "{1}"},
        FormatCase{"{0:0.#}", {std::string("text")}, "en-GB", "text"},
        // Malformed formats come back unformatted.
        FormatCase{"{1}", {std::int64_t{1}}, "en-GB", "{1}"},
        FormatCase{"{0", {std::int64_t{1}}, "en-GB", "{0"},
        FormatCase{"a } b {0}", {std::int64_t{1}}, "en-GB", "a } b {0}"},
        FormatCase{"{x}", {std::int64_t{1}}, "en-GB", "{x}"}, FormatCase{"{0:Q2}", {1.0}, "en-GB", "{0:Q2}"},
        FormatCase{"no placeholders", {std::int64_t{1}}, "en-GB", "no placeholders"}));

TEST(NumberFormat, MatchesTheCultures)
{
    struct Case {
        double value;
        const char* format;
        const char* culture;
        const char* expected;
    };
    const Case cases[] = {
        {1.5, "0.##", "en-GB", "1.5"},    {1.5, "0.##", "lv-LV", "1,5"},
        {1.5, "0.##", "ru-RU", "1,5"},    {2.0, "0.#", "lv-LV", "2"},
        {2.4, "0", "en-GB", "2"},         {-0.25, "0.#", "en-GB", "-0.3"},
        {0.125, "0.00", "en-GB", "0.13"}, {1e6, "#,##0", "en-GB", "1,000,000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text::FormatNumber(c.value, c.format, c.culture).value_or("?"), c.expected)
            << c.value << " " << c.format << " " << c.culture;
    }
}

TEST(NumberFormat, ShortestDecimalsOfAFloat)
{
    struct Case {
        float value;
        const char* invariant;
        const char* plain;
        double asDouble;
    };
    for (const Case& c : {
             Case{0.1f, "0.1", "0.1", 0.1},
             Case{3.1f, "3.1", "3.1", 3.1},
             Case{0.107f, "0.107", "0.107", 0.107},
             Case{37.0f, "37", "37", 37},
             Case{-2.5f, "-2.5", "-2.5", -2.5},
             Case{0.0005f, "5e-04", "0.0005", 0.0005},
             Case{100000.0f, "1e+05", "100000", 100000},
             Case{0.0f, "0", "0", 0},
         }) {
        SCOPED_TRACE(c.invariant);
        EXPECT_EQ(Text::ShortestInvariant(c.value), c.invariant);
        EXPECT_EQ(Text::ShortestPlain(c.value), c.plain);
        EXPECT_EQ(Text::ShortestDouble(c.value), c.asDouble);
    }
    EXPECT_TRUE(std::isnan(Text::ShortestDouble(std::nanf(""))));
}

TEST(PluralRules, FollowTheGrammarOfEachCulture)
{
    struct Case {
        const char* number;
        const char* culture;
        const char* category;
    };
    const Case cases[] = {
        {"0", "ru-RU", "many"},     {"1", "ru-RU", "one"},       {"2", "ru-RU", "few"},
        {"4", "ru-RU", "few"},      {"5", "ru-RU", "many"},      {"11", "ru-RU", "many"},
        {"12", "ru-RU", "many"},    {"21", "ru-RU", "one"},      {"22", "ru-RU", "few"},
        {"111", "ru-RU", "many"},   {"1,5", "ru-RU", "other"},   {"1\u00a0001", "ru-RU", "one"},
        {"0", "lv-LV", "zero"},     {"10", "lv-LV", "zero"},     {"1", "lv-LV", "one"},
        {"21", "lv-LV", "one"},     {"11", "lv-LV", "zero"},     {"2", "lv-LV", "other"},
        {"0,1", "lv-LV", "one"},    {"1", "en-GB", "one"},       {"1.0", "en-GB", "other"},
        {"0", "en-GB", "other"},    {"2,001", "en-GB", "other"}, {"1.5", "en-GB", "other"},
        {"—", "ru-RU", "other"},    {"", "en-GB", "other"},      {"-1", "en-GB", "one"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text::PluralCategory(c.number, c.culture), c.category) << c.number << " in " << c.culture;
    }
}

TEST(DateFormat, MapsThePatternsOfTheApp)
{
    const std::int64_t ticks = Ticks::FromCivil({2026, 12, 23, 9, 5, 7, 0}); // a Wednesday
    struct Case {
        const char* pattern;
        const char* culture;
        const char* expected;
    };
    const Case cases[] = {
        {"HH:mm", "en-GB", "09:05"},
        {"yyyyMMddHHmmss", "en-GB", "20261223090507"},
        {"d MMMM", "en-GB", "23 December"},
        {"d MMMM", "ru-RU", "23 декабря"},
        {"ddd", "en-GB", "Wed"},
        {"dd.MM.yyyy", "lv-LV", "23.12.2026"},
        {"dd/MM", "lv-LV", "23.12"},
        {"'at' HH", "en-GB", "at 09"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text::FormatDate(ticks, c.pattern, c.culture), c.expected) << c.pattern << " " << c.culture;
    }
    EXPECT_EQ(Text::FormatDate(ticks, "MMMM", "ru-RU"), "декабрь") << "a month alone is named, not declined";
    EXPECT_FALSE(Text::FormatDate(ticks, "ddd", "lv-LV").empty());
}

TEST(UnicodeText, ComparisonFormDropsMarksAndCase)
{
    EXPECT_EQ(Text::ComparisonForm("Ābolu SULA"), "abolu sula");
    EXPECT_EQ(Text::ComparisonForm("Šokolāde"), "sokolade");
    EXPECT_EQ(Text::ComparisonForm("ЙОГУРТ"), "иогурт"); // й decomposes to и + breve
    EXPECT_EQ(Text::Decompose("é"), "e\xCC\x81");
    EXPECT_EQ(Text::ToUpperInvariant("straße"), "STRASSE");
    EXPECT_EQ(Text::ToUpper("i", "lv-LV"), "I");
    EXPECT_EQ(Text::ToLowerInvariant("ÄPFEL"), "äpfel");
}

TEST(UnicodeText, TrimAndBlankKnowUnicodeSpaces)
{
    EXPECT_EQ(Text::Trim("\u00a0 piens \t"), "piens");
    EXPECT_TRUE(Text::IsBlank(" \u00a0\u2003"));
    EXPECT_TRUE(Text::IsBlank(""));
    EXPECT_FALSE(Text::IsBlank(" a "));
}

TEST(UnicodeText, TrimOfAsciiAgreesWithTheUnicodeRule)
{
    // ASCII text takes a shorter path; wrapped in no-break spaces the same text takes the Unicode one.
    struct Case {
        std::string_view text;
        std::string_view trimmed;
    };
    for (const Case c : {Case{"  piens\t", "piens"}, Case{"\n\r\v\f a b \t", "a b"}, Case{"\x1c a \x1f", "\x1c a \x1f"},
                         Case{"", ""}, Case{" \t ", ""}, Case{std::string_view("\0 x\0", 4), std::string_view("\0 x\0", 4)}}) {
        EXPECT_EQ(Text::Trim(c.text), c.trimmed) << c.text;
        EXPECT_EQ(Text::Trim("\u00a0" + std::string(c.text) + "\u00a0"), c.trimmed) << c.text;
    }
}

TEST(UnicodeText, LeadingCountsCharactersNotBytes)
{
    struct Case {
        std::string_view text;
        std::size_t count;
        std::string_view leading;
    };
    for (const Case c : {Case{"pirmdiena", 3, "pir"}, Case{"ceturtdiena", 0, ""}, Case{"пн", 3, "пн"},
                         Case{"вторник", 3, "вто"}, Case{"ātrs", 1, "ā"}, Case{"😀x", 1, "😀"},
                         Case{"a\xE2\x82", 2, "a\xE2\x82"}, Case{"", 2, ""}}) {
        EXPECT_EQ(Text::Leading(c.text, c.count), c.leading) << c.text;
    }
    EXPECT_EQ(Text::Characters("вторник"), 7u);
    EXPECT_EQ(Text::Characters("ātrs 😀"), 6u);
    EXPECT_EQ(Text::Characters(""), 0u);
}

TEST(UnicodeText, HtmlDecode)
{
    EXPECT_EQ(Text::HtmlDecode("Fish &amp; chips &lt;3"), "Fish & chips <3");
    EXPECT_EQ(Text::HtmlDecode("caf&eacute; &#233; &#xE9;"), "café é é");
    EXPECT_EQ(Text::HtmlDecode("50&nbsp;g"), "50\u00a0g");
    EXPECT_EQ(Text::HtmlDecode("&unknown; &amp &#0; &"), "&unknown; &amp &#0; &");
}

TEST(UnicodeText, InvalidUtf8DoesNotCrash)
{
    const std::string bad = "a\xFF\xFE"
                            "b";
    EXPECT_FALSE(Text::ComparisonForm(bad).empty());
    EXPECT_FALSE(Text::Trim(bad).empty());
}

TEST(TicksTest, CivilRoundTripAndKnownValues)
{
    EXPECT_EQ(Ticks::FromCivil({1970, 1, 1}), Ticks::UnixEpoch);
    EXPECT_EQ(Ticks::FromCivil({1, 1, 1}), 0);
    const Ticks::Civil civil{2024, 2, 29, 23, 59, 58, 123};
    const auto back = Ticks::ToCivil(Ticks::FromCivil(civil));
    EXPECT_EQ(back.year, 2024);
    EXPECT_EQ(back.month, 2);
    EXPECT_EQ(back.day, 29);
    EXPECT_EQ(back.hour, 23);
    EXPECT_EQ(back.second, 58);
    EXPECT_EQ(back.millisecond, 123);
    EXPECT_EQ(Ticks::StartOfDay(Ticks::FromCivil(civil)), Ticks::FromCivil({2024, 2, 29}));
    EXPECT_EQ(Ticks::DayOfWeek(Ticks::FromCivil({2026, 12, 23})), 3); // Wednesday
    EXPECT_EQ(Ticks::DayOfWeek(0), 1);                                // 0001-01-01 was a Monday
}

} // namespace
} // namespace engine
