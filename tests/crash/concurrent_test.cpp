// Two writers on one data folder at the same time, each through the stores' own code: every store is
// whole afterwards, and where a store is read, changed and written back (history, diary, preferences)
// neither writer loses what it saved. Stores of one file per product keep the last whole file.
#include "crash/store_writer.h"
#include "engine/core/files.h"
#include "support/child_process.h"
#include "support/test_env.h"
#include "support/test_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

namespace kavero::testing {
namespace {

constexpr int Versions = 25;
constexpr int Firsts[] = {0, 1000};

// The product database's answers, each named after the version in the address it was asked at.
void ServeVersions(TestServer& server)
{
    server.Http().Get(R"(/v(\d+)/api/v2/product/(\d+)\.json)", [](const httplib::Request& request,
                                                                  httplib::Response& response) {
        const std::string version = request.matches[1];
        const std::string code = request.matches[2];
        const engine::OrderedJson document = {
            {"code", code},
            {"status", 1},
            {"product", {{"code", code}, {"product_name", "Product " + version + " of the server"}}}};
        response.set_content(document.dump(), "application/json");
    });
    server.Start();
}

std::vector<int> Of(const std::vector<int>& versions, int first)
{
    std::vector<int> mine;
    std::copy_if(versions.begin(), versions.end(), std::back_inserter(mine),
                 [first](int v) { return v >= first && v < first + Versions; });
    return mine;
}

std::vector<int> VersionsFrom(int first)
{
    std::vector<int> versions(Versions);
    for (int i = 0; i < Versions; ++i) {
        versions[i] = first + i;
    }
    return versions;
}

class TwoWritersTest : public ::testing::TestWithParam<StoreKind> {};

TEST_P(TwoWritersTest, NeitherCorruptsNorLosesTheOthersChanges)
{
    const StoreKind store = GetParam();
    const std::string name = store.name;
    std::unique_ptr<TestServer> server;
    if (name == "cache") {
        server = std::make_unique<TestServer>();
        ServeVersions(*server);
    }
    const int rounds = StressRun() ? 50 : 3;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir data;
        std::vector<std::unique_ptr<ChildProcess>> writers;
        for (const int first : Firsts) {
            std::vector<std::string> argv = {KAVERO_STORE_WRITER, data.Path().string(), "write", name,
                                             std::to_string(first), std::to_string(Versions)};
            if (server) {
                argv.push_back(server->Url());
            }
            writers.push_back(std::make_unique<ChildProcess>(argv, ChildProcess::Options{}));
        }
        for (auto& writer : writers) {
            ASSERT_EQ(writer->Wait(60), 0) << writer->Err();
            ASSERT_FALSE(writer->Lines().empty());
            EXPECT_EQ(writer->Lines().back(), "done");
            for (const auto& line : writer->Lines()) {
                EXPECT_FALSE(line.starts_with("failed")) << line;
            }
        }

        ChildProcess reader({KAVERO_STORE_WRITER, data.Path().string(), "read", name}, {});
        ASSERT_EQ(reader.Wait(30), 0) << reader.Err();
        ASSERT_EQ(reader.Lines().size(), 1u) << reader.Err();
        const auto read = engine::ParseJson(reader.Lines()[0]);
        ASSERT_TRUE(read) << reader.Lines()[0];
        EXPECT_EQ((*read)["warnings"].dump(), "[]");
        const auto versions = (*read)["versions"].get<std::vector<int>>();

        if (name == "history" || name == "diary") {
            // Every entry of both, each writer's in the order it made them (the history newest first).
            EXPECT_EQ(versions.size(), 2u * Versions) << (*read)["versions"].dump();
            for (const int first : Firsts) {
                std::vector<int> expected = VersionsFrom(first);
                if (name == "history") {
                    std::reverse(expected.begin(), expected.end());
                }
                EXPECT_EQ(Of(versions, first), expected) << (*read)["versions"].dump();
            }
        } else if (name == "prefs") {
            const std::set<int> lasts = {Firsts[0] + Versions - 1, Firsts[1] + Versions - 1};
            ASSERT_EQ(versions.size(), 1u);
            EXPECT_TRUE(lasts.contains(versions[0])) << versions[0];
            const auto file = engine::ParseJson(engine::Files::ReadAll(data / "prefs.json").value_or(""));
            ASSERT_TRUE(file);
            for (const int first : Firsts) {
                EXPECT_EQ(file->value("writer." + std::to_string(first), -1), first + Versions - 1)
                    << "the key of the writer from " << first << " is lost";
            }
        } else {
            // Each file is the last of one writer or of the other.
            ASSERT_EQ(versions.size(), static_cast<std::size_t>(Slots));
            for (int slot = 0; slot < Slots; ++slot) {
                std::set<int> lasts;
                for (const int first : Firsts) {
                    lasts.insert(ExpectedVersions(name, VersionsFrom(first))[slot].get<int>());
                }
                EXPECT_TRUE(lasts.contains(versions[slot])) << "slot " << slot << ": " << versions[slot];
            }
        }
        EXPECT_EQ(Leftovers(data / store.folder), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, TwoWritersTest, ::testing::ValuesIn(Stores),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kavero::testing
