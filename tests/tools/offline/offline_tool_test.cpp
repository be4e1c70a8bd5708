/*
 * Checks the path from product exports to the files the app loads. Readers fill a Collection from
 * delimited text, JSON lines, gzip or whole JSON files; the collection decides which document of a
 * code stays; the writers turn it into shards, a search index, alternatives and demo documents.
 * Reader tests write their input to a TempDir and look at the stored documents by code. Output
 * tests write first, then point engine::Resources at the output folder and read it back through
 * the app's own classes, so both sides must agree on names, layout and scores.
 */
#include "documents.h"
#include "engine/core/files.h"
#include "engine/core/json.h"
#include "engine/core/resources.h"
#include "kavero/assessment/alternatives.h"
#include "kavero/assessment/product_score.h"
#include "kavero/products/open_food_facts.h"
#include "kavero/products/package_search.h"
#include "outputs.h"
#include "readers.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace kavero::offline {
namespace {

using engine::OrderedJson;
using testing::TempDir;

OrderedJson Stored(const Collection& set, const std::string& code)
{
    // A missing code records a test failure and yields a null JSON value, so the end iterator is
    // not dereferenced.
    const auto it = set.Documents().find(code);
    EXPECT_NE(it, set.Documents().end()) << code;
    return it == set.Documents().end() ? OrderedJson() : OrderedJson::parse(it->second);
}

// ASSERT_TRUE returns without a value when it fails, so this helper has to return void.
void Write(const std::filesystem::path& file, std::string_view text)
{
    ASSERT_TRUE(engine::Files::WriteAtomic(file, text));
}

// The EAN-13 code 4000000000000 + 10 × n with its check digit.
std::string Code(int n)
{
    // Multiplying by 10 leaves a zero in the last place for the check digit, and the cast keeps
    // the product out of int range limits. For n = 1 the start is 4000000000010.
    std::string code = std::to_string(4000000000000 + static_cast<long long>(n) * 10);
    int sum = 0;
    for (std::size_t d = 0; d < 12; ++d) {
        sum += (code[d] - '0') * (d % 2 == 0 ? 1 : 3);
    }
    // The weights 1 and 3 alternate from the left. For n = 1 the sum is 4 + 3 = 7, so the digit is
    // 3 and the code 4000000000013. The outer % 10 matters when the sum is a multiple of ten: n =
    // 2 gives 4 + 6 = 10, and the digit must be 0, not 10.
    code.back() = static_cast<char>('0' + (10 - sum % 10) % 10);
    return code;
}

TEST(CollectionTest, KeepsValidNamedCodesAndTheFullestDocument)
{
    Collection set;
    EXPECT_FALSE(set.Add({{"product_name", "No code"}}));
    // The first twelve digits give the sum 57, so the check digit has to be 3; a 4 is refused.
    EXPECT_FALSE(set.Add({{"code", "3017620422004"}, {"product_name", "Bad digit"}}));
    EXPECT_FALSE(set.Add({{"code", "3017620422003"}, {"product_name", "  "}}));
    // The spaces around the code are stripped before it becomes the key, so this document and the
    // next two compete for one entry.
    EXPECT_TRUE(set.Add({{"code", " 3017620422003 "}, {"product_name", "Thin"}}));
    EXPECT_TRUE(set.Add({{"code", "3017620422003"},
                         {"product_name", "Full"},
                         {"brands", "Ferrero"},
                         {"nutriments", {{"sugars_100g", 56.3}, {"fat_100g", 30.9}}}}));
    // This one has a brand but no nutriments, so it loses to the stored document. Add still
    // returns true: the result tells that the document was valid, not that it was kept.
    EXPECT_TRUE(set.Add({{"code", "3017620422003"}, {"product_name", "Thin again"}, {"brands", "x"}}));
    // A number is accepted as a code, here one of eight digits with its own valid check digit. The
    // English name stands in for the absent product_name and is stored under that key.
    EXPECT_TRUE(set.Add({{"code", 96385074}, {"product_name_en", "Numeric code, English name"}}));
    // Codes out of order: one before the last, then a fuller document of it.
    EXPECT_TRUE(set.Add({{"code", "4000000000013"}, {"product_name", "Between"}}));
    EXPECT_TRUE(set.Add({{"code", "4000000000013"}, {"product_name", "Between, fuller"}, {"brands", "b"}}));

    ASSERT_EQ(set.Documents().size(), 3u);
    ASSERT_EQ(set.DocumentFacts().size(), 3u);
    EXPECT_EQ(Stored(set, "4000000000013")["product_name"], "Between, fuller");
    EXPECT_EQ(set.DocumentFacts().at("4000000000013").name, "Between, fuller");
    EXPECT_EQ(Stored(set, "3017620422003")["product_name"], "Full");
    EXPECT_EQ(Stored(set, "96385074")["product_name"], "Numeric code, English name");
    EXPECT_EQ(set.Drops().noCode, 1u);
    EXPECT_EQ(set.Drops().badCheckDigit, 1u);
    EXPECT_EQ(set.Drops().noName, 1u);
    // A repeated code counts as a duplicate whichever document wins: "Full" over "Thin", "Thin
    // again" losing, and "Between, fuller" over "Between".
    EXPECT_EQ(set.Drops().duplicates, 3u);
}

TEST(CollectionTest, DocumentsAreStoredAsTheirDump)
{
    // Minified has to give the same bytes as the library's dump. The cases cover what a
    // hand-written serialiser gets wrong: control characters next to 0x7f, which stays unescaped,
    // floats with a whole value, negative zero, an integer above the signed 64-bit range, empty
    // containers, and NaN and infinity, which the dump writes as null.
    const OrderedJson cases[] = {
        {{"code", "3017620422003"}, {"product_name", "Quotes \" and \\ back\\slash"}},
        {{"text", "tab\t new\nline \r \b \f \x01 \x1f \x7f end"}},
        {{"text", "ā Ё € 😀"}, {"empty", ""}, {"keys \"quoted\"", "x"}},
        {{"nutriments", {{"a", 5.0}, {"b", 0.1}, {"c", 1e20}, {"d", 1e-7}, {"e", -0.0}, {"f", 123456789012.5}}}},
        {{"n", -42}, {"u", 18446744073709551615u}, {"z", 0}, {"t", true}, {"f", false}, {"null", nullptr}},
        {{"nested", {{"list", OrderedJson::array()}, {"object", OrderedJson::object()}, {"mixed", {1, "two", 3.5}}}}},
        {{"nan", std::nan("")}, {"inf", HUGE_VAL}},
        OrderedJson::object(),
    };
    for (const OrderedJson& document : cases) {
        const auto minified = Minified(document);
        ASSERT_TRUE(minified) << document.dump();
        EXPECT_EQ(*minified, document.dump()) << document.dump();
    }
    // Every character that is escaped, at each place in and around a block of eight bytes.
    for (const char special : {'"', '\\', '\x01', '\n', '\x1f'}) {
        // Eighteen offsets in a row put the first special character on each remainder modulo eight
        // at least twice. The second one, after a multibyte letter and more text, falls at a
        // different distance from the start.
        for (std::size_t at = 0; at < 18; ++at) {
            const OrderedJson document = {{"text", std::string(at, 'x') + special + "ÿyyyyyyy" + special}};
            // An empty result turns into "", which equals no dump, so a refusal shows up as a
            // mismatch.
            EXPECT_EQ(Minified(document).value_or(""), document.dump()) << document.dump();
        }
    }
    // Text that is not UTF-8 is left to the dump with replacement characters.
    EXPECT_FALSE(Minified({{"name", "bad \xff byte"}}));
    // Keys must be checked for valid UTF-8 as well as values.
    EXPECT_FALSE(Minified({{"bad \xc3 key", 1}}));
    Collection set;
    // The collection accepts such a document and stores it with U+FFFD in place of each bad byte.
    // The facts have to show the same replaced text, with the spaces around the quantity trimmed.
    ASSERT_TRUE(set.Add({{"code", "3017620422003"}, {"product_name", "Nute\xffla"}, {"quantity", " 400\xc3 g "}}));
    EXPECT_EQ(Stored(set, "3017620422003")["product_name"], "Nute\ufffdla");
    const auto& facts = set.DocumentFacts().at("3017620422003");
    EXPECT_EQ(facts.name, "Nute\ufffdla");
    EXPECT_EQ(facts.quantity, "400\ufffd g");
}

TEST(ReadersTest, TabSeparatedExport)
{
    TempDir dir;
    // The first code cell is a rounded number, 8,02E+12, from which the digits cannot be
    // recovered, so the reader has to take 8019514075369 from the url. The second row is the
    // opposite: a whole code, no url, and otherwise empty cells.
    Write(dir / "export.csv",
          "code\turl\tproduct_name\tbrands\tcategories_tags\tallergens_tags\tnutrition_grade_fr\tsugars_"
          "100g\tsalt_100g\n"
          "8,02E+12\thttps://it.openfoodfacts.org/product/8019514075369/x\tPasta\tBrand A,Brand B\t"
          "en:pastas, en:cereal-products\ten:gluten\td\t3,5\t0.01\n"
          "3017620422003\t\tSpread\t\t\t\t\t\t\n");
    Collection set;
    ReadCsv(dir / "export.csv", set);
    ASSERT_EQ(set.Documents().size(), 2u);
    const OrderedJson pasta = Stored(set, "8019514075369");
    EXPECT_EQ(pasta["brands"], "Brand A,Brand B");
    // Tag cells become arrays, with the space after a comma removed. The grade column is stored
    // under nutriscore_grade and the decimal comma of "3,5" is read as a point, so that the
    // document has the shape the app's parser expects.
    EXPECT_EQ(pasta["categories_tags"], OrderedJson::array({"en:pastas", "en:cereal-products"}));
    EXPECT_EQ(pasta["allergens_tags"], OrderedJson::array({"en:gluten"}));
    EXPECT_EQ(pasta["nutriscore_grade"], "d");
    EXPECT_EQ(pasta["nutriments"]["sugars_100g"], 3.5);
    const OrderedJson spread = Stored(set, "3017620422003");
    EXPECT_FALSE(spread.contains("allergens_tags")) << "an empty cell says nothing";

    // The app reads the document as the API's.
    const Product p = OpenFoodFacts::Parse(pasta.dump());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Brand, "Brand A");
    EXPECT_EQ(p->Categories, (std::vector<std::string>{"pastas", "cereal-products"}));
    EXPECT_FLOAT_EQ(p->Sugars, 3.5f);
}

