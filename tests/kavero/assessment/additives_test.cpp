/*
 * Checks how additive tags become codes, ratings and localised texts. Normalize turns a raw tag
 * into the upper-case code that keys Additives::Map, Get answers with the matching entry or an
 * unknown-risk one, and LocalName and LocalRole turn that entry into text. The localisation tests
 * write small JSON files with UseResources, then pick a Language, then look up, since both decide
 * the answer. The last test leaves the resources alone and checks the app's own string table
 * against the map.
 */
#include "kavero/assessment/additives.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "engine/core/text.h"
#include "kavero/assessment/additives_test_support.h"

namespace kavero {
namespace {

using testing::AdditivesFixture;

TEST(AdditivesNormalize, TurnsEverySpellingIntoOneCode)
{
    // A tag is trimmed, loses its language prefix and is upper-cased. If the table lacks the
    // result, trailing numeral letters are dropped, but the shorter code counts only if the table
    // has it: "en:e160aii" goes from E160AII to E160A, while "fr:e14xx" would shrink to E14 and so
    // stays E14XX.
    const struct {
        std::string_view tag;
        std::string_view code;
    } cases[] = {
        {"en:e330", "E330"},
        {"  e450i \t", "E450"},      // trimmed, Roman numeral dropped
        {"en:e160aii", "E160A"},     // letter kept, numeral dropped
        {"en:e1400", "E1400"},       // not in the table: kept whole
        {"fr:e14xx", "E14XX"},       // E14 is not in the table either
        {"en:lecithin", "LECITHIN"}, // not an E-number: only upper-cased
        {"E322I", "E322"},
        {"en:e450iv", "E450"},
        {"en:e407a", "E407A"}, // a letter that is no numeral stays
        {"en:e150d", "E150D"},
        {"E472e", "E472E"}, // the table's own letter code is found before any shortening
        {"en:e471 ", "E471"},
        {"e", "E"},
        {"eix", "EIX"}, // shortened to "E", which is no entry
        {"en:", ""},
        {"", ""},
        {"a:b:c", "B:C"}, // only the first colon separates the language
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Additives::Normalize(c.tag), c.code) << c.tag;
    }
}

TEST(AdditivesNormalize, CollapsesSubNumberedDuplicates)
{
    std::set<std::string> distinct;
    for (const char* tag : {"en:e450i", "en:e450", "en:E450ii"}) {
        distinct.insert(Additives::Normalize(tag));
    }
    EXPECT_EQ(distinct, std::set<std::string>{"E450"});
}

TEST(AdditivesTable, HoldsTheSeventyFourRatedCodes)
{
    const auto& map = Additives::Map();
    // The four rated groups below add up to this total: 26 + 20 + 22 + 6 = 74. A new or re-rated
    // entry has to change the counts too.
    ASSERT_EQ(map.size(), 74u);
    std::map<Risk, int> perRisk;
    for (const auto& [key, info] : map) {
        EXPECT_EQ(key, info.Code);
        // Normalize yields upper-case codes, so an entry under a lower-case key could not be found
        // from a tag.
        EXPECT_EQ(key, engine::Text::ToUpperInvariant(key));
        ++perRisk[info.Risk];
    }
    EXPECT_EQ(perRisk[Risk::None], 26);
    EXPECT_EQ(perRisk[Risk::Limited], 20);
    EXPECT_EQ(perRisk[Risk::Moderate], 22);
    EXPECT_EQ(perRisk[Risk::High], 6);
    // operator[] adds a zero for a missing risk, so this passes when no entry is rated Unknown.
    // That value is left for codes outside the table.
    EXPECT_EQ(perRisk[Risk::Unknown], 0);
}

TEST(AdditivesTable, RowsCarryRiskRoleAndReason)
{
    // The values go in by position: code, name, role, risk, reason. Role and reason are parts of
    // text keys, so "colour" is looked up as role.colour and "allergy" as reason.allergy.
    const AdditiveInfo rows[] = {
        {"E100", "Curcumin", "colour", Risk::None, "natural"},
        {"E120", "Carmine", "colour", Risk::Limited, "allergy"},
        {"E150A", "Plain caramel", "colour", Risk::None, "none"},
        {"E150D", "Sulphite ammonia caramel", "colour", Risk::Moderate, "caramel_4mei"},
        {"E171", "Titanium dioxide", "colour", Risk::High, "efsa_not_safe"},
        {"E250", "Sodium nitrite", "preservative", Risk::High, "nitrosamines"},
        {"E290", "Carbon dioxide", "gas", Risk::None, "none"},
        {"E300", "Ascorbic acid (vitamin C)", "antioxidant", Risk::None, "none"},
        {"E320", "Butylated hydroxyanisole (BHA)", "antioxidant", Risk::High, "possible_carcinogen"},
        {"E338", "Phosphoric acid", "acid", Risk::Limited, "phosphates"},
        {"E385", "Calcium disodium EDTA", "stabiliser", Risk::Moderate, "low_adi"},
        {"E472E", "DATEM", "emulsifier", Risk::Limited, "low_concern"},
        {"E503", "Ammonium carbonates", "raising", Risk::None, "none"},
        {"E551", "Silicon dioxide", "anticaking", Risk::Limited, "nanoparticles"},
        {"E621", "Monosodium glutamate", "enhancer", Risk::Limited, "glutamate"},
        {"E635", "Disodium 5'-ribonucleotides", "enhancer", Risk::Limited, "low_concern"},
        {"E950", "Acesulfame K", "sweetener", Risk::Moderate, "sweetener_studies"},
        {"E951", "Aspartame", "sweetener", Risk::Moderate, "possible_carcinogen"},
        {"E967", "Xylitol", "sweetener", Risk::None, "laxative"},
    };
    for (const AdditiveInfo& row : rows) {
        const auto found = Additives::Map().find(row.Code);
        // Has to be fatal: the next line dereferences the iterator, which is not allowed for
        // end().
        ASSERT_NE(found, Additives::Map().end()) << row.Code;
        EXPECT_EQ(found->second, row) << row.Code;
    }
}

TEST(AdditivesRisk, NamesFormTheLocalisationKeys)
{
    // The string table depends on these spellings: lower-cased, they form keys such as
    // risk.moderate, so a renamed risk needs its row renamed as well.
    EXPECT_EQ(RiskName(Risk::None), "None");
    EXPECT_EQ(RiskName(Risk::Limited), "Limited");
    EXPECT_EQ(RiskName(Risk::Moderate), "Moderate");
    EXPECT_EQ(RiskName(Risk::High), "High");
    EXPECT_EQ(RiskName(Risk::Unknown), "Unknown");
}

TEST(AdditivesPretty, LowersATrailingLetter)
{
    // Pretty normalises first and then lower-cases a last letter that follows something else:
    // "en:e150d" becomes E150D, then E150d. A lone letter stays upper case. The Ä of "EÄ" is
    // changed as a whole character, although it takes two bytes in UTF-8.
    const struct {
        std::string_view code;
        std::string_view pretty;
    } cases[] = {
        {"en:e150d", "E150d"},
        {"E472E", "E472e"},
        {"E330", "E330"},
        {"E1442", "E1442"},
        {"e", "E"},
        {"x", "X"},
        {"E471i", "E471"},
        {"en:e160aii", "E160a"},
        {"", ""},
        {"EÄ", "Eä"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Additives::Pretty(c.code), c.pretty) << c.code;
    }
}

using AdditivesGet = AdditivesFixture;

TEST_F(AdditivesGet, AnswersTableEntriesAndUnknownCodes)
{
    // The first record spells its code in lower case and is still found for "en:e999". The second
    // has only a Latvian name, which Get must not pass off as the English one.
    UseResources({{"AdditivesDb.json", R"j({"items": [
        {"code": "e999", "names": {"lv": "kaut kas", "en": "some thing"}},
        {"code": "E998", "names": {"lv": "tikai latviski"}}]})j"}});

    EXPECT_EQ(Additives::Get("en:e950"), Additives::Map().at("E950"));
    EXPECT_EQ(Additives::Get(" en:E450i"), Additives::Map().at("E450"));

    // Outside the table the answer still carries the normalised code, with Unknown risk and
    // "unknown" as role and reason. Even an empty tag gets such an entry, so callers have no
    // separate not-found case.
    const struct {
        std::string_view tag;
        AdditiveInfo info;
    } cases[] = {
        // the database's English name, unchanged (not capitalised)
        {"en:e999", {"E999", "some thing", "unknown", Risk::Unknown, "unknown"}},
        // a record without an English name
        {"en:e998", {"E998", "", "unknown", Risk::Unknown, "unknown"}},
        // no record at all
        {"en:e997", {"E997", "", "unknown", Risk::Unknown, "unknown"}},
        {"en:lecithin", {"LECITHIN", "", "unknown", Risk::Unknown, "unknown"}},
        {"", {"", "", "unknown", Risk::Unknown, "unknown"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Additives::Get(c.tag), c.info) << c.tag;
    }
}

using AdditivesLocal = AdditivesFixture;

// The name key holds the code in lower case. "(tabula)" and "(table)" tell these texts apart from
// the database's names, and the empty Russian cells lead to the English fallback.
constexpr std::string_view Strings = R"j({"rows": [
    {"key": "additive.name.e330", "lv": "Citronskābe (tabula)", "en": "Citric acid (table)", "ru": ""},
    {"key": "role.acid", "lv": "skābe", "en": "acid", "ru": "кислота"},
    {"key": "role.unknown", "lv": "nezināma loma", "en": "unknown role", "ru": ""}]})j";
