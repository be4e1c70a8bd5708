// A full disk and a read-only data folder, for real (a small tmpfs, a read-only bind mount, each in a
// mount namespace of its own): every store's write fails with its reason logged, the old content stays,
// and the program goes on to its end. Without the right to make a mount namespace the cases are skipped
// with the reason.
#include "crash/store_writer.h"
#include "support/child_process.h"
#include "support/test_env.h"
#include "support/test_server.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace kavero::testing {

void PrintTo(MountNamespace::Kind kind, std::ostream* out)
{
    *out << (kind == MountNamespace::Kind::FullDisk ? "full disk" : "read-only");
}

namespace {

using Kind = MountNamespace::Kind;

constexpr std::size_t DiskBytes = 256 * 1024;

struct DiskCase {
    Kind kind;
    StoreKind store;
};

const char* ReasonOf(Kind kind)
{
    return kind == Kind::FullDisk ? "No space left on device" : "Read-only file system";
}

void PrintTo(const DiskCase& c, std::ostream* out)
{
    PrintTo(c.kind, out);
    *out << ", " << c.store.name;
}

const char* WarningOf(std::string_view store)
{
    if (store == "history") {
        return "[Kavero] history not saved: ";
    }
    if (store == "diary") {
        return "[Kavero] diary save: ";
    }
    if (store == "prefs") {
        return "[Kavero] preferences not saved: ";
    }
    if (store == "custom") {
        return "[Kavero] custom product save: ";
    }
    return "[Kavero] cache write failed: ";
}

// Writes to the file until the disk has no byte left.
int FillDisk(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return errno;
    }
    const std::string chunk(16 * 1024, 'x');
    int code = 0;
    for (std::size_t size = chunk.size(); size > 0; size /= 2) {
        while (::write(fd, chunk.data(), size) > 0) {
        }
        code = errno;
    }
    ::close(fd);
    return code;
}

class DiskFailureTest : public ::testing::TestWithParam<DiskCase> {
protected:
    void SetUp() override
    {
        if (std::string_view(GetParam().store.name) == "cache") {
            _server = std::make_unique<TestServer>();
            _server->Http().Get(R"(/v(\d+)/api/v2/product/(\d+)\.json)", [](const httplib::Request& request,
                                                                            httplib::Response& response) {
                const std::string code = request.matches[2];
                const engine::OrderedJson document = {
                    {"code", code},
                    {"status", 1},
                    {"product", {{"code", code}, {"product_name", "Product " + std::string(request.matches[1])}}}};
                response.set_content(document.dump(), "application/json");
            });
            _server->Start();
        }
    }

    // Runs the writer to its end, in the namespace when one is given.
    std::unique_ptr<ChildProcess> Writer(const std::vector<std::string>& args, pid_t inside = 0)
    {
        std::vector<std::string> argv = {KAVERO_STORE_WRITER, _data.Path().string()};
        argv.insert(argv.end(), args.begin(), args.end());
        if (_server && args[0] == "write") {
            argv.push_back(_server->Url());
        }
        ChildProcess::Options options;
        options.mountNamespaceOf = inside;
        auto child = std::make_unique<ChildProcess>(argv, options);
        EXPECT_EQ(child->Wait(60), 0) << child->Err();
        return child;
    }

    TempDir _data;
    std::unique_ptr<TestServer> _server;
};

TEST_P(DiskFailureTest, TheWriteFailsWithItsReasonAndTheOldContentStays)
{
    const DiskCase c = GetParam();
    const std::string store = c.store.name;
    const std::vector<int> old = {0, 1, 2, 3};
    // The old content: on the small disk itself, or in the folder before it turns read-only.
    std::unique_ptr<MountNamespace> space;
    if (c.kind == Kind::FullDisk) {
        space = std::make_unique<MountNamespace>(c.kind, _data.Path().string(), DiskBytes);
    }
    if (space && !space->Unavailable().empty()) {
        GTEST_SKIP() << "no small file system can be mounted here (" << space->Unavailable() << ")";
    }
    const pid_t holder = space ? space->Holder() : 0;
    const auto before = Writer({"write", store, "0", std::to_string(old.size())}, holder);
    ASSERT_EQ(before->Lines().size(), old.size() + 2) << before->Err();
    ASSERT_EQ(before->Lines()[old.size()], "saved " + std::to_string(old.back()));
    ASSERT_EQ(before->Lines().back(), "done");
    if (c.kind == Kind::FullDisk) {
        ASSERT_EQ(FillDisk(space->Inside((_data / "filler").string())), ENOSPC);
    } else {
        space = std::make_unique<MountNamespace>(c.kind, _data.Path().string());
        if (!space->Unavailable().empty()) {
            GTEST_SKIP() << "the data folder cannot be made read-only here (" << space->Unavailable() << ")";
        }
    }

    // Each write fails with the store's warning and the reason, and the program goes on.
    const auto failing = Writer({"write", store, "100", "2"}, space->Holder());
    ASSERT_EQ(failing->Lines().size(), 4u) << failing->Err();
    for (const int version : {100, 101}) {
        const std::string line = failing->Lines()[static_cast<std::size_t>(version - 99)];
        EXPECT_TRUE(line.starts_with("failed " + std::to_string(version) + ": " + WarningOf(store))) << line;
        EXPECT_NE(line.find(ReasonOf(c.kind)), std::string::npos) << line;
    }
    EXPECT_EQ(failing->Lines().back(), "done");

    // The next start reads the old content, and the failed writes left nothing behind.
    const auto reader = Writer({"read", store}, space->Holder());
    ASSERT_EQ(reader->Lines().size(), 1u) << reader->Err();
    const auto read = engine::ParseJson(reader->Lines()[0]);
    ASSERT_TRUE(read);
    EXPECT_EQ((*read)["versions"].dump(), ExpectedVersions(store, old).dump());
    EXPECT_EQ((*read)["warnings"].dump(), "[]");
    EXPECT_EQ(Leftovers(space->Inside((_data / c.store.folder).string())), std::vector<std::string>{});
}