TEST(ReadersTest, CommaSeparatedExportWithQuotesAndADamagedHeader)
{
    TempDir dir;
    // The header cell "11:23 AM" stands where the brands column should be, yet its cell must still
    // end up in brands: the result is "Kaiber", not the lower-case "kaiber" of brands_tags. Inside
    // quotes a doubled quote means one quote and a comma does not split the cell. The code again
    // comes from the url, with its leading zero.
    Write(dir / "export.csv", "code,url,product_name,11:23 AM,brands_tags,labels_tags\n"
                              "4.68E+11,http://world-en.openfoodfacts.org/product/0468210091162/"
                              "beer,\"Premium \"\"Beer\"\", lager\","
                              "Kaiber,kaiber,\"en:organic,en:eu-organic\"\n");
    Collection set;
    ReadCsv(dir / "export.csv", set);
    const OrderedJson beer = Stored(set, "0468210091162");
    EXPECT_EQ(beer["product_name"], "Premium \"Beer\", lager");
    EXPECT_EQ(beer["brands"], "Kaiber");
    EXPECT_EQ(beer["labels_tags"], OrderedJson::array({"en:organic", "en:eu-organic"}));
}

TEST(ReadersTest, JsonLinesOfExportsAndThinExtracts)
{
    TempDir dir;
    // The first line uses the key names of a thin extract, which must be mapped to the usual ones.
    // The blank line and "not json" are skipped without ending the read, and the last line counts
    // although no newline follows it.
    Write(
        dir / "lines.jsonl",
        R"({"barcode_id": "4600068009043", "product_name": "Квас", "ingredients": "вода", "product_image": "https://img/front_ru.5.400.jpg", "fat_amount": "", "sugar": "5,5", "salt": "0.1"})"
        "\n\n"
        R"({"code": "3017620422003", "product_name": "Spread", "sugars_100g": 56.3, "fat_100g": null, "brands": "Ferrero", "unrelated": [1, 2]})"
        "\nnot json\n"
        R"({"code": "96385074", "product_name": "Full", "nutriments": {"salt_100g": 1.2, "salt_unit": "g", "nova": 4}, "categories_tags": ["en:snacks"]})");
    Collection set;
    ReadJsonLines(dir / "lines.jsonl", set);
    ASSERT_EQ(set.Documents().size(), 3u);
    const OrderedJson kvass = Stored(set, "4600068009043");
    EXPECT_EQ(kvass["ingredients_text"], "вода");
    EXPECT_EQ(kvass["image_front_url"], "https://img/front_ru.5.400.jpg");
    // The small image is derived from the big one by changing its size part, .400. to .200.,
    // because the extract gives just one address.
    EXPECT_EQ(kvass["image_front_small_url"], "https://img/front_ru.5.200.jpg");
    // The empty fat_amount adds no nutrient, rather than a zero that would look like a measured
    // value. "5,5" and "0.1" are turned from text into numbers.
    EXPECT_EQ(kvass["nutriments"], (OrderedJson{{"sugars_100g", 5.5}, {"salt_100g", 0.1}}));
    const OrderedJson spread = Stored(set, "3017620422003");
    EXPECT_EQ(spread["nutriments"], (OrderedJson{{"sugars_100g", 56.3}}));
    EXPECT_FALSE(spread.contains("unrelated"));
    // Of the nested nutriments just salt_100g is kept; the unit and the nova entry are dropped.
    EXPECT_EQ(Stored(set, "96385074")["nutriments"], (OrderedJson{{"salt_100g", 1.2}}));
}

