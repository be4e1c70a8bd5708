#include "engine/core/files.h"
#include "engine/core/json.h"
#include "engine/core/ticks.h"
#include "kavero/app/loc.h"
#include "kavero/products/custom_products.h"
#include "kavero/products/file_names.h"
#include "support/test_env.h"
#include "support/write_failure.h"

#include <gtest/gtest.h>

#include <set>

namespace kavero {
namespace {

using testing::FreshApp;
using testing::LogCapture;

NutritionValues SugarAndSalt()
{
    NutritionValues n;
    n.Sugars = 12;
    n.Salt = 0.3f;
    return n;
}

engine::OrderedJson Stored(std::string_view code)
{
    const auto text = engine::Files::ReadAll(CustomProducts::FileFor(code));
    EXPECT_TRUE(text);
    return engine::ParseOrderedJson(text.value_or("null")).value_or(engine::OrderedJson());
}

class CustomProductsTest : public ::testing::Test {
protected:
    void TearDown() override { CustomProducts::UseClock(nullptr); }
    FreshApp _app;
};

TEST_F(CustomProductsTest, BlankCodeBecomesATimeStamp)
{
    CustomProducts::UseClock([] { return engine::Ticks::FromCivil({2025, 3, 7, 14, 30, 5}); });
    const Product p = CustomProducts::Save("  ", "Maize", 0, false, SugarAndSalt());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Barcode, "manual-20250307143005");
    EXPECT_EQ(p->Source, "manual");
    EXPECT_EQ(CustomProducts::FileFor(p->Barcode).filename(), "manual_20250307143005.json");
    EXPECT_TRUE(std::filesystem::exists(CustomProducts::Dir() / "manual_20250307143005.json"));
}

TEST_F(CustomProductsTest, DrinkWithPackageAmount)
{
    const Product p = CustomProducts::Save("4750000000001", " Sula ", 500, true, SugarAndSalt());
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->IsVolume);
    EXPECT_TRUE(p->IsBeverage);
    EXPECT_EQ(p->PackageGrams, 500);
    EXPECT_EQ(p->Name, "Sula");

    const auto document = Stored("4750000000001");
    std::vector<std::string> keys;
    for (const auto& [key, value] : document.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"code", "product_name", "nutriments", "categories_tags",
                                              "product_quantity", "product_quantity_unit", "quantity"}));
    EXPECT_EQ(document["categories_tags"], engine::OrderedJson::array({"en:beverages"}));
    EXPECT_EQ(document["product_quantity"], 500);
    EXPECT_EQ(document["product_quantity_unit"], "ml");
    EXPECT_EQ(document["quantity"], "500 ml");
    EXPECT_EQ(document["product_name"], "Sula");
}

TEST_F(CustomProductsTest, FoodWithoutAmountHasNoQuantityKeys)
{
    const Product p = CustomProducts::Save("4750000000002", "Maize", 0, false, SugarAndSalt());
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->IsBeverage);
    EXPECT_FALSE(p->IsVolume);
    EXPECT_EQ(p->PackageGrams, 0);
    const auto document = Stored("4750000000002");
    EXPECT_FALSE(document.contains("quantity"));
    EXPECT_FALSE(document.contains("product_quantity"));
    EXPECT_EQ(document["categories_tags"], engine::OrderedJson::array());
}

TEST_F(CustomProductsTest, QuantityTextIsPlainDecimal)
{
    struct Case {
        float amount;
        bool drink;
        const char* quantity;
    };
    for (const Case& c : {Case{100000, false, "100000 g"}, Case{2000000, true, "2000000 ml"},
                          Case{0.25f, true, "0.25 ml"}, Case{1500, false, "1500 g"}}) {
        ASSERT_TRUE(CustomProducts::Save("4750000000010", "Maize", c.amount, c.drink, {}));
        EXPECT_EQ(Stored("4750000000010")["quantity"], c.quantity);
    }
}

TEST_F(CustomProductsTest, OnlyReadValuesAreStored)
{
    const Product p = CustomProducts::Save("4750000000003", "Maize", 0, false, SugarAndSalt());
    ASSERT_TRUE(p);
    const auto nutriments = Stored("4750000000003")["nutriments"];
    EXPECT_EQ(nutriments.dump(), R"({"sugars_100g":12.0,"salt_100g":0.3})");
    EXPECT_EQ(p->Sugars, 12);
    EXPECT_FLOAT_EQ(p->Salt, 0.3f);
    EXPECT_EQ(p->Fat, -1);
    EXPECT_EQ(p->EnergyKj, -1);
    EXPECT_EQ(p->Protein, -1);
}

TEST_F(CustomProductsTest, BlankNameTakesTheDefaultOfTheTime)
{
    Loc::Select("en");
    const std::string english = Loc::T("custom.default_name");
    CustomProducts::Save("4750000000004", "   ", 0, false, {});
    Loc::Select("lv");
    EXPECT_EQ(Stored("4750000000004")["product_name"], english);
}

