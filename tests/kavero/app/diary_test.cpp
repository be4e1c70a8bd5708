/*
 * Exercises the diary of eaten portions: adding entries, summing them by local day, removing them,
 * and loading and saving the JSON file. The fixture replaces the clock with a fixed moment, so day
 * limits and timestamps are exact. Diary state is static; a reset drops what is in memory, and the
 * next read loads the file again. Tests of loading therefore write the file before they first
 * touch the data.
 */
#include "engine/core/files.h"
#include "engine/core/json.h"
#include "engine/core/ticks.h"
#include "kavero/app/diary.h"
#include "kavero/app/loc.h"
#include "support/test_env.h"
#include "support/write_failure.h"

#include <gtest/gtest.h>
#include <limits>

namespace kavero {
namespace {

using engine::Ticks::Civil;
using engine::Ticks::FromCivil;
using testing::FreshApp;
using testing::LogCapture;

// The sizes make each portion tell itself apart: 100, 150 and 400 g give 10, 15 and 40 of sugar.
ProductData Yogurt()
{
    ProductData p;
    p.Barcode = "4750000000001";
    p.Name = "Jogurts";
    p.PackageGrams = 400;
    p.ServingGrams = 150;
    p.Sugars = 10;
    p.Salt = 0.2f;
    p.Fat = 3;
    return p;
}

class DiaryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Diary::ResetForTests();
        SetNow({2025, 3, 7, 14, 30, 5});
    }
    void TearDown() override { Diary::ResetForTests(); }

    // The clock captures the fixture and reads _now at each call, so it must not be used once the
    // fixture is gone. Calling this again in the middle of a test moves the time for later
    // entries.
    void SetNow(Civil civil)
    {
        _now = FromCivil(civil);
        Diary::UseClock([this] { return _now; });
    }

    std::int64_t _now = 0;
    FreshApp _app;
};

TEST_F(DiaryTest, AddRecordsThePortionsGrams)
{
    struct Case {
        Portion portion;
        float amount;
        float sugar;
    };
    for (const Case& c :
         {Case{Portion::Per100, 100, 10}, Case{Portion::Serving, 150, 15}, Case{Portion::Package, 400, 40}}) {
        const Diary::Entry entry = Diary::Add(Yogurt(), c.portion);
        EXPECT_EQ(entry.amount, c.amount);
        EXPECT_FLOAT_EQ(entry.sugar, c.sugar);
        EXPECT_EQ(entry.code, "4750000000001");
        EXPECT_EQ(entry.unit, "g");
        EXPECT_EQ(entry.ticks, _now);
    }
    // Three portions add up to 650 g: 65 of sugar, 6.5 * 0.2 = 1.3 of salt and 6.5 * 3 = 19.5 of
    // fat.
    const Diary::Totals totals = Diary::TodayTotals();
    EXPECT_EQ(totals.Count, 3);
    EXPECT_FLOAT_EQ(totals.Sugar, 65);
    EXPECT_FLOAT_EQ(totals.Salt, 1.3f);
    EXPECT_FLOAT_EQ(totals.Fat, 19.5f);
    EXPECT_FALSE(totals.Partial);
}

TEST_F(DiaryTest, PackageOfAProductWithoutSizeRecordsZero)
{
    ProductData p = Yogurt();
    p.PackageGrams = 0;
    // With no package size the entry is 0 g and its nutrients are 0, not the -1 of an unknown
    // value.
    const Diary::Entry entry = Diary::Add(p, Portion::Package);
    EXPECT_EQ(entry.amount, 0);
    EXPECT_EQ(entry.sugar, 0);
}

TEST_F(DiaryTest, UnknownValueIsLeftOutAndMakesThePartial)
{
    ProductData p = Yogurt();
    p.Salt = -1;
    const Diary::Entry entry = Diary::Add(p, Portion::Per100);
    EXPECT_EQ(entry.salt, -1);
    Diary::Add(Yogurt(), Portion::Per100);
    const Diary::Totals totals = Diary::TodayTotals();
    // Only the known 0.2 is summed; adding the -1 would give -0.8. Partial tells the reader that a
    // value was left out.
    EXPECT_FLOAT_EQ(totals.Salt, 0.2f);
    EXPECT_TRUE(totals.Partial);
}

