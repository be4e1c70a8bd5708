// Photographed nutrition tables read two ways, side by side: Kavero's detailed read with its nutrition
// reader, and the plain `tesseract` command's way (English models, page mode 6, on a grey copy stretched
// to full contrast), its words handed to the same nutrition reader so that only the reading differs.
// The photos come from a folder with an expected.json ({items: [{file, values: {energyKj, ...}}]}, the
// layout of the shared photo sets) named by KAVERO_BENCH_NUTRITION; without it the committed fixtures
// are read. Per photo: values right, wrong, not read, milliseconds; then one summary line per reader.
// Run with OMP_THREAD_LIMIT=1 for one core's figures. Kavero's time is also given as the process's CPU
// time, which a machine busy with other work does not stretch.
#include "engine/ar/still_session.h"
#include "engine/core/json.h"
#include "engine/platform/package_text.h"
#include "kavero/recognition/nutrition_reader.h"
#include "kavero/recognition/package_recognition.h"

#include <benchmark/benchmark.h>
#include <tesseract/baseapi.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <time.h>

namespace {

using engine::ar::GrayFrame;
using kavero::NutritionReader;

constexpr const char* Fields[] = {"energyKj", "energyKcal", "fat",     "saturatedFat", "carbohydrates",
                                  "sugars",   "fiber",      "protein", "salt"};

float Value(const NutritionReader::Result& r, int field)
{
    const float values[] = {r.EnergyKj, r.EnergyKcal, r.Fat,     r.SaturatedFat, r.Carbs,
                            r.Sugars,   r.Fiber,      r.Protein, r.Salt};
    return values[field];
}

struct Photo {
    std::string name;
    GrayFrame frame;
    float truth[9];
};

std::vector<Photo> Photos()
{
    const char* dir = std::getenv("KAVERO_BENCH_NUTRITION");
    std::vector<Photo> photos;
    if (!dir) {
        // The committed table photo and its printed values.
        const auto fixtures = std::filesystem::path(__FILE__).parent_path() / "../tests/fixtures/recognition";
        if (auto frame = engine::ar::LoadGrayFrame((fixtures / "photo_table_fr.jpg").string())) {
            photos.push_back({"photo_table_fr.jpg", std::move(*frame), {928, 221, 8.9f, 4.4f, 27.3f, 8.4f, 0.5f, 7.7f, 48.9f}});
        }
        return photos;
    }
    std::ifstream in(std::filesystem::path(dir) / "expected.json");
    const auto expected = engine::Json::parse(in, nullptr, false);
    if (expected.is_discarded()) {
        std::fprintf(stderr, "no readable expected.json in %s\n", dir);
        return photos;
    }
    for (const auto& item : expected["items"]) {
        const std::string file = item["file"];
        auto frame = engine::ar::LoadGrayFrame((std::filesystem::path(dir) / file).string());
        if (!frame) {
            std::fprintf(stderr, "cannot load %s\n", file.c_str());
            continue;
        }
        Photo photo{std::filesystem::path(file).filename().string(), std::move(*frame), {}};
        for (int f = 0; f < 9; ++f) {
            const auto& v = item["values"][Fields[f]];
            photo.truth[f] = v.is_number() ? v.get<float>() : -1;
        }
        photos.push_back(std::move(photo));
    }
    return photos;
}

std::vector<kavero::PackageRecognition::TextBox> KaveroBoxes(const GrayFrame& frame)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::string answer;
    engine::Platform::PackageText::ReadDetailed(frame.Pixels, frame.Width, frame.Height, frame.Stride, 0,
                                                [&](const std::string& text, const std::string&) {
                                                    std::lock_guard lock(mutex);
                                                    answer = text;
                                                    done = true;
                                                    changed.notify_all();
                                                });
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return done; });
    return kavero::PackageRecognition::ParseBoxes(answer);
}

/// The grey photo stretched so that its darkest and lightest percent become black and white.
std::vector<std::uint8_t> Stretched(const GrayFrame& frame)
{
    std::vector<std::uint8_t> out(static_cast<std::size_t>(frame.Width) * frame.Height);
    std::vector<int> histogram(256, 0);
    for (int y = 0; y < frame.Height; ++y) {
        for (int x = 0; x < frame.Width; ++x) {
            out[static_cast<std::size_t>(y) * frame.Width + x] = frame.Pixels[y * frame.Stride + x];
            ++histogram[frame.Pixels[y * frame.Stride + x]];
        }
    }
    const std::size_t clip = out.size() / 100;
    int lo = 0;
    int hi = 255;
    for (std::size_t sum = 0; lo < 255 && (sum += histogram[lo]) <= clip; ++lo) {
    }
    for (std::size_t sum = 0; hi > 0 && (sum += histogram[hi]) <= clip; --hi) {
    }
    const int span = std::max(1, hi - lo);
    for (auto& p : out) {
        p = static_cast<std::uint8_t>(std::clamp((p - lo) * 255 / span, 0, 255));
    }
    return out;
}

