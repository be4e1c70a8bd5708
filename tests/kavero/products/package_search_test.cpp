#include "engine/core/files.h"
#include "engine/core/json.h"
#include "engine/core/resources.h"
#include "engine/net/web_request.h"
#include "kavero/app/hosts.h"
#include "kavero/app/loc.h"
#include "kavero/products/package_search.h"
#include "support/fault_server.h"
#include "support/test_env.h"
#include "support/test_server.h"

#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace kavero {
namespace {

using Match = PackageSearch::Match;
using MatchRef = PackageSearch::MatchRef;
using State = PackageSearch::SearchState;
using testing::FreshApp;
using testing::LogCapture;
using testing::PumpUntil;
using testing::TempDir;
using testing::TestServer;

// A 13-digit code with a correct check digit, from a 12-digit stem.
std::string Ean(std::string stem)
{
    int sum = 0;
    for (std::size_t i = 0; i < 12; ++i) {
        sum += (stem[i] - '0') * (i % 2 == 0 ? 1 : 3);
    }
    return stem + std::to_string((10 - sum % 10) % 10);
}

std::string Ean(int n)
{
    return Ean("475" + std::string(9 - std::to_string(n).size(), '0') + std::to_string(n));
}

MatchRef Make(std::string code, std::string name, std::string brand = "", std::string quantity = "")
{
    auto match = std::make_shared<Match>();
    match->code = std::move(code);
    match->name = std::move(name);
    match->brand = std::move(brand);
    match->quantity = std::move(quantity);
    return match;
}

std::vector<std::string> Codes(const PackageSearch::Matches& matches)
{
    std::vector<std::string> codes;
    for (const auto& match : matches) {
        codes.push_back(match->code);
    }
    return codes;
}

class PackageSearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PackageSearch::ResetForTests();
        engine::Net::ResetForTests();
        engine::Resources::SetRoot(_resources.Path());
    }
    void TearDown() override
    {
        engine::Scheduler::Main().StopAll();
        PackageSearch::ResetForTests();
        Hosts::ResetForTests();
    }

    void Index(const engine::Json& items)
    {
        ASSERT_TRUE(engine::Files::WriteAtomic(_resources / "PackageIndex.json",
                                               engine::Json{{"items", items}}.dump()));
    }

    FreshApp _app;
    TempDir _resources;
};

TEST(PackageSearchText, Normalize)
{
    struct Case {
        const char* text;
        const char* normal;
    };
    for (const Case& c :
         {Case{"", ""}, Case{"  \t ", ""}, Case{"Piens 2,5% 1L", "piens 2 5 1l"},
          Case{"Ābols & Co.", "abols co"}, Case{"Ābols &amp; Co.", "abols co"}, Case{"...Kefīrs!!", "kefirs"},
          Case{"Йогурт  Ёж", "иогурт еж"}, Case{"Crème brûlée", "creme brulee"}}) {
        EXPECT_EQ(PackageSearch::Normalize(c.text), c.normal) << c.text;
    }
}

TEST(PackageSearchText, NormalizeOfAsciiAgreesWithTheUnicodePath)
{
    // Plain ASCII takes a shorter path; with an accented letter after it the same text takes the
    // Unicode one, which must give the same words and then that letter's.
    for (const char* text : {"Piens 2,5% 1L", "  COCA-Cola\tZero ", "a\x01b\x7f", "100g_x_2", "[]{}|~`^\\", "Z9 z0 AZaz",
                             "", "   ", "x"}) {
        const std::string fast = PackageSearch::Normalize(text);
        const std::string unicode = PackageSearch::Normalize(std::string(text) + " \u00c9");
        EXPECT_EQ(unicode, fast.empty() ? "e" : fast + " e") << text;
    }
}

