// `kavero profile` changes the same stored keys the app reads.
#include "engine/core/prefs.h"
#include "kavero/assessment/profile.h"
#include "support/run_command.h"
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kavero {
namespace {

class ProfileCommandTest : public ::testing::Test {
protected:
    testing::CommandResult Kavero(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--data-dir", _app.DataDir().string(), "profile"});
        const testing::CommandResult result = testing::RunKavero(args);
        engine::Prefs::ResetForTests(); // read what the command wrote
        return result;
    }

    testing::FreshApp _app;
};

TEST_F(ProfileCommandTest, ChangesAreStored)
{
    EXPECT_EQ(Kavero({"avoid", "sesame-seeds", "on"}).exitCode, 0);
    EXPECT_EQ(Kavero({"diet", "LessSugar", "on"}).exitCode, 0);
    EXPECT_TRUE(Profile::Avoids("sesame-seeds"));
    EXPECT_TRUE(Profile::Follows(Profile::Diet::LessSugar));
    EXPECT_EQ(Kavero({"diet", "LessSugar", "off"}).exitCode, 0);
    EXPECT_FALSE(Profile::Follows(Profile::Diet::LessSugar));

    EXPECT_EQ(Kavero({"norm", "Who"}).exitCode, 0);
    EXPECT_EQ(Profile::DailyNorm(), Profile::Norm::Who);
    EXPECT_EQ(Kavero({"norm", "Custom", "40", "4.5", "60"}).exitCode, 0);
    EXPECT_EQ(Profile::DailyNorm(), Profile::Norm::Custom);
    EXPECT_FLOAT_EQ(Profile::Daily(Nutrient::Salt), 4.5f);

    const testing::CommandResult shown = Kavero({});
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_NE(shown.out.find("sesame-seeds"), std::string::npos);
    EXPECT_NE(shown.out.find("Custom"), std::string::npos);
}

TEST_F(ProfileCommandTest, UnknownNamesListTheValidOnes)
{
    const struct {
        std::vector<std::string> args;
        const char* listed; // a valid name the message must offer
    } cases[] = {
        {{"avoid", "beer", "on"}, "sulphur-dioxide-and-sulphites"},
        {{"diet", "vegan", "on"}, "NoPalmOil"},
        {{"norm", "Daily"}, "EuAdult"},
        {{"norm", "Custom", "40", "salt", "60"}, "grams per day"},
        // Out of range: not stored as given nor replaced by the defaults.
        {{"norm", "Custom", "-5", "5", "70"}, "0 < SUGAR <= 500"},
        {{"norm", "Custom", "0", "0", "0"}, "0 < SALT <= 50"},
        {{"norm", "Custom", "1e9", "5", "70"}, "0 < SUGAR <= 500"},
        {{"norm", "Custom", "90", "50.5", "70"}, "0 < SALT <= 50"},
        {{"norm", "Custom", "90", "5", "501"}, "0 < FAT <= 500"},
        {{"avoid", "milk", "yes"}, "on or off"},
        {{"eat", "less"}, "avoid, diet, norm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + (c.args.size() > 2 ? " " + c.args[2] : ""));
        const testing::CommandResult result = Kavero(c.args);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find(c.listed), std::string::npos) << result.err;
    }
    EXPECT_EQ(Profile::ActiveCount(), 0);
    EXPECT_FALSE(engine::Prefs::HasKey("norm"));
}

} // namespace
} // namespace kavero
