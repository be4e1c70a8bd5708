#include "engine/core/files.h"
#include "engine/core/json.h"
#include "support/run_command.h"
#include "support/test_env.h"
#include "support/test_server.h"

#include <fstream>
#include <gtest/gtest.h>
#include <memory>

namespace kavero {
namespace {

using testing::RunKavero;
using testing::TempDir;
using testing::TestServer;

class ProductCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        _server.Http().Get(R"(/api/v2/product/(\d+)\.json)", [](const httplib::Request& request,
                                                                httplib::Response& response) {
            const std::string code = request.matches[1];
            if (code == "4000000000013") {
                response.status = 404;
                response.set_content(R"({"status":0})", "application/json");
            } else if (code == "4000000000020") {
                response.status = 503;
                response.set_content("busy", "text/plain");
            } else if (code == "4000000000037") {
                response.set_content(R"({"code":"4000000000037","status":0})", "application/json");
            } else {
                const engine::Json answer = {{"code", code},
                                             {"status", 1},
                                             {"product",
                                              {{"product_name", "Served " + code},
                                               {"brands", "Test"},
                                               {"nutriments", {{"sugars_100g", 5}}}}}};
                response.set_content(answer.dump(), "application/json");
            }
        });
        _server.Http().Get("/search", [](const httplib::Request& request, httplib::Response& response) {
            const std::string q = request.get_param_value("q");
            if (q.find("broken") != std::string::npos) {
                response.set_content("<html>maintenance</html>", "text/html");
            } else if (q.find("nothing") != std::string::npos) {
                response.set_content(R"({"hits":[]})", "application/json");
            } else if (q.find("failing") != std::string::npos) {
                response.status = 500;
                response.set_content("{}", "application/json");
            } else {
                response.set_content(
                    R"({"hits":[{"code":"4000000000051","product_name":"Served sula","brands":["Test"]}]})",
                    "application/json");
            }
        });
        _server.Start();
    }

    testing::CommandResult Kavero(std::vector<std::string> args, const std::string& api = "")
    {
        std::vector<std::string> full = {"--data-dir", _data.Path().string(), "--api",
                                         api.empty() ? _server.Url() : api};
        full.insert(full.end(), args.begin(), args.end());
        return RunKavero(full);
    }

    static engine::Json Answer(const testing::CommandResult& result)
    {
        auto json = engine::ParseJson(result.out);
        EXPECT_TRUE(json) << result.out << result.err;
        return json.value_or(engine::Json());
    }

    TempDir _data;
    TestServer _server;
};

TEST_F(ProductCommandTest, LocalSourcesWithTheNetworkClosed)
{
    const std::string closed = "http://127.0.0.1:" + std::to_string(testing::FreePort());
    auto demo = Kavero({"product", "--json", "3017620422003"}, closed);
    EXPECT_EQ(demo.exitCode, 0) << demo.err;
    engine::Json answer = Answer(demo);
    EXPECT_EQ(answer["status"], "Found");
    EXPECT_EQ(answer["source"], "demo");
    EXPECT_EQ(answer["product"]["barcode"], "3017620422003");
    EXPECT_TRUE(answer["score"].contains("total"));
    EXPECT_FALSE(answer["score"].contains("product"));
    EXPECT_TRUE(answer["alternatives"].is_array());

    // A code of the shipped offline set.
    auto offline = Kavero({"product", "--json", "4600068009043"}, closed);
    EXPECT_EQ(offline.exitCode, 0) << offline.err;
    EXPECT_EQ(Answer(offline)["source"], "offline");

    auto unknown = Kavero({"product", "--json", "4000000000044"}, closed);
    EXPECT_EQ(unknown.exitCode, 4);
    answer = Answer(unknown);
    EXPECT_EQ(answer["status"], "Offline");
    EXPECT_TRUE(answer["product"].is_null());
    EXPECT_TRUE(answer["score"].is_null());
    EXPECT_TRUE(answer["source"].is_null());
}

TEST_F(ProductCommandTest, StatusesAndExitCodes)
{
    struct Case {
        const char* code;
        const char* status;
        int exitCode;
    };
    for (const Case& c : {Case{"4000000000013", "NotFound", 3}, Case{"4000000000020", "Busy", 4},
                          Case{"4000000000037", "NotFound", 3}, Case{"4000000000051", "Found", 0}}) {
        auto result = Kavero({"product", "--json", c.code});
        EXPECT_EQ(result.exitCode, c.exitCode) << c.code << result.err;
        EXPECT_EQ(Answer(result)["status"], c.status) << c.code;
    }
    // The good answer was cached: found again with the network off.
    auto cached = Kavero({"--offline", "product", "--json", "4000000000051"});
    EXPECT_EQ(cached.exitCode, 0);
    EXPECT_EQ(Answer(cached)["source"], "cache");
    // A demo code refreshed goes to the network.
    auto refreshed = Kavero({"product", "--refresh", "--json", "3017620422003"});
    EXPECT_EQ(Answer(refreshed)["source"], "online");
    EXPECT_EQ(_server.Requests().back().path, "/api/v2/product/3017620422003.json");
}