TEST(PackageSearchText, SearchQueryKeepsAccentsAndCutsAt64)
{
    EXPECT_EQ(PackageSearch::SearchQuery("  Rīga &amp; KEFĪRS 2,5% "), "rīga kefīrs 2 5");
    const std::string longText(40, 'a');
    EXPECT_EQ(PackageSearch::SearchQuery(longText + " " + std::string(40, 'b')),
              longText + " " + std::string(23, 'b'));
    // Characters are counted, not bytes.
    std::string long64;
    for (int i = 0; i < 64; ++i) {
        long64 += "ā";
    }
    EXPECT_EQ(PackageSearch::SearchQuery(long64 + " x"), long64);
    // Cut just after a word: the trailing blank goes.
    EXPECT_EQ(PackageSearch::SearchQuery(std::string(63, 'a') + " b"), std::string(63, 'a'));
}

TEST(PackageSearchText, CameraQueryTakesTwoDistinctWordyLines)
{
    EXPECT_EQ(
        PackageSearch::CameraQuery("www.rigaspiens.lv\nINGREDIENTS: milk\nRīga\nRīga\nKefīrs 2,5%\nLast"),
        "rīga kefīrs 2 5");
    EXPECT_EQ(PackageSearch::CameraQuery("12345\nab\n\nNutrition facts\nSula"), "sula");
    EXPECT_EQ(PackageSearch::CameraQuery(""), "");
}

TEST(PackageSearchText, WordMatch)
{
    struct Case {
        const char* term;
        const char* token;
        float match;
    };
    for (const Case& c : {Case{"milk", "milk", 1}, Case{"chocolat", "chocolate", 0.8f},
                          Case{"milk", "milky", 0.8f}, Case{"choc", "chocolate", 0}, Case{"oat", "oats", 0},
                          Case{"oats", "oat", 0}, Case{"ab", "ab", 1}, Case{"шокол", "шоколадный", 0},
                          Case{"шоколад", "шоколадный", 0.8f}, Case{"piens", "pienas", 0.8f}}) {
        EXPECT_EQ(PackageSearch::WordMatch(c.term, {"other", c.token}), c.match)
            << c.term << " / " << c.token;
    }
}

TEST_F(PackageSearchTest, WeightIsTheInverseDocumentFrequency)
{
    Index({{{"code", Ean(1)}, {"name", "Piens"}, {"terms", "piens rigas"}},
           {{"code", Ean(2)}, {"name", "Piens"}, {"terms", "piens piens"}},
           {{"code", Ean(3)}, {"name", "Kefīrs Rīgas"}},
           {{"code", Ean(4)}, {"name", "Sula"}, {"quantity", "500 ml"}},
           {{"code", Ean(5)}, {"name", "Sula"}, {"quantity", "500 ml"}}});
    const auto weight = [](float n) {
        return (1 - std::log(n) / std::log(7.0f)) * 12 + 6;
    };
    EXPECT_FLOAT_EQ(PackageSearch::Weight("piens"), weight(3));
    EXPECT_FLOAT_EQ(PackageSearch::Weight("rigas"), weight(3));
    EXPECT_FLOAT_EQ(PackageSearch::Weight("kefirs"), weight(2));
    EXPECT_FLOAT_EQ(PackageSearch::Weight("unknown"), weight(2));
    EXPECT_FLOAT_EQ(PackageSearch::Weight("unknown"), PackageSearch::Weight("kefirs"));
    EXPECT_FLOAT_EQ(PackageSearch::Weight("sula"), weight(3));
    // Quantities are not counted.
    EXPECT_FLOAT_EQ(PackageSearch::Weight("500"), weight(2));
    EXPECT_FLOAT_EQ(PackageSearch::Weight("ml"), weight(2));
}

