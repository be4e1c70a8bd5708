/*
 * Checks how additive records and class names are looked up, from the choice of a language to the
 * contents of the shipped tables. The first lookup loads the database and then the class names
 * into state shared by all callers, and later lookups answer from that. Tests with files of their
 * own therefore set the resource root before they look anything up. The language is shared state
 * as well: it is set before a name is asked for, and the same record then answers in that
 * language. The tests on shipped data name no files of their own.
 */
#include "kavero/assessment/additives_db.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/text.h"
#include "kavero/assessment/additives.h"
#include "kavero/assessment/additives_test_support.h"

namespace kavero {
namespace {

using testing::AdditivesFixture;

// Sets the entries one by one in the order given, so the map's order is that of the list and a
// repeated language goes through Set twice.
AdditivesDb::LanguageMap MapOf(std::initializer_list<std::pair<std::string_view, std::string_view>> entries)
{
    AdditivesDb::LanguageMap map;
    for (const auto& [language, text] : entries) {
        map.Set(language, std::string(text));
    }
    return map;
}

using AdditivesDbPick = AdditivesFixture;

TEST_F(AdditivesDbPick, ChoosesTheLanguageThenEnglishThenTheFirst)
{
    // No files are given: the results below follow from the map and the current language alone.
    UseResources({});
    // An empty text in the language asked for counts as missing, so the first row falls through to
    // English. English itself is taken as it is, even when empty, and only a map without it gives
    // its first entry. The picked text comes back with a capital: "citronskābe" gives
    // "Citronskābe".
    const struct {
        AdditivesDb::LanguageMap names;
        std::string_view language;
        std::string_view picked;
    } cases[] = {
        {MapOf({{"lv", ""}, {"en", "citric acid"}}), "lv", "Citric acid"},
        {MapOf({{"en", "citric acid"}, {"lv", "citronskābe"}}), "lv", "Citronskābe"},
        {MapOf({{"de", "zitronensäure"}}), "lv", "Zitronensäure"},
        {MapOf({{"de", "zitronensäure"}}), "en", "Zitronensäure"},
        {MapOf({{"fr", "acide"}, {"de", "säure"}}), "ru", "Acide"}, // the first in the map's order
        {MapOf({{"en", ""}, {"de", "säure"}}), "ru", ""},           // English wins even when empty
        {MapOf({{"ru", "лимонная кислота"}}), "ru", "Лимонная кислота"},
        {MapOf({}), "lv", ""},
    };
    for (const auto& c : cases) {
        // Pick has no language parameter; it goes by the current one, so this has to come first.
        Language(c.language);
        EXPECT_EQ(AdditivesDb::Pick(c.names), c.picked) << c.picked;
    }
}

TEST_F(AdditivesDbPick, CapitalRaisesOnlyTheFirstCharacter)
{
    UseResources({});
    // The first character may take more than one byte: "ā" is two in UTF-8 and must be raised as a
    // whole. A text that starts with a digit stays as it is, so the "d" of "1,2-diol" is not
    // raised, and nothing after the first character changes.
    const struct {
        std::string_view text;
        std::string_view language;
        std::string_view capital;
    } cases[] = {
        {"", "lv", ""},
        {"ābols", "lv", "Ābols"},
        {"ёж", "ru", "Ёж"},
        {"élan vital", "en", "Élan vital"},
        {"1,2-diol", "en", "1,2-diol"},
        {"iI", "lv", "II"},
        {"Already", "en", "Already"},
    };
    for (const auto& c : cases) {
        Language(c.language);
        EXPECT_EQ(AdditivesDb::Capital(c.text), c.capital) << c.text;
    }
}

TEST(AdditivesDbLanguageMap, SettingAgainReplacesInPlace)
{
    // The second "de" overwrites "a" with "c" but keeps its place before "fr", so the size is 2,
    // not 3.
    AdditivesDb::LanguageMap map = MapOf({{"de", "a"}, {"fr", "b"}, {"de", "c"}});
    // Fatal, because the lines below dereference begin().
    ASSERT_EQ(map.Size(), 2u);
    EXPECT_EQ(map.begin()->first, "de");
    EXPECT_EQ(map.begin()->second, "c");
    EXPECT_EQ(*map.Find("fr"), "b");
    // A language that is not in the map gives a null pointer, not an empty text; the two differ
    // for Pick.
    EXPECT_EQ(map.Find("lv"), nullptr);
}

using AdditivesDbRead = AdditivesFixture;

TEST_F(AdditivesDbRead, ReadsEveryFieldOfAnItem)
{
    // One load covers several irregular inputs: a code that occurs twice, a code in lower case, a
    // property repeated within an object, a number among the class tags, a property the reader
    // does not know, and values of the wrong type.
    UseResources({{"AdditivesDb.json", R"j({"items": [
        {"code": "E322", "names": {"en": "old"}},
        {"code": "e322i", "names": {"en": "lecithin", "lv": "lecitīns", "en": "Lecithin"},
         "classes": ["en:emulsifier", 7, "en:antioxidant"], "vegan": "maybe", "vegetarian": "yes", "palm": "no",
         "efsa_title": "Opinion", "efsa_url": "https://example.org/o", "efsa_date": "2017-04-06", "adi": "n/a",
         "overexposure": "en:no", "wiki": {"en": "Lecithin"}, "unknown": 1},
        {"code": "E322", "names": ["not", "an", "object"], "classes": "en:emulsifier", "vegan": 1,
         "wiki": "Lecithin"}]})j"}});

    const AdditivesDb::Record* child = AdditivesDb::Get("E322I");
    ASSERT_NE(child, nullptr);
    // The record keeps the code as the file spells it; only the key of the lookup is in upper
    // case.
    EXPECT_EQ(child->Code, "e322i");
    ASSERT_EQ(child->Names.Size(), 2u);
    EXPECT_EQ(child->Names.begin()->second, "Lecithin"); // the repeated property replaced the first
    // The number 7 is passed over, and the tags around it stay in their order.
    EXPECT_EQ(child->Classes, (std::vector<std::string>{"en:emulsifier", "en:antioxidant"}));
    EXPECT_EQ(child->Vegan, "maybe");
    EXPECT_EQ(child->Vegetarian, "yes");
    EXPECT_EQ(child->Palm, "no");
    EXPECT_EQ(child->EfsaTitle, "Opinion");
    EXPECT_EQ(child->EfsaUrl, "https://example.org/o");
    EXPECT_EQ(child->EfsaDate, "2017-04-06");
    EXPECT_EQ(child->Adi, "n/a");
    EXPECT_EQ(child->Overexposure, "en:no");
    EXPECT_EQ(child->WikiTitle("en"), "Lecithin");
    // Unlike Name(), WikiTitle does not fall back to English: a language without a title gives no
    // value.
    EXPECT_EQ(child->WikiTitle("lv"), std::nullopt);
    // Name() goes by the current language, so the record fetched before the switch now answers in
    // Latvian.
    Language("lv");
    EXPECT_EQ(child->Name(), "Lecitīns");

    // The later E322 replaced the first; its values of the wrong type are left out.
    const AdditivesDb::Record* parent = AdditivesDb::Get("E322");
    ASSERT_NE(parent, nullptr);
    // The later item replaces the earlier one whole: "old" is not carried over even though the new
    // names are unusable.
    EXPECT_TRUE(parent->Names.Empty());
    EXPECT_TRUE(parent->Classes.empty());
    EXPECT_TRUE(parent->Wiki.Empty());
    // A value of the wrong type looks the same as one that is absent: vegan is the number 1 here,
    // while adi is not given at all.
    EXPECT_EQ(parent->Vegan, std::nullopt);
    EXPECT_EQ(parent->Adi, std::nullopt);

    // The pointers are compared, not the contents: both spellings lead to the one stored record.
    EXPECT_EQ(AdditivesDb::Get("e322i"), child); // looked up in upper case, not normalised
    // An unknown sub-code is not answered with its parent E322.
    EXPECT_EQ(AdditivesDb::Get("E322II"), nullptr);
    // Values of the wrong type do not count as a failed load; the faults that do are in the next
    // test.
    EXPECT_FALSE(AdditivesDb::LoadFailed());
}

// What a lookup sees after each kind of resource fault; the database holds E1 (and E3 unless the
// reading stopped before it), the classes name en:a (and en:b).
TEST_F(AdditivesDbRead, FaultsStopTheReadingWhereTheyAre)
{
    constexpr std::string_view goodDb = R"j({"items": [{"code": "E1"}, {"code": "E3"}]})j";
    constexpr std::string_view goodClasses =
        R"j({"items": [{"tag": "en:a", "names": {"en": "Alpha"}}, {"tag": "en:b", "names": {"en": "Beta"}}]})j";
    // The database is read before the classes, and the first fault ends the whole load. With item
    // 1 (counted from 0) lacking its code, E1 is kept, E3 is not reached and the classes are not
    // read, so en:a is shown as "a". A missing file is no fault: nothing is logged, and the
    // classes are still read when only the database is missing.
    const struct {
        std::string_view name;
        std::optional<std::string_view> db;
        std::optional<std::string_view> classes;
        // Compared as a prefix of the logged line, so the rows for malformed JSON leave the rest
        // of the message open.
        std::string_view warning; // empty: no warning at all
        bool hasE1;
        bool hasE3;
        std::string_view classA;
        std::string_view classB;
    } cases[] = {
        {"both well-formed", goodDb, goodClasses, "", true, true, "Alpha", "Beta"},
        {"both missing", std::nullopt, std::nullopt, "", false, false, "a", "b"},
        {"database missing", std::nullopt, goodClasses, "", false, false, "Alpha", "Beta"},
        {"database not JSON", R"j({"items": [{"code": "E1"})j", goodClasses, "[Kavero] AdditivesDb: ", false,
         false, "a", "b"},
        {"database not an object", R"j([{"code": "E1"}])j", goodClasses,
         "[Kavero] AdditivesDb: not a JSON object", false, false, "a", "b"},
        {"database without items", R"j({"item": []})j", goodClasses,
         "[Kavero] AdditivesDb: no \"items\" array", false, false, "a", "b"},
        {"item without code", R"j({"items": [{"code": "E1"}, {"names": {}}, {"code": "E3"}]})j", goodClasses,
         "[Kavero] AdditivesDb: item 1 has no \"code\"", true, false, "a", "b"},
        {"code not a string", R"j({"items": [{"code": "E1"}, {"code": 2}, {"code": "E3"}]})j", goodClasses,
         "[Kavero] AdditivesDb: item 1 has no \"code\"", true, false, "a", "b"},
        {"classes not JSON", goodDb, "{", "[Kavero] AdditiveClasses: ", true, true, "a", "b"},
        {"class without tag", goodDb, R"j({"items": [{"tag": "en:a", "names": {"en": "Alpha"}}, {"names": {}},
         {"tag": "en:b", "names": {"en": "Beta"}}]})j",
         "[Kavero] AdditiveClasses: item 1 has no \"tag\"", true, true, "Alpha", "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs a load of its own; without the reset it would be answered from what the
        // row before had read.
        AdditivesDb::ResetForTests();
        testing::TempDir root;
        if (c.db) {
            // A row without a text leaves the file unwritten, which is how the missing files are
            // made.
            ASSERT_TRUE(engine::Files::WriteAtomic(root / "AdditivesDb.json", *c.db));
        }
        if (c.classes) {
            ASSERT_TRUE(engine::Files::WriteAtomic(root / "AdditiveClasses.json", *c.classes));
        }
        engine::Resources::SetRoot(root.Path());
        Language("en");

