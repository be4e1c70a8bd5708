// Photographed ingredient lists and package fronts read by Kavero (the text recogniser, then the label
// lens or the words of the plain read) and by the plain `tesseract` command on the same pictures: the
// E-numbers found and invented, the name words found, and the milliseconds per photo. The photos come
// from a folder with a truth.tsv (file, "label" or "front", the true codes or name words) named by
// KAVERO_BENCH_LABELS; bench/make_label_photos.py makes such folders (dev, held and the video kind
// video-dev, video-held). The last line is the summary.
#include "engine/ar/still_session.h"
#include "engine/core/resources.h"
#include "engine/platform/package_text.h"
#include "kavero/assessment/additives.h"
#include "kavero/products/package_search.h"
#include "kavero/recognition/label_lens.h"
#include "kavero/recognition/package_recognition.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Photo {
    std::string file;
    bool label = false;
    std::vector<std::string> truth;
};

std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::stringstream in(text);
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

const std::vector<Photo>& Photos()
{
    static const std::vector<Photo> photos = [] {
        std::vector<Photo> out;
        // The additive database tells real codes from misreadings; the source tree's, unless named.
        if (!std::getenv("KAVERO_RESOURCES")) {
            engine::Resources::SetRoot(KAVERO_SOURCE_RESOURCES);
        }
        const char* folder = std::getenv("KAVERO_BENCH_LABELS");
        if (!folder) {
            std::printf("KAVERO_BENCH_LABELS names no folder of photos: nothing to measure\n");
            return out;
        }
        std::ifstream table(std::filesystem::path(folder) / "truth.tsv");
        for (std::string line; std::getline(table, line);) {
            std::stringstream fields(line);
            std::string file, kind, truth;
            std::getline(fields, file, '\t');
            std::getline(fields, kind, '\t');
            std::getline(fields, truth, '\t');
            out.push_back({(std::filesystem::path(folder) / file).string(), kind == "label", Words(truth)});
        }
        return out;
    }();
    return photos;
}

/// The recogniser's answer, waited for.
std::string Recognise(const std::string& file, bool detailed)
{
    const auto frame = engine::ar::LoadGrayFrame(file);
    if (!frame) {
        return "";
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::string text;
    const auto answer = [&](const std::string& t, const std::string&) {
        std::lock_guard lock(mutex);
        text = t;
        done = true;
        changed.notify_all();
    };
    if (detailed) {
        engine::Platform::PackageText::ReadDetailed(frame->Pixels, frame->Width, frame->Height, frame->Stride,
                                                    0, answer);
    } else {
        engine::Platform::PackageText::Read(frame->Pixels, frame->Width, frame->Height, frame->Stride, 0,
                                            answer);
    }
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return done; });
    return text;
}

/// What the `tesseract` command prints for the picture, with the models the app has.
std::string Tesseract(const std::string& file)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return "";
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[1], 1);
        // Its notes on the estimated resolution are no part of the text.
        if (const int quiet = open("/dev/null", O_WRONLY); quiet >= 0) {
            dup2(quiet, 2);
        }
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        execlp("tesseract", "tesseract", file.c_str(), "stdout", "-l", "lav+eng+rus", "--oem", "1",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeEnds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return text;
}

/// Plain text as lines without word boxes, the form the label lens reads.
std::vector<kavero::PackageRecognition::TextBox> Lines(const std::string& text)
{
    std::vector<kavero::PackageRecognition::TextBox> boxes;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        boxes.push_back({u'L', {0, 0, 1, 0.05f}, line});
    }
    return boxes;
}

struct Tally {
    int printed = 0;
    int found = 0;
    int invented = 0;
    int words = 0;
    int wordsFound = 0;
    int labels = 0;
    int fronts = 0;
    double labelMs = 0;
    double frontMs = 0;
};

