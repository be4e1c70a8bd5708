/*
 * Checks the JSON lines of the event log, both as text from EventLog::Line and as written to a
 * file between Open and Close. Each line starts with the frame clock's time, the frame number and
 * the event's name, followed by the event's own fields. The log and the clock are global, so the
 * fixture resets the clock around each test and closes the log afterwards.
 */
#include <gtest/gtest.h>

#include "engine/core/clock.h"
#include "engine/core/event_log.h"
#include "engine/core/files.h"
#include "support/run_command.h"
#include "support/test_env.h"

namespace engine {
namespace {

class EventLogTest : public ::testing::Test {
protected:
    void SetUp() override { Time::Frame().Reset(); }
    void TearDown() override
    {
        // Runs after tests that never opened the log or closed it themselves, so Close must bear
        // both. It also comes before `dir` is destroyed.
        EventLog::Close();
        Time::Frame().Reset();
    }
    kavero::testing::TempDir dir;
};

TEST_F(EventLogTest, FloatsAreWrittenWithTheirOwnDigits)
{
    struct Case {
        OrderedJson value;
        const char* written;
    };
    // Widened to a double, 225.2f is 225.19999694824219; the log has to write the short form that
    // the float stands for, inside arrays too.
    const Case cases[] = {
        {225.2f, "225.2"},
        {0.3f, "0.3"},
        {37.0f, "37.0"},
        {-1.0f, "-1.0"},
        {1.0 / 3.0, "0.3333333333333333"}, // a double keeps its precision
        {0.1, "0.1"},
        {OrderedJson::array({0.3f, 2}), "[0.3,2]"},
        {12, "12"},
    };
    for (const Case& c : cases) {
        const auto line = OrderedJson::parse(EventLog::Line("X", {{"v", c.value}}));
        EXPECT_EQ(line["v"].dump(), c.written) << c.value.dump();
    }
}

TEST_F(EventLogTest, OneObjectPerLineWithFrameClockAndFrameNumber)
{
    ASSERT_TRUE(EventLog::Open(dir / "e.jsonl"));
    Time::Frame().BeginFrame(0.5);
    EventLog::Write("BarcodeRead", {{"code", "4006040197012"}});
    // Two frames of 0.25 after the first of 0.5 give t = 1.0 in frame 3. Both events below get
    // that stamp, as writing does not advance the clock.
    Time::Frame().BeginFrame(0.25);
    Time::Frame().BeginFrame(0.25);
    EventLog::Write("SurfaceStatusChanged", {{"found", true}});
    EventLog::Write("Placed");
    EventLog::Close();

    const auto text = Files::ReadAll(dir / "e.jsonl");
    ASSERT_TRUE(text);
    const auto lines = kavero::testing::JsonLines(*text);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].dump(), R"({"t":0.5,"frame":1,"event":"BarcodeRead","code":"4006040197012"})");
    EXPECT_EQ(lines[1].dump(), R"({"t":1.0,"frame":3,"event":"SurfaceStatusChanged","found":true})");
    EXPECT_EQ(lines[2].dump(), R"({"t":1.0,"frame":3,"event":"Placed"})");
}

TEST_F(EventLogTest, TheFrameClockIsWrittenToTheMicrosecondWithoutTheSumsDrift)
{
    // 1026 / 60 is 17.1, but 1/60 has no exact binary form, so the running sum ends slightly
    // beside it. Rounding to six decimals brings 17.1 back.
    for (int frame = 0; frame < 1026; ++frame) {
        Time::Frame().BeginFrame(1.0 / 60);
    }
    ASSERT_NE(Time::Frame().Now(), 17.1); // the drift this guards against
    EXPECT_EQ(OrderedJson::parse(EventLog::Line("X", {}))["t"].dump(), "17.1");
}

TEST_F(EventLogTest, AnEventCannotOverwriteTheCommonFields)
{
    Time::Frame().BeginFrame(2);
    // The caller's t, event and frame are dropped, not written twice, and the remaining field
    // keeps its place after the common ones.
    const auto line = EventLog::Line("TargetFound", {{"t", 99}, {"event", "x"}, {"frame", -1}, {"barcode", "1"}});
    EXPECT_EQ(line, R"({"t":2.0,"frame":1,"event":"TargetFound","barcode":"1"})");
}

TEST_F(EventLogTest, NothingIsWrittenWhileClosedAndOpeningTruncates)
{
    EventLog::Write("Lost"); // no file: a no-op, not a crash
    ASSERT_TRUE(Files::WriteAtomic(dir / "e.jsonl", "old line\n"));
    ASSERT_TRUE(EventLog::Open(dir / "e.jsonl"));
    EXPECT_TRUE(EventLog::Enabled());
    EventLog::Write("Placed");
    EventLog::Close();
    EXPECT_FALSE(EventLog::Enabled());
    EventLog::Write("Placed");
    const auto text = Files::ReadAll(dir / "e.jsonl");
    ASSERT_TRUE(text);
    // Only the event written while the log was open is left: not the old content, nor the events
    // before Open and after Close.
    EXPECT_EQ(kavero::testing::JsonLines(*text).size(), 1u);
}

TEST_F(EventLogTest, AnUnwritablePathIsRefusedWithTheReason)
{
    std::string error;
    // The folder "missing" does not exist, and Open does not create it.
    EXPECT_FALSE(EventLog::Open(dir / "missing" / "e.jsonl", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(EventLog::Enabled());
}

TEST_F(EventLogTest, TextThatIsNotUtf8StaysOneValidLine)
{
    // The byte 0xFF cannot occur in UTF-8, and a raw newline would split the record in two; the
    // line must stay valid JSON in spite of both.
    const auto line = EventLog::Line("TextRead", {{"text", std::string("a\xff\nb")}});
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_TRUE(nlohmann::json::accept(line));
}

} // namespace
} // namespace engine