// A kept value read from JSON lines is stored exactly as a text parse of it would store it.
TEST(ReadersTest, JsonLinesValuesKeepTheirTextParseForm)
{
    // The values go into "brands", which is kept whatever its JSON type. Among them are escapes
    // with a surrogate pair, both zeros with a minus sign, the largest signed and unsigned 64-bit
    // integers, and an object with a repeated key, where the last value wins in the first key's
    // place.
    const char* values[] = {
        R"("plain")",
        R"("\u00e9\/\"\\\t\u0001 \ud83c\udf6b")",
        "0",
        "-0",
        "-0.0",
        "1.0",
        "-17",
        "9223372036854775807",
        "18446744073709551615",
        "1e300",
        "0.1",
        "2.5e-7",
        "true",
        "false",
        R"([1, "a", [], {}, null, -2.25])",
        R"({"b": 1, "a": {"c": [true]}})",
        R"({"a": 1, "b": 2, "a": 3})",
    };
    TempDir dir;
    std::string lines;
    for (std::size_t i = 0; i < std::size(values); ++i) {
        // Each value gets a product code of its own, so no line is dropped as a duplicate of
        // another.
        lines += R"({"code": ")" + Code(static_cast<int>(i)) + R"(", "product_name": "A", "brands": )" + values[i] +
                 "}\n";
    }
    Write(dir / "lines.jsonl", lines);
    Collection set;
    ReadJsonLines(dir / "lines.jsonl", set);
    for (std::size_t i = 0; i < std::size(values); ++i) {
        // The dumps are compared, not the values: as JSON values 1.0 equals 1 and -0.0 equals 0,
        // so a lost number type or sign would go unnoticed.
        EXPECT_EQ(Stored(set, Code(static_cast<int>(i)))["brands"].dump(), OrderedJson::parse(values[i]).dump())
            << values[i];
    }
}

