/*
 * Steps the barcode scanner through synthetic camera frames and checks which codes it reports and
 * at which job, then tests the decoding and image-turning functions directly. The fixture joins a
 * still-image session, which hands out prepared frames, to a scanner driven by a manual frame
 * clock. Each step advances the clock, calls Update and waits for the background job to finish;
 * the job's result reaches subscribers only in a later Update. Frames therefore have to be set
 * before jobs run, and one extra Update is needed after the last job. Whether a job started is
 * seen from the session's frame request counter.
 */
#include "engine/ar/still_session.h"
#include "engine/core/clock.h"
#include "engine/platform/vibration.h"
#include "kavero/app/settings.h"
#include "kavero/recognition/barcode_frames.h"
#include "kavero/recognition/barcode_scanner.h"
#include "support/test_env.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace kavero {
namespace {

using engine::ScreenOrientation;
using testing::FrameWith;
using testing::Print;

/// A scanner on a still-image kit, stepped frame by frame on the frame clock.
class ScannerRun : public ::testing::Test {
protected:
    // The clock is shared between tests, so it goes back to its start here. The scanner is never
    // handed the kit directly; making the kit the current session connects the two.
    void SetUp() override
    {
        engine::Time::Frame().Reset();
        engine::ar::Session::SetCurrent(&_kit);
        _subscription = _scanner.BarcodeRead.Subscribe([this](std::string code) {
            _codes.push_back(code);
            _jobsAtRead.push_back(_jobs);
        });
    }
    // The order matters: the scanner is shut down and its last job awaited while the kit is still
    // the current session. The pointer is cleared last because the kit is a member and dies with
    // the fixture.
    void TearDown() override
    {
        _scanner.OnDestroy();
        WaitIdle();
        engine::ar::Session::SetCurrent(nullptr);
    }

