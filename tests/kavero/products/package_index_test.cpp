#include "engine/core/files.h"
#include "engine/core/json.h"
#include "engine/core/resources.h"
#include "kavero/products/package_index.h"
#include "kavero/products/package_search.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace kavero {
namespace {

using testing::FreshApp;
using testing::LogCapture;
using testing::TempDir;

std::string Ean(int n)
{
    std::string stem = "475" + std::string(9 - std::to_string(n).size(), '0') + std::to_string(n);
    int sum = 0;
    for (std::size_t i = 0; i < 12; ++i) {
        sum += (stem[i] - '0') * (i % 2 == 0 ? 1 : 3);
    }
    return stem + std::to_string((10 - sum % 10) % 10);
}

std::vector<std::string> Codes(const PackageSearch::Matches& matches)
{
    std::vector<std::string> codes;
    for (const auto& match : matches) {
        codes.push_back(match->code);
    }
    return codes;
}

// The same items searched through the JSON index and through the built index file.
class PackageIndexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PackageSearch::ResetForTests();
        engine::Resources::SetRoot(_resources.Path());
        engine::Json items = engine::Json::array();
        const auto add = [&](std::string code, std::string name, std::string brand, std::string quantity,
                             std::optional<std::string> terms = std::nullopt) {
            engine::Json item = {{"code", code}, {"name", name}, {"brand", brand}, {"quantity", quantity}};
            if (terms) {
                item["terms"] = *terms;
            }
            items.push_back(item);
        };
        // Without terms (derived from the fields), with them, with entities, in several scripts.
        add(Ean(1), "Kefīrs 2,5%", "Rīgas Piens", "1 l");
        add(Ean(2), "Kefir classic", "Tere", "500 ml", "kefir classic tere 500 ml");
        add(Ean(3), "Piens &amp; medus", "Rīgas Piens", "1 l");
        add(Ean(4), "Молоко 3,2%", "Простоквашино", "930 мл");
        add(Ean(5), "Milka Alpine Milk", "Milka", "100 g");
        add(Ean(6), "Milk chocolate", "Schogetten", "100 g");
        add(Ean(7), "Alpenmilch Schokolade", "Milka", "100 g");
        add(Ean(8), "Coca-Cola Zero", "Coca-Cola", "330 ml");
        add(Ean(9), "Coca-Cola", "Coca-Cola", "1.5 l");
        add(Ean(10), "Zero sugar lemonade", "", "");
        add(Ean(11), "Kefīrs bez laktozes", "Rīgas Piens", "0.5 l");
        add(Ean(12), "Ab", "Xy", "");
        add(Ean(5), "Milka again, a repeated code", "Milka", "");
        add("4750000000016", "Bad check digit kefir", "", "");
        add("", "No code kefir", "", "");
        _items = items;
        ASSERT_TRUE(engine::Files::WriteAtomic(_resources / "PackageIndex.json",
                                               engine::Json{{"items", items}}.dump()));
    }
    void TearDown() override { PackageSearch::ResetForTests(); }

    void BuildFile()
    {
        const auto text = engine::Resources::LoadText("PackageIndex");
        ASSERT_TRUE(text);
        const auto items = PackageSearch::IndexItems(*text);
        ASSERT_TRUE(items);
        ASSERT_TRUE(engine::Files::WriteAtomic(_resources / std::string(PackageIndex::FileName),
                                               PackageIndex::Build(*items, &PackageSearch::Normalize)));
        PackageSearch::ResetForTests();
    }

    FreshApp _app;
    TempDir _resources;
    engine::Json _items;
};