TEST_F(DiaryTest, DaysEndAtLocalMidnight)
{
    // The two entries are two minutes apart but belong to different days.
    SetNow({2025, 3, 6, 23, 59});
    Diary::Add(Yogurt(), Portion::Per100);
    SetNow({2025, 3, 7, 0, 1});
    Diary::Add(Yogurt(), Portion::Serving);

    EXPECT_EQ(Diary::Today().size(), 1u);
    // Any moment of a day selects the whole day: noon and midnight both find the entry made at
    // 23:59.
    EXPECT_EQ(Diary::DayTotals(FromCivil({2025, 3, 6, 12})).Count, 1);
    EXPECT_FLOAT_EQ(Diary::DayTotals(FromCivil({2025, 3, 6, 0})).Sugar, 10);
    EXPECT_FLOAT_EQ(Diary::DayTotals(FromCivil({2025, 3, 7, 23, 59})).Sugar, 15);
    const Diary::Totals empty = Diary::DayTotals(FromCivil({2025, 3, 5}));
    EXPECT_EQ(empty.Count, 0);
    EXPECT_EQ(empty.Sugar, 0);
    EXPECT_FALSE(empty.Partial);
}

TEST_F(DiaryTest, LoadingKeepsTodayAndTheFourteenDaysBefore)
{
    const auto entry = [](Civil civil) {
        return engine::Json{{"code", "1"}, {"name", "n"},   {"sugar", 1},  {"salt", 1},
                            {"fat", 1},    {"amount", 100}, {"unit", "g"}, {"ticks", FromCivil(civil)}};
    };
    // Today is 7 March, so the oldest day kept is 21 February. The entry one minute before that
    // day began is dropped, and the one a minute into it stays.
    const engine::Json root = {
        {"items", {entry({2025, 2, 20, 23, 59}), entry({2025, 2, 21, 0, 1}), entry({2025, 3, 7, 9})}}};
    ASSERT_TRUE(engine::Files::WriteAtomic(Diary::FilePath(), root.dump()));
    const auto& items = Diary::Data().items;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].ticks, FromCivil({2025, 2, 21, 0, 1}));
}

TEST_F(DiaryTest, RemoveTakesEveryEntryWithTheSameCodeAndTicks)
{
    const Diary::Entry first = Diary::Add(Yogurt(), Portion::Per100);
    Diary::Add(Yogurt(), Portion::Serving); // same code, same moment
    SetNow({2025, 3, 7, 15});
    Diary::Add(Yogurt(), Portion::Package);
    int changed = 0;
    auto subscription = Diary::Changed().Subscribe([&] { ++changed; });
    // Code and ticks together identify an entry, so the Per100 and Serving entries of 14:30:05
    // both go. The package entry of 15:00 has the same code but other ticks, and stays.
    Diary::Remove(first);
    EXPECT_EQ(changed, 1);
    ASSERT_EQ(Diary::Data().items.size(), 1u);
    EXPECT_EQ(Diary::Data().items[0].amount, 400);
}

TEST_F(DiaryTest, FileRoundTripsInOrder)
{
    Diary::Add(Yogurt(), Portion::Serving);
    const auto text = engine::Files::ReadAll(Diary::FilePath());
    ASSERT_TRUE(text);
    // The order of the keys is part of what is checked, so the parser has to keep it.
    const auto root = engine::ParseOrderedJson(*text);
    ASSERT_TRUE(root);
    std::vector<std::string> keys;
    for (const auto& [key, value] : (*root)["items"][0].items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys,
              (std::vector<std::string>{"code", "name", "sugar", "salt", "fat", "amount", "unit", "ticks"}));
    // 150 g at 0.2 per 100 g is 0.3, which has to be written in its short form and not with the
    // digits of a widened float.
    EXPECT_NE(text->find("\"salt\":0.3"), std::string::npos) << *text;

    // Dropping the state in memory forces the next read to come from the file. The clock is set
    // later on the same day, so the entry still counts as today's while its ticks can only have
    // come from the file.
    Diary::ResetForTests();
    SetNow({2025, 3, 7, 18});
    ASSERT_EQ(Diary::Today().size(), 1u);
    EXPECT_EQ(Diary::Today()[0].salt, 0.3f);
    EXPECT_EQ(Diary::Today()[0].ticks, FromCivil({2025, 3, 7, 14, 30, 5}));
}

