// Real barcode photos and altered copies of them (turned, blurred, small, under glare), read by ZXing
// alone, zbar alone and the still-photo ensemble with and without each of its parts. The photos come
// from a folder with an expected.tsv (columns file, format, code, gtin, ...) named by
// KAVERO_BENCH_BARCODES. Each configuration prints one summary line; the last one prints the ratios.
// KAVERO_BENCH_VERBOSE=1 names every other code read, KAVERO_BENCH_MISSES=1 every photo not read.
#include "engine/ar/still_session.h"
#include "kavero/recognition/barcode_ensemble.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using engine::ar::GrayFrame;
using kavero::BarcodeCode;

struct Photo {
    std::string name;
    std::string gtin;
    GrayFrame frame;
};

GrayFrame Turned(const GrayFrame& f)
{
    GrayFrame out{f.Height, f.Width, f.Height, std::vector<std::uint8_t>(f.Pixels.size())};
    for (int y = 0; y < f.Height; ++y) {
        for (int x = 0; x < f.Width; ++x) {
            out.Pixels[static_cast<std::size_t>(x) * out.Width + (f.Height - 1 - y)] =
                f.Pixels[y * f.Stride + x];
        }
    }
    return out;
}

GrayFrame Blurred(const GrayFrame& f)
{
    GrayFrame out = f;
    const int r = 2;
    for (int y = 0; y < f.Height; ++y) {
        for (int x = 0; x < f.Width; ++x) {
            int sum = 0, n = 0;
            for (int dx = -r; dx <= r; ++dx) {
                const int xx = std::clamp(x + dx, 0, f.Width - 1);
                sum += f.Pixels[y * f.Stride + xx];
                ++n;
            }
            out.Pixels[y * f.Stride + x] = static_cast<std::uint8_t>(sum / n);
        }
    }
    return out;
}

GrayFrame Small(const GrayFrame& f)
{
    GrayFrame out{f.Width * 2 / 3, f.Height * 2 / 3, f.Width * 2 / 3, {}};
    out.Pixels.resize(static_cast<std::size_t>(out.Width) * out.Height);
    for (int y = 0; y < out.Height; ++y) {
        for (int x = 0; x < out.Width; ++x) {
            out.Pixels[y * out.Width + x] = f.Pixels[(y * 3 / 2) * f.Stride + x * 3 / 2];
        }
    }
    return out;
}

/// A bright patch of reflected light across a third of the picture.
GrayFrame Glare(const GrayFrame& f)
{
    GrayFrame out = f;
    const double cx = f.Width * 0.6, cy = f.Height * 0.4, r = std::min(f.Width, f.Height) / 3.0;
    for (int y = 0; y < f.Height; ++y) {
        for (int x = 0; x < f.Width; ++x) {
            const double d2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (r * r);
            const double light = 170 * std::exp(-d2);
            auto& p = out.Pixels[y * f.Stride + x];
            p = static_cast<std::uint8_t>(std::min(255.0, p + light * (1 - p / 255.0)));
        }
    }
    return out;
}

/// KAVERO_BENCH_ALTER=0 leaves out the bench's own altered copies (for folders that are altered copies).
bool AlterPhotos()
{
    const char* alter = std::getenv("KAVERO_BENCH_ALTER");
    return !alter || std::string(alter) != "0";
}

const std::vector<Photo>& Photos()
{
    static const std::vector<Photo> photos = [] {
        std::vector<Photo> out;
        const char* folder = std::getenv("KAVERO_BENCH_BARCODES");
        if (!folder) {
            std::printf("KAVERO_BENCH_BARCODES names no folder of photos: nothing to measure\n");
            return out;
        }
        std::ifstream table(std::filesystem::path(folder) / "expected.tsv");
        std::string line;
        std::getline(table, line);
        while (std::getline(table, line)) {
            std::stringstream fields(line);
            std::string file, format, code, gtin;
            std::getline(fields, file, '\t');
            std::getline(fields, format, '\t');
            std::getline(fields, code, '\t');
            std::getline(fields, gtin, '\t');
            if (auto frame = engine::ar::LoadGrayFrame((std::filesystem::path(folder) / file).string())) {
                out.push_back({file, gtin, std::move(*frame)});
            }
        }
        return out;
    }();
    return photos;
}

std::string Gtin13(const std::string& code)
{
    return code.size() == 12 ? "0" + code : code;
}

struct Tally {
    int right = 0;
    int wrong = 0;
    int total = 0;
    double ms = 0;
    std::vector<double> each;
};

