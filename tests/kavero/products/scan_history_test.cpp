#include "engine/core/files.h"
#include "engine/core/json.h"
#include "engine/core/ticks.h"
#include "kavero/products/scan_history.h"
#include "support/test_env.h"
#include "support/write_failure.h"

#include <algorithm>
#include <climits>
#include <gtest/gtest.h>

namespace kavero {
namespace {

using testing::FreshApp;
using testing::LogCapture;

ProductData Product(std::string barcode, std::string name = "Name", std::string brand = "Brand")
{
    ProductData p;
    p.Barcode = std::move(barcode);
    p.Name = std::move(name);
    p.Brand = std::move(brand);
    return p;
}

class ScanHistoryTest : public ::testing::Test {
protected:
    void SetUp() override { ScanHistory::ResetForTests(); }
    void TearDown() override { ScanHistory::ResetForTests(); }

    void WriteFile(std::string_view text)
    {
        ASSERT_TRUE(engine::Files::WriteAtomic(ScanHistory::PathOnDisk(), text));
    }

    FreshApp _app;
};

TEST_F(ScanHistoryTest, AddPutsNewestFirstAndMovesARepeat)
{
    int changed = 0;
    auto subscription = ScanHistory::Changed().Subscribe([&] { ++changed; });
    const std::int64_t before = engine::Ticks::NowUtc();
    ScanHistory::Add(Product("111", "First"), 40);
    ScanHistory::Add(Product("222", "Second"), 50);
    ScanHistory::Add(Product("111", "First again"), 60);

    const auto& entries = ScanHistory::Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].barcode, "111");
    EXPECT_EQ(entries[0].name, "First again");
    EXPECT_EQ(entries[0].score, 60);
    EXPECT_GE(entries[0].timeUtcTicks, before);
    EXPECT_LE(entries[0].timeUtcTicks, engine::Ticks::NowUtc());
    EXPECT_EQ(entries[1].barcode, "222");
    EXPECT_EQ(changed, 3);
}

TEST_F(ScanHistoryTest, BarcodesDifferingInCaseAreTwoEntries)
{
    ScanHistory::Add(Product("manual-abc"), 1);
    ScanHistory::Add(Product("manual-ABC"), 2);
    EXPECT_EQ(ScanHistory::Entries().size(), 2u);
}

TEST_F(ScanHistoryTest, KeepsAtMostOneHundred)
{
    for (int i = 0; i < 101; ++i) {
        ScanHistory::Add(Product("code" + std::to_string(i)), i);
    }
    const auto& entries = ScanHistory::Entries();
    ASSERT_EQ(entries.size(), ScanHistory::Max);
    EXPECT_EQ(entries.front().barcode, "code100");
    EXPECT_EQ(entries.back().barcode, "code1");
}

TEST_F(ScanHistoryTest, FileHoldsTheEntriesAndIsReadOnNextRun)
{
    ScanHistory::Add(Product("4751234567890", "Kefīrs", "Rīgas"), 72);
    const auto text = engine::Files::ReadAll(ScanHistory::PathOnDisk());
    ASSERT_TRUE(text);
    const auto root = engine::ParseOrderedJson(*text);
    ASSERT_TRUE(root);
    ASSERT_EQ((*root)["entries"].size(), 1u);
    const auto& entry = (*root)["entries"][0];
    std::vector<std::string> keys;
    for (const auto& [key, value] : entry.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"barcode", "name", "brand", "score", "timeUtcTicks"}));
    EXPECT_EQ(entry["name"], "Kefīrs");
    EXPECT_EQ(text->find('\n'), std::string::npos) << "compact";

    ScanHistory::ResetForTests();
    ASSERT_EQ(ScanHistory::Entries().size(), 1u);
    EXPECT_EQ(ScanHistory::Entries()[0].brand, "Rīgas");
    EXPECT_EQ(ScanHistory::Entries()[0].score, 72);
}

