#include "engine/platform/package_text.h"

#include "engine/core/log.h"
#include "engine/core/text.h"
#include "engine/platform/text_image.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <leptonica/allheaders.h>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>
#include <omp.h>
#include <optional>
#include <span>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <thread>
#include <utility>

namespace engine::Platform {
namespace {

struct Request {
    std::vector<std::uint8_t> pixels;
    int width = 0;
    int height = 0;
    int stride = 0;
    int rotation = 0;
    bool detailed = false;
    PackageText::Callback callback;
};

struct Answer {
    std::string text;
    std::string error;
};

std::string TakeText(char* text)
{
    std::unique_ptr<char[]> owned(text);
    std::string result = owned ? owned.get() : "";
    while (!result.empty() && (result.back() == '\n' || result.back() == ' ' || result.back() == '\r')) {
        result.pop_back();
    }
    std::size_t start = 0;
    while (start < result.size() && result[start] == ' ') {
        ++start;
    }
    return result.substr(start);
}

/// How many letters (of any script) a word has.
int Letters(const char* word)
{
    int letters = 0;
    for (const char* c = word; *c != 0; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        // Every character outside ASCII counts once, by its lead byte.
        letters += std::isalpha(byte) || byte >= 0xC0 ? 1 : 0;
    }
    return letters;
}

/// "K|x|y|w|h|text" with the box as fractions of the upright frame.
std::string BoxLine(char kind, const float (&box)[4], const std::string& text)
{
    std::string line(1, kind);
    for (float value : box) {
        line += '|';
        line += Text::ShortestInvariant(value);
    }
    line += '|';
    line += text;
    return line;
}

/// How the picture the recogniser read relates to the upright frame: scaled by `Scale`, rotated
/// clockwise by `Angle` degrees onto a canvas of `RotatedWidth` x `RotatedHeight` (0: the scaled size),
/// then turned clockwise by `Turn`. Maps a box back to fractions of the upright frame.
struct Placement {
    int UprightWidth = 0;
    int UprightHeight = 0;
    float Scale = 1;
    int Turn = 0;
    float Angle = 0;
    int RotatedWidth = 0;
    int RotatedHeight = 0;
    // A part of the turned picture read alone: where it lies in it, and the lean taken out of it
    // (`TextImage::Sheared` with this slant, on a part this high).
    TextImage::Region Part{};
    float Slant = 0;
    // A part read at another size: its pixels are `CropScale` times the part's.
    float CropScale = 1;
    // The turn came before the rotation: print is levelled once it stands upright.
    bool TurnFirst = false;