std::map<std::string, std::pair<Tally, Tally>>& Results()
{
    static std::map<std::string, std::pair<Tally, Tally>> results;
    return results;
}

double Median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

using Reader = std::function<std::vector<BarcodeCode>(const engine::ar::GrayImage&)>;

void Count(Tally& tally, const Reader& read, const GrayFrame& frame, const std::string& gtin,
           const std::string& name)
{
    const auto start = std::chrono::steady_clock::now();
    const auto codes = read(frame.View());
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    tally.ms += ms;
    tally.each.push_back(ms);
    ++tally.total;
    bool right = false;
    bool wrong = false;
    for (const auto& code : codes) {
        (Gtin13(code.Text) == gtin ? right : wrong) = true;
        if (Gtin13(code.Text) != gtin && std::getenv("KAVERO_BENCH_VERBOSE")) {
            std::printf("  another code %s where %s is printed, in %s\n", code.Text.c_str(), gtin.c_str(),
                        name.c_str());
        }
    }
    if (!right && std::getenv("KAVERO_BENCH_MISSES")) {
        std::printf("  missed %s in %s\n", gtin.c_str(), name.c_str());
    }
    tally.right += right ? 1 : 0;
    tally.wrong += wrong ? 1 : 0;
}

void Measure(benchmark::State& state, const std::string& name, const Reader& read)
{
    for (auto _ : state) {
        Tally photos, altered;
        for (const Photo& photo : Photos()) {
            Count(photos, read, photo.frame, photo.gtin, photo.name);
            if (AlterPhotos()) {
                for (const GrayFrame& variant :
                     {Turned(photo.frame), Blurred(photo.frame), Small(photo.frame), Glare(photo.frame)}) {
                    Count(altered, read, variant, photo.gtin, photo.name + " (altered)");
                }
            }
        }
        Results()[name] = {photos, altered};
        static bool header = false;
        if (!header) {
            header = true;
            std::printf("barcodes %-24s | %9s | %5s | %8s | %10s | %9s | %5s\n", "reader", "photos", "wrong",
                        "ms/photo", "median ms", "altered", "wrong");
        }
        std::printf("barcodes %-24s | %4d/%-4d | %5d | %8.1f | %10.1f | %4d/%-4d | %5d\n", name.c_str(),
                    photos.right, photos.total, photos.wrong, photos.ms / std::max(1, photos.total),
                    Median(photos.each), altered.right, altered.total, altered.wrong);
        state.counters["right"] = photos.right;
        state.counters["wrong"] = photos.wrong;
    }
}

void BM_ZxingAlone(benchmark::State& state)
{
    Measure(state, "zxing alone", kavero::ReadWithZxingAlone);
}
void BM_ZbarAlone(benchmark::State& state)
{
    Measure(state, "zbar alone", kavero::ReadWithZbarAlone);
}
void BM_FitAlone(benchmark::State& state)
{
    Measure(state, "fit alone", kavero::ReadWithFitAlone);
}
void BM_EnsembleWithoutZbar(benchmark::State& state)
{
    Measure(state, "ensemble without zbar", [](const auto& image) {
        return kavero::ReadStillBarcodes(image, {true, false, true});
    });
}
void BM_EnsembleWithoutZxing(benchmark::State& state)
{
    Measure(state, "ensemble without zxing", [](const auto& image) {
        return kavero::ReadStillBarcodes(image, {false, true, true});
    });
}
void BM_EnsembleWithoutFit(benchmark::State& state)
{
    Measure(state, "ensemble without fit", [](const auto& image) {
        return kavero::ReadStillBarcodes(image, {true, true, true, false});
    });
}
void BM_EnsembleWithoutVariants(benchmark::State& state)
{
    Measure(state, "ensemble w/o variants", [](const auto& image) {
        return kavero::ReadStillBarcodes(image, {true, true, false});
    });
}
void BM_Ensemble(benchmark::State& state)
{
    Measure(state, "ensemble", [](const auto& image) { return kavero::ReadStillBarcodes(image); });
    const auto& results = Results();
    const auto rate = [&](const char* name) {
        const auto it = results.find(name);
        return it == results.end() || it->second.first.total == 0
                   ? 0.0
                   : static_cast<double>(it->second.first.right) / it->second.first.total;
    };
    const double zxing = rate("zxing alone");
    const double zbar = rate("zbar alone");
    const auto full = results.find("ensemble");
    const int wrong = full == results.end() ? 0 : full->second.first.wrong + full->second.second.wrong;
    const double median = full == results.end() ? 0 : Median(full->second.first.each);
    const double withoutFit = rate("ensemble without fit");
    std::printf(
        "barcodes summary: ensemble %.1f %% of photos, %.2f× zxing alone, %.2f× zbar alone, %.2f× without "
        "the fit, %d wrong, median %.1f ms/photo\n",
        100 * rate("ensemble"), zxing > 0 ? rate("ensemble") / zxing : 0,
        zbar > 0 ? rate("ensemble") / zbar : 0, withoutFit > 0 ? rate("ensemble") / withoutFit : 0, wrong,
        median);
}

