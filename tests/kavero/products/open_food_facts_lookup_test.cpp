#include "engine/core/files.h"
#include "engine/core/json.h"
#include "engine/core/resources.h"
#include "engine/net/web_request.h"
#include "kavero/app/hosts.h"
#include "kavero/products/custom_products.h"
#include "kavero/products/open_food_facts.h"
#include "support/fault_server.h"
#include "support/memory_peak.h"
#include "support/test_env.h"
#include "support/test_server.h"

#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace kavero {
namespace {

using Status = OpenFoodFacts::LookupStatus;
using namespace std::string_literals;
using testing::FreshApp;
using testing::LogCapture;
using testing::PumpUntil;
using testing::TempDir;
using testing::TestServer;

constexpr const char* Nutella = "3017620422003";

std::string Document(std::string_view name, std::string_view code = "")
{
    engine::Json product = {{"product_name", name}, {"nutriments", {{"sugars_100g", 10}}}};
    if (!code.empty()) {
        product["code"] = code;
    }
    return engine::Json{{"status", 1}, {"product", product}}.dump();
}

struct Reply {
    Reply(int status = 200, std::string body = {}, int delayMs = 0, std::string location = {},
          std::string retryAfter = {})
        : status(status), body(std::move(body)), delayMs(delayMs), location(std::move(location)),
          retryAfter(std::move(retryAfter))
    {
    }
    int status;
    std::string body;
    int delayMs;
    std::string location;   // a redirect's target; "=" sends the request back to itself
    std::string retryAfter; // the "Retry-After" header, when not empty
};

struct Result {
    bool called = false;
    int calls = 0;
    Status status = Status::Offline;
    Product product;
};

class LookupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OpenFoodFacts::ResetForTests();
        engine::Net::ResetForTests();
        engine::Resources::SetRoot(_resources.Path());
        _server.Http().Get(R"(/api/v2/product/([^/]+)\.json)",
                           [this](const httplib::Request& request, httplib::Response& response) {
                               Reply answer{404, R"({"status":0,"status_verbose":"product not found"})"};
                               {
                                   std::lock_guard lock(_mutex);
                                   const auto it = _answers.find(request.matches[1]);
                                   if (it != _answers.end()) {
                                       answer = it->second;
                                   }
                               }
                               std::this_thread::sleep_for(std::chrono::milliseconds(answer.delayMs));
                               response.status = answer.status;
                               response.set_content(answer.body, "application/json");
                               if (!answer.retryAfter.empty()) {
                                   response.set_header("Retry-After", answer.retryAfter);
                               }
                               if (!answer.location.empty()) {
                                   response.set_header("Location", answer.location == "=" ? request.target
                                                                                          : answer.location);
                               }
                           });
        _server.Http().Get("/img.png", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(engine::Files::ReadAll(testing::Fixture("lookup/pixel.png")).value_or(""),
                                 "image/png");
        });
        _server.Start();
        Hosts::SetApi(_server.Url());
    }

    void TearDown() override
    {
        engine::Scheduler::Main().StopAll();
        OpenFoodFacts::ResetForTests();
        Hosts::ResetForTests();
    }

    void Serve(const std::string& code, Reply answer)
    {
        std::lock_guard lock(_mutex);
        _answers[code] = std::move(answer);
    }

    void Resource(const std::string& name, const std::string& text)
    {
        ASSERT_TRUE(engine::Files::WriteAtomic(_resources / name, text));
    }

    void Cache(const std::string& code, const std::string& text)
    {
        ASSERT_TRUE(engine::Files::WriteAtomic(OpenFoodFacts::CacheFile(code), text));
    }

    void Offline(const std::string& code, std::string_view name)
    {
        const std::string key = code.substr(code.size() - 2);
        engine::Json shard = engine::Json::object();
        if (const auto text = engine::Resources::LoadText("Offline/" + key)) {
            shard = engine::Json::parse(*text);
        }
        shard[code] = {{"product_name", name}, {"nutriments", engine::Json::object()}};
        Resource("Offline/" + key + ".json", shard.dump());
    }

    std::shared_ptr<Result> Start(const std::string& code, bool refresh = false)
    {
        auto result = std::make_shared<Result>();
        OpenFoodFacts::Lookup(
            code,
            [result](Status status, Product product) {
                result->called = true;
                ++result->calls;
                result->status = status;
                result->product = std::move(product);
            },
            refresh);
        return result;
    }

    Result Run(const std::string& code, bool refresh = false)
    {
        auto result = Start(code, refresh);
        EXPECT_TRUE(PumpUntil([&] { return result->called; }, 20));
        PumpUntil([] { return false; }, 0.05); // a second call would show now
        EXPECT_EQ(result->calls, 1);
        return *result;
    }

    std::string Fixture()
    {
        return engine::Files::ReadAll(testing::Fixture("lookup/3017620422003.json")).value();
    }

    FreshApp _app;
    TempDir _resources;
    TestServer _server;
    std::mutex _mutex;
    std::map<std::string, Reply> _answers;
};