        // Capturing starts before the first lookup, because that is where the load runs and warns.
        testing::LogCapture log;
        const bool failed = !c.warning.empty();
        // The lookup that runs a failed load fails itself, whatever was read before the fault.
        EXPECT_EQ(AdditivesDb::Get("E1") != nullptr, c.hasE1 && !failed);
        // Later lookups answer from what was read, and the load is not tried again.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(AdditivesDb::Get("E1") != nullptr, c.hasE1);
            EXPECT_EQ(AdditivesDb::Get("E3") != nullptr, c.hasE3);
            EXPECT_EQ(AdditivesDb::ClassName("en:a"), c.classA);
            EXPECT_EQ(AdditivesDb::ClassName("en:b"), c.classB);
        }
        EXPECT_EQ(AdditivesDb::LoadFailed(), failed);
        if (failed) {
            // Fatal, because front() needs a line to read.
            ASSERT_EQ(log.Lines().size(), 1u);
            EXPECT_TRUE(log.Lines().front().starts_with(c.warning)) << log.Lines().front();
        } else {
            EXPECT_TRUE(log.Lines().empty());
        }
        // The root is cleared while the directory still exists; `root` goes away at the end of
        // this round.
        engine::Resources::SetRoot({});
    }
}

TEST_F(AdditivesDbRead, FailedFirstClassNameLookupGivesTheBareTag)
{
    // The class file is well-formed on purpose. The broken database stops the load before that
    // file is read, so the answer is the bare tag and not the "E" it holds.
    UseResources(
        {{"AdditivesDb.json", "not json"},
         {"AdditiveClasses.json", R"j({"items": [{"tag": "en:emulsifier", "names": {"en": "E"}}]})j"}});
    testing::LogCapture log;
    // A class lookup starts the load just as Get does, and so meets the fault of the database.
    EXPECT_EQ(AdditivesDb::ClassName("en:emulsifier"), "emulsifier");
    // A list of tags is answered tag by tag, and the separator is kept.
    EXPECT_EQ(AdditivesDb::ClassName("en:x, en:y"), "x, y");
    EXPECT_TRUE(AdditivesDb::LoadFailed());
    // Two class lookups have been made by now, but the load ran and warned only once.
    EXPECT_EQ(log.Count("[Kavero] AdditivesDb: "), 1);
    // An additive outside the table is still answered, without a name.
    EXPECT_EQ(Additives::Get("en:e476").Name, "");
}