    void Back(int left, int top, int right, int bottom, float (&box)[4]) const
    {
        // The scaled picture's size; the size of the picture the turn starts from and the size of
        // the one the rotation starts from (the rotated canvas comes first or last).
        const float sw = static_cast<float>(UprightWidth) * Scale;
        const float sh = static_cast<float>(UprightHeight) * Scale;
        const bool sideways = Turn == 90 || Turn == 270;
        const float rw = RotatedWidth > 0 ? static_cast<float>(RotatedWidth) : TurnFirst && sideways ? sh : sw;
        const float rh = RotatedHeight > 0 ? static_cast<float>(RotatedHeight) : TurnFirst && sideways ? sw : sh;
        // Before the turn: the rotated canvas, or the scaled picture where the turn came first.
        const float bw = TurnFirst ? sw : rw;
        const float bh = TurnFirst ? sh : rh;
        // Before the rotation: the scaled picture, or the turned one.
        const float uw = TurnFirst && sideways ? sh : sw;
        const float uh = TurnFirst && sideways ? sw : sh;
        const auto unturn = [&](float& x, float& y) {
            const float px = x, py = y;
            if (Turn == 90) {
                x = py;
                y = bh - px;
            } else if (Turn == 180) {
                x = bw - px;
                y = bh - py;
            } else if (Turn == 270) {
                x = bw - py;
                y = px;
            }
        };
        const double a = Angle * std::numbers::pi / 180;
        const auto unrotate = [&](float& x, float& y) {
            if (Angle == 0) {
                return;
            }
            const double dx = x - rw / 2.0;
            const double dy = y - rh / 2.0;
            x = static_cast<float>(dx * std::cos(a) + dy * std::sin(a) + uw / 2.0);
            y = static_cast<float>(-dx * std::sin(a) + dy * std::cos(a) + uh / 2.0);
        };
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        const int corners[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
        for (const auto& corner : corners) {
            float x = static_cast<float>(corner[0]) / CropScale;
            float y = static_cast<float>(corner[1]) / CropScale;
            if (Slant != 0) {
                x += static_cast<float>((y - Part.Height / 2.0) * Slant -
                                        TextImage::ShearPad(Part.Height, Slant));
            }
            x += static_cast<float>(Part.X);
            y += static_cast<float>(Part.Y);
            if (TurnFirst) {
                unrotate(x, y);
                unturn(x, y);
            } else {
                unturn(x, y);
                unrotate(x, y);
            }
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
        const float fw = sw > 0 ? sw : 1;
        const float fh = sh > 0 ? sh : 1;
        box[0] = std::max(0.0f, x0) / fw;
        box[1] = std::max(0.0f, y0) / fh;
        box[2] = std::max(0.0f, std::min(fw, x1) - std::max(0.0f, x0)) / fw;
        box[3] = std::max(0.0f, std::min(fh, y1) - std::max(0.0f, y0)) / fh;
    }
};

/// A picture's summed-area table: the mean brightness of any pixel's neighbourhood in four lookups.
class BoxMeans {
public:
    BoxMeans(const std::vector<std::uint8_t>& pixels, int width, int height)
        : _width(width), _height(height), _stride(static_cast<std::size_t>(width) + 1),
          _sums(_stride * (static_cast<std::size_t>(height) + 1), 0)
    {
        for (int y = 0; y < height; ++y) {
            std::uint64_t row = 0;
            for (int x = 0; x < width; ++x) {
                const std::uint64_t pixel = pixels[static_cast<std::size_t>(y) * width + x];
                row += pixel;
                _sums[(y + 1) * _stride + x + 1] = _sums[y * _stride + x + 1] + row;
            }
        }
    }

    /// The mean of the pixels within `radius` of (x, y) each way, cut at the picture's edges.
    double Around(int x, int y, int radius) const
    {
        const std::size_t top = static_cast<std::size_t>(std::max(0, y - radius));
        const std::size_t bottom = static_cast<std::size_t>(std::min(_height, y + radius + 1));
        const std::size_t left = static_cast<std::size_t>(std::max(0, x - radius));
        const std::size_t right = static_cast<std::size_t>(std::min(_width, x + radius + 1));
        const std::uint64_t sum = _sums[bottom * _stride + right] - _sums[top * _stride + right] -
                                  _sums[bottom * _stride + left] + _sums[top * _stride + left];
        return static_cast<double>(sum) / static_cast<double>((bottom - top) * (right - left));
    }

    /// The mean of the whole picture.
    double Whole() const
    {
        return static_cast<double>(_sums.back()) / (static_cast<double>(_width) * _height);
    }

private:
    int _width;
    int _height;
    std::size_t _stride;
    std::vector<std::uint64_t> _sums;
};

/// Evens out the light over a camera picture: every pixel is scaled by how much brighter the whole
/// picture is than its neighbourhood (a wide box mean), so that the dim side of a label is as bright as
/// the lit one. Light text on a dark band stays light: the scaling keeps each pixel's local contrast.
void EvenLight(std::vector<std::uint8_t>& pixels, int width, int height)
{
    const int radius = std::max(4, std::min(width, height) / 14);
    const BoxMeans means(pixels, width, height);
    const double mean = means.Whole();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double local = means.Around(x, y, radius);
            auto& pixel = pixels[static_cast<std::size_t>(y) * width + x];
            const double even = pixel * mean / std::max(local, 1.0);
            pixel = static_cast<std::uint8_t>(std::clamp(even, 0.0, 255.0));
        }
    }
}

/// Whether the print of `grey`, as its black and white `ink` finds it, is lighter than its ground
/// (white print on a coloured pack).
bool PrintIsLight(const GrayImage& grey, const GrayImage& ink)
{
    std::uint64_t inkSum = 0, inkCount = 0, groundSum = 0, groundCount = 0;
    for (std::size_t i = 0; i < grey.Pixels.size(); ++i) {
        if (ink.Pixels[i] < 128) {
            inkSum += grey.Pixels[i];
            ++inkCount;
        } else {
            groundSum += grey.Pixels[i];
            ++groundCount;
        }
    }
    return inkCount > 0 && groundCount > 0 && inkSum * groundCount > groundSum * inkCount;
}

/// The first and the last bin of `histogram` once the darkest and the lightest hundredth of what it
/// counts are left out: those are glints and shadows, not print or ground.
std::pair<int, int> InnerRange(std::span<const std::size_t> histogram)
{
    std::size_t count = 0;
    for (const std::size_t n : histogram) {
        count += n;
    }
    const std::size_t clip = count / 100;
    const int last = static_cast<int>(histogram.size()) - 1;
    int low = 0, high = last;
    for (std::size_t seen = 0; low < last && seen + histogram[static_cast<std::size_t>(low)] <= clip; ++low) {
        seen += histogram[static_cast<std::size_t>(low)];
    }
    for (std::size_t seen = 0; high > low && seen + histogram[static_cast<std::size_t>(high)] <= clip; --high) {
        seen += histogram[static_cast<std::size_t>(high)];
    }
    return {low, high};
}

/// The print of `grey` dark on an even white ground, its polarity told by its black and white `ink`:
/// light print on a dark band is turned over, and every pixel is divided by the mean of its
/// neighbourhood (`radius` pixels), so that small light print on colour under a glare comes out as
/// dark on white as the rest.
GrayImage FlatPrint(const GrayImage& grey, const GrayImage& ink, int radius)
{
    const int width = grey.Width;
    const int height = grey.Height;
    GrayImage out = grey;
    if (PrintIsLight(grey, ink)) {
        for (auto& pixel : out.Pixels) {
            pixel = static_cast<std::uint8_t>(255 - pixel);
        }
    }
    const BoxMeans means(out.Pixels, width, height);
    // The ratio to the ground, in bins of 1/256 up to 2; stretched so that the darkest and the lightest
    // hundredth span the grey range.
    constexpr int Bins = 512;
    std::vector<std::uint16_t> ratios(out.Pixels.size());
    std::vector<std::size_t> histogram(Bins, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double local = means.Around(x, y, radius);
            const std::size_t at = static_cast<std::size_t>(y) * width + x;
            const int bin = std::min(Bins - 1, static_cast<int>(out.Pixels[at] * 256.0 / std::max(local, 1.0)));
            ratios[at] = static_cast<std::uint16_t>(bin);
            ++histogram[static_cast<std::size_t>(bin)];
        }
    }
    const auto [low, high] = InnerRange(histogram);
    const double span = std::max(1, high - low);
    for (std::size_t i = 0; i < out.Pixels.size(); ++i) {
        out.Pixels[i] = static_cast<std::uint8_t>(std::clamp((ratios[i] - low) * 255.0 / span, 0.0, 255.0));
    }
    return out;
}

// The detailed read's picture: letters scaled towards the readable height, within these bounds. The
// letter estimate is a median over all blobs, most of them lower-case, so it runs below the cap height.
constexpr float LetterShare = 0.8f;
constexpr float MinScale = 0.35f;
constexpr float MinLetters = 16;
constexpr float MaxLetters = 48;
constexpr float MaxScale = 4.0f;
constexpr double MaxPixels = 6.0e6;
// Lines less askew than this, in degrees, read as well as level ones.
constexpr float MinSkew = 1.5f;
// Below this the orientation detector guesses; a wrong turn loses the whole read.
constexpr float MinTurnConfidence = 2.0f;
constexpr float MinScriptConfidence = 1.0f;
// A word of the read the recogniser is sure of.
constexpr float SureWord = 75;
// A table read on its own that is sure of this many numbers is the answer.
constexpr int MinSureTable = 10;
// Fewer numbers than this standing together are no table.
constexpr std::size_t MinTableNumbers = 5;
// A table read on its own may be scaled up to this size.
constexpr double MaxTablePixels = 4.0e6;
// A table's rows read again alone at most, so that a table read badly throughout costs a bounded time.
constexpr int MaxRereadRows = 8;
// Print leaning less than this (the tangent, about 4 degrees) reads as well as upright print.
constexpr float MinSlant = 0.07f;
// A front's name is read with the picture's longest side at these lengths: a name spans much of a front,
// so its letters come out about the readable height at one of them whatever the camera's resolution.
constexpr std::array<float, 2> NameSides = {640, 960};
// A line of another read of a name is added to the answer where the recogniser is this sure of a word of
// it: outlined letters read right with less confidence than plain print.
constexpr float NamedWord = 65;

/// The one recogniser of the process: a worker thread that owns the Tesseract instance.
class Recognizer {
public:
    static Recognizer& Instance()
    {
        static Recognizer recognizer;
        return recognizer;
    }