/// Hits against the printed codes: each printed code is found at most as often as it is printed.
void CountCodes(Tally& tally, const Photo& photo, const std::vector<kavero::LabelLens::Hit>& hits)
{
    std::map<std::string, int> left;
    for (const std::string& code : photo.truth) {
        ++left[kavero::Additives::Pretty(code)];
    }
    tally.printed += static_cast<int>(photo.truth.size());
    const int before = tally.found;
    for (const auto& hit : hits) {
        if (auto it = left.find(hit.Code); it != left.end() && it->second > 0) {
            --it->second;
            ++tally.found;
        } else {
            ++tally.invented;
            if (std::getenv("KAVERO_BENCH_VERBOSE")) {
                std::printf("  %s: %s is not printed\n", photo.file.c_str(), hit.Code.c_str());
            }
        }
    }
    if (std::getenv("KAVERO_BENCH_VERBOSE")) {
        std::printf("  %s: %d/%zu found\n", photo.file.c_str(), tally.found - before, photo.truth.size());
    }
}

void CountWords(Tally& tally, const Photo& photo, const std::string& text)
{
    const auto read = Words(kavero::PackageSearch::Normalize(text));
    const int before = tally.wordsFound;
    for (const std::string& word : photo.truth) {
        const std::string wanted = kavero::PackageSearch::Normalize(word);
        ++tally.words;
        tally.wordsFound += std::find(read.begin(), read.end(), wanted) != read.end() ? 1 : 0;
    }
    if (std::getenv("KAVERO_BENCH_VERBOSE")) {
        std::printf("  %s: %d/%zu name words\n", photo.file.c_str(), tally.wordsFound - before,
                    photo.truth.size());
    }
}

double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::map<std::string, Tally>& Results()
{
    static std::map<std::string, Tally> results;
    return results;
}

void Print(const char* name, const Tally& t)
{
    std::printf("%-9s E-numbers %3d/%d found (%.0f %%), %d invented (%.1f %%), %.0f ms/label; "
                "front name words %3d/%d (%.0f %%), %.0f ms/front\n",
                name, t.found, t.printed, 100.0 * t.found / std::max(1, t.printed), t.invented,
                100.0 * t.invented / std::max(1, t.found + t.invented), t.labelMs / std::max(1, t.labels),
                t.wordsFound, t.words, 100.0 * t.wordsFound / std::max(1, t.words),
                t.frontMs / std::max(1, t.fronts));
}

void BM_Kavero(benchmark::State& state)
{
    for (auto _ : state) {
        Tally tally;
        for (const Photo& photo : Photos()) {
            const auto start = std::chrono::steady_clock::now();
            if (photo.label) {
                const auto hits = kavero::LabelLens::Find(
                    kavero::PackageRecognition::ParseBoxes(Recognise(photo.file, true)));
                tally.labelMs += Since(start);
                ++tally.labels;
                CountCodes(tally, photo, hits);
            } else {
                const std::string text = Recognise(photo.file, false);
                tally.frontMs += Since(start);
                ++tally.fronts;
                CountWords(tally, photo, text);
            }
        }
        Results()["kavero"] = tally;
        Print("kavero", tally);
    }
}

void BM_Tesseract(benchmark::State& state)
{
    for (auto _ : state) {
        Tally tally;
        for (const Photo& photo : Photos()) {
            const auto start = std::chrono::steady_clock::now();
            const std::string text = Tesseract(photo.file);
            if (photo.label) {
                tally.labelMs += Since(start);
                ++tally.labels;
                CountCodes(tally, photo, kavero::LabelLens::Find(Lines(text)));
            } else {
                tally.frontMs += Since(start);
                ++tally.fronts;
                CountWords(tally, photo, text);
            }
        }
        Results()["tesseract"] = tally;
        Print("tesseract", tally);
    }
}

BENCHMARK(BM_Kavero)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Tesseract)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

const struct Summary {
    ~Summary()
    {
        const auto& r = Results();
        if (r.contains("kavero") && r.contains("tesseract")) {
            const Tally& k = r.at("kavero");
            const Tally& t = r.at("tesseract");
            std::printf("summary: E-numbers found %d/%d vs %d, invented %d vs %d, %.0f vs %.0f ms/label; "
                        "name words %d/%d vs %d, %.0f vs %.0f ms/front (kavero vs tesseract)\n",
                        k.found, k.printed, t.found, k.invented, t.invented,
                        k.labelMs / std::max(1, k.labels), t.labelMs / std::max(1, t.labels), k.wordsFound,
                        k.words, t.wordsFound, k.frontMs / std::max(1, k.fronts),
                        t.frontMs / std::max(1, t.fronts));
        }
    }
} summary;

} // namespace