constexpr std::string_view StringsWithoutNames = R"j({"rows": [
    {"key": "role.unknown", "lv": "nezināma loma", "en": "unknown role", "ru": ""}]})j";
constexpr std::string_view Database = R"j({"items": [
    {"code": "E330", "names": {"lv": "citronskābe", "en": "citric acid"}},
    {"code": "E476", "names": {"en": "Polyglycerol polyricinoleate"}, "classes": ["en:emulsifier", "en:stabiliser"]},
    {"code": "E477", "names": {"en": "Propane-1,2-diol esters"}, "classes": []}]})j";
constexpr std::string_view Classes = R"j({"items": [
    {"tag": "en:emulsifier", "names": {"en": "Emulsifier", "lv": "Emulgators"}},
    {"tag": "en:stabiliser", "names": {"en": "Stabiliser", "lv": "Stabilizētājs"}}]})j";

TEST_F(AdditivesLocal, NamePrefersTheStringTableThenTheDatabaseThenTheTable)
{
    UseResources({{"Strings.json", StringsWithoutNames}, {"AdditivesDb.json", Database}});
    Language("lv");
    EXPECT_EQ(Additives::LocalName(Additives::Get("E330")), "Citronskābe");
    Language("ru"); // no Russian name: the database's English one, capitalised
    EXPECT_EQ(Additives::LocalName(Additives::Get("E330")), "Citric acid");
    EXPECT_EQ(Additives::LocalName(Additives::Get("en:e476")), "Polyglycerol polyricinoleate");
}