TEST_F(LookupTest, LocalSourcesAnswerAtOnceInTheirOrder)
{
    Resource("Demo/4000000000001.json", Document("Demo one"));
    CustomProducts::Save("4000000000002", "Hand made", 0, false, {});
    Cache("4000000000003", Document("Cached three"));
    Offline("4000000000003", "Offline three");
    Offline("4000000000004", "Offline four");
    // A hand-entered product beats the cache; a demo beats everything.
    CustomProducts::Save("4000000000001", "Hand made one", 0, false, {});
    Cache("4000000000002", Document("Cached two"));

    struct Case {
        const char* code;
        const char* source;
        const char* name;
    };
    for (const Case& c :
         {Case{"4000000000001", "demo", "Demo one"}, Case{"4000000000002", "manual", "Hand made"},
          Case{"4000000000003", "cache", "Cached three"}, Case{"4000000000004", "offline", "Offline four"}}) {
        SCOPED_TRACE(c.code);
        auto result = Start(c.code);
        ASSERT_TRUE(result->called) << "a local answer comes before Lookup returns";
        EXPECT_EQ(result->status, Status::Found);
        ASSERT_TRUE(result->product);
        EXPECT_EQ(result->product->Source, c.source);
        EXPECT_EQ(result->product->Name, c.name);
        EXPECT_EQ(result->product->Barcode, c.code);
    }
    EXPECT_EQ(_server.Count(), 0u);
}

TEST_F(LookupTest, NetworkAnswerIsTaggedCachedAndAskedWithAgentAndFields)
{
    Serve(Nutella, {200, Fixture()});
    auto result = Start(Nutella);
    EXPECT_FALSE(result->called) << "the network answers in a later frame";
    ASSERT_TRUE(PumpUntil([&] { return result->called; }));
    EXPECT_EQ(result->status, Status::Found);
    ASSERT_TRUE(result->product);
    EXPECT_EQ(result->product->Source, "online");
    EXPECT_EQ(result->product->Name, "Nutella");
    EXPECT_EQ(engine::Files::ReadAll(OpenFoodFacts::CacheFile(Nutella)), Fixture());

    const auto requests = _server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/api/v2/product/3017620422003.json");
    EXPECT_EQ(requests[0].userAgent, "Kavero/2.6 (Ostra student AR project, Tessera)");
    ASSERT_EQ(requests[0].params.count("fields"), 1u);
    EXPECT_EQ(requests[0].params.find("fields")->second, OpenFoodFacts::Fields);

    // With the network gone, the cached answer serves.
    engine::Net::SetOffline(true);
    const Result again = Run(Nutella);
    ASSERT_TRUE(again.product);
    EXPECT_EQ(again.product->Source, "cache");
    EXPECT_EQ(_server.Count(), 1u);
}