TEST_F(PackageSearchTest, RankKeepsProductsThatMatchEnoughTerms)
{
    const auto all = Make(Ean(1), "Dark chocolate hazelnut", "Laima");
    const auto two = Make(Ean(2), "Dark chocolate", "Other");
    const auto one = Make(Ean(3), "Chocolate cake", "Other");
    const PackageSearch::Matches products = {one, two, all};

    EXPECT_TRUE(PackageSearch::Rank(products, "a", 10).empty());
    EXPECT_TRUE(PackageSearch::Rank(products, "", 10).empty());
    EXPECT_EQ(Codes(PackageSearch::Rank(products, "dark chocolate hazelnut", 10)), std::vector{all->code});
    // Two terms: a product matching one survives only when none matches both.
    EXPECT_EQ(Codes(PackageSearch::Rank(products, "chocolate cake", 10)), std::vector{one->code});
    EXPECT_EQ(Codes(PackageSearch::Rank(products, "cake pie", 10)), std::vector{one->code});
    // Four terms, two matched: half is enough.
    EXPECT_EQ(PackageSearch::Rank(products, "chocolate cake pie tart", 10).size(), 1u);
    EXPECT_TRUE(PackageSearch::Rank(products, "cake pie tart", 10).empty());
    EXPECT_TRUE(PackageSearch::Rank(products, "chocolate", -1).empty());
    EXPECT_EQ(PackageSearch::Rank(products, "chocolate", 2).size(), 2u);
}

TEST_F(PackageSearchTest, RankSkipsBadCodesAndRepeats)
{
    std::string bad = Ean(5);
    bad.back() = bad.back() == '9' ? '0' : static_cast<char>(bad.back() + 1);
    const auto first = Make(Ean(4), "Sula first");
    const auto repeat = Make(Ean(4), "Sula repeat");
    const PackageSearch::Matches products = {nullptr, Make(bad, "Sula wrong"), first, repeat,
                                             Make("", "Sula")};
    const auto ranked = PackageSearch::Rank(products, "sula", 10);
    ASSERT_EQ(ranked.size(), 1u);
    EXPECT_EQ(ranked[0], first);
}

TEST_F(PackageSearchTest, RankScoresBrandAndExactName)
{
    Index({{{"code", Ean(10)}, {"name", "Kefīrs"}, {"brand", "Rīgas piens"}},
           {{"code", Ean(11)}, {"name", "Kefīrs Rīgas"}, {"brand", "Cits"}},
           {{"code", Ean(12)}, {"name", "Kefir"}, {"brand", "Cits"}}});
    // Brand words matched (+12 each), the brand within the query (+15): first.
    EXPECT_EQ(Codes(PackageSearch::Local("rīgas piens kefīrs", 10)), (std::vector{Ean(10)}));
    // Exact name (+25) first; a prefix match (0.8) after the full ones.
    EXPECT_EQ(Codes(PackageSearch::Local("kefirs", 10)), (std::vector{Ean(10), Ean(11), Ean(12)}));
    EXPECT_EQ(Codes(PackageSearch::Local("kefir", 10)).front(), Ean(12));
}

TEST_F(PackageSearchTest, IndexDecodesAndKeysByCode)
{
    Index({{{"code", Ean(20)},
            {"name", "Ben &amp; Jerry&#39;s"},
            {"brand", "B&amp;J"},
            {"image", "http://i/1.jpg"}},
           {{"code", Ean(20)}, {"name", "Second of the code"}},
           {{"code", ""}, {"name", "No code"}},
           {{"code", Ean(21)}, {"name", 5}}});
    const auto first = PackageSearch::ByCode(Ean(20));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, "Second of the code");
    EXPECT_FALSE(first->image);
    EXPECT_FALSE(PackageSearch::ByCode("4750000000000"));
    // The array keeps both entries; ranking sees only the first.
    const auto ranked = PackageSearch::Local("ben jerry", 10);
    ASSERT_EQ(ranked.size(), 1u);
    EXPECT_EQ(ranked[0]->name, "Ben & Jerry's");
    EXPECT_EQ(ranked[0]->brand, "B&J");
    EXPECT_EQ(ranked[0]->image, "http://i/1.jpg");
    EXPECT_EQ(PackageSearch::ByCode(Ean(21))->name, "");
}