TEST_F(AdditivesLocal, NameFromTheStringTableWins)
{
    UseResources({{"Strings.json", Strings}, {"AdditivesDb.json", Database}});
    Language("lv");
    EXPECT_EQ(Additives::LocalName(Additives::Get("en:e330")), "Citronskābe (tabula)");
    Language("ru"); // an empty Russian text falls back to the English one
    EXPECT_EQ(Additives::LocalName(Additives::Get("en:e330")), "Citric acid (table)");
}

TEST_F(AdditivesLocal, NameFallsBackToTheTable)
{
    // Without AdditivesDb.json only the name carried by the entry itself is left. E330 brings one
    // from the table; E999 has none and stays empty instead of showing its code.
    UseResources({{"Strings.json", StringsWithoutNames}});
    Language("lv");
    EXPECT_EQ(Additives::LocalName(Additives::Get("E330")), "Citric acid");
    EXPECT_EQ(Additives::LocalName(Additives::Get("E999")), "");
}

TEST_F(AdditivesLocal, RoleOfTheTableComesFromTheStringTable)
{
    UseResources(
        {{"Strings.json", Strings}, {"AdditivesDb.json", Database}, {"AdditiveClasses.json", Classes}});
    Language("lv");
    EXPECT_EQ(Additives::LocalRole(Additives::Get("E330")), "skābe");
    EXPECT_EQ(Additives::LocalRole(Additives::Get("E477")), "nezināma loma"); // a record without classes
    EXPECT_EQ(Additives::LocalRole(Additives::Get("E999")), "nezināma loma"); // no record
}

TEST_F(AdditivesLocal, RoleOutsideTheTableJoinsClassNamesInLowerCase)
{
    const struct {
        bool withClasses;
        std::string_view language;
        std::string_view role;
    } cases[] = {
        {true, "en", "emulsifier, stabiliser"},
        {true, "lv", "emulgators, stabilizētājs"},
        {false, "en", "emulsifier, stabiliser"}, // the tags without "en:"
        {false, "lv", "emulsifier, stabiliser"},
    };
    for (const auto& c : cases) {
        // The fixture resets the database once per test, but this loop changes the files between
        // cases. Without a reset here, data read for an earlier case could answer a later one.
        AdditivesDb::ResetForTests();
        if (c.withClasses) {
            UseResources({{"Strings.json", Strings},
                          {"AdditivesDb.json", Database},
                          {"AdditiveClasses.json", Classes}});
        } else {
            UseResources({{"Strings.json", Strings}, {"AdditivesDb.json", Database}});
            // The cases share one temporary folder, and UseResources adds files without deleting
            // old ones. The class file from the first two cases must be gone before LocalRole
            // runs.
            std::filesystem::remove(engine::Resources::Root() / "AdditiveClasses.json");
        }
        Language(c.language);
        EXPECT_EQ(Additives::LocalRole(Additives::Get("en:e476")), c.role)
            << c.withClasses << " " << c.language;
    }
}

} // namespace
} // namespace kavero

namespace kavero {
namespace {

using AdditivesShippedTexts = testing::AdditivesFixture;

// A role or reason key of the table that the shipped string table lacks would show as a bare key.
TEST_F(AdditivesShippedTexts, EveryRoleReasonAndRiskHasItsText)
{
    for (const auto& [code, info] : Additives::Map()) {
        EXPECT_TRUE(Loc::Has("role." + info.Role)) << code << " role." << info.Role;
        EXPECT_TRUE(Loc::Has("reason." + info.Reason)) << code << " reason." << info.Reason;
    }
    // Get answers codes outside the table with "unknown" as role and reason, so these keys are
    // needed although the loop above asks only for what table entries use.
    EXPECT_TRUE(Loc::Has("role.unknown"));
    EXPECT_TRUE(Loc::Has("reason.unknown"));
    for (const Risk risk : {Risk::None, Risk::Limited, Risk::Moderate, Risk::High, Risk::Unknown}) {
        EXPECT_TRUE(Loc::Has("risk." + engine::Text::ToLowerInvariant(RiskName(risk)))) << RiskName(risk);
    }
}

} // namespace
} // namespace kavero
