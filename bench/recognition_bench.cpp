// Decode jobs on 720p frames, the scanner's main-thread step, the text recogniser's two reads and the
// picture steps of its detailed read on a photographed table.
#include "engine/ar/still_session.h"
#include "engine/core/clock.h"
#include "engine/platform/package_text.h"
#include "engine/platform/text_image.h"
#include "kavero/recognition/barcode_scanner.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

constexpr int Width = 1280;
constexpr int Height = 720;

/// A 720p frame with the rendered English nutrition table in its upper left.
engine::ar::GrayFrame TableFrame()
{
    const auto path =
        std::filesystem::path(__FILE__).parent_path() / "../tests/fixtures/recognition/nutrition_en.png";
    engine::ar::GrayFrame frame{Width, Height, Width, std::vector<std::uint8_t>(Width * Height, 235)};
    if (const auto table = engine::ar::LoadGrayFrame(path.string())) {
        for (int y = 0; y < std::min(table->Height, Height); ++y) {
            for (int x = 0; x < std::min(table->Width, Width); ++x) {
                frame.Pixels[(y + 60) % Height * Width + x + 100] = table->Pixels[y * table->Width + x];
            }
        }
    }
    return frame;
}

/// A 720p frame: an EAN-13 of 3-pixel modules in its middle, or printed text without a code. `across`:
/// the code runs up the sensor's columns, as the sensor of a phone held upright sees a code upright.
engine::ar::GrayFrame Frame(bool withCode, bool across = false)
{
    if (!withCode) {
        return TableFrame();
    }
    engine::ar::GrayFrame frame{Width, Height, Width, std::vector<std::uint8_t>(Width * Height, 190)};
    const auto bars =
        ZXing::MultiFormatWriter(ZXing::BarcodeFormat::EAN13).setMargin(10).encode("4006381333931", 0, 1);
    const int module = 3;
    const int length = bars.width() * module;
    for (int k = 0; k < length; ++k) {
        const std::uint8_t value = bars.get(k / module, 0) ? 20 : 250;
        for (int t = -90; t < 90; ++t) {
            if (across) {
                frame.Pixels[((Height + length) / 2 - 1 - k) * Width + Width / 2 + t] = value;
            } else {
                frame.Pixels[(Height / 2 + t) * Width + (Width - length) / 2 + k] = value;
            }
        }
    }
    return frame;
}

// Milliseconds per fast job on the frame with a code: upright and sideways.
double g_upright = 0;
double g_sideways = 0;

double PerIteration(std::chrono::steady_clock::time_point start, const benchmark::State& state)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
           static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}

void DecodeJob(benchmark::State& state, bool hard, bool withCode)
{
    const auto frame = Frame(withCode);
    const auto pass = hard ? kavero::DecodePass::Thorough : kavero::DecodePass::Fast;
    // The decoder the scanner's jobs run: ZXing, and zbar beside it.
    kavero::LiveBarcodeDecoder decoder;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(decoder.Decode(frame.View(), pass, false));
    }
    if (!hard && withCode) {
        g_upright = PerIteration(start, state);
    }
}

void BM_FastJob(benchmark::State& state)
{
    DecodeJob(state, false, state.range(0) != 0);
}
void BM_ThoroughJob(benchmark::State& state)
{
    DecodeJob(state, true, state.range(0) != 0);
}
void BM_FastJobSideways(benchmark::State& state)
{
    const auto frame = Frame(state.range(0) != 0, true);
    kavero::LiveBarcodeDecoder decoder;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(decoder.Decode(frame.View(), kavero::DecodePass::Fast, true));
    }
    if (state.range(0) != 0) {
        g_sideways = PerIteration(start, state);
    }
}

const struct Summary {
    ~Summary()
    {
        if (g_upright > 0 && g_sideways > 0) {
            std::printf("fast job on a 720p frame with a code: upright %.3f ms, sideways (phone upright) %.3f ms, "
                        "%.1f×\n",
                        g_upright, g_sideways, g_sideways / g_upright);
        }
    }
} summary;
// The sideways job's own share: the quarter turn of the fast pass's crop of a 720p frame.
void BM_TurnCrop(benchmark::State& state)
{
    const auto frame = Frame(true);
    const int width = static_cast<int>(Width * kavero::FastCropShare);
    const int height = static_cast<int>(Height * kavero::FastCropShare);
    std::vector<std::uint8_t> turned(static_cast<std::size_t>(width * height));
    for (auto _ : state) {
        kavero::TurnClockwise(frame.Pixels.data(), Width, width, height, turned.data());
        benchmark::DoNotOptimize(turned.data());
    }
}
BENCHMARK(BM_TurnCrop)->Unit(benchmark::kMillisecond);

