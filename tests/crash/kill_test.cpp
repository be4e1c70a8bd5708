// Every store, killed with SIGKILL at random moments while its own code writes it, holds the old or the
// new version afterwards, never an empty or torn file, and the next start reads it and cleans up.
// KAVERO_STRESS=1 runs 200 kills per store instead of a few.
#include "crash/store_writer.h"
#include "support/child_process.h"
#include "support/run_command.h"
#include "support/test_env.h"
#include "support/test_server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <iostream>
#include <random>
#include <regex>
#include <thread>

namespace kavero::testing {
namespace {

std::string WriterProgram()
{
    return KAVERO_STORE_WRITER;
}

int Trials()
{
    return StressRun() ? 200 : 4;
}

std::mt19937& Random()
{
    static const unsigned seed = std::random_device{}();
    static std::mt19937 random(seed);
    static const bool told = [] {
        std::cout << "kill moments from seed " << seed << "\n";
        return true;
    }();
    (void)told;
    return random;
}

// The product database's answers, each named after the version in the address it was asked at.
class VersionedApi {
public:
    VersionedApi()
    {
        _server.Http().Get(R"(/v(\d+)/api/v2/product/(\d+)\.json)", [](const httplib::Request& request,
                                                                       httplib::Response& response) {
            const std::string version = request.matches[1];
            const std::string code = request.matches[2];
            std::string padding;
            while (padding.size() < 3000) {
                padding += "version " + version + " ";
            }
            const engine::OrderedJson document = {
                {"code", code},
                {"status", 1},
                {"product", {{"code", code},
                             {"product_name", "Product " + version + " " + padding.substr(0, 200)},
                             {"ingredients_text", padding},
                             {"nutriments", {{"sugars_100g", 10}}}}}};
            response.set_content(document.dump(), "application/json");
        });
        _server.Start();
    }
    std::string Url() const { return _server.Url(); }

private:
    TestServer _server;
};

struct Tally {
    int kills = 0;
    int killedBeforeReady = 0;
    int inFlightLanded = 0;
    int temporariesSeen = 0;
    int torn = 0;
};

class StoreKillTest : public ::testing::TestWithParam<StoreKind> {};

TEST_P(StoreKillTest, EveryKillLeavesTheOldOrTheNewVersion)
{
    const StoreKind store = GetParam();
    TempDir data;
    const std::filesystem::path folder = data.Path() / store.folder;
    std::optional<VersionedApi> api;
    if (std::string_view(store.name) == "cache") {
        api.emplace();
    }
    std::vector<int> written;
    int next = 0;
    Tally tally;
    for (int trial = 0; trial < Trials(); ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        std::vector<std::string> argv = {WriterProgram(), data.Path().string(), "write", store.name,
                                         std::to_string(next), "100000"};
        if (api) {
            argv.push_back(api->Url());
        }
        ChildProcess writer(argv, {});
        ASSERT_TRUE(writer.Started()) << writer.Err();
        // Most kills land among the writes; some while the program starts and reads the store.
        const bool early = Random()() % 5 == 0;
        if (!early) {
            ASSERT_TRUE(writer.WaitForLine("ready", 10)) << writer.Err();
        }
        if (trial == Trials() - 1 && written.empty()) {
            // A slow machine (or a sanitizer) may have had every kill land before the first save: the
            // last one waits for a save, so that the run kills a writer that has written.
            ASSERT_TRUE(writer.WaitForLine("saved " + std::to_string(next), 30)) << writer.Err();
        }
        const auto moment = std::chrono::microseconds(Random()() % (early ? 15000 : 60000));
        std::this_thread::sleep_for(moment);
        writer.Kill();
        ++tally.kills;

        int last = next - 1;
        bool sawReady = false;
        for (const std::string& line : writer.Lines()) {
            sawReady = sawReady || line == "ready";
            ASSERT_FALSE(line.starts_with("failed")) << line;
            if (line.starts_with("saved ")) {
                last = std::stoi(line.substr(6));
                written.push_back(last);
            }
        }
        tally.killedBeforeReady += sawReady ? 0 : 1;
        tally.temporariesSeen += static_cast<int>(Leftovers(folder).size());

        // The next start: the store reads whole, and what a killed writer left is gone.
        ChildProcess reader({WriterProgram(), data.Path().string(), "read", store.name}, {});
        ASSERT_EQ(reader.Wait(30), 0) << reader.Err();
        ASSERT_EQ(reader.Lines().size(), 1u) << reader.Err();
        const auto read = engine::ParseJson(reader.Lines()[0]);
        ASSERT_TRUE(read) << reader.Lines()[0];
        EXPECT_EQ((*read)["warnings"].dump(), "[]");
        const std::string found = (*read)["versions"].dump();
        const int inFlight = last + 1;
        if (found != ExpectedVersions(store.name, written).dump()) {
            written.push_back(inFlight);
            if (found == ExpectedVersions(store.name, written).dump()) {
                ++tally.inFlightLanded;
            } else {
                written.pop_back();
                ++tally.torn;
                ADD_FAILURE() << store.name << " holds " << found << " after versions up to " << last
                              << " were saved; expected " << ExpectedVersions(store.name, written).dump()
                              << " or the same with " << inFlight;
            }
        }
        EXPECT_EQ(Leftovers(folder), std::vector<std::string>{});
        next = inFlight + 1;
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        struct stat info{};
        if (entry.is_regular_file() && ::stat(entry.path().c_str(), &info) == 0) {
            EXPECT_EQ(info.st_mode & 077, 0u) << entry.path() << " is readable by others";
        }
    }
    std::cout << store.name << ": " << tally.kills << " kills (" << tally.killedBeforeReady
              << " while starting), " << written.size() << " versions saved, " << tally.inFlightLanded
              << " kills after the rename, " << tally.temporariesSeen << " temporary files left by kills, " << tally.torn
              << " torn\n";
    EXPECT_GT(written.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreKillTest, ::testing::ValuesIn(Stores),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kavero::testing