/// The plain command's words (its TSV output), as the lines and words of a detailed read.
std::vector<kavero::PackageRecognition::TextBox> PlainBoxes(tesseract::TessBaseAPI& api, const GrayFrame& frame)
{
    const auto pixels = Stretched(frame);
    api.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
    api.SetImage(pixels.data(), frame.Width, frame.Height, 1, frame.Width);
    std::unique_ptr<char[]> tsv(api.GetTSVText(0));
    api.Clear();
    std::vector<kavero::PackageRecognition::TextBox> boxes;
    std::istringstream lines(tsv ? tsv.get() : "");
    std::string line;
    const float w = static_cast<float>(frame.Width);
    const float h = static_cast<float>(frame.Height);
    while (std::getline(lines, line)) {
        std::vector<std::string> cells;
        std::istringstream cellStream(line);
        for (std::string cell; std::getline(cellStream, cell, '\t');) {
            cells.push_back(cell);
        }
        if (cells.size() < 11) {
            continue;
        }
        const int level = std::atoi(cells[0].c_str());
        const kavero::PackageRecognition::Rect box{std::stof(cells[6]) / w, std::stof(cells[7]) / h,
                                                   std::stof(cells[8]) / w, std::stof(cells[9]) / h};
        const std::string text = cells.size() > 11 ? cells[11] : "";
        if (level == 4) {
            boxes.push_back({u'L', box, ""});
        } else if (level == 5 && !text.empty() && !boxes.empty()) {
            boxes.push_back({u'E', box, text});
            // The line's text is its words joined, the way a detailed read gives it.
            for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) {
                if (it->Kind == u'L') {
                    it->Text += (it->Text.empty() ? "" : " ") + text;
                    break;
                }
            }
        }
    }
    std::erase_if(boxes, [](const auto& b) { return b.Kind == u'L' && b.Text.empty(); });
    return boxes;
}

/// The CPU time of all of the process's threads, in milliseconds.
double CpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Tally {
    int right = 0;
    int wrong = 0;
    int missing = 0;
    int unprinted = 0; // values returned where the table prints none, or none legibly
    double ms = 0;
    double worstMs = 0;
    double cpuMs = 0;
    double worstCpuMs = 0;
};

void Score(const Photo& photo, const NutritionReader::Result& r, double ms, double cpuMs, Tally& tally,
           const char* reader)
{
    int right = 0, wrong = 0, missing = 0, unprinted = 0;
    std::string wrongs;
    for (int f = 0; f < 9; ++f) {
        const float got = Value(r, f);
        const float truth = photo.truth[f];
        if (truth < 0) {
            unprinted += got >= 0 ? 1 : 0;
        } else if (got < 0) {
            ++missing;
        } else if (std::abs(got - truth) <= 0.01f + truth * 0.006f) {
            ++right;
        } else {
            ++wrong;
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, " %s=%g(%g)", Fields[f], got, truth);
            wrongs += buffer;
        }
    }
    std::printf("%-8s %-60s right %d wrong %d missing %d unprinted %d  %6.0f ms %6.0f cpu ms%s\n", reader,
                photo.name.c_str(), right, wrong, missing, unprinted, ms, cpuMs, wrongs.c_str());
    tally.right += right;
    tally.wrong += wrong;
    tally.missing += missing;
    tally.unprinted += unprinted;
    tally.ms += ms;
    tally.worstMs = std::max(tally.worstMs, ms);
    tally.cpuMs += cpuMs;
    tally.worstCpuMs = std::max(tally.worstCpuMs, cpuMs);
}

void Summary(const char* reader, const Tally& t, std::size_t photos)
{
    const int printed = t.right + t.wrong + t.missing;
    const double n = static_cast<double>(std::max<std::size_t>(1, photos));
    std::printf("%s: %d/%d right (%.0f %%), %d wrong (%.1f %%), %d unprinted, %.0f ms mean, %.0f ms worst, "
                "%.0f cpu ms mean, %.0f cpu ms worst per photo\n",
                reader, t.right, printed, 100.0 * t.right / std::max(1, printed), t.wrong,
                100.0 * t.wrong / std::max(1, printed), t.unprinted, t.ms / n, t.worstMs, t.cpuMs / n, t.worstCpuMs);
}

void BM_NutritionPhotos(benchmark::State& state)
{
    const auto photos = Photos();
    tesseract::TessBaseAPI plain;
    if (plain.Init(std::getenv("TESSDATA_PREFIX"), "eng", tesseract::OEM_LSTM_ONLY) != 0) {
        state.SkipWithError("Tesseract has no English models");
        return;
    }
    plain.SetVariable("debug_file", "/dev/null");
    // The recogniser loads its models on its first read; that start is not a photo's time.
    KaveroBoxes(GrayFrame{64, 64, 64, std::vector<std::uint8_t>(64 * 64, 255)});
    Tally kavero;
    Tally command;
    for (auto _ : state) {
        for (const Photo& photo : photos) {
            auto start = std::chrono::steady_clock::now();
            double cpu = CpuMs();
            const auto ours = NutritionReader::Read(KaveroBoxes(photo.frame));
            const double ourMs =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            const double ourCpuMs = CpuMs() - cpu;
            start = std::chrono::steady_clock::now();
            cpu = CpuMs();
            const auto theirs = NutritionReader::Read(PlainBoxes(plain, photo.frame));
            const double theirMs =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            const double theirCpuMs = CpuMs() - cpu;
            Score(photo, ours, ourMs, ourCpuMs, kavero, "kavero");
            Score(photo, theirs, theirMs, theirCpuMs, command, "plain");
        }
    }
    Summary("kavero", kavero, photos.size());
    Summary("plain tesseract psm 6", command, photos.size());
    const int printed = kavero.right + kavero.wrong + kavero.missing;
    std::printf("nutrition photos: %zu, %d values; kavero %d right %d wrong %.0f cpu ms (worst %.0f); plain tesseract "
                "%d right %d wrong %.0f cpu ms; right ×%.2f, time ×%.2f\n",
                photos.size(), printed, kavero.right, kavero.wrong,
                kavero.cpuMs / std::max<std::size_t>(1, photos.size()), kavero.worstCpuMs, command.right, command.wrong,
                command.cpuMs / std::max<std::size_t>(1, photos.size()),
                static_cast<double>(kavero.right) / std::max(1, command.right),
                kavero.cpuMs / std::max(1.0, command.cpuMs));
    engine::Platform::PackageText::Shutdown();
}
BENCHMARK(BM_NutritionPhotos)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