// JSON lines are written out without a tree; a list answer of the same products goes through the tree.
// Both must store the same documents with the same facts, and count the same drops.
TEST(ReadersTest, JsonLinesAreStoredAsTheTreeWouldStoreThem)
{
    const char* products[] = {
        // A repeated key keeps its first place and its last value, in nested objects too.
        R"({"code": "3017620422003", "brands": "A", "product_name": "Spread", "brands": ["Ferrero", "B"], "quantity": " 400 g "})",
        R"({"code": "3017620422010", "product_name": "", "product_name_en": " English ", "labels_tags": {"x": 1, "y": 2, "x": 3}})",
        // Nutrients from the nested object, the top level and the thin keys, merged where they first came.
        R"({"sugars_100g": "1,5", "code": "3017620422027", "product_name": "N", "nutriments": {"salt_100g": 2, "sugars_100g": 3, "fat_100g": -1}, "fat_amount": "4.25", "salt": "x"})",
        R"({"barcode_id": " 4600068009043 ", "product_name": "Квас", "product_image": "https://img/a.400.jpg", "image_front_small_url": "small", "code": null})",
        R"({"code": 96385074, "product_name": "Numeric", "categories_tags": ["en:snacks"], "nutriscore_grade": "b", "serving_quantity": 1.0})",
        R"({"code": "96385074", "product_name": "Numeric, fuller", "categories_tags": [], "brands": "Big, Small", "allergens_tags": [], "traces_tags": {}, "quantity": "1 kg", "labels_tags": ["en:x"], "ingredients_text": "y"})",
        R"({"code": "3017620422003", "product_name": "Thinner"})",
        R"({"code": "3017620422004", "product_name": "Bad digit"})",
        R"({"code": "3017620422034", "product_name": "  "})",
        R"({"product_name": "No code"})",
        R"({"code": -5, "product_name": "Negative"})",
        R"({"code": "3017620422041", "product_name": "Escapes \"\\\/\t\u0001 \ud83c\udf6b", "image_front_url": "big", "additives_n": 0, "ingredients_n": -2, "nutriscore_grade": null})",
    };
    TempDir dir;
    std::string lines;
    std::string list = R"({"products": [)";
    // The same product strings feed both inputs, one per line and joined into a "products" array,
    // in the same order. The order matters, since it decides which document of a repeated code
    // comes first.
    for (std::size_t i = 0; i < std::size(products); ++i) {
        lines += std::string(products[i]) + "\n";
        list += (i == 0 ? "" : ",") + std::string(products[i]);
    }
    list += "]}";
    Write(dir / "lines.jsonl", lines);
    Write(dir / "list.json", list);
    Collection direct;
    ReadJsonLines(dir / "lines.jsonl", direct);
    Collection tree;
    ReadJsonFile(dir / "list.json", tree);

    EXPECT_EQ(direct.Seen(), tree.Seen());
    EXPECT_EQ(direct.Drops().noCode, tree.Drops().noCode);
    EXPECT_EQ(direct.Drops().badCheckDigit, tree.Drops().badCheckDigit);
    EXPECT_EQ(direct.Drops().noName, tree.Drops().noName);
    EXPECT_EQ(direct.Drops().duplicates, tree.Drops().duplicates);
    EXPECT_EQ(direct.Documents(), tree.Documents());
    ASSERT_EQ(direct.DocumentFacts().size(), tree.DocumentFacts().size());
    // The sizes were asserted equal above, so going through one side is enough: a code that the
    // other side lacks makes at() throw and fails the test.
    for (const auto& [code, facts] : tree.DocumentFacts()) {
        const auto& other = direct.DocumentFacts().at(code);
        EXPECT_EQ(other.fullness, facts.fullness) << code;
        EXPECT_EQ(other.name, facts.name) << code;
        EXPECT_EQ(other.brand, facts.brand) << code;
        EXPECT_EQ(other.quantity, facts.quantity) << code;
        EXPECT_EQ(other.image, facts.image) << code;
        EXPECT_EQ(other.mayRate, facts.mayRate) << code;
    }
    // Agreement alone would also hold if both paths made the same mistake, so a few results are
    // checked against fixed values. Here the repeated "brands" key has to end with its last value.
    EXPECT_EQ(Stored(direct, "3017620422003")["brands"], OrderedJson::array({"Ferrero", "B"}));
    // The fuller document replaces the earlier one as a whole. "Big" is the first of its brands,
    // and the grade "b" of the replaced document is not carried over: the winner has neither grade
    // nor nutriments, so it may not be rated.
    EXPECT_EQ(direct.DocumentFacts().at("96385074").brand, "Big");
    EXPECT_FALSE(direct.DocumentFacts().at("96385074").mayRate);
}