// ZXing's share of a fast job, without zbar: the crop read along rows, or turned and read.
void BM_FastZxingPass(benchmark::State& state)
{
    const auto frame = Frame(state.range(0) != 0, state.range(1) != 0);
    std::vector<std::uint8_t> scratch;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            kavero::DecodeBarcode(frame.View(), kavero::DecodePass::Fast, state.range(1) != 0, &scratch));
    }
}
BENCHMARK(BM_FastZxingPass)->ArgNames({"code", "sideways"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

BENCHMARK(BM_FastJob)->ArgName("code")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThoroughJob)->ArgName("code")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastJobSideways)->ArgName("code")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

/// The main thread's share of a scanner frame that starts a job: the pixel copy and the hand-off.
void BM_FrameStep(benchmark::State& state)
{
    engine::ar::StillSession kit({Frame(true)});
    kit.SetGrayscaleFormat(true);
    kit.Start();
    engine::ar::Session::SetCurrent(&kit);
    {
        kavero::BarcodeScanner scanner;
        scanner.Start();
        scanner.SetActive(true);
        for (auto _ : state) {
            engine::Time::Frame().BeginFrame(kavero::BarcodeScanner::Interval);
            scanner.Update();
            state.PauseTiming();
            while (scanner.Busy()) {
                std::this_thread::yield();
            }
            scanner.ResetLast();
            state.ResumeTiming();
        }
    }
    engine::ar::Session::SetCurrent(nullptr);
}
BENCHMARK(BM_FrameStep)->Unit(benchmark::kMicrosecond);

void Recognise(benchmark::State& state, bool detailed)
{
    const auto frame = TableFrame();
    for (auto _ : state) {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
        const auto answer = [&](const std::string& text, const std::string&) {
            benchmark::DoNotOptimize(text.size());
            std::lock_guard lock(mutex);
            done = true;
            changed.notify_all();
        };
        if (detailed) {
            engine::Platform::PackageText::ReadDetailed(frame.Pixels, Width, Height, Width, 0, answer);
        } else {
            engine::Platform::PackageText::Read(frame.Pixels, Width, Height, Width, 0, answer);
        }
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return done; });
    }
}
void BM_RecogniserRead(benchmark::State& state)
{
    Recognise(state, false);
}
void BM_RecogniserReadDetailed(benchmark::State& state)
{
    Recognise(state, true);
}
BENCHMARK(BM_RecogniserRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecogniserReadDetailed)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The committed photo of a French table (1200 x 1600), as the detailed read's picture steps see it.
engine::Platform::GrayImage PhotoTable()
{
    const auto path =
        std::filesystem::path(__FILE__).parent_path() / "../tests/fixtures/recognition/photo_table_fr.jpg";
    engine::Platform::GrayImage image;
    if (const auto frame = engine::ar::LoadGrayFrame(path.string())) {
        image.Width = frame->Width;
        image.Height = frame->Height;
        for (int y = 0; y < frame->Height; ++y) {
            const auto row = frame->Pixels.begin() + static_cast<std::ptrdiff_t>(y) * frame->Stride;
            image.Pixels.insert(image.Pixels.end(), row, row + frame->Width);
        }
    }
    return image;
}

// The steps of the detailed read that are ours, not the recogniser's, one at a time on the photo. The
// photo is found by the source's path as compiled (relative to build/ when ccache rewrites paths).
void BM_PhotoBinarized(benchmark::State& state)
{
    const auto photo = PhotoTable();
    if (photo.Pixels.empty()) {
        state.SkipWithError("no tests/fixtures/recognition/photo_table_fr.jpg beside the bench's source path");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine::Platform::TextImage::Binarized(photo, 60).Pixels.data());
    }
}
void BM_PhotoLetterHeight(benchmark::State& state)
{
    const auto photo = PhotoTable();
    if (photo.Pixels.empty()) {
        state.SkipWithError("no tests/fixtures/recognition/photo_table_fr.jpg beside the bench's source path");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine::Platform::TextImage::LetterHeight(photo));
    }
}
void BM_PhotoOnlyPrint(benchmark::State& state)
{
    const auto photo = PhotoTable();
    if (photo.Pixels.empty()) {
        state.SkipWithError("no tests/fixtures/recognition/photo_table_fr.jpg beside the bench's source path");
        return;
    }
    const auto ink = engine::Platform::TextImage::Binarized(photo, 60);
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine::Platform::TextImage::OnlyPrint(photo, ink).Pixels.data());
    }
}
BENCHMARK(BM_PhotoBinarized)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhotoLetterHeight)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhotoOnlyPrint)->Unit(benchmark::kMillisecond);

} // namespace