TEST_F(LookupTest, AnswersMapToStatuses)
{
    struct Case {
        const char* what;
        Reply answer;
        Status status;
        bool badJsonLogged;
    };
    const Case cases[] = {
        {"status 0",
         {200, R"({"code":"x","status":0,"product":{"product_name":"ghost"}})"},
         Status::NotFound,
         false},
        // A broken answer is no news about the product: not "not found", and not cached.
        {"an HTML page", {200, "<html>busy</html>"}, Status::Offline, true},
        {"a document cut short", {200, Document("Cut").substr(0, 30)}, Status::Offline, true},
        {"another product's document", {200, Document("Other", "4000000000099")}, Status::Offline, false},
        {"a redirect to another host", {302, "", 0, "http://localhost:9/api/v2/product/1.json"}, Status::Offline,
         false},
        {"a redirect loop", {302, "", 0, "="}, Status::Offline, false},
        {"no product fields", {200, R"({"status":1,"product":{"brands":"x"}})"}, Status::NotFound, false},
        {"404", {404, "{}"}, Status::NotFound, false},
        {"429", {429, "{}"}, Status::Busy, false},
        {"502", {502, "{}"}, Status::Busy, false},
        {"503", {503, "{}"}, Status::Busy, false},
        {"500", {500, "{}"}, Status::Offline, false},
        {"403", {403, "{}"}, Status::Offline, false},
        {"body above the cap",
         {200, std::string(engine::WebRequest::MaxBody + 1, ' ')},
         Status::Offline,
         false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bare = "50000000000" + std::to_string(10 + index);
        const std::string withCache = "60000000000" + std::to_string(10 + index);
        const std::string withOffline = "70000000000" + std::to_string(10 + index);
        ++index;
        for (const auto& code : {bare, withCache, withOffline}) {
            Serve(code, c.answer);
        }
        Cache(withCache, Document("Cached"));
        Offline(withOffline, "Offline");

        LogCapture log;
        const Result nothing = Run(bare, true);
        EXPECT_EQ(nothing.status, c.status);
        EXPECT_FALSE(nothing.product);
        EXPECT_EQ(log.Contains("[Kavero] bad JSON: "), c.badJsonLogged);
        EXPECT_FALSE(std::filesystem::exists(OpenFoodFacts::CacheFile(bare)));

        const Result cached = Run(withCache, true);
        EXPECT_EQ(cached.status, Status::Found);
        ASSERT_TRUE(cached.product);
        EXPECT_EQ(cached.product->Source, "cache");
        EXPECT_EQ(engine::Files::ReadAll(OpenFoodFacts::CacheFile(withCache)), Document("Cached"));

        const Result offline = Run(withOffline, true);
        EXPECT_EQ(offline.status, Status::Found);
        ASSERT_TRUE(offline.product);
        EXPECT_EQ(offline.product->Source, "offline");
    }
}

TEST_F(LookupTest, NoConnectionIsOffline)
{
    Hosts::SetApi("http://127.0.0.1:" + std::to_string(testing::FreePort()));
    EXPECT_EQ(Run("4000000000009").status, Status::Offline);
    engine::Net::SetOffline(true);
    EXPECT_EQ(Run("4000000000009").status, Status::Offline);
}

TEST_F(LookupTest, TimeOutIsOffline)
{
    Serve("4000000000010", {200, Document("Late"), 12400});
    const auto start = std::chrono::steady_clock::now();
    const Result result = Run("4000000000010");
    EXPECT_EQ(result.status, Status::Offline);
    EXPECT_FALSE(result.product);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(11500));
    EXPECT_LT(waited, std::chrono::milliseconds(12900));
}

