/*
 * Checks PackageRecognition from camera frame to parsed boxes. Capture takes the current session's
 * frame and passes it to a reader function; the reader's answer waits until Update hands it to the
 * callback, which these tests record in _done. The fixture swaps in a hand-driven clock and a
 * still camera session, and HeldReader keeps answers back so that their timing is up to the test.
 * The last test runs the default reader on a picture instead.
 */
#include "engine/ar/still_session.h"
#include "engine/core/clock.h"
#include "engine/platform/package_text.h"
#include "kavero/recognition/package_recognition.h"
#include "support/test_env.h"

#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace kavero {
namespace {

using Box = PackageRecognition::TextBox;
using Rect = PackageRecognition::Rect;

TEST(ParseBoxes, TableOfLines)
{
    struct Case {
        const char* raw;
        std::vector<Box> expected;
    };
    // A row is a one-character kind, four numbers and the text, split at the first five bars, so
    // "Sugar 5 g|x" keeps its own bar. Signs, exponents and blanks around a number pass; a decimal
    // comma, inf and nan do not. A line that breaks the form is dropped alone: "broken" and the
    // empty line leave their three neighbours intact. "Ж" is two bytes in UTF-8 yet counts as one
    // character.
    const Case cases[] = {
        {"", {}},
        {"L|0.1|0.2|0.5|0.05|Sugar 5 g|x", {{u'L', {0.1f, 0.2f, 0.5f, 0.05f}, "Sugar 5 g|x"}}},
        {"LL|0.1|0.2|0.5|0.05|x", {}},
        {"L|a|0.2|0.5|0.05|x", {}},
        {"L|0,1|0.2|0.5|0.05|x", {}},
        {"L|0.1|0.2|0.5|x", {}},
        {"|0.1|0.2|0.5|0.05|x", {}},
        {"E|-1e-1| +0.5 |5E-1|.25|", {{u'E', {-0.1f, 0.5f, 0.5f, 0.25f}, ""}}},
        {"L|inf|0|0|0|x\nL|nan|0|0|0|x", {}},
        {"Ж|0|0|1|1|слово", {{u'Ж', {0, 0, 1, 1}, "слово"}}},
        {"L|0|0|1|0.1|Fat 9 g\nbroken\nE|0|0|0.2|0.1|Fat\n\nE|0.3|0|0.2|0.1|9",
         {{u'L', {0, 0, 1, 0.1f}, "Fat 9 g"},
          {u'E', {0, 0, 0.2f, 0.1f}, "Fat"},
          {u'E', {0.3f, 0, 0.2f, 0.1f}, "9"}}},
    };
    for (const Case& c : cases) {
        const auto boxes = PackageRecognition::ParseBoxes(c.raw);
        // Must stop the test on a mismatch, since the loop below indexes both lists by the same i.
        ASSERT_EQ(boxes.size(), c.expected.size()) << c.raw;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(boxes[i].Kind, c.expected[i].Kind) << c.raw;
            EXPECT_EQ(boxes[i].Box, c.expected[i].Box) << c.raw;
            EXPECT_EQ(boxes[i].Text, c.expected[i].Text) << c.raw;
        }
    }
}

/// A recogniser that holds its callbacks until the test answers them, so that answers can be made
/// late, out of order or never.
struct HeldReader {
    struct Call {
        bool detailed;
        int width;
        int height;
        int stride;
        int rotation;
        PackageRecognition::Answer answer;
    };
    std::vector<Call> calls;

    PackageRecognition::Reader Reader()
    {
        // The lambda keeps a pointer to this object, so the HeldReader must outlive the
        // PackageRecognition that uses it. The pixels are dropped; only the arguments and the
        // answer callback are kept.
        return [this](bool detailed, std::vector<std::uint8_t>, int width, int height, int stride,
                      int rotation, PackageRecognition::Answer answer) {
            calls.push_back({detailed, width, height, stride, rotation, std::move(answer)});
        };
    }
};

class RecognitionRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine::Time::UseRealClock(&_clock);
        engine::ar::Session::SetCurrent(&_kit);
        // The stride of 700 leaves 60 padding bytes after each row of 640, so a width passed in
        // place of the stride would show.
        engine::ar::GrayFrame frame{640, 480, 700, std::vector<std::uint8_t>(700 * 480, 200)};
        _kit.SetFrames({frame});
        // Granted up front, so that the first Capture already gets a frame; CameraErrors covers a
        // session without it.
        _kit.SetGrayscaleFormat(true);
        _kit.Start();
    }
    void TearDown() override
    {
        // The session and clock set here are members of the fixture, so both pointers are cleared
        // before those members are destroyed.
        engine::ar::Session::SetCurrent(nullptr);
        engine::Time::UseRealClock(nullptr);
    }
    PackageRecognition::Done Record()
    {
        return [this](const std::string& text, const std::string& error) {
            _done.push_back({text, error});
        };
    }

    engine::ManualClock _clock;
    engine::ar::StillSession _kit;
    HeldReader _held;
    // Text first, error second, in order of arrival; an empty error means success.
    std::vector<std::pair<std::string, std::string>> _done;
};

TEST_F(RecognitionRun, AnswerArrivesOnTheNextFrameWithTheFrameArguments)
{
    _kit.SetOrientation(engine::ScreenOrientation::Portrait);
    PackageRecognition reader(_held.Reader());
    reader.Capture(Record(), true);
    ASSERT_EQ(_held.calls.size(), 1u);
    EXPECT_TRUE(_held.calls[0].detailed);
    EXPECT_EQ(_held.calls[0].stride, 700);
    EXPECT_EQ(_held.calls[0].rotation, 90);
    // A quarter turn swaps the sides: the 640 x 480 frame stands upright as 480 x 640.
    EXPECT_EQ(PackageRecognition::LastUprightSize(), (PackageRecognition::Size{480, 640}));
    // The answer comes from another thread and is complete after the join, yet nothing is recorded
    // until Update runs. The second Update below shows that it is delivered once.
    std::thread([&] { _held.calls[0].answer("L|0|0|1|1|x", ""); }).join();
    EXPECT_TRUE(_done.empty());
    reader.Update();
    ASSERT_EQ(_done.size(), 1u);
    EXPECT_EQ(_done[0], (std::pair<std::string, std::string>{"L|0|0|1|1|x", ""}));
    reader.Update();
    EXPECT_EQ(_done.size(), 1u);
}

TEST_F(RecognitionRun, RotationByOrientation)
{
    using O = engine::ScreenOrientation;
    // Unknown and AutoRotation fall back to the portrait angle of 90.
    const std::pair<O, int> cases[] = {{O::PortraitUpsideDown, 270},
                                       {O::LandscapeLeft, 0},
                                       {O::LandscapeRight, 180},
                                       {O::Portrait, 90},
                                       {O::Unknown, 90},
                                       {O::AutoRotation, 90}};
    PackageRecognition reader(_held.Reader());
    for (const auto& [orientation, rotation] : cases) {
        _kit.SetOrientation(orientation);
        // The earlier request is still unanswered here; a new Capture simply replaces it, so the
        // newest call is the one to look at.
        reader.Capture(Record());
        EXPECT_EQ(_held.calls.back().rotation, rotation);
        const bool turned = rotation == 90 || rotation == 270;
        EXPECT_EQ(PackageRecognition::LastUprightSize().Width, turned ? 480 : 640);
    }
}

TEST_F(RecognitionRun, SupersededAndCancelledRequestsStaySilent)
{
    PackageRecognition reader(_held.Reader());
    reader.Capture(Record());
    reader.Capture(Record());
    // The second Capture has replaced this request, so its answer is dropped without even an error
    // callback.
    _held.calls[0].answer("first", "");
    reader.Update();
    EXPECT_TRUE(_done.empty());
    _held.calls[1].answer("second", "");
    reader.Update();
    ASSERT_EQ(_done.size(), 1u);
    EXPECT_EQ(_done[0].first, "second");

    reader.Capture(Record());
    reader.Cancel();
    EXPECT_FALSE(reader.Pending());
    _held.calls[2].answer("third", "");
    reader.Update();
    EXPECT_EQ(_done.size(), 1u);
}

TEST_F(RecognitionRun, TimeoutAfterTwentySecondsOfRealTime)
{
    PackageRecognition reader(_held.Reader());
    reader.Capture(Record());
    // 19.9 seconds stay under the limit and the next 0.2 make 20.1, so the test does not hang on
    // the exact boundary.
    _clock.Advance(19.9);
    reader.Update();
    EXPECT_TRUE(_done.empty());
    _clock.Advance(0.2);
    reader.Update();
    ASSERT_EQ(_done.size(), 1u);
    EXPECT_EQ(_done[0], (std::pair<std::string, std::string>{"", "timeout"}));
    // The timeout has already ended the request, so a late answer must not report a second time.
    _held.calls[0].answer("late", "");
    reader.Update();
    EXPECT_EQ(_done.size(), 1u);
}