TEST(ReadersTest, GzipJsonLinesOfOneOrMoreMembers)
{
    TempDir dir;
    std::string first;
    std::string second;
    // The first 200 products go to one text and the other 100 to the second, so a reader that
    // stops after the first gzip member ends up with 200 documents instead of 300.
    for (int i = 0; i < 300; ++i) {
        (i < 200 ? first : second) +=
            R"({"code": ")" + Code(i) + R"(", "product_name": "Product )" + std::to_string(i) + "\"}\n";
    }
    // An unreadable line at the end has to be skipped in compressed input just as in plain input.
    second += "not json\n";
    Write(dir / "plain.jsonl", first + second);
    // One member, and two members one after the other (as `cat a.gz b.gz` makes them).
    WriteGzip(dir / "one.jsonl.gz", first + second);
    WriteGzip(dir / "a.gz", first);
    WriteGzip(dir / "b.gz", second);
    Write(dir / "two.jsonl.gz", *engine::Files::ReadAll(dir / "a.gz") + *engine::Files::ReadAll(dir / "b.gz"));
    Collection plain;
    ReadJsonLines(dir / "plain.jsonl", plain);
    ASSERT_EQ(plain.Documents().size(), 300u);
    for (const char* name : {"one.jsonl.gz", "two.jsonl.gz"}) {
        Collection set;
        ReadJsonLines(dir / name, set);
        EXPECT_EQ(set.Documents(), plain.Documents()) << name;
        EXPECT_EQ(set.Seen(), plain.Seen()) << name;
    }
    // A file cut short is an error, not a shorter set.
    const std::string whole = *engine::Files::ReadAll(dir / "one.jsonl.gz");
    // Half of the compressed bytes hold the start of a valid stream but not its end. The reader
    // has to throw instead of returning the products it could decode so far.
    Write(dir / "cut.jsonl.gz", whole.substr(0, whole.size() / 2));
    Collection cut;
    EXPECT_THROW(ReadJsonLines(dir / "cut.jsonl.gz", cut), std::runtime_error);
}