// Faults below HTTP: whatever the connection does, the lookup is Offline (or the local copy) in time,
// keeps its memory, caches nothing, and the next lookup over the same server works.
TEST_F(LookupTest, TransportFaultsAreOfflineCacheNothingAndPass)
{
    namespace faults = testing::faults;
    using testing::FaultServer;
    const std::string body = Document("Whole");
    const std::string answer = faults::Answer("200 OK", {"Content-Type: application/json"}, body);
    const std::size_t head = answer.size() - body.size();
    const std::string chunked = faults::ChunkedHead() + faults::Chunked(body, 16);
    const std::string block(65536, 'z');
    const std::string plainPort = _server.Url().substr(_server.Url().rfind(':') + 1);

    struct Case {
        const char* what;
        FaultServer::Script fault; // none: an https request to the plain test server
        const char* reason;
    };
    const Case cases[] = {
        {"a reset in the middle of the body", faults::ResetAfter(answer, head + body.size() / 2),
         "Offline: connection broken: "},
        // The whole document came, but the transfer did not end: it is not taken.
        {"a chunked body without its closing chunk", faults::CloseAfter(chunked, chunked.size() - 5),
         "Offline: answer cut short: "},
        {"a chunked body cut inside a chunk", faults::CloseAfter(chunked, chunked.size() / 2),
         "Offline: answer cut short: "},
        {"a body shorter than its length", faults::CloseAfter(answer, answer.size() - 1),
         "Offline: answer cut short: "},
        {"a length of 400 MB announced",
         faults::Endless(FaultServer::Head("200 OK", {"Content-Length: 400000000"}), block),
         "Offline: body larger than 8388608 bytes"},
        {"a chunked body without end", faults::Endless(faults::ChunkedHead(), "10000\r\n" + block + "\r\n"),
         "Offline: body larger than 8388608 bytes"},
        {"300 MB of gzip",
         faults::Serve(faults::Answer("200 OK", {"Content-Encoding: gzip"}, faults::GzipOfBlanks(300u << 20))),
         "Offline: body larger than 8388608 bytes"},
        {"a TLS handshake with a plain port", nullptr, "Offline: TLS handshake failed: "},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bare = "50000000001" + std::to_string(10 + index);
        const std::string withCache = "60000000001" + std::to_string(10 + index);
        ++index;
        Cache(withCache, Document("Cached"));
        Serve(bare, {200, Document("Whole")});
        // Two faulty answers, then good ones.
        std::optional<FaultServer> server;
        if (c.fault) {
            server.emplace(faults::ForFirst(2, c.fault, faults::Serve(answer)));
            Hosts::SetApi(server->Url());
        } else {
            Hosts::SetApi("https://127.0.0.1:" + plainPort);
        }

        LogCapture log;
        testing::MemoryPeak memory;
        const auto start = std::chrono::steady_clock::now();
        const Result failed = Run(bare);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(failed.status, Status::Offline);
        EXPECT_FALSE(failed.product);
        EXPECT_LT(seconds, 3.0);
        EXPECT_TRUE(memory.Reset());
        EXPECT_LT(memory.GrowthMb(), 40.0);
        EXPECT_TRUE(log.Contains("lookup " + bare + ": " + c.reason))
            << (log.Lines().empty() ? "" : log.Lines().back());
        EXPECT_FALSE(std::filesystem::exists(OpenFoodFacts::CacheFile(bare)));

        const Result refreshed = Run(withCache, true);
        EXPECT_EQ(refreshed.status, Status::Found);
        ASSERT_TRUE(refreshed.product);
        EXPECT_EQ(refreshed.product->Source, "cache");
        EXPECT_EQ(engine::Files::ReadAll(OpenFoodFacts::CacheFile(withCache)), Document("Cached"));

        if (!c.fault) {
            Hosts::SetApi(_server.Url());
        }
        const Result next = Run(bare);
        EXPECT_EQ(next.status, Status::Found);
        ASSERT_TRUE(next.product);
        EXPECT_EQ(next.product->Source, "online");
        EXPECT_EQ(next.product->Name, "Whole");
        EXPECT_EQ(engine::Files::ReadAll(OpenFoodFacts::CacheFile(bare)), body);
    }
}

// A body that trickles in one byte a second, after a prompt head, ends at the lookup's own time
// limit, not when the body would have ended (minutes later).
TEST_F(LookupTest, BodyDrippedByteByByteEndsAtTheTimeLimit)
{
    namespace faults = testing::faults;
    const std::string body = Document("Dripped");
    const std::string answer = faults::Answer("200 OK", {"Content-Type: application/json"}, body);
    testing::FaultServer server(faults::ForFirst(1, faults::Drip(answer, answer.size() - body.size(), 1.0),
                                                 faults::Serve(answer)));
    Hosts::SetApi(server.Url());
    LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    const Result result = Run("4000000000030");
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.status, Status::Offline);
    EXPECT_FALSE(result.product);
    EXPECT_GE(waited, std::chrono::milliseconds(11500));
    EXPECT_LT(waited, std::chrono::milliseconds(12900));
    EXPECT_TRUE(log.Contains("lookup 4000000000030: Offline: timed out: "));
    EXPECT_GE(server.BytesSent(), answer.size() - body.size() + 10) << "the body was coming in";
    EXPECT_FALSE(std::filesystem::exists(OpenFoodFacts::CacheFile("4000000000030")));

    const Result next = Run("4000000000030");
    EXPECT_EQ(next.status, Status::Found);
    EXPECT_TRUE(std::filesystem::exists(OpenFoodFacts::CacheFile("4000000000030")));
}