TEST_F(PackageIndexTest, TheFileRanksAsTheJsonIndex)
{
    const char* queries[] = {"kefirs",
                             "kefir",
                             "KEFĪRS rīgas",
                             "rigas piens kefirs 2 5",
                             "piens medus",
                             "молоко простоквашино",
                             "milka",
                             "milka alpine milk 100 g",
                             "alpine milka chocolate",
                             "schoko",
                             "coca cola zero",
                             "coca",
                             "zero",
                             "ab",
                             "xy ab",
                             "lemonad",
                             "nothing like it",
                             "",
                             "a b c"};
    std::vector<std::vector<std::string>> fromJson;
    std::vector<float> weights;
    for (const char* query : queries) {
        fromJson.push_back(Codes(PackageSearch::Local(query, 8)));
    }
    for (const char* word : {"kefirs", "piens", "milka", "zzz"}) {
        weights.push_back(PackageSearch::Weight(word));
    }
    const auto byCode = PackageSearch::ByCode(Ean(5));
    ASSERT_TRUE(byCode);
    EXPECT_EQ(byCode->name, "Milka again, a repeated code") << "the last entry of a code";

    BuildFile();
    // Each query on a fresh index, then all on one: the records made by earlier searches are ranked
    // from their own fields, and must rank the same.
    for (std::size_t i = 0; i < std::size(queries); ++i) {
        PackageSearch::ResetForTests();
        EXPECT_EQ(Codes(PackageSearch::Local(queries[i], 8)), fromJson[i]) << queries[i];
    }
    for (std::size_t i = 0; i < std::size(queries); ++i) {
        EXPECT_EQ(Codes(PackageSearch::Local(queries[i], 8)), fromJson[i]) << queries[i];
    }
    EXPECT_EQ(Codes(PackageSearch::Local("kefirs", 2)), std::vector(fromJson[0].begin(), fromJson[0].begin() + 2));
    std::size_t w = 0;
    for (const char* word : {"kefirs", "piens", "milka", "zzz"}) {
        EXPECT_FLOAT_EQ(PackageSearch::Weight(word), weights[w++]) << word;
    }
    const auto mapped = PackageSearch::ByCode(Ean(5));
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->name, "Milka again, a repeated code");
    EXPECT_FALSE(PackageSearch::ByCode("4750000000999"));

    const auto piens = PackageSearch::ByCode(Ean(3));
    ASSERT_TRUE(piens);
    EXPECT_EQ(piens->name, "Piens & medus");
    EXPECT_EQ(piens->brand, "Rīgas Piens");
    EXPECT_EQ(piens->quantity, "1 l");
    EXPECT_FALSE(piens->terms);
    EXPECT_EQ(PackageSearch::ByCode(Ean(2))->terms, "kefir classic tere 500 ml");
}

// What the service adds to a record lasts for the run, through either index.
TEST_F(PackageIndexTest, ARecordCompletedByTheServiceIsFoundByItsNewWords)
{
    const auto run = [] {
        const auto local = PackageSearch::Local("zero sugar", 8);
        auto hit = std::make_shared<PackageSearch::Match>();
        hit->code = Ean(10);
        hit->name = "Zero sugar lemonade";
        hit->brand = "Fizzwell";
        PackageSearch::MergeCandidates(local, {hit}, "zero sugar");
        const auto after = PackageSearch::Local("fizzwell", 8);
        const auto record = PackageSearch::ByCode(Ean(10));
        EXPECT_EQ(record->brand, "Fizzwell");
        EXPECT_TRUE(!after.empty() && after.front() == record) << "the same record, found by the new brand";
        return Codes(after);
    };
    const auto fromJson = run();
    BuildFile();
    EXPECT_EQ(run(), fromJson);
    EXPECT_EQ(fromJson, std::vector<std::string>{Ean(10)});
}

TEST_F(PackageIndexTest, ADamagedFileIsRefusedAndTheJsonIndexServes)
{
    const auto expected = Codes(PackageSearch::Local("kefirs", 8));
    BuildFile();
    const auto file = _resources / std::string(PackageIndex::FileName);
    const auto bytes = engine::Files::ReadAll(file);
    ASSERT_TRUE(bytes);
    for (const std::string& damaged :
         {std::string("KVPI"), bytes->substr(0, bytes->size() / 2), "XXXX" + bytes->substr(4), std::string()}) {
        ASSERT_TRUE(engine::Files::WriteAtomic(file, damaged));
        PackageSearch::ResetForTests();
        LogCapture log;
        EXPECT_EQ(Codes(PackageSearch::Local("kefirs", 8)), expected);
        EXPECT_TRUE(log.Contains("package index: ")) << damaged.size();
    }
}

// A file whose texts point past their end reads them as empty rather than out of bounds.
TEST(PackageIndexFile, TextsOutsideTheFileReadAsEmpty)
{
    std::string bytes = PackageIndex::Build({{"4750000000010", "Kefir", "Tere", "1 l", std::nullopt, std::nullopt}},
                                            &PackageSearch::Normalize);
    TempDir dir;
    // The first entry's first text (its code): offset far beyond the texts.
    const std::size_t entries = 4 * 13;
    bytes[entries + 3] = '\x7F';
    ASSERT_TRUE(engine::Files::WriteAtomic(dir / "index", bytes));
    const auto index = PackageIndex::Open(dir / "index");
    ASSERT_TRUE(index);
    ASSERT_EQ(index->Size(), 1u);
    EXPECT_EQ(index->At(0).code, "");
    EXPECT_EQ(index->At(0).name, "Kefir");
}

} // namespace
} // namespace kavero