TEST_F(PackageSearchTest, MissingIndexRanksNothing)
{
    EXPECT_TRUE(PackageSearch::Local("piens", 8).empty());
    EXPECT_FALSE(PackageSearch::ByCode(Ean(1)));
}

TEST(PackageSearchHits, ParseHits)
{
    const std::string json =
        engine::Json{
            {"hits",
             {{{"code", Ean(30)},
               {"product_name", "Tom &amp; Co"},
               {"brands", {"First", "Second"}},
               {"quantity", "500 g"},
               {"image_front_small_url", "http://img/30.jpg"}},
              {{"code", Ean(30)}, {"product_name", "Repeat"}},
              {{"code", "123"}, {"product_name", "Bad code"}},
              {{"code", Ean(31)}, {"product_name", "  "}},
              {{"code", Ean(32)}, {"product_name", 7}},
              {{"code", Ean(33)}, {"product_name", "Single"}, {"brands", "One, Two"}},
              {{"code", Ean(34)}, {"product_name", "Empty brands"}, {"brands", engine::Json::array()}},
              {{"code", Ean(36)}, {"product_name", "Null brand"}, {"brands", {nullptr, "Second"}}},
              {{"code", Ean(37)}, {"product_name", "Number brand"}, {"brands", {7}}},
              // The code of a nameless hit counts as seen: the later hit repeats it.
              {{"code", Ean(35)}, {"product_name", ""}},
              {{"code", Ean(35)}, {"product_name", "Named later"}}}}}
            .dump();
    const auto hits = PackageSearch::ParseHits(json);
    ASSERT_EQ(Codes(hits), (std::vector{Ean(30), Ean(33), Ean(34), Ean(36), Ean(37)}));
    EXPECT_EQ(hits[0]->name, "Tom & Co");
    EXPECT_EQ(hits[0]->brand, "First");
    EXPECT_EQ(hits[0]->quantity, "500 g");
    EXPECT_EQ(hits[0]->image, "http://img/30.jpg");
    EXPECT_FALSE(hits[0]->terms);
    EXPECT_EQ(hits[1]->brand, "One, Two");
    EXPECT_FALSE(hits[1]->image);
    EXPECT_EQ(hits[2]->brand, "");
    EXPECT_EQ(hits[3]->brand, "");
    EXPECT_EQ(hits[4]->brand, "7");

    EXPECT_TRUE(PackageSearch::ParseHits(R"({"hits": {}})").empty());
    LogCapture log;
    EXPECT_TRUE(PackageSearch::ParseHits("<html>").empty());
    EXPECT_TRUE(log.Contains("[Kavero] Product search response: parse_error"));
}

TEST_F(PackageSearchTest, MergeCompletesLocalEntriesAndFavoursThem)
{
    Index({{{"code", Ean(40)}, {"name", "Rīgas kefīrs"}, {"terms", "rigas kefirs"}}});
    const auto local = PackageSearch::Local("kefirs", 8);
    ASSERT_EQ(local.size(), 1u);
    const auto completing = Make(Ean(40), "Rīgas kefīrs", "Rīgas piens", "1 l");
    completing->image = "http://img/40.jpg";
    const auto remoteOnly = Make(Ean(39), "Rīgas kefīrs");
    const auto merged = PackageSearch::MergeCandidates(local, {remoteOnly, completing}, "kefirs");
    ASSERT_EQ(Codes(merged), (std::vector{Ean(40), Ean(39)}));
    // The index entry itself gained the fields, for the rest of the run.
    const auto entry = PackageSearch::ByCode(Ean(40));
    EXPECT_EQ(entry->image, "http://img/40.jpg");
    EXPECT_EQ(entry->brand, "Rīgas piens");
    EXPECT_EQ(entry->quantity, "1 l");
    EXPECT_FALSE(entry->terms);
}

