#include "engine/core/regex.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(RegexTest, GroupsAndLookBehind)
{
    const Regex pattern(R"((?<![0-9])E\s?(\d{3})([a-f])?)", Regex::IgnoreCase);
    const auto match = pattern.Search("sastāvs: e 150d, E330");
    ASSERT_TRUE(match);
    EXPECT_EQ(match->Group(), "e 150d");
    EXPECT_EQ(match->Group(1), "150");
    EXPECT_EQ(match->Group(2), "d");
    const auto all = pattern.FindAll("E330 E3301 4E500");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_FALSE(all[0].Matched(2));
    EXPECT_EQ(all[1].Group(1), "330");
}

TEST(RegexTest, UnicodeClassesAndCaseInCyrillic)
{
    const Regex words(R"(\b\w+\b)", Regex::UnicodeClasses);
    EXPECT_EQ(words.FindAll("Сахар ābols").size(), 2u);
    const Regex sugar("сахар", Regex::IgnoreCase);
    EXPECT_TRUE(sugar.IsMatch("САХАР 5 г"));
}

TEST(RegexTest, InvalidInputIsANonMatchAndInvalidPatternsMatchNothing)
{
    const Regex any(".");
    EXPECT_FALSE(any.IsMatch("\xC3\x28"));
    kavero::testing::LogCapture log;
    const Regex broken("(unclosed");
    EXPECT_FALSE(broken.Valid());
    EXPECT_FALSE(broken.IsMatch("(unclosed"));
    EXPECT_TRUE(log.Contains("[Kavero] regex "));
}

TEST(RegexTest, ReplaceWithGroups)
{
    const Regex number(R"((\d+),(\d+))");
    EXPECT_EQ(number.Replace("1,5 g un 20,25 g", "$1.$2"), "1.5 g un 20.25 g");
    EXPECT_EQ(Regex("x*").Replace("abc", "-"), "-a-b-c-");
}

} // namespace
} // namespace engine