// The command itself on such a data folder: it answers, and says what it could not keep.
class CommandOnFailingDiskTest : public ::testing::TestWithParam<Kind> {
protected:
    std::unique_ptr<ChildProcess> Kavero(const std::vector<std::string>& args, pid_t inside = 0)
    {
        std::vector<std::string> argv = {std::getenv("KAVERO_BIN"), "--data-dir", _data.Path().string(),
                                         "--cache-dir", _cache.Path().string(), "--offline"};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildProcess::Options options;
        options.mountNamespaceOf = inside;
        auto child = std::make_unique<ChildProcess>(argv, options);
        child->Wait(60);
        return child;
    }

    static std::string Out(const ChildProcess& child)
    {
        std::string out;
        for (const auto& line : child.Lines()) {
            out += line + "\n";
        }
        return out;
    }

    TempDir _data;
    TempDir _cache;
};

TEST_P(CommandOnFailingDiskTest, AnswersAndSaysWhatItCouldNotKeep)
{
    const Kind kind = GetParam();
    std::unique_ptr<MountNamespace> space;
    if (kind == Kind::FullDisk) {
        space = std::make_unique<MountNamespace>(kind, _data.Path().string(), DiskBytes);
        if (!space->Unavailable().empty()) {
            GTEST_SKIP() << "no small file system can be mounted here (" << space->Unavailable() << ")";
        }
    }
    const auto first = Kavero({"product", "3017620422003"}, space ? space->Holder() : 0);
    ASSERT_EQ(first->Wait(), 0) << first->Err();
    if (kind == Kind::FullDisk) {
        ASSERT_EQ(FillDisk(space->Inside((_data / "filler").string())), ENOSPC);
    } else {
        space = std::make_unique<MountNamespace>(kind, _data.Path().string());
        if (!space->Unavailable().empty()) {
            GTEST_SKIP() << "the data folder cannot be made read-only here (" << space->Unavailable() << ")";
        }
    }
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* out;
        const char* err;
    } cases[] = {
        {{"product", "5449000000996"}, 0, "Coca-Cola", "[Kavero] history not saved: "},
        {{"profile", "avoid", "milk", "on"}, 1, "avoid: milk", "kavero profile: the change was not saved"},
        {{"history", "clear"}, 1, "", "kavero history clear: the history was not cleared"},
        // What was there before is all there still is.
        {{"history"}, 0, "3017620422003", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        const auto run = Kavero(c.args, space->Holder());
        EXPECT_EQ(run->Wait(), c.exitCode) << run->Err();
        EXPECT_NE(Out(*run).find(c.out), std::string::npos) << Out(*run);
        EXPECT_NE(run->Err().find(c.err), std::string::npos) << run->Err();
        if (std::string_view(c.err).starts_with("[Kavero]")) {
            EXPECT_NE(run->Err().find(ReasonOf(kind)), std::string::npos) << run->Err();
        }
    }
    const auto history = Kavero({"history"}, space->Holder());
    EXPECT_EQ(Out(*history).find("5449000000996"), std::string::npos) << Out(*history);
}

INSTANTIATE_TEST_SUITE_P(Disks, CommandOnFailingDiskTest, ::testing::Values(Kind::FullDisk, Kind::ReadOnly),
                         [](const auto& info) {
                             return std::string(info.param == Kind::FullDisk ? "FullDisk" : "ReadOnly");
                         });

std::vector<DiskCase> Cases()
{
    std::vector<DiskCase> cases;
    for (const Kind kind : {Kind::FullDisk, Kind::ReadOnly}) {
        for (const StoreKind& store : Stores) {
            cases.push_back({kind, store});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Stores, DiskFailureTest, ::testing::ValuesIn(Cases()), [](const auto& info) {
    return std::string(info.param.kind == Kind::FullDisk ? "FullDisk_" : "ReadOnly_") + info.param.store.name;
});

} // namespace
} // namespace kavero::testing