TEST_F(RecognitionRun, PauseEndsAPendingRead)
{
    PackageRecognition reader(_held.Reader());
    reader.OnPause(true);
    EXPECT_TRUE(_done.empty());
    reader.Capture(Record());
    // The callback fires inside OnPause, without an Update; with nothing pending, as above, it
    // stays silent.
    reader.OnPause(true);
    ASSERT_EQ(_done.size(), 1u);
    EXPECT_EQ(_done[0].second, "camera");
}

TEST_F(RecognitionRun, CameraErrors)
{
    PackageRecognition reader(_held.Reader());
    // No grayscale frames yet: the first read fails and asks for them, the next one goes through.
    engine::ar::StillSession fresh;
    fresh.SetFrames({{640, 480, 640, std::vector<std::uint8_t>(640 * 480, 200)}});
    fresh.Start();
    engine::ar::Session::SetCurrent(&fresh);
    reader.Capture(Record());
    ASSERT_EQ(_done.size(), 1u);
    EXPECT_EQ(_done[0].second, "camera");
    EXPECT_TRUE(fresh.GrayscaleGranted());
    reader.Capture(Record());
    // This request reached the reader and stays pending; the next Capture replaces it silently, so
    // it adds nothing to _done.
    EXPECT_EQ(_held.calls.size(), 1u);

    // A frame below 32 pixels, a stopped kit, no kit.
    fresh.SetFrames({{31, 480, 31, std::vector<std::uint8_t>(31 * 480, 200)}});
    reader.Capture(Record());
    fresh.Stop();
    reader.Capture(Record());
    // Also needed because fresh is a local that dies before TearDown runs.
    engine::ar::Session::SetCurrent(nullptr);
    reader.Capture(Record());
    // One error from the first read plus the three just above.
    ASSERT_EQ(_done.size(), 4u);
    for (const auto& [text, error] : _done) {
        EXPECT_EQ(text, "");
        EXPECT_EQ(error, "camera");
    }
    EXPECT_EQ(_held.calls.size(), 1u);
}

TEST_F(RecognitionRun, ReaderFailure)
{
    testing::LogCapture log;
    // The reader throws inside Capture, which turns the exception into the error "reader" at once
    // and logs its type.
    PackageRecognition reader([](bool, std::vector<std::uint8_t>, int, int, int, int,
                                 PackageRecognition::Answer) { throw std::runtime_error("no plug-in"); });
    reader.Capture(Record());
    ASSERT_EQ(_done.size(), 1u);
    EXPECT_EQ(_done[0].second, "reader");
    EXPECT_TRUE(log.Contains("[Kavero] Package reader: std::runtime_error"));
}

TEST_F(RecognitionRun, ReadsAnUprightPhoneFrameWithTheRealRecogniser)
{
    engine::Time::UseRealClock(nullptr);
    auto upright = engine::ar::LoadGrayFrame(testing::Fixture("recognition/ingredients.png").string());
    ASSERT_TRUE(upright);
    int width = upright->Width;
    int height = upright->Height;
    engine::ar::GrayFrame sensor;
    // Upright also updates width and height, so they are read only afterwards. The 1100 x 120
    // picture becomes a 120 x 1100 sensor frame, and the portrait angle of 90 completes the 270 to
    // a full turn.
    sensor.Pixels =
        engine::Platform::PackageText::Upright(upright->Pixels, width, height, upright->Stride, 270);
    sensor.Width = width;
    sensor.Height = height;
    sensor.Stride = width;
    _kit.SetFrames({sensor});
    _kit.SetOrientation(engine::ScreenOrientation::Portrait);

    PackageRecognition reader;
    reader.Capture(Record(), true);
    const auto start = std::chrono::steady_clock::now();
    // The wait is longer than the twenty-second timeout, so a slow recogniser shows up as a
    // recorded error and not as an empty _done.
    while (_done.empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        reader.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(_done.size(), 1u);
    EXPECT_EQ(_done[0].second, "");
    EXPECT_EQ(PackageRecognition::LastUprightSize(), (PackageRecognition::Size{1100, 120}));
    const auto boxes = PackageRecognition::ParseBoxes(_done[0].first);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0].Kind, u'L');
    EXPECT_NE(boxes[0].Text.find("E330"), std::string::npos) << _done[0].first;
}

} // namespace
} // namespace kavero
