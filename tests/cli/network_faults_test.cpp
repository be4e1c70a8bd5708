// `kavero product` against a database that misbehaves, as a user at a terminal meets it: the status
// line and exit code, the time, the process's peak memory, the cache left behind, and the next run.
#include "engine/core/json.h"
#include "support/fault_server.h"
#include "support/run_command.h"
#include "support/test_env.h"
#include "support/test_server.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

namespace kavero {
namespace {

namespace faults = testing::faults;
using testing::FaultServer;
using testing::RunKavero;

std::string Document(const std::string& code)
{
    return engine::Json{
        {"code", code},
        {"status", 1},
        {"product", {{"product_name", "Served " + code}, {"nutriments", {{"sugars_100g", 5}}}}}}
        .dump();
}

std::string Answer(const std::string& code)
{
    return faults::Answer("200 OK", {"Content-Type: application/json"}, Document(code));
}

TEST(NetworkFaultsCommandTest, EachFaultHasItsStatusLineInTimeInBoundedMemoryAndTheNextRunWorks)
{
    testing::TempDir data;
    const auto Product = [&](const std::string& api, const std::string& code) {
        return RunKavero({"--data-dir", data.Path().string(), "--api", api, "product", code},
                         {"KAVERO_DEBUG=1"});
    };
    const auto CacheFile = [&](const std::string& code) {
        return data.Path() / "off" / (code + ".json");
    };

    // What an ordinary lookup costs, to measure the others against.
    FaultServer good(faults::Serve(Answer("4000000000105")));
    const auto baseline = Product(good.Url(), "4000000000105");
    ASSERT_EQ(baseline.exitCode, 0) << baseline.err;
    ASSERT_TRUE(std::filesystem::exists(CacheFile("4000000000105")));

    testing::TestServer plain;
    plain.Http().Get(R"(/api/v2/product/(\d+)\.json)",
                     [](const httplib::Request& request, httplib::Response& response) {
                         response.set_content(Document(request.matches[1]), "application/json");
                     });
    plain.Start();
    const std::string plainAsHttps = "https://127.0.0.1:" + plain.Url().substr(plain.Url().rfind(':') + 1);

    const std::string block(65536, 'z');
    struct Case {
        const char* what;
        std::function<FaultServer::Script(const std::string& code)> fault; // none: https to the plain server
        const char* statusLine;
        const char* reason;
    };
    const Case cases[] = {
        {"a reset in the middle of the body",
         [](const std::string& code) { return faults::ResetAfter(Answer(code), Answer(code).size() - 20); },
         "status: Offline\n", "Offline: connection broken: "},
        {"a chunked body cut short",
         [](const std::string& code) {
             const std::string chunked = faults::ChunkedHead() + faults::Chunked(Document(code), 32);
             return faults::CloseAfter(chunked, chunked.size() - 5);
         },
         "status: Offline\n", "Offline: answer cut short: "},
        {"a length of 400 MB announced",
         [&](const std::string&) {
             return faults::Endless(FaultServer::Head("200 OK", {"Content-Length: 400000000"}), block);
         },
         "status: Offline\n", "Offline: body larger than 8388608 bytes"},
        {"a chunked body without end",
         [&](const std::string&) {
             return faults::Endless(faults::ChunkedHead(), "10000\r\n" + block + "\r\n");
         },
         "status: Offline\n", "Offline: body larger than 8388608 bytes"},
        {"300 MB of gzip",
         [](const std::string&) {
             return faults::Serve(
                 faults::Answer("200 OK", {"Content-Encoding: gzip"}, faults::GzipOfBlanks(300u << 20)));
         },
         "status: Offline\n", "Offline: body larger than 8388608 bytes"},
        {"429 with Retry-After",
         [](const std::string&) {
             return faults::Serve(faults::Answer("429 Too Many Requests", {"Retry-After: 30"}, "{}"));
         },
         "status: Busy\n", "Busy: HTTP 429, retry after 30 s"},
        {"503 with Retry-After",
         [](const std::string&) {
             return faults::Serve(faults::Answer("503 Service Unavailable", {"Retry-After: 5"}, "busy"));
         },
         "status: Busy\n", "Busy: HTTP 503, retry after 5 s"},
        {"a TLS handshake with a plain port", nullptr, "status: Offline\n",
         "Offline: TLS handshake failed: "},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 4000000002109, 4000000002116, ...: each a valid barcode of its own.
        const std::string code = "4000000002" + std::to_string(10 + index) + "9630741852"[index];
        ++index;
        std::optional<FaultServer> server;
        std::string api = plainAsHttps;
        if (c.fault) {
            server.emplace(faults::ForFirst(1, c.fault(code), faults::Serve(Answer(code))));
            api = server->Url();
        }

        const auto failed = Product(api, code);
        EXPECT_EQ(failed.exitCode, 4);
        EXPECT_EQ(failed.out, c.statusLine);
        EXPECT_NE(failed.err.find("lookup " + code + ": " + c.reason), std::string::npos) << failed.err;
        EXPECT_LT(failed.seconds, 5.0);
        EXPECT_LT(failed.peakKb - baseline.peakKb, 40 * 1024) << "peak " << failed.peakKb << " KiB";
        EXPECT_FALSE(std::filesystem::exists(CacheFile(code)));

        const auto next = Product(c.fault ? api : plain.Url(), code);
        EXPECT_EQ(next.exitCode, 0) << next.err;
        EXPECT_EQ(next.out.rfind("status: Found (online)\nServed " + code + "\n", 0), 0u) << next.out;
        EXPECT_TRUE(std::filesystem::exists(CacheFile(code)));
    }
}

} // namespace
} // namespace kavero