    // Sets a single frame, so successive jobs see the same picture without Advance. Call it before
    // Begin.
    void Show(const engine::ar::GrayFrame& frame,
              ScreenOrientation orientation = ScreenOrientation::LandscapeLeft)
    {
        _kit.SetFrames({frame});
        _kit.SetOrientation(orientation);
    }
    // The first request for grayscale frames is made in here, so a test that wants it refused must
    // set that up on the kit beforehand.
    void Begin()
    {
        _kit.Start();
        _scanner.Start();
        _scanner.SetActive(true);
    }
    void WaitIdle()
    {
        while (_scanner.Busy()) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    /// One frame: the clock moves on, the scanner takes its step, and its job (if any) ends.
    void Frame(double seconds = BarcodeScanner::Interval)
    {
        engine::Time::Frame().BeginFrame(seconds);
        // Every job starts by taking the camera's frame; a quick job may already be over on return.
        const int requests = _kit.FrameRequests();
        _scanner.Update();
        // Counted after Update has returned, so a callback fired inside Update still sees the
        // number of jobs started before that step, which is the number of the job whose result it
        // receives.
        if (_kit.FrameRequests() > requests) {
            ++_jobs;
        }
        // Makes the outcome independent of thread timing: the next Update finds a finished job.
        WaitIdle();
    }
    /// Frames until `jobs` jobs have run and their results were taken.
    void Jobs(int jobs)
    {
        const int target = _jobs + jobs;
        // Ends only if the scanner keeps starting jobs. With a stopped kit or a switched-off
        // scanner, call Frame instead, or Jobs(0), which skips this loop.
        while (_jobs < target) {
            Frame();
        }
        Frame(0); // takes the last result without starting a job
    }

    // Members are destroyed in reverse order, so the app environment outlives the kit, and the kit
    // outlives the scanner that takes frames from it.
    testing::FreshApp _app;
    engine::ar::StillSession _kit;
    BarcodeScanner _scanner;
    engine::Subscription _subscription;
    std::vector<std::string> _codes;
    std::vector<int> _jobsAtRead;
    int _jobs = 0;
};

TEST_F(ScannerRun, FindsCodesWhereTheirJobsLook)
{
    // Job 1 and 2 are fast (centred crop, turned when the phone is upright), job 3 is thorough.
    struct Case {
        const char* name;
        Print print;
        ScreenOrientation orientation;
        std::string expected;
        // The job whose result gives the first report: 1 for a thirteen-digit code confirmed
        // within one job, 2 for shorter codes, which need a second sighting, and 3 where only the
        // thorough job finds the code.
        int firstJob;
    };
    const Case cases[] = {
        {"centred",
         {ZXing::BarcodeFormat::EAN13, "4006381333931"},
         ScreenOrientation::LandscapeLeft,
         "4006381333931",
         1},
        {"off centre in the crop",
         {ZXing::BarcodeFormat::EAN13, "4006381333931", 0.35f, 0.4f},
         ScreenOrientation::LandscapeLeft,
         "4006381333931",
         1},
        {"outside the crop",
         {ZXing::BarcodeFormat::EAN13, "4006381333931", 0.1f, 0.5f, 2},
         ScreenOrientation::LandscapeLeft,
         "4006381333931",
         3},
        {"tilted",
         {ZXing::BarcodeFormat::EAN13, "4006381333931", 0.5f, 0.5f, 3, 160, 12},
         ScreenOrientation::LandscapeLeft,
         "4006381333931",
         1},
        {"small",
         {ZXing::BarcodeFormat::EAN13, "4006381333931", 0.5f, 0.5f, 2, 50},
         ScreenOrientation::LandscapeLeft,
         "4006381333931",
         1},
        {"sideways, phone upright",
         {ZXing::BarcodeFormat::EAN13, "4006381333931", 0.5f, 0.5f, 3, 160, 90},
         ScreenOrientation::Portrait,
         "4006381333931",
         1},
        {"sideways, phone in landscape",
         {ZXing::BarcodeFormat::EAN13, "4006381333931", 0.5f, 0.5f, 3, 160, 90},
         ScreenOrientation::LandscapeRight,
         "4006381333931",
         3},
        {"lengthways, phone upright",
         {ZXing::BarcodeFormat::EAN13, "4006381333931"},
         ScreenOrientation::Portrait,
         "4006381333931",
         3},
        {"UPC-A",
         {ZXing::BarcodeFormat::UPCA, "036000291452"},
         ScreenOrientation::LandscapeLeft,
         "036000291452",
         2},
        {"UPC-E expanded",
         {ZXing::BarcodeFormat::UPCE, "04252614"},
         ScreenOrientation::LandscapeLeft,
         "042100005264",
         2},
        {"EAN-8", {ZXing::BarcodeFormat::EAN8, "96385074"}, ScreenOrientation::LandscapeLeft, "96385074", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new scanner for each case starts again at job 1 and remembers no code. Most cases
        // print the same number, which a shared scanner would hold back as a repeat.
        BarcodeScanner scanner;
        std::vector<int> readAt;
        int jobs = 0;
        auto subscription = scanner.BarcodeRead.Subscribe([&](std::string code) {
            EXPECT_EQ(code, c.expected);
            readAt.push_back(jobs);
        });
        Show(FrameWith(c.print), c.orientation);
        _kit.Start();
        scanner.Start();
        scanner.SetActive(true);
        // Four jobs are needed to see job 3: its result is taken by the Update that starts job 4,
        // while `jobs` is still 3.
        while (jobs < 4) {
            engine::Time::Frame().BeginFrame(BarcodeScanner::Interval);
            const int requests = _kit.FrameRequests();
            scanner.Update();
            jobs += _kit.FrameRequests() > requests ? 1 : 0;
            while (scanner.Busy()) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        // A result is taken on the frame after its job, before the next job starts.
        ASSERT_FALSE(readAt.empty());
        EXPECT_EQ(readAt.front(), c.firstJob);
        scanner.OnDestroy();
    }
}

TEST_F(ScannerRun, ThirteenDigitsAtOnceThenNotAgainWithinFourSeconds)
{
    Show(FrameWith({ZXing::BarcodeFormat::EAN13, "4006381333931"}));
    Begin();
    Jobs(1);
    ASSERT_EQ(_codes, std::vector<std::string>{"4006381333931"});
    // 0.12 s per job: 33 more jobs stay within 4 s of the report.
    Jobs(32);
    EXPECT_EQ(_codes.size(), 1u);
    // These three jobs reach 4.20 s after the first report, so the window ends on the way and
    // exactly one more report is due.
    Jobs(3);
    EXPECT_EQ(_codes.size(), 2u);
}

TEST_F(ScannerRun, AThirteenDigitCodeOnlyOneReadingSawWaitsForTheNextJob)
{
    // One pixel per module, a short bar, tilted: ZXing reads it, zbar does not read it again.
    const auto weak = FrameWith({ZXing::BarcodeFormat::EAN13, "4006381333931", 0.5f, 0.5f, 1, 10, 8});
    const auto none = FrameWith({});

    // Weak, nothing, weak: nothing raised.
    _kit.SetFrames({weak, none, weak});
    Begin();
    Jobs(1);
    _kit.Advance();
    Jobs(1);
    _kit.Advance();
    Jobs(1);
    EXPECT_TRUE(_codes.empty());

    // Weak, weak: raised at the second job.
    _scanner.ResetLast();
    _kit.SetFrames({weak});
    Jobs(1);
    EXPECT_TRUE(_codes.empty());
    Jobs(1);
    EXPECT_EQ(_codes, std::vector<std::string>{"4006381333931"});
}

TEST_F(ScannerRun, ShortCodesNeedTwoSightingsInARow)
{
    const auto a = FrameWith({ZXing::BarcodeFormat::EAN8, "96385074"});
    const auto b = FrameWith({ZXing::BarcodeFormat::EAN8, "12345670"});
    const auto none = FrameWith({});

    // A, nothing, A: nothing raised, though A was in view twice.
    std::vector<std::string> seen;
    // CodeSeen fires for a sighting that is not yet confirmed, whereas BarcodeRead waits for the
    // confirmation.
    const auto seenSubscription = _scanner.CodeSeen.Subscribe([&seen](const std::string& code) { seen.push_back(code); });
    _kit.SetFrames({a, none, a});
    Begin();
    Jobs(1);
    _kit.Advance();
    Jobs(1);
    _kit.Advance();
    Jobs(1);
    EXPECT_TRUE(_codes.empty());
    EXPECT_EQ(seen, (std::vector<std::string>{"96385074", "96385074"}));

    // A, B, B: B once.
    _scanner.ResetLast();
    _kit.SetFrames({a, b, b});
    Jobs(1);
    _kit.Advance();
    Jobs(1);
    _kit.Advance();
    Jobs(1);
    EXPECT_EQ(_codes, std::vector<std::string>{"12345670"});
}

TEST_F(ScannerRun, DifferentCodeAtOnceAndResetReportsAgain)
{
    const auto first = FrameWith({ZXing::BarcodeFormat::EAN13, "4006381333931"});
    const auto second = FrameWith({ZXing::BarcodeFormat::EAN13, "5901234123457"});
    _kit.SetFrames({first, second});
    Begin();
    Jobs(1);
    _kit.Advance();
    Jobs(1);
    EXPECT_EQ(_codes, (std::vector<std::string>{"4006381333931", "5901234123457"}));
    // The kit still shows the second code, so this is a repeat inside the four seconds and stays
    // silent.
    Jobs(1);
    EXPECT_EQ(_codes.size(), 2u);
    _scanner.ResetLast();
    Jobs(1);
    EXPECT_EQ(_codes.size(), 3u);
}

TEST_F(ScannerRun, AJobRunningDuringAResetPublishesNothing)
{
    Show(FrameWith({ZXing::BarcodeFormat::EAN13, "4006381333931"}));
    Begin();
    for (int attempt = 0; attempt < 5; ++attempt) {
        // An EAN-13 is reported after a single job, so without the reset below every attempt would
        // publish.
        engine::Time::Frame().BeginFrame(5); // past the repeat window, so only the reset can stop a report
        const int requests = _kit.FrameRequests();
        _scanner.Update();
        ASSERT_GT(_kit.FrameRequests(), requests); // a job started
        // The job may be running or already over at this point; its result has not been taken in
        // either case and must be dropped. Several attempts give both timings a chance.
        _scanner.ResetLast();
        WaitIdle();
        // A step of zero seconds collects the result without making the next job due.
        engine::Time::Frame().BeginFrame(0);
        _scanner.Update();
        EXPECT_TRUE(_codes.empty());
        _codes.clear();
    }
}

TEST_F(ScannerRun, DelayPostponesButNeverBringsForward)
{
    Show(FrameWith({ZXing::BarcodeFormat::EAN13, "4006381333931"}));
    Begin();
    _scanner.Delay(2);
    // The shorter delay must not replace the longer one: the first job is due after 2 s, so step
    // 17, at 2.04 s, starts it.
    _scanner.Delay(0.5f);
    for (int i = 0; i < 16; ++i) { // 1.92 s
        Frame();
    }
    EXPECT_EQ(_jobs, 0);
    Frame();
    EXPECT_EQ(_jobs, 1);
}

TEST_F(ScannerRun, ActiveTwiceKeepsMemoryAndInactiveDropsResults)
{
    Show(FrameWith({ZXing::BarcodeFormat::EAN13, "4006381333931"}));
    Begin();
    Jobs(1);
    ASSERT_EQ(_codes.size(), 1u);
    _scanner.SetActive(true);
    Jobs(1);
    EXPECT_EQ(_codes.size(), 1u);

    // A job that ends after the scanner was switched off publishes nothing, and no job starts.
    Frame();
    _scanner.SetActive(false);
    // One zero-length step, in which the result of the finished job would be taken if the scanner
    // were still active.
    Jobs(0);
    for (int i = 0; i < 5; ++i) {
        Frame();
    }
    EXPECT_EQ(_codes.size(), 1u);
}

TEST_F(ScannerRun, RefusedFormatIsRetriedEveryTwoSeconds)
{
    testing::LogCapture log;
    Show(FrameWith({ZXing::BarcodeFormat::EAN13, "4006381333931"}));
    // The first two requests are refused: the one in Begin and the one on the first frame. The
    // third succeeds.
    _kit.RefuseGrayscale(2);
    Begin();
    EXPECT_EQ(_kit.FormatRequests(), 1);
    EXPECT_TRUE(log.Contains("[Kavero] grayscale camera frames unavailable"));
    EXPECT_EQ(_kit.Focus(), engine::ar::FocusMode::ContinuousAuto);
    Frame();
    EXPECT_EQ(_kit.FormatRequests(), 2);
    // 16 steps are 1.92 s since the second request, just short of the retry. The three steps
    // further down pass 2 s at 2.04 s.
    for (int i = 0; i < 16; ++i) {
        Frame();
    }
    EXPECT_EQ(_kit.FormatRequests(), 2);
    EXPECT_TRUE(_codes.empty());
    for (int i = 0; i < 3; ++i) {
        Frame();
    }
    EXPECT_EQ(_kit.FormatRequests(), 3);
    Jobs(1);
    EXPECT_EQ(_codes.size(), 1u);
}

TEST_F(ScannerRun, PauseForgetsCodesAndAsksForFramesAgain)
{
    Show(FrameWith({ZXing::BarcodeFormat::EAN13, "4006381333931"}));
    Begin();
    Jobs(1);
    ASSERT_EQ(_codes.size(), 1u);
    const int requests = _kit.FormatRequests();
    _scanner.OnPause(true);
    EXPECT_EQ(_kit.FormatRequests(), requests);
    _scanner.OnPause(false);
    EXPECT_EQ(_kit.FormatRequests(), requests + 1);
    // Far less than four seconds have passed, so a second report shows that the pause cleared the
    // remembered code.
    Jobs(1);
    EXPECT_EQ(_codes.size(), 2u);
}

TEST_F(ScannerRun, NarrowStrideAndStoppedKit)
{
    // A stride smaller than the width counts as the width.
    auto frame = FrameWith({ZXing::BarcodeFormat::EAN13, "4006381333931"});
    // The rows were laid out 1280 bytes apart, so the picture is intact only when the scanner
    // steps by the width.
    frame.Stride = 100;
    Show(frame);
    Begin();
    Jobs(1);
    EXPECT_EQ(_codes.size(), 1u);

    _kit.Stop();
    _scanner.ResetLast();
    const int before = _jobs;
    // Jobs would never return here, since a stopped kit lets no job start.
    for (int i = 0; i < 5; ++i) {
        Frame();
    }
    EXPECT_EQ(_jobs, before);
}

TEST_F(ScannerRun, VibratesWhenTheSettingIsOn)
{
    Show(FrameWith({ZXing::BarcodeFormat::EAN13, "4006381333931"}));
    // The count belongs to the platform, not to this test, so only the difference is compared.
    const int before = engine::Platform::VibrationCount();
    Settings::SetVibration(false);
    Begin();
    Jobs(1);
    EXPECT_EQ(engine::Platform::VibrationCount(), before);
    Settings::SetVibration(true);
    // The same code comes again at once, so without a reset it would be neither reported nor felt.
    _scanner.ResetLast();
    Jobs(1);
    EXPECT_EQ(engine::Platform::VibrationCount(), before + 1);
    EXPECT_EQ(_codes.size(), 2u);
}

TEST(BarcodeScannerFrames, DecodeBarcodeLooksWhereItsPassAndTheOrientationSay)
{
    struct Case {
        const char* name;
        Print print;
        DecodePass pass;
        // Whether the fast pass turns its crop before reading, as it does for an upright phone.
        bool sideways;
        bool found;
    };
    const Print centred{ZXing::BarcodeFormat::EAN13, "4006381333931"};
    // 95 modules of 2 pixels around x = 128 cover roughly 33 to 223, while the centred crop, 896
    // of 1280 pixels wide, begins at 192 and cuts the code.
    const Print nearTheEdge{ZXing::BarcodeFormat::EAN13, "4006381333931", 0.1f, 0.5f, 2};
    const Print turned{ZXing::BarcodeFormat::EAN13, "4006381333931", 0.5f, 0.5f, 3, 160, 90};
    const Case cases[] = {
        {"centred, fast", centred, DecodePass::Fast, false, true},
        {"centred, fast, turned crop", centred, DecodePass::Fast, true, false},
        {"near the edge, fast", nearTheEdge, DecodePass::Fast, false, false},
        {"near the edge, thorough", nearTheEdge, DecodePass::Thorough, false, true},
        {"turned, fast", turned, DecodePass::Fast, false, false},
        {"turned, fast, turned crop", turned, DecodePass::Fast, true, true},
        {"turned, thorough", turned, DecodePass::Thorough, false, true},
    };
    // Reused by all cases, so bytes left by one decode must not influence the next.
    std::vector<std::uint8_t> scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frame = FrameWith(c.print);
        const auto code = DecodeBarcode(frame.View(), c.pass, c.sideways, &scratch);
        ASSERT_EQ(code.has_value(), c.found);
        if (code) {
            EXPECT_EQ(code->Text, "4006381333931");
        }
    }
}

TEST(BarcodeScannerFrames, TurnClockwiseMovesEveryPixel)
{
    struct Case {
        int width, height, stride;
    };
    for (const Case c : {Case{1, 1, 1}, Case{8, 8, 8}, Case{7, 9, 7}, Case{9, 7, 12}, Case{13, 21, 13},
                         Case{64, 40, 70}, Case{33, 16, 40}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        std::vector<std::uint8_t> in(static_cast<std::size_t>(c.stride * c.height));
        for (std::size_t i = 0; i < in.size(); ++i) {
            // The i / 251 term breaks the repeat of i * 7 every 256 bytes: index 0 holds 0 and
            // index 256 holds 1, so a pixel misplaced by 256 is noticed.
            in[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        }
        // The output has no padding: its rows are c.height pixels long, whatever the input stride.
        std::vector<std::uint8_t> out(static_cast<std::size_t>(c.width * c.height), 0);
        TurnClockwise(in.data(), static_cast<std::size_t>(c.stride), c.width, c.height, out.data());
        // Counted instead of checked pixel by pixel, so a broken turn gives one failure per size.
        int wrong = 0;
        for (int i = 0; i < c.height; ++i) {
            for (int j = 0; j < c.width; ++j) {
                // Row i becomes column height - 1 - i; column j becomes row j.
                wrong += out[static_cast<std::size_t>(j * c.height + (c.height - 1 - i))] !=
                         in[static_cast<std::size_t>(i * c.stride + j)];
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(BarcodeScannerFrames, TheVectorTurnMatchesThePortableOne)
{
    struct Case {
        int width, height, stride;
    };
    // Whole 16 x 16 blocks, 8 x 8 blocks only, edges of every width, and a fast job's crop of 720p.
    for (const Case c : {Case{16, 16, 16}, Case{32, 48, 40}, Case{24, 8, 24}, Case{17, 33, 19}, Case{15, 15, 15},
                         Case{100, 37, 128}, Case{896, 504, 1280}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        std::vector<std::uint8_t> in(static_cast<std::size_t>(c.stride * c.height));
        // A fixed seed gives the same picture on every run. The top byte is used because the low
        // bits of such a generator repeat after short periods.
        std::uint32_t state = 12345;
        for (auto& p : in) {
            state = state * 1664525u + 1013904223u;
            p = static_cast<std::uint8_t>(state >> 24);
        }
        const std::size_t size = static_cast<std::size_t>(c.width * c.height);
        // Different fills, so a pixel that neither routine writes shows up as a mismatch.
        std::vector<std::uint8_t> vector(size, 0), portable(size, 1);
        TurnClockwise(in.data(), static_cast<std::size_t>(c.stride), c.width, c.height, vector.data());
        TurnClockwiseByEights(in.data(), static_cast<std::size_t>(c.stride), c.width, c.height, portable.data());
        EXPECT_EQ(vector, portable);
    }
}

TEST(BarcodeScannerFrames, DecodeBarcodeOnAPaddedFrame)
{
    // Each row carries 64 bytes of padding after its 1280 pixels.
    const auto frame = FrameWith({ZXing::BarcodeFormat::EAN13, "4006381333931"}, 1280, 720, 1344);
    const auto code = DecodeBarcode(frame.View(), DecodePass::Fast, false);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->Text, "4006381333931");
    EXPECT_EQ(code->Kind, Symbology::Ean13);
    // An empty code leaves a plain grey frame. The temporary frame lives until the end of the
    // statement, so its view stays valid during the decode.
    EXPECT_FALSE(DecodeBarcode(FrameWith({}).View(), DecodePass::Thorough, false));
}

} // namespace
} // namespace kavero