TEST_F(PackageSearchTest, MergeKeepsSixteen)
{
    PackageSearch::Matches remote;
    for (int i = 0; i < 20; ++i) {
        remote.push_back(Make(Ean(100 + i), "Sula"));
    }
    EXPECT_EQ(PackageSearch::MergeCandidates({}, remote, "sula").size(), 16u);
}

class PackageSearchServiceTest : public PackageSearchTest {
protected:
    void SetUp() override
    {
        PackageSearchTest::SetUp();
        Index({{{"code", Ean(50)}, {"name", "Kefīrs"}, {"brand", "Rīgas piens"}}});
        _server.Http().Get("/search", [this](const httplib::Request& request, httplib::Response& response) {
            response.status = _status;
            if (!_retryAfter.empty()) {
                response.set_header("Retry-After", _retryAfter);
            }
            response.set_content(_body, "application/json");
            (void)request;
        });
        _server.Start();
        Hosts::SetSearchApi(_server.Url());
    }

    std::pair<PackageSearch::Matches, State> Run(const std::string& query)
    {
        bool called = false;
        std::pair<PackageSearch::Matches, State> result;
        PackageSearch::Search(query, [&](PackageSearch::Matches matches, State state) {
            called = true;
            result = {std::move(matches), state};
        });
        EXPECT_TRUE(PumpUntil([&] { return called; }));
        return result;
    }

    TestServer _server;
    int _status = 200;
    std::string _body = R"({"hits":[]})";
    std::string _retryAfter;
};

TEST_F(PackageSearchServiceTest, RequestAsSent)
{
    Loc::Select("lv");
    _body =
        engine::Json{{"hits", {{{"code", Ean(51)}, {"product_name", "Kefīrs"}, {"brands", "Cits"}}}}}.dump();
    const auto [matches, state] = Run("Kefīrs & Co");
    EXPECT_EQ(state, State::Online);
    EXPECT_EQ(Codes(matches), (std::vector{Ean(50), Ean(51)}));
    const auto requests = _server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(
        requests[0].target,
        "/search?q=kef%C4%ABrs%20co&langs=lv,en,lv,ru&page_size=12&fields=code,product_name,brands,quantity,"
        "image_front_small_url");
    EXPECT_EQ(requests[0].userAgent, "Kavero/2.6 (Ostra student AR project)");
}

TEST_F(PackageSearchServiceTest, SecondSearchWithinEightSecondsIsRateLimited)
{
    EXPECT_EQ(Run("kefirs").second, State::Online);
    bool called = false;
    PackageSearch::Search("kefirs", [&](PackageSearch::Matches matches, State state) {
        called = true;
        EXPECT_EQ(state, State::RateLimited);
        EXPECT_EQ(Codes(matches), (std::vector{Ean(50)}));
    });
    EXPECT_TRUE(called) << "ends at once";
    EXPECT_EQ(_server.Count(), 1u);
}

TEST_F(PackageSearchServiceTest, StatesOfTheAnswer)
{
    struct Case {
        const char* query;
        int status;
        const char* body;
        State state;
        std::size_t matches;
    };
    for (const Case& c :
         {Case{"kefirs", 200, R"({"hits":[]})", State::Online, 1},
          Case{"sula", 200, R"({"hits":[]})", State::NoMatches, 0},
          Case{"kefirs", 429, "{}", State::RateLimited, 1}, Case{"kefirs", 500, "{}", State::Offline, 1},
          // A broken answer is no news about the products: the local matches, as without a network.
          Case{"kefirs", 200, "not json", State::Offline, 1}, Case{"sula", 200, "<html>busy</html>", State::Offline, 0},
          Case{"kefirs", 200, R"({"hits":[{"code":)", State::Offline, 1},
          Case{"sula", 200, R"({"error":"busy"})", State::Offline, 0}}) {
        SCOPED_TRACE(std::to_string(c.status) + c.body);
        PackageSearch::ResetForTests();
        _status = c.status;
        _body = c.body;
        const auto [matches, state] = Run(c.query);
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(matches.size(), c.matches);
    }
}

