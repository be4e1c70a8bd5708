#include "engine/core/routine.h"
#include "engine/net/web_image.h"
#include "engine/net/web_request.h"
#include "support/fault_server.h"
#include "support/memory_peak.h"
#include "support/test_server.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace engine {
namespace {

using kavero::testing::FaultServer;
using kavero::testing::MemoryPeak;
using kavero::testing::PumpUntil;
using kavero::testing::TestServer;

struct Outcome {
    bool done = false;
    bool succeeded = false;
    long status = -1;
    bool timedOut = false;
    std::string body;
    std::string error;
};

Routine Fetch(std::string url, double timeout, std::shared_ptr<Outcome> outcome)
{
    WebRequest request(std::move(url), timeout);
    request.SetHeader("User-Agent", "KaveroTest/1");
    co_await request.Send();
    outcome->done = true;
    outcome->succeeded = request.Succeeded();
    outcome->status = request.Status();
    outcome->timedOut = request.TimedOut();
    outcome->body = request.Body();
    outcome->error = request.Error();
}

Outcome Get(const std::string& url, double timeout = 5)
{
    auto outcome = std::make_shared<Outcome>();
    Scheduler::Main().Start(Fetch(url, timeout, outcome));
    EXPECT_TRUE(PumpUntil([&] { return outcome->done; }, 20));
    return *outcome;
}

class WebRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Net::ResetForTests();
        Net::SetOffline(false);
        auto& http = _server.Http();
        http.Get("/ok", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content("hello " + request.get_header_value("User-Agent"), "text/plain");
        });
        http.Get(R"(/status/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            response.status = std::stoi(request.matches[1]);
            response.set_content("{\"status_verbose\":\"x\"}", "application/json");
        });
        http.Get(R"(/busy/(.*))", [](const httplib::Request& request, httplib::Response& response) {
            response.status = 503;
            response.set_header("Retry-After", request.matches[1]);
            response.set_content("busy", "text/plain");
        });
        http.Get("/slow", [](const httplib::Request&, httplib::Response& response) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            response.set_content("late", "text/plain");
        });
        http.Get("/big", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(WebRequest::MaxBody + 1, 'x'), "text/plain");
        });
        http.Get("/exact", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(WebRequest::MaxBody, 'x'), "text/plain");
        });
        // No length announced: the cap must hold while the body streams in.
        http.Get("/big-chunked", [](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
                if (offset > WebRequest::MaxBody + 65536) {
                    sink.done();
                    return true;
                }
                const std::string chunk(65536, 'y');
                return sink.write(chunk.data(), chunk.size());
            });
        });
        http.Get(R"(/redirect/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            const int left = std::stoi(request.matches[1]);
            if (left == 0) {
                response.set_content("arrived", "text/plain");
            } else {
                response.set_redirect("/redirect/" + std::to_string(left - 1));
            }
        });
        _server.Start();
    }

    void TearDown() override { Net::ResetForTests(); }

    TestServer _server;
};

TEST_F(WebRequestTest, SuccessCarriesBodyStatusAndHeaders)
{
    const Outcome outcome = Get(_server.Url() + "/ok");
    EXPECT_TRUE(outcome.succeeded);
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(outcome.body, "hello KaveroTest/1");
    EXPECT_TRUE(outcome.error.empty());
}

TEST_F(WebRequestTest, ErrorStatusesAreFailuresWithTheirCode)
{
    for (const int status : {404, 429, 500, 502, 503}) {
        SCOPED_TRACE(status);
        const Outcome outcome = Get(_server.Url() + "/status/" + std::to_string(status));
        EXPECT_TRUE(outcome.done);
        EXPECT_FALSE(outcome.succeeded);
        EXPECT_EQ(outcome.status, status);
        EXPECT_EQ(outcome.error, "HTTP " + std::to_string(status));
    }
}

TEST_F(WebRequestTest, TimeOutEndsTheRequestWithoutStatus)
{
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = Get(_server.Url() + "/slow", 0.3);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1400));
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_TRUE(outcome.timedOut);
    EXPECT_EQ(outcome.status, 0);
}

TEST_F(WebRequestTest, BodyAboveTheCapFails)
{
    for (const char* path : {"/big", "/big-chunked"}) {
        SCOPED_TRACE(path);
        const Outcome outcome = Get(_server.Url() + path);
        EXPECT_FALSE(outcome.succeeded);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_TRUE(outcome.body.empty());
        EXPECT_NE(outcome.error.find("larger than"), std::string::npos) << outcome.error;
    }
    const Outcome exact = Get(_server.Url() + "/exact");
    EXPECT_TRUE(exact.succeeded);
    EXPECT_EQ(exact.body.size(), WebRequest::MaxBody);
}