// A busy database that says when to come back is left alone until then: lookups in between answer
// Busy (or the local copy) without a request; once the time is over, it is asked again.
TEST_F(LookupTest, BusyAnswersWithRetryAfterAreNotAskedAgainBeforeThen)
{
    struct Case {
        const char* what;
        int status;
        const char* retryAfter;
        Status expected;
        bool paused;
        const char* reason;
    };
    const Case cases[] = {
        {"429, one second", 429, "1", Status::Busy, true, "Busy: HTTP 429, retry after 1 s"},
        {"503, one second", 503, "1", Status::Busy, true, "Busy: HTTP 503, retry after 1 s"},
        {"503 without Retry-After", 503, "", Status::Busy, false, "Busy: HTTP 503"},
        {"503 with an unreadable Retry-After", 503, "soon", Status::Busy, false, "Busy: HTTP 503"},
        {"500 is no busy answer", 500, "1", Status::Offline, false, "Offline: HTTP 500"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenFoodFacts::ResetForTests();
        const std::string code = "50000000002" + std::to_string(10 + index);
        const std::string withCache = "60000000002" + std::to_string(10 + index);
        ++index;
        Serve(code, {c.status, "{}", 0, "", c.retryAfter});
        Serve(withCache, {200, Document("Fresh")});
        Cache(withCache, Document("Cached"));

        LogCapture log;
        const Result busy = Run(code);
        EXPECT_EQ(busy.status, c.expected);
        EXPECT_FALSE(busy.product);
        ASSERT_FALSE(log.Lines().empty());
        EXPECT_NE(log.Lines().back().find("lookup " + code + ": " + c.reason), std::string::npos)
            << log.Lines().back();
        EXPECT_EQ(log.Lines().back().find("retry after") != std::string::npos, c.paused) << log.Lines().back();
        const std::size_t asked = _server.Count();

        // At once again, and a refresh of a product with a cached copy.
        const Result again = Run(code);
        const Result refreshed = Run(withCache, true);
        ASSERT_TRUE(refreshed.product);
        if (c.paused) {
            EXPECT_EQ(again.status, Status::Busy);
            EXPECT_TRUE(log.Contains("lookup " + code + ": Busy: the database asked to wait, 1 s more"));
            EXPECT_EQ(refreshed.product->Source, "cache");
            EXPECT_EQ(_server.Count(), asked) << "nothing was sent";
        } else {
            EXPECT_EQ(again.status, c.expected);
            EXPECT_EQ(refreshed.product->Source, "online");
            EXPECT_EQ(_server.Count(), asked + 2);
        }
        EXPECT_FALSE(std::filesystem::exists(OpenFoodFacts::CacheFile(code)));

        if (c.paused) {
            // Once the time is over, the database is asked again, and its answer taken.
            PumpUntil([] { return false; }, 1.05);
            Serve(code, {200, Document("Back")});
            const Result back = Run(code);
            EXPECT_EQ(back.status, Status::Found);
            ASSERT_TRUE(back.product);
            EXPECT_EQ(back.product->Name, "Back");
            EXPECT_EQ(_server.Count(), asked + 1);
        }
    }
}

TEST_F(LookupTest, RetryAfterPausesAtMostTwoMinutesAndOnlyItsHost)
{
    Serve("4000000000031", {429, "{}", 0, "", "86400"});
    LogCapture log;
    EXPECT_EQ(Run("4000000000031").status, Status::Busy);
    EXPECT_TRUE(log.Contains("lookup 4000000000031: Busy: HTTP 429, retry after 120 s"));
    EXPECT_EQ(Run("4000000000031").status, Status::Busy);
    EXPECT_EQ(_server.Count(), 1u);

    // Another database is not held back by this one's answer.
    TestServer other;
    other.Http().Get(R"(/api/v2/product/([^/]+)\.json)", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(Document("Elsewhere"), "application/json");
    });
    other.Start();
    Hosts::SetApi(other.Url());
    const Result elsewhere = Run("4000000000031");
    EXPECT_EQ(elsewhere.status, Status::Found);
    EXPECT_EQ(other.Count(), 1u);
}