    ~Recognizer() { Stop(); }

    // Ends the worker (after the read it is doing) and frees Tesseract while the process's statics,
    // Tesseract's own among them, still live. Later requests are answered "unavailable".
    void Stop()
    {
        std::optional<Request> waiting;
        {
            std::lock_guard lock(_mutex);
            _stop = true;
            waiting = std::exchange(_waiting, std::nullopt);
        }
        _wake.notify_one();
        if (waiting) {
            waiting->callback("", "busy");
        }
        if (_thread.joinable()) {
            _thread.join();
        }
        _api.reset();
    }

    void Submit(Request request)
    {
        std::optional<Request> displaced;
        {
            std::unique_lock lock(_mutex);
            if (_stop) {
                lock.unlock();
                request.callback("", "unavailable");
                return;
            }
            if (!_thread.joinable()) {
                _thread = std::thread([this] { Loop(); });
            }
            displaced = std::exchange(_waiting, std::move(request));
        }
        _wake.notify_one();
        // The older waiting request is answered now, outside the lock, so its callback may call in again.
        if (displaced) {
            displaced->callback("", "busy");
        }
    }

private:
    void Loop()
    {
        // Recognition is one request at a time on this thread; more threads only burn CPU.
        omp_set_num_threads(1);
        omp_set_dynamic(0);
        std::unique_lock lock(_mutex);
        while (true) {
            _wake.wait(lock, [this] { return _stop || _waiting; });
            if (_stop) {
                return;
            }
            Request request = std::move(*_waiting);
            _waiting.reset();
            lock.unlock();
            Answer answer;
            // Tesseract asks for its own thread counts in its parallel loops; a one-thread league caps
            // them the way OMP_THREAD_LIMIT=1 would, which the OpenMP runtime reads only when it loads.
            // No exception may leave the region.
#pragma omp teams num_teams(1) thread_limit(1)
            try {
                answer = Recognize(request);
            } catch (const std::exception& error) {
                Log::Warning(std::string("text recogniser: ") + error.what());
                answer = {"", "failed"};
            } catch (...) {
                Log::Warning("text recogniser: an exception that is no std::exception");
                answer = {"", "failed"};
            }
            request.callback(answer.text, answer.error);
            lock.lock();
        }
    }

    bool EnsureApi()
    {
        if (_api || _failed) {
            return static_cast<bool>(_api);
        }
        // Leptonica writes its own complaints ("box outside rectangle") to stderr, under the command's
        // output; a failed read is ours to report.
        setMsgSeverity(L_SEVERITY_NONE);
        auto api = std::make_unique<tesseract::TessBaseAPI>();
        const char* dataPath = std::getenv("TESSDATA_PREFIX");
        if (api->Init(dataPath, "lav+eng+rus", tesseract::OEM_LSTM_ONLY) != 0) {
            Log::Warning("text recogniser: Tesseract could not load lav+eng+rus");
            _failed = true;
            return false;
        }
        api->SetVariable("debug_file", "/dev/null");
        _api = std::move(api);
        // Orientation detection is a help, not a need: without its data, pictures are read as they come.
        auto osd = std::make_unique<tesseract::TessBaseAPI>();
        if (osd->Init(dataPath, "osd", tesseract::OEM_TESSERACT_ONLY) == 0) {
            osd->SetVariable("debug_file", "/dev/null");
            osd->SetPageSegMode(tesseract::PSM_OSD_ONLY);
            _osd = std::move(osd);
        }
        return true;
    }

    struct Layout {
        int turn = 0;
        std::string script;
    };

    /// The quarter-turn that makes the print in `image` upright and its script, where the detector is
    /// sure of them.
    Layout DetectLayout(const GrayImage& image)
    {
        Layout layout;
        if (!_osd) {
            return layout;
        }
        int degrees = 0;
        float confidence = 0;
        const char* script = nullptr;
        float scriptConfidence = 0;
        _osd->SetImage(image.Pixels.data(), image.Width, image.Height, 1, image.Width);
        _osd->SetSourceResolution(300);
        const bool detected =
            _osd->DetectOrientationScript(&degrees, &confidence, &script, &scriptConfidence);
        _osd->Clear();
        if (!detected) {
            return layout;
        }
        if (confidence >= MinTurnConfidence) {
            // The detector names the turn the print has; turning the other way undoes it.
            layout.turn = (360 - degrees) % 360;
        }
        if (script && scriptConfidence >= MinScriptConfidence) {
            layout.script = script;
        }
        return layout;
    }

    /// The recogniser for a script: one alphabet's models alone misread less than all three together,
    /// which put Cyrillic letters into Latin words.
    tesseract::TessBaseAPI& ApiFor(const std::string& script)
    {
        const bool latin = script == "Latin";
        const bool cyrillic = script == "Cyrillic";
        if (!latin && !cyrillic) {
            return *_api;
        }
        auto& api = latin ? _latin : _cyrillic;
        if (!api) {
            auto made = std::make_unique<tesseract::TessBaseAPI>();
            const char* languages = latin ? "eng+lav" : "rus+eng";
            if (made->Init(std::getenv("TESSDATA_PREFIX"), languages, tesseract::OEM_LSTM_ONLY) != 0) {
                return *_api;
            }
            made->SetVariable("debug_file", "/dev/null");
            api = std::move(made);
        }
        return *api;
    }

    /// `page` turned level where its lines lean `skew` degrees or more, and `placement` told of the
    /// turn, so that boxes read on it come back to the upright frame. Whether it was turned.
    static bool Level(GrayImage& page, float skew, Placement& placement)
    {
        if (std::abs(skew) < MinSkew) {
            return false;
        }
        page = TextImage::Rotated(page, -skew);
        placement.Angle = -skew;
        placement.RotatedWidth = page.Width;
        placement.RotatedHeight = page.Height;
        return true;
    }