// A busy service's "Retry-After" holds searches back beyond the usual spacing; they answer
// RateLimited with the local matches and send nothing.
TEST_F(PackageSearchServiceTest, RetryAfterHoldsTheServiceBackBeyondTheSpacing)
{
    struct Case {
        int status;
        State state;
    };
    for (const Case& c : {Case{429, State::RateLimited}, Case{503, State::Offline}}) {
        SCOPED_TRACE(c.status);
        PackageSearch::ResetForTests();
        _status = c.status;
        _retryAfter = "10";
        LogCapture log;
        const auto [matches, state] = Run("kefirs");
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(matches.size(), 1u);
        EXPECT_TRUE(log.Contains("HTTP " + std::to_string(c.status) + ", retry after 10 s"));
    }
    const std::size_t asked = _server.Count();
    _status = 200;
    PumpUntil([] { return false; }, PackageSearch::Spacing + 0.3);
    const auto [matches, state] = Run("kefirs");
    EXPECT_EQ(state, State::RateLimited);
    EXPECT_EQ(matches.size(), 1u);
    EXPECT_EQ(_server.Count(), asked);
}

// Faults below HTTP are Offline with the local matches, in time, and the next search works.
TEST_F(PackageSearchServiceTest, TransportFaultsAreOfflineWithTheLocalMatches)
{
    namespace faults = testing::faults;
    using testing::FaultServer;
    const std::string body = engine::Json{{"hits", {{{"code", Ean(52)}, {"product_name", "Kefīrs"}}}}}.dump();
    const std::string answer = faults::Answer("200 OK", {"Content-Type: application/json"}, body);
    const std::string chunked = faults::ChunkedHead() + faults::Chunked(body, 16);
    const std::string block(65536, 'z');
    struct Case {
        const char* what;
        FaultServer::Script fault;
        const char* reason;
    };
    const Case cases[] = {
        {"a reset in the middle of the body", faults::ResetAfter(answer, answer.size() - 10),
         "search: offline: connection broken: "},
        {"a chunked body cut short", faults::CloseAfter(chunked, chunked.size() - 5),
         "search: offline: answer cut short: "},
        {"a chunked body without end", faults::Endless(faults::ChunkedHead(), "10000\r\n" + block + "\r\n"),
         "search: offline: body larger than 8388608 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PackageSearch::ResetForTests();
        FaultServer server(faults::ForFirst(1, c.fault, faults::Serve(answer)));
        Hosts::SetSearchApi(server.Url());
        LogCapture log;
        const auto start = std::chrono::steady_clock::now();
        const auto [local, offline] = Run("kefirs");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
        EXPECT_EQ(offline, State::Offline);
        EXPECT_EQ(Codes(local), (std::vector{Ean(50)}));
        EXPECT_TRUE(log.Contains(c.reason));

        PackageSearch::ResetForTests(); // the spacing between two requests
        const auto [merged, online] = Run("kefirs");
        EXPECT_EQ(online, State::Online);
        EXPECT_EQ(Codes(merged), (std::vector{Ean(50), Ean(52)}));
    }
}

TEST_F(PackageSearchServiceTest, ShortQueriesAndNoNetworkNeverAsk)
{
    EXPECT_EQ(Run(" k ").second, State::NoMatches);
    engine::Net::SetOffline(true);
    const auto [matches, state] = Run("kefirs");
    EXPECT_EQ(state, State::Offline);
    EXPECT_EQ(matches.size(), 1u);
    EXPECT_EQ(_server.Count(), 0u);
}

TEST_F(PackageSearchServiceTest, StoppedSearchNeverAnswers)
{
    bool called = false;
    const auto id = PackageSearch::Search("kefirs", [&](PackageSearch::Matches, State) { called = true; });
    engine::Scheduler::Main().Stop(id);
    PumpUntil([] { return false; }, 0.3);
    EXPECT_FALSE(called);
}

} // namespace
} // namespace kavero
