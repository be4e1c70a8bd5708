// Reading and writing whole files: limits on what is read, who may read what is written, and what a
// killed writer leaves behind.
#include "engine/core/files.h"
#include "support/test_env.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace engine {
namespace {

using kavero::testing::TempDir;

mode_t ModeOf(const std::filesystem::path& path)
{
    struct stat info{};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

// Restores the process's umask when the test ends.
class Umask {
public:
    explicit Umask(mode_t mask) : _old(::umask(mask)) {}
    ~Umask() { ::umask(_old); }

private:
    mode_t _old;
};

std::vector<std::string> Names(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The process id of a child that has already ended: no process has it now.
pid_t EndedProcess()
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TEST(FilesReadTest, WhatCannotBeReadWholeIsRefused)
{
    TempDir dir;
    ASSERT_TRUE(Files::WriteAtomic(dir / "big", std::string(5000, 'x')));
    ASSERT_TRUE(Files::WriteAtomic(dir / "empty", ""));
    const struct {
        std::filesystem::path path;
        std::size_t limit;
        const char* reason; // empty when the read succeeds
    } cases[] = {
        {dir / "big", 5000, ""},
        {dir / "big", 4999, "larger than 4999 bytes"},
        {dir / "empty", 10, ""},
        // A device has no size to check first: the limit holds while reading.
        {"/dev/zero", 1 << 20, "larger than 1048576 bytes"},
        {dir.Path(), 1 << 20, "Is a directory"},
        {dir / "missing", 1 << 20, "No such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string() + " " + std::to_string(c.limit));
        std::string error;
        const auto text = Files::ReadAll(c.path, &error, c.limit);
        if (*c.reason == '\0') {
            EXPECT_TRUE(text) << error;
        } else {
            EXPECT_FALSE(text);
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        }
    }
}

TEST(FilesWriteTest, PrivateFilesAreTheOwnersAloneAndSharedOnesFollowTheUmask)
{
    TempDir dir;
    const Umask open(0);
    ASSERT_TRUE(Files::WriteAtomic(dir / "history.json", "{}", nullptr, Files::Access::Private));
    ASSERT_TRUE(Files::WriteAtomic(dir / "picture.png", "png", nullptr, Files::Access::Shared));
    EXPECT_EQ(ModeOf(dir / "history.json"), 0600u);
    EXPECT_EQ(ModeOf(dir / "picture.png"), 0666u);

    const Umask strict(027);
    ASSERT_TRUE(Files::WriteAtomic(dir / "picture.png", "png 2", nullptr, Files::Access::Shared));
    EXPECT_EQ(ModeOf(dir / "picture.png"), 0640u);
    // A file that was shared before becomes private when it is written as private.
    ASSERT_TRUE(Files::WriteAtomic(dir / "picture.png", "png 3", nullptr, Files::Access::Private));
    EXPECT_EQ(ModeOf(dir / "picture.png"), 0600u);
}

TEST(FilesWriteTest, TemporariesOfKilledWritersAreRemovedAndLiveOnesKept)
{
    TempDir dir;
    const std::string dead = ".store.json." + std::to_string(EndedProcess()) + ".abc123";
    const std::string live = ".store.json." + std::to_string(::getppid()) + ".abc123";
    const std::string otherFile = ".other.json." + std::to_string(EndedProcess()) + ".abc123";
    const std::string stale = ".store.json.Ab3xYz"; // an older writer's name, without a process id
    const std::string recent = ".store.json.Cd4wVu";
    for (const auto& name : {dead, live, otherFile, stale, recent}) {
        ASSERT_TRUE(Files::WriteAtomic(dir / name, "half a file"));
    }
    const auto twoDaysAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
    std::filesystem::last_write_time(dir / stale, twoDaysAgo);

    ASSERT_TRUE(Files::WriteAtomic(dir / "store.json", "whole"));
    std::vector<std::string> expected = {live, otherFile, recent, "store.json"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(dir.Path()), expected);
    EXPECT_EQ(Files::ReadAll(dir / "store.json"), "whole");
}

TEST(FilesWriteTest, TheFirstUseOfAFolderRemovesWhatKilledWritersOfAnyFileLeft)
{
    TempDir dir;
    const std::string gone = std::to_string(EndedProcess());
    const struct {
        std::string name;
        bool kept;
    } files[] = {
        {".history.json." + gone + ".abc1230", false},
        {".29999999990.json." + gone + ".x8nnw60", false},
        {".history.json." + std::to_string(::getppid()) + ".abc1230", true}, // its writer still runs
        {".history.json.Ab3xYz", true},   // no process id: only removed when a day old
        {".kavero.lock", true},           // hidden, but no temporary's name
        {".notes." + gone + ".x", true},  // too short a random part to be ours
        {"history.json", true},
    };
    for (const auto& file : files) {
        ASSERT_TRUE(Files::WriteAtomic(dir / file.name, "content")) << file.name;
    }
    // A second look within the same run is free, and does not see files left after the first.
    Files::RemoveLeftovers(dir.Path());
    const std::string later = ".diary.json." + gone + ".abc1230";
    ASSERT_TRUE(Files::WriteAtomic(dir / later, "content"));
    Files::RemoveLeftovers(dir.Path());
    std::vector<std::string> expected = {later};
    for (const auto& file : files) {
        if (file.kept) {
            expected.push_back(file.name);
        }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(dir.Path()), expected);
}

TEST(FilesWriteTest, AFailedWriteLeavesNoTemporary)
{
    TempDir dir;
    ASSERT_TRUE(Files::WriteAtomic(dir / "store.json", "old"));
    ASSERT_TRUE(std::filesystem::create_directory(dir / "taken"));
    ASSERT_TRUE(Files::WriteAtomic(dir / "taken/inner", "x"));
    std::string error;
    // The target's place is a folder that is not empty: the rename fails.
    EXPECT_FALSE(Files::WriteAtomic(dir / "taken", "new", &error));
    EXPECT_NE(error.find("cannot replace"), std::string::npos) << error;
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"store.json", "taken"}));
}

TEST(FilesSetAsideTest, KeepsEveryUnreadableVersion)
{
    TempDir dir;
    for (const char* content : {"first", "second"}) {
        ASSERT_TRUE(Files::WriteAtomic(dir / "history.json", content));
        const auto aside = Files::SetAside(dir / "history.json");
        ASSERT_TRUE(aside);
        EXPECT_TRUE(aside->filename().string().starts_with("history.json.bad-")) << *aside;
        EXPECT_EQ(Files::ReadAll(*aside), content);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "history.json"));
    EXPECT_EQ(Names(dir.Path()).size(), 2u);
    std::string error;
    EXPECT_FALSE(Files::SetAside(dir / "missing.json", &error));
    EXPECT_NE(error.find("missing.json"), std::string::npos);
}

} // namespace
} // namespace engine