// Whatever command asked, a product that cannot be had is said as the app says it, and the exit code
// tells not found (3) from no network or a busy database (4).
TEST_F(ProductCommandTest, AProductNotHadIsSaidAsTheAppSaysIt)
{
    const std::string card = (_data / "card.png").string();
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* says;
    } cases[] = {
        {{"product", "4000000000013"}, 3, "kavero product: Product 4000000000013 isn’t in Open Food Facts yet."},
        {{"say", "4000000000020"}, 4, "kavero say: The database is busy – try 4000000000020 again in a moment."},
        {{"share", "4000000000013", "--out", card}, 3, "kavero share: Product 4000000000013 isn’t in Open Food"},
        {{"--offline", "say", "4006381333931"}, 4, "kavero say: No connection – product 4006381333931 couldn’t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::vector<std::string> args = {"--lang", "en"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto result = Kavero(args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    }
    EXPECT_FALSE(std::filesystem::exists(card));
}

TEST_F(ProductCommandTest, CodesThatAreNotBarcodesAreRefusedWithoutARequest)
{
    for (const char* command : {"product", "say", "share"}) {
        for (const char* code : {"abc", "../../etc/passwd", "4000000000014", "12345", "40000000000 51"}) {
            auto result = Kavero({command, code});
            EXPECT_EQ(result.exitCode, 2) << command << " " << code << result.err;
            EXPECT_EQ(result.err, std::string("kavero ") + command + ": " + code +
                                      ": not a barcode (8, 12 or 13 digits, the last one the check digit)\n");
        }
    }
    EXPECT_TRUE(_server.Requests().empty());

    // A hand-entered product keeps the code it was saved under, whatever its form.
    std::filesystem::create_directories(_data.Path() / "custom");
    std::ofstream(_data.Path() / "custom" / "manual_20250307143005.json")
        << R"({"code":"manual-20250307143005","status":1,"product":{"product_name":"Soup"}})";
    auto manual = Kavero({"product", "--json", "manual-20250307143005"});
    EXPECT_EQ(manual.exitCode, 0) << manual.err;
    EXPECT_EQ(Answer(manual)["source"], "manual");
}

TEST_F(ProductCommandTest, PlainOutputNamesStatusAndSource)
{
    auto result = Kavero({"product", "4000000000051"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out.rfind("status: Found (online)\nServed 4000000000051\n", 0), 0u) << result.out;
}

TEST_F(ProductCommandTest, HistoryListsLookedUpProductsNewestFirst)
{
    Kavero({"product", "4000000000051"});
    Kavero({"product", "4000000000068"});
    auto history = Kavero({"history", "--json"});
    EXPECT_EQ(history.exitCode, 0);
    const engine::Json entries = Answer(history)["entries"];
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["barcode"], "4000000000068");
    EXPECT_EQ(entries[1]["name"], "Served 4000000000051");

    EXPECT_EQ(Kavero({"history", "clear"}).exitCode, 0);
    EXPECT_TRUE(Answer(Kavero({"history", "--json"}))["entries"].empty());
}

TEST_F(ProductCommandTest, SearchLocalFindsTheShippedIndex)
{
    auto result = Kavero({"search", "--local", "--json", "nutella"});
    EXPECT_EQ(result.exitCode, 0);
    const engine::Json answer = Answer(result);
    EXPECT_EQ(answer["state"], "Local");
    bool found = false;
    for (const auto& match : answer["matches"]) {
        found = found || match["code"] == "3017620422003";
        EXPECT_TRUE(match.contains("image"));
    }
    EXPECT_TRUE(found) << result.out;
}

TEST_F(ProductCommandTest, SearchAsksTheService)
{
    auto result = RunKavero({"--data-dir", _data.Path().string(), "--search-api", _server.Url(), "search",
                             "--json", "served", "sula"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const engine::Json answer = Answer(result);
    EXPECT_EQ(answer["state"], "Online");
    ASSERT_FALSE(answer["matches"].empty());
    EXPECT_EQ(answer["matches"][0]["code"], "4000000000051");
}

TEST_F(ProductCommandTest, SearchExitCodesAndDebugReasons)
{
    const std::string closed = "http://127.0.0.1:" + std::to_string(testing::FreePort());
    const struct {
        std::vector<std::string> args;
        std::string api;
        int exitCode;
        const char* state;
        const char* reason; // in the debug lines
    } cases[] = {
        {{"served", "sula"}, _server.Url(), 0, "Online", ""},
        {{"--local", "zzqqxxvv"}, _server.Url(), 3, "Local", ""},
        {{"nothing", "zzqqxxvv"}, _server.Url(), 3, "NoMatches", ""},
        {{"broken", "zzqqxxvv"}, _server.Url(), 4, "Offline", "search: offline: bad answer"},
        {{"failing", "zzqqxxvv"}, _server.Url(), 4, "Offline", "search: offline: HTTP 500"},
        {{"served", "sula"}, closed, 4, "Offline", "search: offline: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.api);
        std::vector<std::string> args = {"--data-dir", _data.Path().string(), "--search-api", c.api, "search",
                                         "--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto result = RunKavero(args, {"KAVERO_DEBUG=1"});
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_EQ(Answer(result)["state"], c.state);
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
    }
}

TEST_F(ProductCommandTest, DebugLinesSayWhyALookupWasNotAnswered)
{
    const std::string closed = "http://127.0.0.1:" + std::to_string(testing::FreePort());
    const struct {
        const char* code;
        std::string api;
        int exitCode;
        const char* reason;
    } cases[] = {
        {"4000000000020", _server.Url(), 4, "lookup 4000000000020: Busy: HTTP 503"},
        {"4000000000044", closed, 4, "lookup 4000000000044: Offline: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const auto result =
            RunKavero({"--data-dir", _data.Path().string(), "--api", c.api, "product", c.code}, {"KAVERO_DEBUG=1"});
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
    }
}

} // namespace
} // namespace kavero