// The shipped resources, built from the Open Food Facts taxonomies.
using AdditivesDbShipped = AdditivesFixture;

TEST_F(AdditivesDbShipped, NamesTheAdditivesInTheThreeLanguages)
{
    // The codes are given in upper case, as the table is keyed; E160A is the item the converter
    // writes as "E160a".
    const struct {
        std::string_view code;
        std::string_view language;
        std::string_view name;
    } cases[] = {
        {"E330", "lv", "Citronskābe"},       {"E330", "en", "Citric acid"},
        {"E330", "ru", "Лимонная кислота"},  {"E250", "lv", "Nātrija nitrīts"},
        {"E250", "ru", "Нитрит натрия"},     {"E100", "lv", "Kurkumīns"},
        {"E100", "ru", "Куркумины"},         {"E471", "lv", "Taukskābju mono- un diglicerīdi"},
        {"E160A", "lv", "Carotene"}, // no real Latvian name in the taxonomy: the English one
        {"E1520", "lv", "Propān-1,2-diols"},
    };
    for (const auto& c : cases) {
        Language(c.language);
        const AdditivesDb::Record* record = AdditivesDb::Get(c.code);
        // Fatal, because the record is dereferenced next.
        ASSERT_NE(record, nullptr) << c.code;
        EXPECT_EQ(record->Name(), c.name) << c.code << " " << c.language;
    }
    EXPECT_FALSE(AdditivesDb::LoadFailed());
}