TEST_F(DiaryTest, UnreadableFileStartsEmpty)
{
    // The JSON breaks off before its brackets close, so it cannot be parsed.
    ASSERT_TRUE(engine::Files::WriteAtomic(Diary::FilePath(), "{\"items\": 5"));
    LogCapture log;
    EXPECT_TRUE(Diary::Data().items.empty());
    EXPECT_TRUE(log.Contains("[Kavero] diary: "));
    // Kept aside, so that the next entry does not overwrite what the user had.
    EXPECT_TRUE(log.Contains("[Kavero] diary: unreadable file kept as "));
    EXPECT_FALSE(std::filesystem::exists(Diary::FilePath()));
    bool kept = false;
    // The name of the kept copy is not fixed here, so every file in the folder is compared by its
    // content.
    for (const auto& entry : std::filesystem::directory_iterator(Diary::FilePath().parent_path())) {
        kept = kept || engine::Files::ReadAll(entry.path()) == "{\"items\": 5";
    }
    EXPECT_TRUE(kept);
}

TEST_F(DiaryTest, NumbersBeyondTheirRangeAreClamped)
{
    const std::string today = std::to_string(FromCivil({2025, 3, 7, 12, 0, 0}));
    // 1e300 and 1e40 do not fit a float and are cut to its largest value, with the sign kept. The
    // smallest 64-bit ticks load as a date far in the past, which the age limit then drops, while
    // 1e300 ticks stop at the largest moment and stay.
    ASSERT_TRUE(engine::Files::WriteAtomic(
        Diary::FilePath(), R"({"items":[{"code":"1","sugar":1e300,"salt":-1e300,"fat":3,"amount":1e40,"ticks":)" +
                               today + R"(},{"code":"2","ticks":-9223372036854775808},{"code":"3","ticks":1e300}]})"));
    const auto& items = Diary::Data().items;
    ASSERT_EQ(items.size(), 2u) << "the entry of year 1 is older than the days kept";
    EXPECT_EQ(items[0].sugar, std::numeric_limits<float>::max());
    EXPECT_EQ(items[0].salt, -std::numeric_limits<float>::max());
    EXPECT_EQ(items[0].amount, std::numeric_limits<float>::max());
    EXPECT_EQ(items[1].code, "3");
    EXPECT_EQ(items[1].ticks, engine::Ticks::Max);
}

TEST_F(DiaryTest, TodayAsProductHoldsTheDaysSums)
{
    const Product empty = Diary::TodayAsProduct();
    EXPECT_EQ(empty->Barcode, "diary");
    EXPECT_EQ(empty->AggregateKind, "diary");
    EXPECT_EQ(empty->Source, "diary");
    EXPECT_EQ(empty->Name, Loc::T("diary.pile_name"));
    EXPECT_TRUE(empty->IsDiary);
    // With a package of 100 g, the values per 100 g are the day's sums themselves: 40 of sugar
    // reads as 40 for the whole pile.
    EXPECT_EQ(empty->PackageGrams, 100);
    EXPECT_EQ(empty->Sugars, 0);
    EXPECT_EQ(empty->Salt, 0);
    EXPECT_EQ(empty->Fat, 0);

    Diary::Add(Yogurt(), Portion::Package);
    const Product today = Diary::TodayAsProduct();
    EXPECT_FLOAT_EQ(today->Sugars, 40);
    EXPECT_FLOAT_EQ(today->PortionGrams(Portion::Package) * today->Sugars / 100, 40);
}

TEST_F(DiaryTest, FailedWriteKeepsTheFileAndRaisesChanged)
{
    Diary::Add(Yogurt(), Portion::Per100);
    const auto before = engine::Files::ReadAll(Diary::FilePath());
    ASSERT_TRUE(before);
    // The limit leaves room for 10 more bytes, and a second entry needs more, so the save fails.
    // The lambda folds its checks into one number: 0 when the failure was logged, Changed was
    // raised once and the entry is still held in memory.
    const int status = testing::RunWithFileSizeLimit(before->size() + 10, [] {
        LogCapture log;
        int changed = 0;
        auto subscription = Diary::Changed().Subscribe([&] { ++changed; });
        Diary::Add(Yogurt(), Portion::Serving);
        return log.Contains("[Kavero] diary save: ") && changed == 1 && Diary::Data().items.size() == 2 ? 0
                                                                                                        : 1;
    });
    EXPECT_EQ(status, 0);
    // The failed save must leave the earlier content whole, not cut short or half replaced.
    EXPECT_EQ(engine::Files::ReadAll(Diary::FilePath()), before);
}

} // namespace
} // namespace kavero
