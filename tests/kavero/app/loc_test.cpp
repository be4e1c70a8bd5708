/*
 * Exercises the text lookup, language choice and number and plural formatting, and at the end the
 * stored settings. Most cases run on a small string table written to a temporary folder, which the
 * fixture makes the resource root before any lookup. The selected language is shared static state,
 * so tests select the one they need first. Where stored preferences matter, they are reset in
 * memory so that the next read comes from disk.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "engine/core/files.h"
#include "engine/core/prefs.h"
#include "engine/core/resources.h"
#include "kavero/app/loc.h"
#include "kavero/app/settings.h"
#include "support/test_env.h"

namespace kavero {
namespace {

using testing::FreshApp;
using testing::LogCapture;
using testing::TempDir;

// Sets the locale variables for the life of the object.
class LocaleEnvironment {
public:
    explicit LocaleEnvironment(const char* lang)
    {
        // LC_ALL and LC_MESSAGES take precedence over LANG, so they are cleared too; otherwise the
        // machine's own locale could win over the one under test.
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* value = std::getenv(name);
            // An unset variable is kept as nullopt, apart from one set to an empty text, so the
            // destructor can restore either state. The value is copied because later changes to
            // the environment may invalidate the pointer.
            _saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
        if (lang) {
            setenv("LANG", lang, 1);
        }
    }
    ~LocaleEnvironment()
    {
        for (const auto& [name, value] : _saved) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> _saved;
};

// A string table of its own, so the cases do not depend on the shipped texts.
class LocTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The rows cover the special cases: empty translations, a key with no text at all, a
        // repeated key, number formats, plural blocks and one block whose last brace is absent.
        ASSERT_TRUE(engine::Files::WriteAtomic(resources / "Strings.json", R"({"rows": [
            {"key": "greet", "lv": "Sveiki, {0}!", "en": "Hello, {0}!", "ru": "Привет, {0}!"},
            {"key": "only.en", "lv": "", "en": "English", "ru": ""},
            {"key": "nothing", "lv": "", "en": "", "ru": ""},
            {"key": "twice", "lv": "first", "en": "first", "ru": "first"},
            {"key": "twice", "lv": "second", "en": "second", "ru": "second"},
            {"key": "grams", "lv": "{0:0.#} g", "en": "{0:0.#} g", "ru": "{0:0.#} г"},
            {"key": "cubes", "lv": "{0} {0, plural, zero {gabaliņu} one {gabaliņš} other {gabaliņi}}",
             "en": "{0} {0, plural, one {cube} other {cubes}}",
             "ru": "{0} {0,plural, one {кусочек} few {кусочка} many {кусочков} other {кусочка}} сахара"},
            {"key": "fewest", "lv": "", "en": "{0}: {0, plural, one {one}}", "ru": ""},
            {"key": "broken", "lv": "", "en": "{0, plural, one {x} other {y}", "ru": ""},
            {"key": "measure.g", "lv": "g", "en": "g", "ru": "г"}
        ]})"));
        engine::Resources::SetRoot(resources.Path());
    }

    // Declared before app, so the folder is destroyed after it.
    TempDir resources;
    FreshApp app;
};

TEST_F(LocTest, TextsByLanguageWithTheEnglishFallback)
{
    Loc::Select("ru");
    EXPECT_EQ(Loc::T("greet", "Anna"), "Привет, Anna!");
    // An empty Russian text falls back to English. When English is empty too, the result is empty
    // and not the key, and of two rows with one key the later wins.
    EXPECT_EQ(Loc::T("only.en"), "English");
    EXPECT_EQ(Loc::T("nothing"), "");
    EXPECT_EQ(Loc::T("twice"), "second");
    // The pattern keeps at most one decimal: 1.25 rounds up to 1.3 and takes the Russian decimal
    // comma.
    EXPECT_EQ(Loc::T("grams", 1.25f), "1,3 г");
    EXPECT_EQ(Loc::TIn("lv", "greet"), "Sveiki, {0}!");
    EXPECT_EQ(Loc::T("greet"), "Привет, {0}!") << "without arguments the text stands as it is";
}

TEST_F(LocTest, AnUnknownKeyComesBackAsTheKey)
{
    EXPECT_EQ(Loc::T("no.such.key"), "no.such.key");
    EXPECT_EQ(Loc::T("no.such.{0}", 5), "no.such.{0}");
    EXPECT_FALSE(Loc::Has("no.such.key"));
    EXPECT_TRUE(Loc::Has("greet"));
}

TEST_F(LocTest, AMissingTableIsReportedOnce)
{
    TempDir empty;
    // Points away from the fixture's table to a folder that holds none. Lookups then return the
    // key, and six of them may log only one line.
    engine::Resources::SetRoot(empty.Path());
    LogCapture log;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Loc::T("greet"), "greet");
        EXPECT_FALSE(Loc::Has("greet"));
    }
    EXPECT_EQ(log.Count("[Kavero] Resources/Strings.json missing"), 1);
}

TEST_F(LocTest, DetectPrefersTheStoredThenThePhoneLanguage)
{
    struct Case {
        const char* stored;
        const char* lang;
        const char* expected;
    };
    // A supported stored code wins. An unsupported one such as "de" gives way to the phone
    // language, which is matched without regard to case or region, and an unsupported phone
    // language ends at English.
    const Case cases[] = {
        {"ru", "lv_LV.UTF-8", "ru"}, {"de", "lv_LV.UTF-8", "lv"}, {"", "LV", "lv"},
        {"", "de_DE.UTF-8", "en"},   {"", "ru_RU", "ru"},         {"de", "en_GB.UTF-8", "en"},
    };
    for (const Case& c : cases) {
        LocaleEnvironment locale(c.lang);
        engine::Prefs::SetString("lang", c.stored);
        EXPECT_EQ(Loc::Detect(), c.expected) << c.stored << " / " << c.lang;
    }
    EXPECT_EQ(engine::Prefs::GetString("lang"), "de") << "an unknown stored code is kept";
}

TEST_F(LocTest, AnUnreadableLocaleIsLoggedAndFallsBack)
{
    LocaleEnvironment locale("not a locale!");
    LogCapture log;
    const std::string phone = Loc::PhoneLanguage();
    EXPECT_TRUE(log.Contains("[Kavero] locale: "));
    // What the system reports for such a locale can vary, so either an empty result or a supported
    // code is accepted.
    EXPECT_TRUE(phone.empty() || Loc::IsSupported(phone));
}

TEST_F(LocTest, SelectStoresAnnouncesAndIgnoresNoOps)
{
    LocaleEnvironment locale("en_GB.UTF-8");
    int changes = 0;
    auto subscription = Loc::Changed().Subscribe([&] { ++changes; });
    ASSERT_EQ(Loc::Code(), "en");
    // Selecting the current language and selecting an unsupported one both do nothing: no event,
    // and no stored preference.
    Loc::Select("en");
    Loc::Select("fr");
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(engine::Prefs::HasKey("lang"));

    Loc::Select("ru");
    EXPECT_EQ(changes, 1);
    engine::Prefs::ResetForTests(); // read back what was saved to disk
    EXPECT_EQ(engine::Prefs::GetString("lang"), "ru");

    // Next goes from ru round to lv and then to en. With the Select before it, that makes three
    // events.
    Loc::Next();
    EXPECT_EQ(Loc::Code(), "lv");
    Loc::Next();
    EXPECT_EQ(Loc::Code(), "en");
    EXPECT_EQ(changes, 3);
}

TEST_F(LocTest, InSwitchesSilentlyAndRestoresEvenOnFailure)
{
    Loc::Select("lv");
    int changes = 0;
    auto subscription = Loc::Changed().Subscribe([&] { ++changes; });
    // The callback sees English both in the text and in Code, and the earlier language is back
    // once In returns.
    EXPECT_EQ(Loc::In("en", [] { return Loc::T("greet", "Ann") + " " + Loc::Code(); }), "Hello, Ann! en");
    EXPECT_EQ(Loc::Code(), "lv");
    EXPECT_THROW(Loc::In("ru", []() -> std::string { throw std::runtime_error("f fails"); }), std::runtime_error);
    EXPECT_EQ(Loc::Code(), "lv");
    EXPECT_EQ(changes, 0);
    // The temporary languages were never stored; the preference is still the one that Select
    // wrote.
    EXPECT_EQ(engine::Prefs::GetString("lang"), "lv");
}

TEST_F(LocTest, NumbersAndCultures)
{
    struct Case {
        const char* code;
        float value;
        int decimals;
        const char* culture;
        const char* expected;
    };
    // The number of decimals is an upper limit, so 2.0 with one decimal is "2". 0.125 is exact in
    // binary, a true half, and it rounds away from zero to 0,13.
    const Case cases[] = {
        {"en", 2.0f, 1, "en-GB", "2"},   {"en", 2.4f, 0, "en-GB", "2"},   {"en", 1.5f, 2, "en-GB", "1.5"},
        {"lv", 1.5f, 2, "lv-LV", "1,5"}, {"ru", 1.5f, 2, "ru-RU", "1,5"}, {"ru", 0.125f, 2, "ru-RU", "0,13"},
    };
    for (const Case& c : cases) {
        Loc::Select(c.code);
        EXPECT_EQ(Loc::Culture(), c.culture);
        EXPECT_EQ(Loc::Number(c.value, c.decimals), c.expected) << c.value << " in " << c.code;
    }
}

TEST_F(LocTest, CountsTakeThePluralFormOfTheirLanguage)
{
    struct Case {
        const char* code;
        engine::Text::FormatArg count;
        const char* expected;
    };
    // The category depends on the language: 21 is "one" in Russian but 11 is "many", and Latvian
    // puts 0 and 11 under "zero". A count given as text is read as a number too, so "1,5" with its
    // comma takes the form for fractions.
    const Case cases[] = {
        {"ru", std::string("0"), "0 кусочков сахара"},  {"ru", std::int64_t{1}, "1 кусочек сахара"},
        {"ru", std::string("3"), "3 кусочка сахара"},   {"ru", std::string("11"), "11 кусочков сахара"},
        {"ru", std::int64_t{21}, "21 кусочек сахара"},  {"ru", std::string("1,5"), "1,5 кусочка сахара"},
        {"ru", 1.5f, "1,5 кусочка сахара"},             {"lv", std::string("0"), "0 gabaliņu"},
        {"lv", std::string("1"), "1 gabaliņš"},         {"lv", std::string("2"), "2 gabaliņi"},
        {"lv", std::string("11"), "11 gabaliņu"},       {"en", std::string("1"), "1 cube"},
        {"en", std::string("0"), "0 cubes"},            {"en", 2.0, "2 cubes"},
    };
    for (const Case& c : cases) {
        Loc::Select(c.code);
        const std::vector<engine::Text::FormatArg> args = {c.count};
        EXPECT_EQ(Loc::TWith("cubes", args), c.expected) << c.expected;
    }
    Loc::Select("en");
    EXPECT_EQ(Loc::T("fewest", 2), "2: one") << "without its category or other, the first branch";
    EXPECT_EQ(Loc::T("broken", 1), "{0, plural, one {x} other {y}") << "a malformed block stays as it is";
    EXPECT_EQ(Loc::T("cubes"), "{0} {0, plural, one {cube} other {cubes}}") << "no arguments, no formatting";
}

TEST_F(LocTest, UnitsAreWrittenAsTheLanguageWritesThem)
{
    Loc::Select("ru");
    // A no-break space joins the number and its unit, so a line cannot break between them.
    EXPECT_EQ(Loc::Amount(56.3f, 1, "g"), "56,3\u00a0г");
    // The unit is looked up without regard to case, so "G" finds measure.g.
    EXPECT_EQ(Loc::Unit("G"), "г");
    EXPECT_EQ(Loc::Unit("oz"), "oz") << "a unit the table does not know stays as it is";
    Loc::Select("lv");
    EXPECT_EQ(Loc::Amount(56.3f, 1, "g"), "56,3\u00a0g");
}

TEST(SettingsTest, DefaultsStorageAndClamping)
{
    FreshApp app;
    EXPECT_TRUE(Settings::Vibration());
    EXPECT_EQ(Settings::DefaultPortion(), Portion::Package);
    EXPECT_TRUE(Settings::GuessGame());
    EXPECT_FALSE(Settings::OnboardingDone());

    Settings::SetOnboardingDone(true);
    Settings::SetDefaultPortion(Portion::Serving);
    engine::Prefs::ResetForTests(); // every write is saved at once
    EXPECT_TRUE(Settings::OnboardingDone());
    EXPECT_EQ(Settings::DefaultPortion(), Portion::Serving);

    // Stored numbers outside the enum are clamped to its ends: 7 becomes Package and -3 becomes
    // Per100.
    engine::Prefs::SetInt("portion", 7);
    EXPECT_EQ(Settings::DefaultPortion(), Portion::Package);
    engine::Prefs::SetInt("portion", -3);
    EXPECT_EQ(Settings::DefaultPortion(), Portion::Per100);
    // A stored number other than 0 or 1 reads as off, although the default is on.
    engine::Prefs::SetInt("vibration", 2);
    EXPECT_FALSE(Settings::Vibration());
}

} // namespace
} // namespace kavero
