#include "engine/core/files.h"
#include "engine/core/prefs.h"
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <climits>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace engine {
namespace {

using kavero::testing::FreshApp;
using kavero::testing::LogCapture;

// Lowers the file-size limit for the life of the object, so that writing a larger file fails for real.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &_saved);
        rlimit limit = _saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &_saved); }

private:
    rlimit _saved{};
};

TEST(PrefsTest, ValuesSurviveAReloadWithTheirTypes)
{
    FreshApp app;
    Prefs::SetInt("count", 3);
    Prefs::SetFloat("grams", 2.0f);
    Prefs::SetString("lang", "lv");
    ASSERT_TRUE(Prefs::Save());

    Prefs::ResetForTests();
    EXPECT_EQ(Prefs::GetInt("count"), 3);
    EXPECT_FLOAT_EQ(Prefs::GetFloat("grams"), 2.0f);
    EXPECT_EQ(Prefs::GetString("lang"), "lv");
    // A key read as another type than it was stored as gives the fallback.
    EXPECT_EQ(Prefs::GetInt("grams", -1), -1);
    EXPECT_EQ(Prefs::GetString("count", "none"), "none");
    EXPECT_FALSE(Prefs::HasKey("missing"));

    Prefs::DeleteKey("count");
    EXPECT_FALSE(Prefs::HasKey("count"));
}

TEST(PrefsTest, IntegersBeyondIntRangeAreClampedNotWrapped)
{
    FreshApp app;
    ASSERT_TRUE(Files::WriteAtomic(Prefs::FilePath(),
                                   R"({"big": 4294967298, "huge": 18446744073709551615, "low": -4294967298})"));
    EXPECT_EQ(Prefs::GetInt("big"), INT_MAX);
    EXPECT_EQ(Prefs::GetInt("huge"), INT_MAX);
    EXPECT_EQ(Prefs::GetInt("low"), INT_MIN);
}

TEST(PrefsTest, AFailedWriteLeavesTheOldFileIntact)
{
    FreshApp app;
    Prefs::SetString("lang", "ru");
    ASSERT_TRUE(Prefs::Save());
    const auto before = Files::ReadAll(Prefs::FilePath());
    ASSERT_TRUE(before);

    Prefs::SetString("big", std::string(64 * 1024, 'x'));
    LogCapture log;
    {
        FileSizeLimit limit(1024);
        EXPECT_FALSE(Prefs::Save());
    }
    EXPECT_TRUE(log.Contains("[Kavero] preferences not saved: "));
    EXPECT_EQ(Files::ReadAll(Prefs::FilePath()), before);
    // No temporary file is left behind (the stores' lock file stays).
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(app.DataDir())) {
        files += entry.path().filename() == ".kavero.lock" ? 0 : 1;
    }
    EXPECT_EQ(files, 1);
}

TEST(PrefsTest, ACorruptFileIsSetAsideAndTheStoreStartsEmpty)
{
    FreshApp app;
    ASSERT_TRUE(Files::WriteAtomic(Prefs::FilePath(), "{\"lang\": \"lv\", broken"));
    LogCapture log;
    EXPECT_EQ(Prefs::GetString("lang", "none"), "none");
    EXPECT_TRUE(log.Contains("[Kavero] preferences not loaded: "));

    bool keptAside = false;
    for (const auto& entry : std::filesystem::directory_iterator(app.DataDir())) {
        if (entry.path().filename().string().starts_with("prefs.json.bad-")) {
            keptAside = Files::ReadAll(entry.path()) == "{\"lang\": \"lv\", broken";
        }
    }
    EXPECT_TRUE(keptAside);

    Prefs::SetString("lang", "en");
    EXPECT_TRUE(Prefs::Save());
    Prefs::ResetForTests();
    EXPECT_EQ(Prefs::GetString("lang"), "en");
}

TEST(PrefsTest, KeysAnotherAppSavedMeanwhileStayAndTheKeysChangedHereWin)
{
    FreshApp app;
    Prefs::SetString("lang", "lv");
    Prefs::SetInt("theme", 0);
    Prefs::SetInt("old", 1);
    ASSERT_TRUE(Prefs::Save());
    // Another app on the same data folder changes the theme, adds a key and saves the whole file.
    ASSERT_TRUE(Files::WriteAtomic(Prefs::FilePath(), R"({"lang": "lv", "theme": 1, "old": 1, "vibration": 0})"));
    Prefs::SetString("lang", "en");
    Prefs::DeleteKey("old");
    ASSERT_TRUE(Prefs::Save());

    Prefs::ResetForTests();
    EXPECT_EQ(Prefs::GetString("lang"), "en");
    EXPECT_EQ(Prefs::GetInt("theme", -1), 1);
    EXPECT_EQ(Prefs::GetInt("vibration", -1), 0);
    EXPECT_FALSE(Prefs::HasKey("old"));
}

TEST(FilesTest, AStoreLockHeldElsewhereIsWaitedForOnlySoLong)
{
    kavero::testing::TempDir dir;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        const Files::StoreLock lock(dir.Path());
        [[maybe_unused]] auto written = ::write(ready[1], lock.Held() ? "y" : "n", 1);
        ::sleep(30);
        ::_exit(0);
    }
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ASSERT_EQ(held, 'y');
    {
        LogCapture log;
        const Files::StoreLock lock(dir.Path());
        EXPECT_FALSE(lock.Held());
        EXPECT_TRUE(log.Contains("[Kavero] store lock: ")) << ::testing::PrintToString(log.Lines());
    }
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // Within one process the lock is held again at once.
    const Files::StoreLock outer(dir.Path());
    const Files::StoreLock inner(dir.Path());
    EXPECT_TRUE(outer.Held());
    EXPECT_TRUE(inner.Held());
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(FilesTest, WriteAtomicCreatesTheFolderAndReplacesWholeFiles)
{
    kavero::testing::TempDir dir;
    const auto path = dir / "a/b/file.txt";
    ASSERT_TRUE(Files::WriteAtomic(path, "first version, longer"));
    ASSERT_TRUE(Files::WriteAtomic(path, "second"));
    EXPECT_EQ(Files::ReadAll(path), "second");
}

TEST(FilesTest, FailuresSayWhy)
{
    kavero::testing::TempDir dir;
    ASSERT_TRUE(Files::WriteAtomic(dir / "plain", "x"));
    std::string error;
    EXPECT_FALSE(Files::WriteAtomic(dir / "plain/inside", "y", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(Files::ReadAll(dir / "missing", &error));
    EXPECT_NE(error.find("missing"), std::string::npos);
}

} // namespace
} // namespace engine