TEST(ReadersTest, JsonAnswersAndNameLists)
{
    TempDir dir;
    // Three layouts go through one reader: an answer with its code beside the product and not
    // inside it, a list under "products", and an object keyed by code whose short names, such as
    // "brand", are mapped to the document's keys.
    Write(dir / "answer.json",
          R"({"code": "3017620422003", "status": 1, "product": {"product_name": "Spread"}})");
    Write(
        dir / "list.json",
        R"({"count": 2, "products": [{"code": "96385074", "product_name": "A"}, {"code": "1", "product_name": "B"}]})");
    Write(dir / "names.json",
          R"({"4006381333931": {"name": "Pen", "brand": "Stabilo", "quantity": "1 pc"}})");
    Collection set;
    for (const char* file : {"answer.json", "list.json", "names.json"}) {
        ReadJsonFile(dir / file, set);
    }
    EXPECT_EQ(set.Documents().size(), 3u);
    EXPECT_EQ(Stored(set, "3017620422003")["product_name"], "Spread");
    EXPECT_EQ(Stored(set, "4006381333931")["brands"], "Stabilo");
    // The rejected entry is product "B" of the list, whose code "1" is no valid product code.
    EXPECT_EQ(set.Drops().badCheckDigit, 1u);
}

// Fixture for tests that read the written files back through the app. The app classes keep static
// state, so it is reset before each test, or documents loaded from an earlier test's folder could
// be served, and again afterwards, so nothing leaks into later tests. GoogleTest builds _app
// before SetUp runs and destroys it after TearDown.
class OutputsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OpenFoodFacts::ResetForTests();
        PackageSearch::ResetForTests();
        Alternatives::ResetForTests();
    }
    void TearDown() override { SetUp(); }

    static OrderedJson Full(std::string code, std::string name, float sugars)
    {
        // A document complete enough to be scored. Tests vary the sugars to get different scores,
        // and both categories put it into two alternatives lists. The empty additives list is
        // spelled OrderedJson::array(), as bare braces would not make an array.
        return {{"code", code},
                {"product_name", name},
                {"brands", "Brand, Other"},
                {"quantity", "500 g"},
                {"categories_tags", {"en:yogurts", "en:fruit-yogurts"}},
                {"additives_tags", OrderedJson::array()},
                {"additives_n", 0},
                {"ingredients_text", "milk"},
                {"image_front_small_url", "http://img/" + code + ".jpg"},
                {"nutriments",
                 {{"energy-kj_100g", 400},
                  {"sugars_100g", sugars},
                  {"saturated-fat_100g", 1},
                  {"salt_100g", 0.1},
                  {"fiber_100g", 0},
                  {"proteins_100g", 4},
                  {"fat_100g", 2}}}};
    }

    testing::FreshApp _app;
};