    /// The picture the detailed read works on: print about `TextImage::ReadableHeight` high, upright,
    /// black on white; with the same picture in grey (`levelled`) and its black and white (`ink`).
    GrayImage Prepare(GrayImage upright, Placement& placement, std::string& script, GrayImage& ink,
                      GrayImage& levelled)
    {
        const float letters = TextImage::LetterHeight(upright);
        float scale = letters > 0 ? TextImage::ReadableHeight * LetterShare / letters : 1.0f;
        const double pixels = static_cast<double>(upright.Width) * upright.Height;
        scale = std::clamp(scale, MinScale,
                           std::min(MaxScale, static_cast<float>(std::sqrt(MaxPixels / pixels))));
        // Print between 16 and 48 pixels reads as well as at the best size, and sooner.
        if (letters >= MinLetters && letters <= MaxLetters) {
            scale = 1;
        }
        GrayImage page = std::abs(scale - 1) < 0.1f ? std::move(upright) : TextImage::Scaled(upright, scale);
        placement.Scale = static_cast<float>(page.Width) / static_cast<float>(placement.UprightWidth);
        // Turned upright first: the level of lines that run up the picture cannot be told.
        const Layout layout = DetectLayout(page);
        placement.Turn = layout.turn;
        placement.TurnFirst = true;
        script = layout.script;
        if (placement.Turn != 0) {
            page = TextImage::Turned(page, placement.Turn);
        }
        // A label held at an angle: its lines levelled, so that the layout analysis finds them.
        ink = TextImage::Binarized(page, static_cast<int>(TextImage::ReadableHeight * 2));
        if (Level(page, TextImage::Skew(ink), placement)) {
            // Only a turned picture needs its black and white again: on a level one it is a whole
            // pass over the picture for the same pixels.
            ink = TextImage::Binarized(page, static_cast<int>(TextImage::ReadableHeight * 2));
        }
        GrayImage print = TextImage::OnlyPrint(page, ink);
        levelled = std::move(page);
        return print;
    }

    struct WordRead {
        int left = 0, top = 0, right = 0, bottom = 0; // in the read picture's pixels
        std::string text;
        bool number = false;
        bool sure = false;
        float confidence = 0;
    };

    struct LineRead {
        int left = 0, top = 0, right = 0, bottom = 0;
        std::string text;
        std::vector<WordRead> words;
    };

    struct Reading {
        std::vector<LineRead> lines;
        Placement placement;
        // Lines of an earlier read kept beside a table read again, and where that read's picture lies.
        std::vector<LineRead> outside;
        Placement outsidePlacement;
        int words = 0;     // words with a digit
        int sureWords = 0; // of those, the ones the recogniser is sure of
        int sureNames = 0; // sure words of three letters or more and no digit
        int allWords = 0;
        int sureAll = 0;
        bool ok = false;
    };

    /// One pass of the recogniser over `page`, its boxes placed back into the upright frame.
    Reading Read(tesseract::TessBaseAPI& api, const GrayImage& page, tesseract::PageSegMode mode,
                 int resolution, const Placement& placement)
    {
        _current = &api;
        api.SetPageSegMode(mode);
        api.SetImage(page.Pixels.data(), page.Width, page.Height, 1, page.Width);
        api.SetSourceResolution(resolution);
        Reading reading;
        reading.placement = placement;
        if (api.Recognize(nullptr) == 0) {
            Collect(reading);
            reading.ok = true;
        }
        api.Clear();
        // What the recogniser learnt from one picture would change how it reads the next: the same
        // frame must read the same whatever came before it.
        api.ClearAdaptiveClassifier();
        return reading;
    }

    /// Where the table of a detailed read lies in its picture: the largest cluster of words with
    /// digits, widened towards the row names on its left and the headings above it. Empty when too
    /// few numbers stand together to be a table.
    struct TableArea {
        std::array<int, 4> box; // left, top, right, bottom
    };

    /// Whether a word is a number as a table prints it: "8,9g", "<0,5", "(7%)"; not "E330".
    static bool Numeric(const std::string& word)
    {
        const std::size_t at = word.find_first_not_of("<(*");
        return at != std::string::npos && std::isdigit(static_cast<unsigned char>(word[at]));
    }