// Transport faults a library server will not produce: each ends the request as a failure, within its
// time limit, with the reader's memory bounded, and the next request over the same network works.
TEST(WebRequestFaultTest, MisbehavingServersEndTheRequestInTime)
{
    namespace faults = kavero::testing::faults;
    Net::ResetForTests();
    Net::SetOffline(false);
    const std::string body = "{\"status\":1,\"product\":{\"product_name\":\"Whole\"}}";
    const std::string answer = faults::Answer("200 OK", {"Content-Type: application/json"}, body);
    const std::string chunked = faults::ChunkedHead() + faults::Chunked(body, 16);
    const std::size_t head = answer.size() - body.size();
    const std::string bomb = faults::GzipOfBlanks(300u << 20);
    const std::string block(65536, 'z');
    const double limit = 0.8;

    struct Case {
        const char* what;
        FaultServer::Script script;
        const char* error; // a part of the reason
        bool timedOut = false;
    };
    const Case cases[] = {
        {"a head of one byte a second", faults::Drip(answer, 0, 1.0), "timed out", true},
        {"a body of one byte a second", faults::Drip(answer, head, 1.0), "timed out", true},
        {"a reset in the middle of the body", faults::ResetAfter(answer, head + body.size() / 2), "connection broken"},
        {"a chunked body cut after its last data", faults::CloseAfter(chunked, chunked.size() - 5), "answer cut short"},
        {"a chunked body cut inside a chunk", faults::CloseAfter(chunked, chunked.size() / 2), "answer cut short"},
        {"a body shorter than its length", faults::CloseAfter(answer, answer.size() - 3), "answer cut short"},
        {"a length of 400 MB announced",
         faults::Endless(FaultServer::Head("200 OK", {"Content-Length: 400000000"}), block), "larger than"},
        {"a chunked body without end",
         faults::Endless(faults::ChunkedHead(), "10000\r\n" + block + "\r\n"), "larger than"},
        {"headers without end",
         faults::Endless("HTTP/1.1 200 OK\r\n", "X-Padding: " + std::string(1000, 'p') + "\r\n"),
         "Too large response headers"},
        {"one header without end", faults::Endless("HTTP/1.1 200 OK\r\nX-Padding: ", block), "answer too large"},
        {"a gzip body that is not gzip",
         faults::Serve(faults::Answer("200 OK", {"Content-Encoding: gzip"}, "plain text, not gzip")),
         "malformed answer: "},
        {"no HTTP at all", faults::Serve("SSH-2.0-OpenSSH_9.2\r\n\r\n"), "protocol refused: "},
        {"300 MB of gzip",
         faults::Serve(faults::Answer("200 OK", {"Content-Encoding: gzip"}, bomb)), "larger than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FaultServer server(faults::ForFirst(1, c.script, faults::Serve(answer)));
        MemoryPeak memory;
        const auto start = std::chrono::steady_clock::now();
        const Outcome failed = Get(server.Url() + "/p", limit);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_FALSE(failed.succeeded);
        EXPECT_EQ(failed.status, 0);
        EXPECT_TRUE(failed.body.empty());
        EXPECT_EQ(failed.timedOut, c.timedOut);
        EXPECT_NE(failed.error.find(c.error), std::string::npos) << failed.error;
        EXPECT_FALSE(failed.error.empty());
        EXPECT_LT(seconds, limit + 0.5);
        // The 8 MB body plus its growth, not hundreds of megabytes.
        EXPECT_TRUE(memory.Reset());
        EXPECT_LT(memory.GrowthMb(), 40.0);
        EXPECT_LT(server.BytesSent(), 64u << 20) << "the reader stopped reading";

        const Outcome next = Get(server.Url() + "/p", 5);
        EXPECT_TRUE(next.succeeded) << next.error;
        EXPECT_EQ(next.body, body);
    }
}

TEST_F(WebRequestTest, FollowsAtMostFiveRedirects)
{
    const Outcome five = Get(_server.Url() + "/redirect/5");
    EXPECT_TRUE(five.succeeded);
    EXPECT_EQ(five.body, "arrived");
    const Outcome six = Get(_server.Url() + "/redirect/6");
    EXPECT_FALSE(six.succeeded);
}

TEST_F(WebRequestTest, ClosedPortIsAFailureWithoutStatus)
{
    // A port that was free a moment ago: nothing listens there.
    const int port = kavero::testing::FreePort();
    const Outcome outcome = Get("http://127.0.0.1:" + std::to_string(port) + "/ok");
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_FALSE(outcome.error.empty());
}

TEST_F(WebRequestTest, OtherSchemesAreRefused)
{
    const Outcome outcome = Get("file:///etc/hostname");
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_TRUE(outcome.body.empty());
}

TEST_F(WebRequestTest, OfflineFailsWithoutTouchingTheNetwork)
{
    Net::SetOffline(true);
    const Outcome outcome = Get(_server.Url() + "/ok");
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.error, "no network");
    EXPECT_EQ(_server.Count(), 0u);
}