TEST_F(LookupTest, RefreshGoesToTheNetworkFirst)
{
    Resource("Demo/" + std::string(Nutella) + ".json", Document("Demo Nutella"));
    Serve(Nutella, {200, Fixture()});
    const Result refreshed = Run(Nutella, true);
    ASSERT_TRUE(refreshed.product);
    EXPECT_EQ(refreshed.product->Source, "online");
    EXPECT_TRUE(std::filesystem::exists(OpenFoodFacts::CacheFile(Nutella)));

    // A hand-entered product refreshed: 404 with nothing local is NotFound.
    CustomProducts::Save("4000000000011", "Mine", 0, false, {});
    const Result manual = Run("4000000000011", true);
    EXPECT_EQ(manual.status, Status::NotFound);
    EXPECT_EQ(_server.Requests().back().path, "/api/v2/product/4000000000011.json");

    // Refresh while offline with a cached copy: the copy, marked as such.
    engine::Net::SetOffline(true);
    const Result stale = Run(Nutella, true);
    EXPECT_EQ(stale.status, Status::Found);
    ASSERT_TRUE(stale.product);
    EXPECT_EQ(stale.product->Source, "cache");
}

TEST_F(LookupTest, DemoTheReaderRejectsIsFoundWithoutRecord)
{
    Resource("Demo/4000000000012.json", R"({"status":0})");
    auto result = Start("4000000000012");
    ASSERT_TRUE(result->called);
    EXPECT_EQ(result->status, Status::Found);
    EXPECT_FALSE(result->product);
}

TEST_F(LookupTest, BarcodeIsTrimmedAndEscaped)
{
    Serve("4000000000013", {200, Document("Spaced")});
    const Result spaced = Run("  4000000000013\n");
    ASSERT_TRUE(spaced.product);
    EXPECT_EQ(spaced.product->Barcode, "4000000000013");
    EXPECT_TRUE(std::filesystem::exists(OpenFoodFacts::CacheDir() / "4000000000013.json"));

    Run("12 34/../5?x");
    EXPECT_EQ(_server.Requests().back().target.rfind("/api/v2/product/12%2034%2F..%2F5%3Fx.json?fields=", 0),
              0u)
        << _server.Requests().back().target;
    EXPECT_EQ(OpenFoodFacts::CacheFile("12 34/../5?x").filename(), "12_2034_2F_2E_2E_2F5_3Fx.json");
    EXPECT_EQ(OpenFoodFacts::CacheFile("12 34/../5?x").parent_path(), OpenFoodFacts::CacheDir());
}

TEST(CacheFileTest, DistinctCodesNeverShareAFileNorLeaveTheFolder)
{
    FreshApp app;
    const std::string codes[] = {"4006381333_93", "4006381333.93", "4006381333 93", "4006381333/93", "..",
                                 "../..", "a\\b", std::string(300, 'x'), std::string(300, 'x') + "y", std::string(100, '/'),
                                 "\xff\xfe", "-", "_2E", "a\0b"s};
    std::set<std::string> names;
    for (const std::string& code : codes) {
        const auto file = OpenFoodFacts::CacheFile(code);
        EXPECT_EQ(file.parent_path(), OpenFoodFacts::CacheDir()) << code;
        EXPECT_EQ(file.filename().string().find('/'), std::string::npos) << code;
        EXPECT_NE(file.filename().string()[0], '.') << code;
        EXPECT_TRUE(names.insert(file.filename().string()).second) << code;
        // A file of that name can be made: a long code is cut to fit a file name.
        EXPECT_TRUE(engine::Files::WriteAtomic(file, "{}")) << code;
    }
    EXPECT_EQ(OpenFoodFacts::CacheFile("3017620422003").filename(), "3017620422003.json");
}

TEST_F(LookupTest, SameOriginRedirectsAndCodesWithLeadingZerosAreFollowed)
{
    Serve("4000000000020", {301, "", 0, "/api/v2/product/4000000000021.json"});
    Serve("4000000000021", {200, Document("Moved", "4000000000021")});
    Serve("096385074", {200, Document("Short code", "0000096385074")});

    const Result moved = Run("4000000000020", true);
    EXPECT_EQ(moved.status, Status::Offline) << "the answer is for another code";
    const Result direct = Run("4000000000021", true);
    EXPECT_EQ(direct.status, Status::Found);

    Serve("4000000000022", {301, "", 0, "/api/v2/product/4000000000023.json"});
    Serve("4000000000023", {200, Document("Moved")});
    const Result followed = Run("4000000000022", true);
    EXPECT_EQ(followed.status, Status::Found);
    ASSERT_TRUE(followed.product);
    EXPECT_EQ(followed.product->Name, "Moved");
    EXPECT_TRUE(std::filesystem::exists(OpenFoodFacts::CacheFile("4000000000022")));

    const Result padded = Run("096385074", true);
    EXPECT_EQ(padded.status, Status::Found);
}