/// The photo as a 1280 × 720 camera frame: scaled down to fit when larger, centred on grey.
GrayFrame CameraFrame(const GrayFrame& photo)
{
    constexpr int Width = 1280, Height = 720;
    GrayFrame frame{Width, Height, Width, std::vector<std::uint8_t>(Width * Height, 128)};
    const double scale =
        std::min({1.0, static_cast<double>(Width) / photo.Width, static_cast<double>(Height) / photo.Height});
    const int w = static_cast<int>(photo.Width * scale), h = static_cast<int>(photo.Height * scale);
    const int left = (Width - w) / 2, top = (Height - h) / 2;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int sx = std::min(photo.Width - 1, static_cast<int>(x / scale));
            const int sy = std::min(photo.Height - 1, static_cast<int>(y / scale));
            frame.Pixels[(top + y) * Width + left + x] = photo.Pixels[sy * photo.Stride + sx];
        }
    }
    return frame;
}

/// The live scanner's jobs on every photo as a 720p frame: how often each job reads the right code,
/// whether it confirms it itself, any other code, and the median milliseconds per job.
void BM_LiveJobs(benchmark::State& state)
{
    for (auto _ : state) {
        struct Job {
            const char* name;
            kavero::DecodePass pass;
            bool sideways;
            int right = 0, confirmed = 0, wrong = 0, wrongConfirmed = 0;
            std::vector<double> ms;
        };
        Job jobs[] = {{"fast, landscape", kavero::DecodePass::Fast, false, 0, 0, 0, 0, {}},
                      {"fast, upright", kavero::DecodePass::Fast, true, 0, 0, 0, 0, {}},
                      {"thorough", kavero::DecodePass::Thorough, false, 0, 0, 0, 0, {}}};
        kavero::LiveBarcodeDecoder decoder;
        int frames = 0;
        for (const Photo& photo : Photos()) {
            const GrayFrame frame = CameraFrame(photo.frame);
            // Upright phones see the code turned against the sensor.
            const GrayFrame turned = CameraFrame(Turned(photo.frame));
            ++frames;
            for (Job& job : jobs) {
                const GrayFrame& input = job.sideways ? turned : frame;
                const auto start = std::chrono::steady_clock::now();
                const auto reading = decoder.Decode(input.View(), job.pass, job.sideways);
                job.ms.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                        .count());
                if (!reading) {
                    continue;
                }
                const bool right = Gtin13(reading->Code.Text) == photo.gtin;
                if (!right && std::getenv("KAVERO_BENCH_VERBOSE")) {
                    std::printf("  %s job: %s%s in %s, where %s is printed\n", job.name,
                                reading->Code.Text.c_str(), reading->Confirmed ? " (confirmed)" : "",
                                photo.name.c_str(), photo.gtin.c_str());
                }
                (right ? job.right : job.wrong) += 1;
                (right ? job.confirmed : job.wrongConfirmed) += reading->Confirmed ? 1 : 0;
            }
        }
        for (const Job& job : jobs) {
            std::printf("live %-16s %3d/%d right (%d confirmed in the job), %d other codes (%d confirmed), "
                        "median %.2f ms/job\n",
                        job.name, job.right, frames, job.confirmed, job.wrong, job.wrongConfirmed,
                        Median(job.ms));
        }
        std::printf(
            "live summary: fast job median %.2f ms (landscape) %.2f ms (upright), thorough job median "
            "%.2f ms, on 1280 x 720\n",
            Median(jobs[0].ms), Median(jobs[1].ms), Median(jobs[2].ms));
    }
}

} // namespace

BENCHMARK(BM_LiveJobs)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZxingAlone)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZbarAlone)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitAlone)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnsembleWithoutZbar)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnsembleWithoutZxing)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnsembleWithoutFit)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnsembleWithoutVariants)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ensemble)->Iterations(1)->Unit(benchmark::kMillisecond);