TEST_F(AdditivesDbShipped, NamesAdditivesOutsideTheStringTable)
{
    const struct {
        std::string_view code;
        std::string_view language;
        std::string_view name;
    } cases[] = {
        {"en:e1520", "lv", "Propān-1,2-diols"},
        {"en:e422", "ru", "Глицерин"},
        {"en:e422", "en", "Glycerol"},
        {"en:e473", "lv", "Taukskābju saharozes esteri"},
    };
    for (const auto& c : cases) {
        Language(c.language);
        const AdditiveInfo info = Additives::Get(c.code);
        // The test means something only for additives without an entry in the string table; with
        // one, the name would not have to come from the database. Should such an entry be added,
        // choose another additive for the row.
        ASSERT_FALSE(Loc::Has("additive.name." + engine::Text::ToLowerInvariant(info.Code))) << c.code;
        EXPECT_EQ(Additives::LocalName(info), c.name) << c.code << " " << c.language;
    }
}

TEST_F(AdditivesDbShipped, DescribesEveryRatedAdditive)
{
    // Goes through the rated additives themselves, so one added there without a database record
    // fails here.
    for (const auto& [code, info] : Additives::Map()) {
        const AdditivesDb::Record* record = AdditivesDb::Get(code);
        ASSERT_NE(record, nullptr) << code;
        // English is what Pick falls back to, so with it an additive has a name to show whatever
        // the language.
        EXPECT_NE(record->Names.Find("en"), nullptr) << code;
    }
}