TEST_F(OutputsTest, TheAppReadsWhatTheToolWrites)
{
    Collection set;
    ASSERT_TRUE(set.Add(Full("4000000000013", "Plain yogurt", 3)));
    ASSERT_TRUE(set.Add(Full("4000000000020", "Sweet yogurt", 25)));
    ASSERT_TRUE(set.Add(Full("4000000000037", "Sweetest yogurt", 40)));
    // Rated by its grade alone, without nutriments; and one that cannot be rated at all.
    ASSERT_TRUE(set.Add({{"code", Code(4)}, {"product_name", "Graded yogurt"}, {"nutriscore_grade", "a"},
                         {"categories_tags", {"en:fruit-yogurts"}}}));
    ASSERT_TRUE(set.Add({{"code", Code(5)}, {"product_name", "Unknown yogurt"}, {"categories_tags", {"en:fruit-yogurts"}}}));
    TempDir out;
    // A shard left by an earlier run. Shards are named after the last two digits of the code, and
    // the five codes here end in 13, 20, 37, 44 and 51, so nothing overwrites 77 and it has to be
    // removed.
    Write(out / "Offline" / "77.json.gz", "stale");
    WriteShards(set, out.Path());
    WriteIndex(set, out.Path());
    WriteAlternatives(set, out.Path());
    // The document of the first code is written as the demo for the second one. The next call
    // fails because 4000000000099, though a valid code, is not in the set; the demo already
    // written under that name stays and is read below.
    ASSERT_TRUE(WriteDemo(set, "4000000000013", "4000000000099", out.Path()));
    EXPECT_FALSE(WriteDemo(set, "4000000000099", "4000000000099", out.Path()));
    EXPECT_FALSE(std::filesystem::exists(out / "Offline" / "77.json.gz"));

    // The root is set after the writers are done and before the first lookup, as the app classes
    // load from it. The count includes the product that cannot be rated.
    engine::Resources::SetRoot(out.Path());
    EXPECT_EQ(OpenFoodFacts::OfflineCount(), 5);
    const Product sweet = OpenFoodFacts::FindOffline("4000000000020");
    ASSERT_TRUE(sweet);
    EXPECT_EQ(sweet->Name, "Sweet yogurt");

    const auto index = PackageSearch::ByCode("4000000000013");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->brand, "Brand");
    EXPECT_EQ(index->quantity, "500 g");
    EXPECT_EQ(index->image, "http://img/4000000000013.jpg");
    // The search terms join name, first brand and quantity in normalised form; "Other" from the
    // brands is left out.
    EXPECT_EQ(index->terms, "plain yogurt brand 500 g");

    // The alternatives list holds the app's own scores, best first.
    const auto text = engine::Resources::LoadText("Offline/alternatives");
    ASSERT_TRUE(text);
    const auto alternatives = engine::ParseJson(*text);
    ASSERT_TRUE(alternatives);
    const auto& cats = (*alternatives)["cats"];
    ASSERT_EQ(cats.size(), 2u);
    EXPECT_EQ(cats[0]["c"], "en:fruit-yogurts");
    std::vector<int> scores;
    std::set<std::string> listed;
    for (const auto& item : cats[0]["i"]) {
        const std::string entry = item.get<std::string>();
        const std::string code = entry.substr(0, entry.find('|'));
        // An entry starts with the code, a bar and the score. stoi stops at the first character
        // that is not a digit, so text after the score would not disturb it.
        const int score = std::stoi(entry.substr(entry.find('|') + 1));
        EXPECT_EQ(ProductScore::Compute(*OpenFoodFacts::FindOffline(code)).Total, score) << entry;
        scores.push_back(score);
        listed.insert(code);
    }
    // Four of the five are listed: the three full documents and the one rated by its grade. The
    // product without grade or nutriments is left out, as it has no score to be ordered by.
    ASSERT_EQ(scores.size(), 4u);
    EXPECT_TRUE(listed.contains(Code(4)));
    EXPECT_FALSE(listed.contains(Code(5)));
    // Ascending when read backwards means best first, and equal scores are allowed.
    EXPECT_TRUE(std::is_sorted(scores.rbegin(), scores.rend()));

    const auto demo = engine::Resources::LoadText("Demo/4000000000099");
    ASSERT_TRUE(demo);
    const Product p = OpenFoodFacts::Parse(*demo);
    ASSERT_TRUE(p);
    // The demo carries the code it is written for, not the code of the document it was made from.
    EXPECT_EQ(p->Barcode, "4000000000099");
    EXPECT_EQ(p->Name, "Plain yogurt");
}

TEST_F(OutputsTest, DemoCategoriesComeFromTheExportWhenItHasThem)
{
    Collection set;
    // The set and the export hold the same product with different categories, so the result shows
    // which side was used.
    OrderedJson vandalised = Full("4000000000013", "Spread", 50);
    vandalised["categories_tags"] = {"en:desserts", "en:frozen-foods"};
    ASSERT_TRUE(set.Add(vandalised));
    ASSERT_TRUE(set.Add(Full("4000000000020", "Other", 5)));

    Collection exported;
    OrderedJson real = Full("4000000000013", "Spread", 50);
    real["categories_tags"] = {"en:spreads", "en:sweet-spreads"};
    ASSERT_TRUE(exported.Add(real));
    // The export knows this product but has no categories for it, which must not wipe out those of
    // the chosen document.
    OrderedJson untagged = Full("4000000000020", "Other", 5);
    untagged.erase("categories_tags");
    ASSERT_TRUE(exported.Add(untagged));

    TempDir out;
    ASSERT_TRUE(WriteDemo(set, "4000000000013", "4000000000013", out.Path(), &exported));
    ASSERT_TRUE(WriteDemo(set, "4000000000020", "4000000000020", out.Path(), &exported));
    engine::Resources::SetRoot(out.Path());
    const Product spread = OpenFoodFacts::Parse(*engine::Resources::LoadText("Demo/4000000000013"));
    ASSERT_TRUE(spread);
    EXPECT_EQ(spread->Categories, (std::vector<std::string>{"spreads", "sweet-spreads"}));
    // Without tags in the export the chosen document keeps its own.
    const Product other = OpenFoodFacts::Parse(*engine::Resources::LoadText("Demo/4000000000020"));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->Categories, (std::vector<std::string>{"yogurts", "fruit-yogurts"}));
}