TEST_F(ScanHistoryTest, UnreadableFilesStartEmpty)
{
    struct Case {
        const char* text;
        bool warns;
    };
    for (const Case& c : {Case{"{}", false}, Case{R"({"entries":null})", false}, Case{"not json", true},
                          Case{R"({"entries":"x"})", true}, Case{R"({"entries":[{"score":"high"}]})", true},
                          Case{"[1,2]", true}}) {
        SCOPED_TRACE(c.text);
        ScanHistory::ResetForTests();
        WriteFile(c.text);
        LogCapture log;
        EXPECT_TRUE(ScanHistory::Entries().empty());
        EXPECT_EQ(log.Contains("[Kavero] history unreadable: "), c.warns);
        // What the user had is kept aside, not overwritten by the next change.
        EXPECT_EQ(log.Contains("[Kavero] history: unreadable file kept as "), c.warns);
        EXPECT_EQ(std::filesystem::exists(ScanHistory::PathOnDisk()), !c.warns);
    }
    ScanHistory::Add(Product("1"), 5);
    ScanHistory::ResetForTests();
    EXPECT_EQ(ScanHistory::Entries().size(), 1u);
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(_app.DataDir())) {
        if (entry.path().filename().string().starts_with("history.json.bad-")) {
            kept.push_back(engine::Files::ReadAll(entry.path()).value_or(""));
        }
    }
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"[1,2]", "not json", R"({"entries":"x"})",
                                              R"({"entries":[{"score":"high"}]})"}));
}

TEST_F(ScanHistoryTest, NumbersBeyondTheirRangeAreClamped)
{
    const struct {
        const char* entry;
        std::int32_t score;
        std::int64_t ticks;
    } cases[] = {
        {R"({"score": 1e300, "timeUtcTicks": 1e300})", INT32_MAX, engine::Ticks::Max},
        {R"({"score": -1e300, "timeUtcTicks": -9223372036854775808})", INT32_MIN, 0},
        {R"({"score": 4294967296, "timeUtcTicks": 18446744073709551615})", INT32_MAX, engine::Ticks::Max},
        {R"({"score": 42.9, "timeUtcTicks": 638000000000000000})", 42, 638000000000000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        ScanHistory::ResetForTests();
        WriteFile(std::string(R"({"entries":[)") + c.entry + "]}");
        ASSERT_EQ(ScanHistory::Entries().size(), 1u);
        EXPECT_EQ(ScanHistory::Entries()[0].score, c.score);
        EXPECT_EQ(ScanHistory::Entries()[0].timeUtcTicks, c.ticks);
        // The local time of any stored moment can be shown.
        EXPECT_GE(ScanHistory::Entries()[0].Time(), -engine::Ticks::PerDay);
    }
}

TEST_F(ScanHistoryTest, ClearOfAnEmptyHistoryWritesAndRaises)
{
    int changed = 0;
    auto subscription = ScanHistory::Changed().Subscribe([&] { ++changed; });
    ScanHistory::Clear();
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(engine::Files::ReadAll(ScanHistory::PathOnDisk()).value_or(""), R"({"entries":[]})");
}

TEST_F(ScanHistoryTest, AnEntryAnotherAppSavedMeanwhileIsKept)
{
    ScanHistory::Add(Product("111", "Mine"), 10);
    // Another app on the same data folder adds its product and saves the whole file.
    WriteFile(R"({"entries":[{"barcode":"999","name":"Theirs","brand":"","score":5,"timeUtcTicks":1},)"
              R"({"barcode":"111","name":"Mine","brand":"","score":10,"timeUtcTicks":1}]})");
    ScanHistory::Add(Product("222", "Mine too"), 20);
    std::vector<std::string> codes;
    for (const auto& entry : ScanHistory::Entries()) {
        codes.push_back(entry.barcode);
    }
    EXPECT_EQ(codes, (std::vector<std::string>{"222", "999", "111"}));
    ScanHistory::ResetForTests();
    EXPECT_EQ(ScanHistory::Entries().size(), 3u);
}

TEST_F(ScanHistoryTest, FailedWriteKeepsTheFileAndTheEntriesInMemory)
{
    ScanHistory::Add(Product("111", "Old"), 10);
    const auto before = engine::Files::ReadAll(ScanHistory::PathOnDisk());
    ASSERT_TRUE(before);

    const int status = testing::RunWithFileSizeLimit(before->size() + 10, [] {
        LogCapture log;
        int changed = 0;
        auto subscription = ScanHistory::Changed().Subscribe([&] { ++changed; });
        ScanHistory::Add(Product("222", std::string(500, 'x')), 20);
        const bool ok = log.Contains("[Kavero] history not saved: ") && changed == 1 &&
                        ScanHistory::Entries().size() == 2 && ScanHistory::Entries()[0].barcode == "222";
        return ok ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(engine::Files::ReadAll(ScanHistory::PathOnDisk()), before);
}

} // namespace
} // namespace kavero