TEST_F(AdditivesDbShipped, HoldsTheFactsOfTheTaxonomy)
{
    // The values below are data, not logic: building the resources from newer taxonomies can
    // change them with no change to the code.
    Language("en");
    const AdditivesDb::Record* citric = AdditivesDb::Get("E330");
    ASSERT_NE(citric, nullptr);
    EXPECT_EQ(citric->Classes, (std::vector<std::string>{"en:antioxidant", "en:sequestrant"}));
    EXPECT_EQ(citric->Vegan, "yes");
    EXPECT_EQ(citric->EfsaDate, "2013-04-09");
    EXPECT_TRUE(citric->EfsaUrl->starts_with("https://"));
    EXPECT_EQ(citric->WikiTitle("en"), "Citric acid");
    // No intake value is recorded for this additive, which is no value at all and not an empty
    // text.
    EXPECT_EQ(citric->Adi, std::nullopt);

    const AdditivesDb::Record* caramel = AdditivesDb::Get("E150D");
    ASSERT_NE(caramel, nullptr);
    // The intake is kept as text, so it is compared with a string.
    EXPECT_EQ(caramel->Adi, "300");
    EXPECT_EQ(caramel->Overexposure, "en:no");
    const AdditivesDb::Record* nitrite = AdditivesDb::Get("E250");
    ASSERT_NE(nitrite, nullptr);
    EXPECT_EQ(nitrite->Overexposure, "en:yes");
    const AdditivesDb::Record* glycerides = AdditivesDb::Get("E471");
    ASSERT_NE(glycerides, nullptr);
    EXPECT_EQ(glycerides->Palm, "maybe");
    EXPECT_EQ(glycerides->Classes, (std::vector<std::string>{"en:emulsifier", "en:stabiliser"}));

    // The same class name is capitalised on its own but in lower case within a role, where the
    // names are joined by commas.
    const struct {
        std::string_view language;
        std::string_view stabiliser;
        std::string_view role;
    } cases[] = {
        {"en", "Stabiliser", "emulsifier, humectant"},
        {"lv", "Stabilizētājs", "emulgators, mitrumuzturētājs"},
        {"ru", "Стабилизатор", "эмульгатор, влагоудерживающий агент"},
    };
    for (const auto& c : cases) {
        Language(c.language);
        EXPECT_EQ(AdditivesDb::ClassName("en:stabiliser"), c.stabiliser);
        // Fetched again for each language, after the switch.
        EXPECT_EQ(Additives::LocalRole(Additives::Get("en:e1520")), c.role) << c.language;
    }
}

// The additive screen lists an additive's functions by class name: none may fall back to English.
TEST_F(AdditivesDbShipped, NamesEveryClassOfAnAdditiveInTheThreeLanguages)
{
    // The tags are collected from the shipped file itself, so a class that newer data brings in is
    // checked without a list to keep up here.
    const std::optional<std::string> text = engine::Files::ReadAll(engine::Resources::Root() / "AdditivesDb.json");
    ASSERT_TRUE(text);
    const std::optional<engine::OrderedJson> db = engine::ParseOrderedJson(*text);
    ASSERT_TRUE(db);
    std::set<std::string> tags;
    for (const engine::OrderedJson& item : (*db)["items"]) {
        // An item may have no classes; the empty array given as the default makes the loop pass
        // over it.
        for (const engine::OrderedJson& tag : item.value("classes", engine::OrderedJson::array())) {
            tags.insert(tag.get<std::string>());
        }
    }
    // With no tags the loops below would not run and the test would pass without checking
    // anything.
    ASSERT_FALSE(tags.empty());
    Language("en");
    std::map<std::string, std::string> english;
    for (const std::string& tag : tags) {
        // The English names are gathered before the language changes, since ClassName answers in
        // the current one.
        english[tag] = AdditivesDb::ClassName(tag);
    }
    for (const std::string_view language : {"lv", "ru"}) {
        Language(language);
        for (const std::string& tag : tags) {
            // A name equal to the English one is taken as a fallback. A class without any names is
            // caught as well, as its bare tag is the same in every language. A translation that is
            // spelled just like the English would also fail here.
            EXPECT_NE(AdditivesDb::ClassName(tag), english[tag]) << tag << " in " << language;
        }
    }
}

} // namespace
} // namespace kavero