    static std::optional<TableArea> TableRegion(const Reading& reading, int width, int height)
    {
        std::vector<const WordRead*> numbers;
        std::vector<int> heights;
        for (const LineRead& line : reading.lines) {
            for (const WordRead& word : line.words) {
                if (Numeric(word.text) && word.bottom > word.top) {
                    numbers.push_back(&word);
                    heights.push_back(word.bottom - word.top);
                }
            }
        }
        if (numbers.size() < MinTableNumbers) {
            return std::nullopt;
        }
        std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
        const int h = std::max(4, heights[heights.size() / 2]);
        // Numbers a few rows apart, or a few columns apart on one row, belong to one table.
        std::vector<std::size_t> group(numbers.size());
        for (std::size_t i = 0; i < group.size(); ++i) {
            group[i] = i;
        }
        const auto root = [&](std::size_t i) {
            while (group[i] != i) {
                i = group[i] = group[group[i]];
            }
            return i;
        };
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            for (std::size_t j = i + 1; j < numbers.size(); ++j) {
                const WordRead& a = *numbers[i];
                const WordRead& b = *numbers[j];
                const int dy = std::max(0, std::max(a.top, b.top) - std::min(a.bottom, b.bottom));
                const int dx = std::max(0, std::max(a.left, b.left) - std::min(a.right, b.right));
                if (dy < h * 3 && dx < h * 14) {
                    group[root(i)] = root(j);
                }
            }
        }
        std::vector<int> sizes(numbers.size(), 0);
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            ++sizes[root(i)];
        }
        const auto largest = static_cast<std::size_t>(std::max_element(sizes.begin(), sizes.end()) - sizes.begin());
        if (sizes[largest] < static_cast<int>(MinTableNumbers)) {
            return std::nullopt;
        }
        int left = width, top = height, right = 0, bottom = 0;
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            if (root(i) == largest) {
                left = std::min(left, numbers[i]->left);
                top = std::min(top, numbers[i]->top);
                right = std::max(right, numbers[i]->right);
                bottom = std::max(bottom, numbers[i]->bottom);
            }
        }
        left = std::max(0, left - h * 22);
        top = std::max(0, top - h * 4);
        right = std::min(width, right + h * 4);
        bottom = std::min(height, bottom + h * 2);
        return TableArea{{left, top, right, bottom}};
    }

    /// `grey` stretched to full contrast and turned over, so that light print comes out dark.
    static GrayImage Inverted(const GrayImage& grey)
    {
        std::array<std::size_t, 256> histogram{};
        for (const std::uint8_t p : grey.Pixels) {
            ++histogram[p];
        }
        const auto [lo, hi] = InnerRange(histogram);
        const int span = std::max(1, hi - lo);
        GrayImage out = grey;
        for (auto& p : out.Pixels) {
            const int v = std::clamp((p - lo) * 255 / span, 0, 255);
            p = static_cast<std::uint8_t>(255 - v);
        }
        return out;
    }

    /// The table of a detailed read read once more on its own: cut out of the prepared picture, its
    /// print scaled to the readable height, black on white, as one block of rows.
    std::optional<Reading> ReadTable(tesseract::TessBaseAPI& api, const GrayImage& grey, const TableArea& area,
                                     const Placement& placement)
    {
        const std::array<int, 4>& region = area.box;
        const int w = region[2] - region[0];
        const int h = region[3] - region[1];
        if (w < 16 || h < 16) {
            return std::nullopt;
        }
        GrayImage crop{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h)};
        for (int y = 0; y < h; ++y) {
            std::memcpy(crop.Pixels.data() + static_cast<std::size_t>(y) * w,
                        grey.Pixels.data() + static_cast<std::size_t>(region[1] + y) * grey.Width + region[0],
                        static_cast<std::size_t>(w));
        }
        const float letters = TextImage::LetterHeight(crop);
        float scale = letters > 0 ? TextImage::ReadableHeight * LetterShare / letters : 1.0f;
        const double pixels = static_cast<double>(w) * h;
        scale = std::clamp(scale, 0.5f, std::min(MaxScale, static_cast<float>(std::sqrt(MaxTablePixels / pixels))));
        if (std::abs(scale - 1) >= 0.1f) {
            crop = TextImage::Scaled(crop, scale);
        } else {
            scale = 1;
        }
        Placement cropped = placement;
        cropped.Part = {region[0], region[1], w, h};
        cropped.CropScale = static_cast<float>(crop.Width) / static_cast<float>(w);
        const GrayImage ink = TextImage::Binarized(crop, static_cast<int>(TextImage::ReadableHeight * 2));
        const GrayImage print = TextImage::OnlyPrint(crop, ink);
        Reading reading = Read(api, print, tesseract::PSM_SINGLE_BLOCK, 300, cropped);
        GrayImage inverted;
        bool readInverted = false;
        // Light print on a dark ground under glare: the cleaned picture keeps only what looks like
        // letters, and the glare breaks them into pieces it drops; the grey crop turned over keeps them.
        if (PrintIsLight(crop, ink) && (!reading.ok || reading.sureWords * 4 < reading.words * 3)) {
            inverted = Inverted(crop);
            Reading grey = Read(api, inverted, tesseract::PSM_SINGLE_BLOCK, 300, cropped);
            if (grey.ok && (!reading.ok || grey.sureWords > reading.sureWords)) {
                reading = std::move(grey);
                readInverted = true;
            }
        }
        // A table whose rows one block does not hold (columns apart, print of mixed sizes): read as a
        // column of lines, then as scattered words, and the surest read is kept.
        for (const auto mode : {tesseract::PSM_SINGLE_COLUMN, tesseract::PSM_SPARSE_TEXT}) {
            if (reading.ok && reading.sureWords >= MinSureTable) {
                break;
            }
            Reading other = Read(api, print, mode, 300, cropped);
            if (other.ok && (!reading.ok || other.sureWords > reading.sureWords)) {
                reading = std::move(other);
                readInverted = false;
            }
        }
        if (!reading.ok) {
            return std::nullopt;
        }
        RereadUnsureRows(api, readInverted ? inverted : print, reading);
        return reading;
    }

    /// The rows of `reading` (a table read from `page`) with a word the recogniser is unsure of, each
    /// read once more alone as one line: in a whole table, a row's numbers are misread among the texture
    /// and rules around it ("7,7 g" as "i, U$") that a strip of the row alone does not show.
    void RereadUnsureRows(tesseract::TessBaseAPI& api, const GrayImage& page, Reading& reading)
    {
        int reread = 0;
        for (LineRead& line : reading.lines) {
            // A number, or a short word where a row's number may stand misread as letters.
            const bool unsure = std::any_of(line.words.begin(), line.words.end(), [](const WordRead& w) {
                return !w.sure && (Numeric(w.text) || w.text.size() <= 4);
            });
            const bool hasNumber = std::any_of(line.words.begin(), line.words.end(),
                                               [](const WordRead& w) { return Numeric(w.text); });
            // A row of the table has a name the recogniser is sure of; a strip of glare or texture has not.
            const bool named = std::any_of(line.words.begin(), line.words.end(), [](const WordRead& w) {
                return w.sure && !w.number && Letters(w.text.c_str()) >= 3;
            });
            const int h = line.bottom - line.top;
            if (!unsure || !hasNumber || !named || h <= 0 || reread >= MaxRereadRows) {
                continue;
            }
            ++reread;
            const int margin = std::max(2, h / 4);
            const int left = std::max(0, line.left - margin);
            const int top = std::max(0, line.top - margin);
            const TextImage::Region band{left, top, std::min(page.Width, line.right + margin) - left,
                                         std::min(page.Height, line.bottom + margin) - top};
            if (band.Width < 8 || band.Height < 8) {
                continue;
            }
            Reading alone = Read(api, TextImage::Cropped(page, band), tesseract::PSM_SINGLE_LINE, 300, reading.placement);
            std::vector<WordRead> words;
            for (LineRead& other : alone.lines) {
                for (WordRead& word : other.words) {
                    word.left += band.X;
                    word.right += band.X;
                    word.top += band.Y;
                    word.bottom += band.Y;
                    words.push_back(std::move(word));
                }
            }
            const auto sure = [](const std::vector<WordRead>& ws) {
                return std::count_if(ws.begin(), ws.end(), [](const WordRead& w) { return w.sure; });
            };
            const auto sureNumbers = [](const std::vector<WordRead>& ws) {
                return std::count_if(ws.begin(), ws.end(), [](const WordRead& w) { return w.sure && w.number; });
            };
            // Numbers as a table's cells print them: a name the recogniser gave a digit is none.
            const auto numbers = [](const std::vector<WordRead>& ws) {
                return std::count_if(ws.begin(), ws.end(),
                                     [](const WordRead& w) { return Numeric(w.text) && Letters(w.text.c_str()) <= 3; });
            };
            // Surer where it finds a number more, and is no less sure of the numbers and words it has.
            if (!alone.ok || numbers(words) <= numbers(line.words) || sureNumbers(words) < sureNumbers(line.words) ||
                sure(words) < sure(line.words)) {
                continue;
            }
            line.words = std::move(words);
            line.text.clear();
            for (const WordRead& word : line.words) {
                line.text += (line.text.empty() ? "" : " ") + word.text;
            }
        }
    }

    /// `reading` with the words inside `region` of `table`'s picture replaced by `table`'s.
    static Reading Merged(const Reading& reading, const Reading& table, const std::array<int, 4>& region,
                          const Placement& regionPlacement)
    {
        float inside[4];
        regionPlacement.Back(region[0], region[1], region[2], region[3], inside);
        const auto within = [&](const Placement& placement, const WordRead& word) {
            float box[4];
            placement.Back(word.left, word.top, word.right, word.bottom, box);
            const float cx = box[0] + box[2] / 2;
            const float cy = box[1] + box[3] / 2;
            return cx >= inside[0] && cx <= inside[0] + inside[2] && cy >= inside[1] && cy <= inside[1] + inside[3];
        };
        Reading merged = table;
        std::vector<LineRead> outside;
        for (const LineRead& line : reading.lines) {
            LineRead kept = line;
            std::erase_if(kept.words, [&](const WordRead& word) { return within(reading.placement, word); });
            if (kept.words.size() == line.words.size() && !line.words.empty()) {
                outside.push_back(std::move(kept));
            } else if (!kept.words.empty()) {
                kept.text.clear();
                kept.left = kept.top = std::numeric_limits<int>::max();
                kept.right = kept.bottom = std::numeric_limits<int>::min();
                for (const WordRead& word : kept.words) {
                    kept.text += (kept.text.empty() ? "" : " ") + word.text;
                    kept.left = std::min(kept.left, word.left);
                    kept.top = std::min(kept.top, word.top);
                    kept.right = std::max(kept.right, word.right);
                    kept.bottom = std::max(kept.bottom, word.bottom);
                }
                outside.push_back(std::move(kept));
            }
        }
        merged.outside = std::move(outside);
        merged.outsidePlacement = reading.placement;
        return merged;
    }

    /// Whether the block read `block` is the clean read of what `other` read amid noise: half as sure
    /// of its words again, and at least half as many sure numbers. The grain and glare of a table under
    /// a label read as words give a read a few sure "numbers" of their own.
    static bool Cleaner(const Reading& block, const Reading& other)
    {
        return block.allWords > 0 && 2 * block.sureAll * other.allWords >= 3 * other.sureAll * block.allWords &&
               2 * block.sureWords >= other.sureWords;
    }

    /// `region` of `ink` widened along its rows as far as print goes on in them: where a glare or a blur
    /// broke the letters into clusters, the largest is only a part of the lines.
    static TextImage::Region AlongRows(TextImage::Region region, const GrayImage& ink)
    {
        std::vector<int> columns(static_cast<std::size_t>(ink.Width), 0);
        for (int y = region.Y; y < region.Y + region.Height; ++y) {
            for (int x = 0; x < ink.Width; ++x) {
                columns[static_cast<std::size_t>(x)] += ink.At(x, y) < 128 ? 1 : 0;
            }
        }
        const auto inkIn = [&](int from, int to) {
            int sum = 0;
            for (int x = std::max(0, from); x < std::min(ink.Width, to); ++x) {
                sum += columns[static_cast<std::size_t>(x)];
            }
            return sum;
        };
        // A step about a letter wide; print goes on where a step holds a third of the region's mean ink.
        const int step = std::max(8, region.Height / 3);
        const double mean = static_cast<double>(inkIn(region.X, region.X + region.Width)) / std::max(1, region.Width);
        const double enough = mean * step / 3;
        int left = region.X;
        while (left - step >= 0 && inkIn(left - step, left) >= enough) {
            left -= step;
        }
        int right = region.X + region.Width;
        while (right + step <= ink.Width && inkIn(right, right + step) >= enough) {
            right += step;
        }
        return {left, region.Y, right - left, region.Height};
    }

    /// The block of print in `levelled` read on its own as one block of lines, its letters stood upright:
    /// an ingredient list photographed from the side, on a table whose grain and glare would otherwise
    /// make lines of their own.
    Reading ReadPrintBlock(tesseract::TessBaseAPI& api, const GrayImage& levelled, const GrayImage& ink,
                           const Placement& placement)
    {
        TextImage::Region region = TextImage::PrintRegion(ink);
        if (region.Width == 0 || region.Height == 0) {
            return {};
        }
        region = AlongRows(region, ink);
        Placement part = placement;
        part.Part = region;
        const GrayImage blockInk = TextImage::Cropped(ink, region);
        GrayImage block = FlatPrint(TextImage::Cropped(levelled, region), blockInk,
                                    static_cast<int>(TextImage::ReadableHeight * 2));
        if (const float slant = TextImage::Slant(blockInk); std::abs(slant) >= MinSlant) {
            part.Slant = slant;
            block = TextImage::Sheared(block, slant);
        }
        return Read(api, block, tesseract::PSM_SINGLE_BLOCK, 300, part);
    }

    /// The big print of a package front, its name, read at the size its letters read best, once in each
    /// polarity: a name outlined and shadowed in a shade other than its fill reads from the fill or
    /// from the rim, and a busy ground around it goes.
    std::vector<Reading> ReadNamePrint(tesseract::TessBaseAPI& api, const GrayImage& frame)
    {
        std::vector<Reading> reads;
        const float longest = static_cast<float>(std::max(frame.Width, frame.Height));
        for (std::size_t i = 0; i < NameSides.size(); ++i) {
            // A picture no larger than a size is read at its own size, once.
            if (i == 0 || NameSides[i - 1] < longest) {
                ReadNamePrint(api, frame, NameSides[i], reads);
            }
        }
        return reads;
    }

    void ReadNamePrint(tesseract::TessBaseAPI& api, const GrayImage& frame, float side, std::vector<Reading>& reads)
    {
        const float scale = std::min(1.0f, side / static_cast<float>(std::max(frame.Width, frame.Height)));
        GrayImage page = scale < 1 ? TextImage::Scaled(frame, scale) : frame;
        Placement placement{frame.Width, frame.Height, static_cast<float>(page.Width) / frame.Width, 0};
        const int window = static_cast<int>(TextImage::ReadableHeight * 2);
        Level(page, TextImage::Skew(TextImage::Binarized(page, window)), placement);
        for (const bool light : {false, true}) {
            const GrayImage ink = TextImage::OnePolarity(page, window, light);
            // The letters are read from the black and white itself: drawn from the picture's greys, an
            // outline and its fill come out as a rim around a grey.
            reads.push_back(Read(api, TextImage::OnlyPrint(ink, ink), tesseract::PSM_AUTO, 300, placement));
        }
    }

    /// Whether `line` holds a word of a name the recogniser is sure of.
    static bool Named(const LineRead& line)
    {
        return std::any_of(line.words.begin(), line.words.end(), [](const WordRead& word) {
            return word.confidence >= NamedWord && !word.number && Letters(word.text.c_str()) >= 3;
        });
    }

    /// `reading` with the lines of `others` it lacks that name something surely: the reads of a name at
    /// its several sizes and polarities each get some of its words.
    static void AddNamedLines(Reading& reading, std::vector<Reading>& others)
    {
        for (Reading& other : others) {
            for (LineRead& line : other.lines) {
                const bool known = std::any_of(reading.lines.begin(), reading.lines.end(),
                                               [&](const LineRead& have) { return have.text == line.text; });
                if (!known && Named(line)) {
                    reading.lines.push_back(std::move(line));
                }
            }
        }
    }

    Answer Recognize(const Request& request)
    {
        int width = request.width;
        int height = request.height;
        auto upright = PackageText::Upright(request.pixels, width, height, request.stride, request.rotation);
        if (upright.empty()) {
            return {"", "arguments"};
        }
        if (!EnsureApi()) {
            return {"", "unavailable"};
        }
        try {
            GrayImage frame{width, height, std::move(upright)};
            // Evened only for the camera-frame read below, which a sure table read spares.
            GrayImage even = frame;
            // Tables and labels are read for their numbers, fronts for their words.
            const auto surer = [&](const Reading& a, const Reading& b) {
                return request.detailed ? a.sureWords > b.sureWords : a.sureNames > b.sureNames;
            };
            Placement placement{width, height, 1, 0};
            std::string script;
            GrayImage ink;
            GrayImage levelled;
            const GrayImage original = request.detailed ? GrayImage{} : frame;
            const GrayImage page = Prepare(std::move(frame), placement, script, ink, levelled);
            auto& api = ApiFor(script);
            Reading prepared = Read(api, page, tesseract::PSM_AUTO, 300, placement);
            // A table (many numbers standing together) is read once more on its own. Where that read is
            // sure of its numbers it is the answer, and the passes for labels and fronts are spared.
            std::optional<TableArea> area;
            std::optional<Reading> table;
            if (request.detailed && prepared.ok) {
                area = TableRegion(prepared, levelled.Width, levelled.Height);
                if (area) {
                    table = ReadTable(ApiFor(ScriptOf(prepared)), levelled, *area, placement);
                }
                if (table && table->sureWords >= MinSureTable && Clearer(*table, prepared, area->box, placement)) {
                    return Finish(Merged(prepared, *table, area->box, placement), true);
                }
            }
            // A camera frame has no print resolution; Tesseract's own guess for that case lays out
            // package fronts best.
            EvenLight(even.Pixels, width, height);
            Reading reading = Read(*_api, even, tesseract::PSM_AUTO, 70, {width, height, 1, 0});
            if (reading.ok) {
                // A hard photo (small, turned, on a texture, under glare) reads better prepared, and
                // the surer of the two reads is kept. Every read takes both passes: how sure the first
                // pass is of what it read says nothing of what it missed (a table on a woven texture
                // gives no words at all), and one word's confidence must not decide whether the table
                // is read.
                if (prepared.ok && surer(prepared, reading)) {
                    reading = prepared;
                }
                if (request.detailed) {
                    Reading block = ReadPrintBlock(api, levelled, ink, placement);
                    if (block.ok && (surer(block, reading) || Cleaner(block, reading))) {
                        reading = std::move(block);
                    }
                }
                if (!request.detailed) {
                    std::vector<Reading> names = ReadNamePrint(ApiFor(script), original);
                    for (Reading& name : names) {
                        if (name.ok && surer(name, reading)) {
                            std::swap(name, reading);
                        }
                    }
                    AddNamedLines(reading, names);
                }
                if (table && Clearer(*table, reading, area->box, placement)) {
                    reading = Merged(reading, *table, area->box, placement);
                }
            }
            return Finish(reading, request.detailed);
        } catch (const std::exception& error) {
            Log::Warning(std::string("text recogniser: ") + error.what());
            if (_current) {
                _current->Clear();
            }
            return {"", "failed"};
        }
    }

    static Answer Finish(const Reading& reading, bool detailed)
    {
        if (!reading.ok) {
            return {"", "failed"};
        }
        std::string text = Text(reading, detailed);
        if (text.empty()) {
            return {"", "empty"};
        }
        return {std::move(text), ""};
    }

    /// The script most of the letters of `reading`'s sure words are in: the orientation detector's
    /// guess of the script misses as often as one table in three.
    static std::string ScriptOf(const Reading& reading)
    {
        int latin = 0;
        int cyrillic = 0;
        for (const LineRead& line : reading.lines) {
            for (const WordRead& word : line.words) {
                if (!word.sure) {
                    continue;
                }
                for (const char c : word.text) {
                    const auto byte = static_cast<unsigned char>(c);
                    latin += std::isalpha(byte) ? 1 : 0;
                    cyrillic += byte == 0xD0 || byte == 0xD1 ? 1 : 0;
                }
            }
        }
        return cyrillic > latin ? "Cyrillic" : "Latin";
    }

    /// Whether `table`, read from `region` of the picture `placement` describes, is about as sure of its
    /// words as `reading` is there: tables are read for their numbers and the names beside them.
    static bool Clearer(const Reading& table, const Reading& reading, const std::array<int, 4>& region,
                        const Placement& placement)
    {
        float inside[4];
        placement.Back(region[0], region[1], region[2], region[3], inside);
        int sure = 0;
        for (const LineRead& line : reading.lines) {
            for (const WordRead& word : line.words) {
                float box[4];
                reading.placement.Back(word.left, word.top, word.right, word.bottom, box);
                const float cx = box[0] + box[2] / 2;
                const float cy = box[1] + box[3] / 2;
                const bool in =
                    cx >= inside[0] && cx <= inside[0] + inside[2] && cy >= inside[1] && cy <= inside[1] + inside[3];
                sure += in && word.sure ? 1 : 0;
            }
        }
        return table.sureAll * 4 >= sure * 3;
    }

    /// The answer's text: lines, or lines with their boxes and words.
    static std::string Text(const Reading& reading, bool detailed)
    {
        std::string out;
        const auto add = [&](const std::vector<LineRead>& lines, const Placement& placement) {
            for (const LineRead& line : lines) {
                if (!out.empty()) {
                    out += '\n';
                }
                if (!detailed) {
                    out += line.text;
                    continue;
                }
                float box[4];
                placement.Back(line.left, line.top, line.right, line.bottom, box);
                out += BoxLine('L', box, line.text);
                for (const WordRead& word : line.words) {
                    placement.Back(word.left, word.top, word.right, word.bottom, box);
                    out += '\n';
                    out += BoxLine('E', box, word.text);
                }
            }
        };
        add(reading.outside, reading.outsidePlacement);
        add(reading.lines, reading.placement);
        return out;
    }

    void Collect(Reading& reading)
    {
        std::unique_ptr<tesseract::ResultIterator> it(_current->GetIterator());
        if (!it || it->Empty(tesseract::RIL_WORD)) {
            return;
        }
        LineRead* line = nullptr;
        int left = 0, top = 0, right = 0, bottom = 0;
        do {
            if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
                line = nullptr;
                // Rules and frames come back as lines without text; they are not lines of the package.
                std::string text = TakeText(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
                if (!text.empty()) {
                    it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom);
                    reading.lines.push_back({left, top, right, bottom, std::move(text), {}});
                    line = &reading.lines.back();
                }
            }
            if (!it->Empty(tesseract::RIL_WORD)) {
                // Numbers are what tables and labels are read for; a texture's noise rarely reads as one.
                std::string text = TakeText(it->GetUTF8Text(tesseract::RIL_WORD));
                const bool number = text.find_first_of("0123456789") != std::string::npos;
                const float confidence = it->Confidence(tesseract::RIL_WORD);
                const bool sure = confidence >= SureWord;
                reading.words += number ? 1 : 0;
                reading.sureWords += number && sure ? 1 : 0;
                reading.sureNames += !number && sure && Letters(text.c_str()) >= 3 ? 1 : 0;
                ++reading.allWords;
                reading.sureAll += sure ? 1 : 0;
                if (line && !text.empty() && it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) {
                    line->words.push_back({left, top, right, bottom, std::move(text), number, sure, confidence});
                }
            }
        } while (it->Next(tesseract::RIL_WORD));
    }

    std::mutex _mutex;
    std::condition_variable _wake;
    std::optional<Request> _waiting;
    bool _stop = false;
    std::thread _thread;
    // Used only on the worker thread.
    std::unique_ptr<tesseract::TessBaseAPI> _api;
    std::unique_ptr<tesseract::TessBaseAPI> _osd;
    std::unique_ptr<tesseract::TessBaseAPI> _latin;
    std::unique_ptr<tesseract::TessBaseAPI> _cyrillic;
    tesseract::TessBaseAPI* _current = nullptr;
    bool _failed = false;
};