TEST_F(LookupTest, CacheWriteFailureIsLoggedAndTheLookupSucceeds)
{
    // The cache folder's place is taken by a file.
    ASSERT_TRUE(engine::Files::WriteAtomic(OpenFoodFacts::CacheDir(), "not a folder"));
    Serve(Nutella, {200, Fixture()});
    LogCapture log;
    const Result result = Run(Nutella);
    EXPECT_EQ(result.status, Status::Found);
    ASSERT_TRUE(result.product);
    EXPECT_EQ(result.product->Source, "online");
    EXPECT_TRUE(log.Contains("[Kavero] cache write failed: "));
}

TEST_F(LookupTest, ShardsAreLoadedOncePerRun)
{
    Offline("4000000000101", "First");
    Offline("4000000000201", "Second");
    EXPECT_FALSE(OpenFoodFacts::FindOffline("7"));
    EXPECT_EQ(OpenFoodFacts::FindOffline("4000000000101")->Name, "First");
    // Later changes of the shard are not seen: it is held in memory.
    std::filesystem::remove(_resources / "Offline/01.json");
    const Product second = OpenFoodFacts::FindOffline("4000000000201");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Name, "Second");
    EXPECT_EQ(second->Source, "offline");
    EXPECT_EQ(second->Barcode, "4000000000201");

    // A missing shard is looked for once.
    EXPECT_FALSE(OpenFoodFacts::FindOffline("4000000000102"));
    Offline("4000000000102", "Too late");
    EXPECT_FALSE(OpenFoodFacts::FindOffline("4000000000102"));
    OpenFoodFacts::ResetForTests();
    EXPECT_TRUE(OpenFoodFacts::FindOffline("4000000000102"));
}

TEST_F(LookupTest, OfflineCountComesFromInfo)
{
    EXPECT_EQ(OpenFoodFacts::OfflineCount(), 0);
    OpenFoodFacts::ResetForTests();
    Resource("Offline/info.json", R"({"count": 6789})");
    EXPECT_EQ(OpenFoodFacts::OfflineCount(), 6789);
}

TEST_F(LookupTest, StoppedLookupNeverAnswers)
{
    Serve("4000000000014", {200, Document("Slow"), 800});
    auto result = std::make_shared<Result>();
    const auto id = OpenFoodFacts::Lookup(
        "4000000000014", [result](Status, Product) { result->called = true; }, false);
    engine::Scheduler::Main().Stop(id);
    PumpUntil([] { return false; }, 1.2);
    EXPECT_FALSE(result->called);
    EXPECT_FALSE(std::filesystem::exists(OpenFoodFacts::CacheFile("4000000000014")));
}

TEST_F(LookupTest, TagFillsOnlyAMissingBarcode)
{
    auto p = std::make_shared<ProductData>();
    p->Barcode = "111";
    EXPECT_EQ(OpenFoodFacts::Tag(p, "cache", "222")->Barcode, "111");
    EXPECT_EQ(p->Source, "cache");
    p->Barcode.clear();
    EXPECT_EQ(OpenFoodFacts::Tag(p, "online", "222")->Barcode, "222");
    EXPECT_FALSE(OpenFoodFacts::Tag(nullptr, "online", "222"));
}

TEST_F(LookupTest, LoadImageDecodesOrGivesNone)
{
    struct Case {
        std::string url;
        bool decoded;
    };
    for (const Case& c : {Case{_server.Url() + "/img.png", true}, Case{_server.Url() + "/missing.png", false},
                          Case{_server.Url() + "/api/v2/product/x.json", false}}) {
        bool called = false;
        std::optional<engine::WebImage> image;
        OpenFoodFacts::LoadImage(c.url, [&](std::optional<engine::WebImage> decoded) {
            called = true;
            image = std::move(decoded);
        });
        ASSERT_TRUE(PumpUntil([&] { return called; }));
        EXPECT_EQ(image.has_value(), c.decoded) << c.url;
    }
    EXPECT_EQ(_server.Requests().front().userAgent, OpenFoodFacts::UserAgent);
    bool called = false;
    OpenFoodFacts::LoadImage("", [&](std::optional<engine::WebImage> image) { called = !image; });
    EXPECT_TRUE(called);
}

} // namespace
} // namespace kavero