TEST_F(CustomProductsTest, CodesDifferingInPunctuationShareAFile)
{
    CustomProducts::Save("abc-1", "First", 0, false, SugarAndSalt());
    CustomProducts::Save("abc.1", "Second", 0, false, SugarAndSalt());
    EXPECT_EQ(CustomProducts::FileFor("abc-1"), CustomProducts::FileFor("abc.1"));
    for (const char* code : {"abc-1", "abc.1"}) {
        const Product p = CustomProducts::Find(code);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->Barcode, "abc.1");
        EXPECT_EQ(p->Name, "Second");
        EXPECT_EQ(p->Source, "manual");
    }
}

TEST_F(CustomProductsTest, FindWithoutFileIsQuiet)
{
    LogCapture log;
    EXPECT_FALSE(CustomProducts::Find("4750000000005"));
    EXPECT_FALSE(CustomProducts::Find(" "));
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(CustomProductsTest, UnreadableFileIsLogged)
{
    std::filesystem::create_directories(CustomProducts::FileFor("4750000000006"));
    LogCapture log;
    EXPECT_FALSE(CustomProducts::Find("4750000000006"));
    EXPECT_TRUE(log.Contains("[Kavero] custom product: "));

    ASSERT_TRUE(engine::Files::WriteAtomic(CustomProducts::FileFor("4750000000007"), "{oops"));
    LogCapture second;
    EXPECT_FALSE(CustomProducts::Find("4750000000007"));
    EXPECT_TRUE(second.Contains("[Kavero] bad JSON: "));
    EXPECT_FALSE(second.Contains("custom product"));
}

TEST_F(CustomProductsTest, FindFillsAMissingBarcode)
{
    ASSERT_TRUE(
        engine::Files::WriteAtomic(CustomProducts::FileFor("4750000000008"), R"({"product_name":"X"})"));
    const Product p = CustomProducts::Find("4750000000008");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Barcode, "4750000000008");
}

TEST_F(CustomProductsTest, FailedWriteStillGivesTheRecordAndKeepsTheOldFile)
{
    CustomProducts::Save("4750000000009", "Old", 0, false, {});
    const auto before = engine::Files::ReadAll(CustomProducts::FileFor("4750000000009"));
    ASSERT_TRUE(before);
    const int status = testing::RunWithFileSizeLimit(before->size(), [] {
        LogCapture log;
        const Product p =
            CustomProducts::Save("4750000000009", std::string(300, 'n'), 250, false, SugarAndSalt());
        return p && p->PackageGrams == 250 && log.Contains("[Kavero] custom product save: ") ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(engine::Files::ReadAll(CustomProducts::FileFor("4750000000009")), before);
}

TEST(FileSafeNameTest, KeepsLettersAndDigitsOnly)
{
    struct Case {
        const char* code;
        bool keepDashes;
        const char* name;
    };
    for (const Case& c :
         {Case{"3017620422003", true, "3017620422003"}, Case{"manual-2025", false, "manual_2025"},
          Case{"manual-2025", true, "manual-2025"}, Case{"../../etc/passwd", true, "______etc_passwd"},
          Case{"a b\tc", true, "a_b_c"}, Case{"Ābols", false, "Ābols"}, Case{"моло", false, "моло"},
          Case{"x\xff", true, "x_"}, Case{".", false, "_"}, Case{"", true, ""}}) {
        EXPECT_EQ(FileSafeName(c.code, c.keepDashes), c.name) << c.code;
    }
}

TEST(FileSafeNameTest, LongCodesAndNulBytesStayOneFileInTheFolder)
{
    using namespace std::string_literals;
    const std::string longDigits(300, '7');
    const std::string longLetters = [] {
        std::string name;
        for (int i = 0; i < 150; ++i) {
            name += "\xc4\x80"; // Ā, two bytes
        }
        return name + "x";
    }();
    EXPECT_EQ(FileSafeName("a\0b"s, true), "a_b");
    std::set<std::string> names;
    for (const std::string& code : {longDigits, longDigits + "8", longLetters, longLetters + "y"}) {
        const std::string name = FileSafeName(code, false);
        SCOPED_TRACE(name);
        ASSERT_LE(name.size(), 200u);
        ASSERT_GT(name.size(), 17u);
        // The code's beginning, cut between letters (never inside one), "_" and the hash.
        const std::size_t cut = name.size() - 17;
        EXPECT_EQ(name.substr(0, cut), code.substr(0, cut));
        EXPECT_NE(static_cast<unsigned char>(code[cut]) & 0xC0, 0x80);
        EXPECT_EQ(name[cut], '_');
        EXPECT_TRUE(names.insert(name).second) << "two long codes share a name";
        EXPECT_EQ(name, FileSafeName(code, false)) << "the same name every time";
    }
    // A hand-entered product with a long code is stored and found again.
    testing::FreshApp app;
    const std::string code = "manual-" + longDigits;
    ASSERT_TRUE(CustomProducts::Save(code, "Long", 100, false, SugarAndSalt()));
    EXPECT_EQ(CustomProducts::FileFor(code).parent_path(), CustomProducts::FileFor("1").parent_path());
    const Product found = CustomProducts::Find(code);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Name, "Long");
}

} // namespace
} // namespace kavero