void Submit(std::vector<std::uint8_t> pixels, int width, int height, int stride, int rotation, bool detailed,
            PackageText::Callback callback)
{
    if (!callback) {
        return;
    }
    Recognizer::Instance().Submit(
        {std::move(pixels), width, height, stride, rotation, detailed, std::move(callback)});
}

} // namespace

void PackageText::Shutdown()
{
    Recognizer::Instance().Stop();
}

void PackageText::Read(std::vector<std::uint8_t> pixels, int width, int height, int stride, int rotation,
                       Callback callback)
{
    Submit(std::move(pixels), width, height, stride, rotation, false, std::move(callback));
}

void PackageText::ReadDetailed(std::vector<std::uint8_t> pixels, int width, int height, int stride,
                               int rotation, Callback callback)
{
    Submit(std::move(pixels), width, height, stride, rotation, true, std::move(callback));
}

std::vector<std::uint8_t> PackageText::Upright(const std::vector<std::uint8_t>& pixels, int& width,
                                               int& height, int stride, int rotation)
{
    const int w = width;
    const int h = height;
    if (w <= 0 || h <= 0 || stride < w ||
        pixels.size() < static_cast<std::size_t>(stride) * static_cast<std::size_t>(h - 1) + w) {
        return {};
    }
    if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270) {
        return {};
    }
    const bool turned = rotation == 90 || rotation == 270;
    const int outWidth = turned ? h : w;
    const int outHeight = turned ? w : h;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(outWidth) * static_cast<std::size_t>(outHeight));
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < w; ++x) {
            int ox = x;
            int oy = y;
            switch (rotation) {
            case 90: // clockwise: the left column becomes the top row
                ox = h - 1 - y;
                oy = x;
                break;
            case 180:
                ox = w - 1 - x;
                oy = h - 1 - y;
                break;
            case 270:
                ox = y;
                oy = w - 1 - x;
                break;
            default:
                break;
            }
            out[static_cast<std::size_t>(oy) * outWidth + ox] = row[x];
        }
    }
    width = outWidth;
    height = outHeight;
    return out;
}

} // namespace engine::Platform