TEST_F(WebRequestTest, StoppingTheRoutineCancelsTheTransfer)
{
    auto outcome = std::make_shared<Outcome>();
    const RoutineId id = Scheduler::Main().Start(Fetch(_server.Url() + "/slow", 10, outcome));
    EXPECT_EQ(Net::ActiveCount(), 1u);
    PumpUntil([] { return false; }, 0.1);
    Scheduler::Main().Stop(id);
    EXPECT_EQ(Net::ActiveCount(), 0u);
    PumpUntil([] { return false; }, 0.2);
    EXPECT_FALSE(outcome->done);
}

TEST_F(WebRequestTest, NothingBlocksWhileARequestRuns)
{
    auto outcome = std::make_shared<Outcome>();
    Scheduler::Main().Start(Fetch(_server.Url() + "/slow", 10, outcome));
    // Many ticks pass, each quickly, while the server takes its time.
    int ticks = 0;
    const auto start = std::chrono::steady_clock::now();
    while (!outcome->done && ticks < 100000) {
        const auto before = std::chrono::steady_clock::now();
        Scheduler::Main().Tick();
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(200));
        ++ticks;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(outcome->done);
    EXPECT_GT(ticks, 50);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1400));
}

Routine FetchRetryAfter(std::string url, std::shared_ptr<std::optional<std::optional<double>>> wait)
{
    WebRequest request(std::move(url), 5);
    co_await request.Send();
    *wait = request.RetryAfter();
}

TEST_F(WebRequestTest, RetryAfterOfTheAnswer)
{
    struct Case {
        const char* path;
        std::optional<double> wait;
    };
    for (const Case& c : {Case{"/busy/7", 7.0}, Case{"/busy/soon", std::nullopt}, Case{"/ok", std::nullopt},
                          Case{"/busy/Thu,%2001%20Jan%201970%2000:00:00%20GMT", 0.0}}) {
        SCOPED_TRACE(c.path);
        auto wait = std::make_shared<std::optional<std::optional<double>>>();
        Scheduler::Main().Start(FetchRetryAfter(_server.Url() + c.path, wait));
        ASSERT_TRUE(PumpUntil([&] { return wait->has_value(); }));
        EXPECT_EQ(**wait, c.wait);
    }
}

TEST(NetTest, RetryAfterIsSecondsOrADate)
{
    // 2015-10-21 07:28:00 UTC.
    constexpr std::int64_t now = 1445412480;
    struct Case {
        const char* value;
        std::optional<double> seconds;
    };
    for (const Case& c : {Case{"120", 120.0}, Case{" 5 ", 5.0}, Case{"0", 0.0},
                          Case{"Wed, 21 Oct 2015 07:28:30 GMT", 30.0}, Case{"Wed, 21 Oct 2015 07:00:00 GMT", 0.0},
                          Case{"99999999999999999999", 1e9}, Case{"", std::nullopt}, Case{"-5", std::nullopt},
                          Case{"1.5", std::nullopt}, Case{"soon", std::nullopt}}) {
        EXPECT_EQ(Net::ParseRetryAfter(c.value, now), c.seconds) << c.value;
    }
}

TEST(NetTest, EscapeUrlKeepsOnlyUnreservedCharacters)
{
    EXPECT_EQ(Net::EscapeUrl("3017620422003"), "3017620422003");
    EXPECT_EQ(Net::EscapeUrl("a b/c?d&e=f"), "a%20b%2Fc%3Fd%26e%3Df");
    EXPECT_EQ(Net::EscapeUrl("-._~"), "-._~");
    EXPECT_EQ(Net::EscapeUrl("ā"), "%C4%81");
    EXPECT_EQ(Net::EscapeUrl("../x"), "..%2Fx");
}

TEST(WebImageTest, DecodesAPictureAndRejectsOthers)
{
    // A 2 × 1 PNG: one red and one blue pixel.
    const unsigned char png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D,
                                 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01,
                                 0x08, 0x02, 0x00, 0x00, 0x00, 0x7B, 0x40, 0xE8, 0xDD, 0x00, 0x00, 0x00,
                                 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0x00, 0x04,
                                 0xFF, 0x01, 0x07, 0x00, 0x01, 0xFF, 0xE2, 0x23, 0x9E, 0x59, 0x00, 0x00,
                                 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    const auto image = DecodeImage(std::string_view(reinterpret_cast<const char*>(png), sizeof png));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Width, 2);
    EXPECT_EQ(image->Height, 1);
    ASSERT_EQ(image->Rgba.size(), 8u);
    EXPECT_EQ(image->Rgba[0], 255);
    EXPECT_EQ(image->Rgba[3], 255);
    EXPECT_EQ(image->Rgba[6], 255);
    EXPECT_FALSE(DecodeImage("not a picture"));
    EXPECT_FALSE(DecodeImage(""));
}

} // namespace
} // namespace engine