// Enough products for the writers to split the work: the files are the dumps of the whole objects, in
// code order, whichever thread wrote which part.
TEST_F(OutputsTest, LargeSetsAreWrittenInCodeOrder)
{
    Collection set;
    // Names, brands and quantities whose search words are easy to get wrong: entities (which the app
    // decodes when it reads the index, some encoded twice), accents, a Greek final sigma, punctuation.
    const std::vector<std::string> names = {"Jogurts &amp; medus", "Crème brûlée", "ΚΡΕΜΑ ΓΑΛΑΚΤΟΣ",
                                            "&amp;lt;Sale&amp;gt;", "... Yogurt", "Bio-Müsli/Čaj"};
    const std::vector<std::string> brands = {"Brand, Other", "Ben &amp; Jerry's", "ŌTSUKA", "", "-"};
    const std::vector<std::string> quantities = {"500 g", "1,5 l", "", "½ kg"};
    for (int i = 0; i < 5000; ++i) {
        // One step more than there are names, the extra one giving plain "Yogurt": i = 6 makes
        // "Yogurt 6" and i = 7 starts again with names[0]. The cycles of 7 names, 5 brands and 4
        // quantities share no factor, so each of the 140 combinations turns up within the first
        // 140 products.
        const auto n = static_cast<std::size_t>(i) % (names.size() + 1);
        const std::string name = (n == names.size() ? "Yogurt" : names[n]) + " " + std::to_string(i);
        OrderedJson document = Full(Code(i), name, static_cast<float>(i % 40));
        document["brands"] = brands[static_cast<std::size_t>(i) % brands.size()];
        document["quantity"] = quantities[static_cast<std::size_t>(i) % quantities.size()];
        ASSERT_TRUE(set.Add(std::move(document)));
    }
    TempDir out;
    WriteShards(set, out.Path());
    WriteIndex(set, out.Path());
    WriteAlternatives(set, out.Path());
    engine::Resources::SetRoot(out.Path());

    for (const std::string shard : {"00", "37", "99"}) {
        const auto text = engine::Resources::LoadText("Offline/" + shard);
        ASSERT_TRUE(text) << shard;
        const OrderedJson parsed = OrderedJson::parse(*text);
        // Parsing and dumping again must reproduce the text, which rules out stray spaces at the
        // seams between parts as well as repeated keys, since a parse would merge those.
        EXPECT_EQ(*text, parsed.dump()) << shard;
        ASSERT_FALSE(parsed.empty()) << shard;
        std::string previous;
        for (const auto& [code, document] : parsed.items()) {
            EXPECT_TRUE(code.ends_with(shard));
            // The empty string sorts before any code, so the first comparison holds; after that
            // the strict order also excludes repeats.
            EXPECT_LT(previous, code);
            EXPECT_EQ(document.dump(), set.Documents().at(code));
            previous = code;
        }
    }
    const auto index = engine::Resources::LoadText("PackageIndex");
    ASSERT_TRUE(index);
    // The file the app maps holds exactly what the app would make of the JSON.
    const auto read = PackageSearch::IndexItems(*index);
    ASSERT_TRUE(read);
    // The mapped file is compared byte for byte with one built here from the index JSON, using the
    // same normaliser as the app.
    EXPECT_EQ(engine::Files::ReadAll(out / std::string(PackageIndex::FileName)),
              PackageIndex::Build(*read, &PackageSearch::Normalize));
    const OrderedJson items = OrderedJson::parse(*index);
    EXPECT_EQ(*index, items.dump());
    ASSERT_EQ(items["items"].size(), set.Documents().size());
    // Index and collection are walked side by side, which works because both are in code order.
    // The sizes were asserted equal just before, so the iterator cannot run past the end.
    auto document = set.Documents().begin();
    for (const auto& item : items["items"]) {
        EXPECT_EQ(item["code"], document->first);
        EXPECT_EQ(item["name"], OrderedJson::parse(document->second)["product_name"]);
        // The expected terms are built from the item's own fields. An empty brand or quantity
        // still adds its space, and Normalize has to deal with that and with the entities, accents
        // and punctuation.
        EXPECT_EQ(item["terms"], PackageSearch::Normalize(item["name"].get<std::string>() + " " +
                                                          item["brand"].get<std::string>() + " " +
                                                          item["quantity"].get<std::string>()));
        ++document;
    }
    const auto alternatives = engine::Resources::LoadText("Offline/alternatives");
    ASSERT_TRUE(alternatives);
    const OrderedJson cats = OrderedJson::parse(*alternatives)["cats"];
    ASSERT_EQ(cats.size(), 2u);
    // Each product has both categories and can be rated, so the second list holds the whole set:
    // the writer does not cap its length.
    EXPECT_EQ(cats[1]["i"].size(), 5000u);
}

} // namespace
} // namespace kavero::offline
