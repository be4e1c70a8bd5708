// The additive converter (tools/additives) run on an excerpt of the three taxonomy files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <vector>

#include "engine/core/files.h"
#include "engine/core/json.h"
#include "kavero/assessment/additives_db.h"
#include "kavero/assessment/additives_test_support.h"

// posix_spawn takes the child's environment as an argument, and POSIX leaves it to the program to
// declare this variable.
extern char** environ;

namespace kavero {
namespace {

// Runs the converter with `args`, its output thrown away; the exit status, or -1 when it did not run.
int RunConverter(const std::vector<std::string>& args)
{
    // The tool comes first because argv[0] serves both as the program's name and as the path to
    // start; posix_spawn does not search PATH.
    std::vector<std::string> all = {KAVERO_ADDITIVES_TOOL};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) {
        // The pointers lead into the strings of `all`, so `all` must not change or go away until
        // the spawn is done.
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both output streams are redirected in the child only; the test's own stdout and stderr stay
    // as they are.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // The result is an error number, not -1 with errno; anything but 0 means there is no child to
    // wait for.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The order matters: waitpid runs only after a successful spawn, and `status` is read only
    // once the child has been reaped. A child ended by a signal gives -1 too, which no exit status
    // can equal.
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// Runs the converter afresh for each test into a directory of its own and parses both output
// files. The JSON type keeps the order of properties, which the test of the field order depends
// on.
class AdditivesConverter : public testing::AdditivesFixture {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to
        // judge output that was not written.
        ASSERT_EQ(RunConverter({testing::Fixture("additives").string(), _out.Path().string()}), 0);
        _additives = Read("AdditivesDb.json");
        _classes = Read("AdditiveClasses.json");
        for (const engine::OrderedJson& item : _additives["items"]) {
            // A repeated code would leave only its last item here; the test of the E-numbers reads
            // the array itself and would show the repeat.
            _byCode[item["code"].get<std::string>()] = item;
        }
    }

    engine::OrderedJson Read(std::string_view name)
    {
        // A missing file and malformed JSON both end as an empty optional. That is reported
        // without stopping, as ASSERT_TRUE cannot be used in a function that returns a value, and
        // the caller gets an empty object.
        const std::optional<std::string> text = engine::Files::ReadAll(_out / name);
        const std::optional<engine::OrderedJson> json = text ? engine::ParseOrderedJson(*text) : std::nullopt;
        EXPECT_TRUE(json) << name;
        return json.value_or(engine::OrderedJson::object());
    }

    testing::TempDir _out;
    engine::OrderedJson _additives;
    engine::OrderedJson _classes;
    std::map<std::string, engine::OrderedJson> _byCode;
};

TEST_F(AdditivesConverter, KeepsTheENumbersInOrder)
{
    // The whole list is compared, so a missing, extra or misplaced code fails. The order is by
    // number, not by text: E1520 comes last, where a plain string sort would put it before E160a.
    std::vector<std::string> codes;
    for (const engine::OrderedJson& item : _additives["items"]) {
        codes.push_back(item["code"]);
    }
    // E101(i) of the text is E101i; isomaltose and the build's en:e450-stabilizer are no E-numbers.
    EXPECT_EQ(codes, (std::vector<std::string>{"E101", "E101i", "E124", "E150a", "E150d", "E160a", "E250",
                                               "E330", "E338", "E422", "E466", "E579", "E621", "E1520"}));
}

TEST_F(AdditivesConverter, WritesTheFieldsInTheirOrder)
{
    const std::vector<std::string> layout = {"code",       "names", "classes",      "vegan",
                                             "vegetarian", "palm",  "efsa_title",   "efsa_url",
                                             "efsa_date",  "adi",   "overexposure", "wiki"};
    for (const auto& [code, item] : _byCode) {
        // Index of the first layout entry still allowed. Fields may be left out but not swapped:
        // after "vegan" (index 3) it is 4, so a "classes" (index 2) coming later is not found.
        std::size_t next = 0;
        for (const auto& [key, value] : item.items()) {
            const auto at = std::find(layout.begin() + static_cast<std::ptrdiff_t>(next), layout.end(), key);
            // Has to stop the test: going on from end() would put `next` at 13, beyond the 12
            // entries, and the next search would start out of range.
            ASSERT_NE(at, layout.end()) << code << ": " << key;
            next = static_cast<std::size_t>(at - layout.begin()) + 1;
        }
    }
}

TEST_F(AdditivesConverter, TakesEachFieldFromTheRightSource)
{
    using engine::OrderedJson;
    // Each row gives a code, a JSON pointer into its item and the value expected there. A null
    // value means that the additive must not be in the output at all, as for E471.
    const struct {
        const char* code;
        const char* pointer;
        OrderedJson expected;
    } cases[] = {
        // real names, not the bare code the build puts in "name"
        {"E330", "/names/en", "Citric acid"},
        {"E330", "/names/lv", "Citronskābe"},
        {"E330", "/names/ru", "Лимонная кислота"},
        // where both give a name, the build's wins; the text had "Limunska kiselina"
        {"E330", "/names/hr", "kiselina limunska kiselina"},
        // newer values win: the text said yes
        {"E422", "/vegan", "maybe"},
        {"E422", "/vegetarian", "maybe"},
        // classes under their canonical tag (the text wrote en:stabilizer)
        {"E466", "/classes", {"en:emulsifier", "en:humectant", "en:stabiliser", "en:thickener"}},
        {"E160a", "/palm", "maybe"},
        // the build's "-E330-" is the text's "(E330)" rewritten: the text's form is kept
        {"E330", "/efsa_title",
         "Scientific Opinion on the safety evaluation of the active substances citric acid (E330) and sodium "
         "hydrogen carbonate (E500ii), used as carbon dioxide generators, together with liquid absorbers "
         "cellulose and polyacrylic acid sodium salt crosslinked, in active food contact materials."},
        {"E330", "/efsa_url", "https://dx.doi.org/10.2903/j.efsa.2013.3152"},
        {"E338", "/efsa_date", "2019-06-12"},
        {"E150a", "/adi", "300"}, // without the comment after "#"
        {"E1520", "/adi", "25"},
        {"E250", "/overexposure", "en:yes"}, // en:high
        {"E150d", "/overexposure", "en:no"},
        {"E579", "/wiki", {{"en", "Iron(II) gluconate"}}}, // the build dropped the parentheses
        {"E621", "/wiki", {{"en", "Monosodium glutamate"}, {"fr", "Glutamate monosodique"}}},
        {"E471", "", nullptr},
        // only in the text, with an escaped comma
        {"E1520", "/names/lv", "Propān-1,2-diols"},
        {"E124", "/names/lv", "Kumačs 4r"},
    };
    for (const auto& c : cases) {
        const auto item = _byCode.find(c.code);
        if (c.expected.is_null()) {
            EXPECT_EQ(item, _byCode.end()) << c.code;
            continue;
        }
        ASSERT_NE(item, _byCode.end()) << c.code;
        const OrderedJson::json_pointer pointer(c.pointer);
        // Checked first because at() throws when the pointer leads nowhere; this way the failure
        // names the code and the field.
        ASSERT_TRUE(item->second.contains(pointer)) << c.code << c.pointer;
        EXPECT_EQ(item->second.at(pointer), c.expected) << c.code << c.pointer;
    }
    // "E160a food additive" is a placeholder, not a Latvian name; E422 has no EFSA opinion at all.
    EXPECT_FALSE(_byCode["E160a"]["names"].contains("lv"));
    // operator[] would add an empty entry for an unknown code and the check would pass; the rows
    // above are what show that E422 is there.
    EXPECT_FALSE(_byCode["E422"].contains("efsa_title"));
    EXPECT_FALSE(_byCode["E422"].contains("adi"));
}

TEST_F(AdditivesConverter, NamesTheClassesInEveryLanguage)
{
    std::vector<std::string> tags;
    for (const engine::OrderedJson& item : _classes["items"]) {
        tags.push_back(item["tag"]);
    }
    EXPECT_EQ(tags, (std::vector<std::string>{"en:acid", "en:antioxidant", "en:colour", "en:emulsifier",
                                              "en:flavour-enhancer", "en:humectant", "en:preservative",
                                              "en:sequestrant", "en:stabiliser", "en:thickener"}));
    // Index 8 is en:stabiliser in the list above; a class added before it moves the index.
    const engine::OrderedJson& stabiliser = _classes["items"][8]["names"];
    EXPECT_EQ(stabiliser["en"], "Stabiliser");
    EXPECT_EQ(stabiliser["lv"], "Stabilizētājs");
    EXPECT_EQ(stabiliser["ru"], "Стабилизатор");
}

TEST_F(AdditivesConverter, OutputIsReadByTheDatabase)
{
    // The root has to be set before the first lookup, since that lookup loads the tables and later
    // ones do not load again.
    engine::Resources::SetRoot(_out.Path());
    Language("lv");
    const AdditivesDb::Record* record = AdditivesDb::Get("E466");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Name(), "Nātrija karboksimetilceluloze");
    // The last class of E466 is en:thickener, as the table of fields above expects.
    EXPECT_EQ(AdditivesDb::ClassName(record->Classes.back()), "Biezinātājs");
    // The converter writes this code as "E101i"; the lookup finds it by its upper-case form.
    EXPECT_NE(AdditivesDb::Get("E101I"), nullptr);
    EXPECT_FALSE(AdditivesDb::LoadFailed());
}

TEST(AdditivesConverterRun, FailsWithoutItsInputs)
{
    testing::TempDir empty;
    testing::TempDir out;
    // Inputs that are missing give 1 and leave no database behind; a missing argument, below,
    // gives 2.
    EXPECT_EQ(RunConverter({empty.Path().string(), out.Path().string()}), 1);
    EXPECT_FALSE(std::filesystem::exists(out / "AdditivesDb.json"));
    EXPECT_EQ(RunConverter({empty.Path().string()}), 2);
}

} // namespace
} // namespace kavero
