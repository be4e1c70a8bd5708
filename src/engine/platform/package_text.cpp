#include "engine/platform/package_text.h"

#include "engine/core/log.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <omp.h>
#include <optional>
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

std::string Invariant(float value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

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

/// "K|x|y|w|h|text" with the box as fractions of the upright frame.
std::string BoxLine(char kind, int left, int top, int right, int bottom, int width, int height,
                    const std::string& text)
{
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    std::string line(1, kind);
    for (float value : {static_cast<float>(left) / w, static_cast<float>(top) / h,
                        static_cast<float>(right - left) / w, static_cast<float>(bottom - top) / h}) {
        line += '|';
        line += Invariant(value);
    }
    line += '|';
    line += text;
    return line;
}

/// Evens out the light over a camera picture: every pixel is scaled by how much brighter the whole
/// picture is than its neighbourhood (a wide box mean), so that the dim side of a label is as bright as
/// the lit one. Light text on a dark band stays light: the scaling keeps each pixel's local contrast.
void EvenLight(std::vector<std::uint8_t>& pixels, int width, int height)
{
    const int radius = std::max(4, std::min(width, height) / 14);
    const std::size_t stride = static_cast<std::size_t>(width) + 1;
    std::vector<std::uint64_t> sums(stride * (static_cast<std::size_t>(height) + 1), 0);
    std::uint64_t total = 0;
    for (int y = 0; y < height; ++y) {
        std::uint64_t row = 0;
        for (int x = 0; x < width; ++x) {
            row += pixels[static_cast<std::size_t>(y) * width + x];
            sums[(y + 1) * stride + x + 1] = sums[y * stride + x + 1] + row;
        }
        total += row;
    }
    const double mean = static_cast<double>(total) / (static_cast<double>(width) * height);
    for (int y = 0; y < height; ++y) {
        const int top = std::max(0, y - radius);
        const int bottom = std::min(height, y + radius + 1);
        for (int x = 0; x < width; ++x) {
            const int left = std::max(0, x - radius);
            const int right = std::min(width, x + radius + 1);
            const std::uint64_t sum = sums[bottom * stride + right] - sums[top * stride + right] -
                                      sums[bottom * stride + left] + sums[top * stride + left];
            const double local = static_cast<double>(sum) / ((bottom - top) * (right - left));
            auto& pixel = pixels[static_cast<std::size_t>(y) * width + x];
            const double even = pixel * mean / std::max(local, 1.0);
            pixel = static_cast<std::uint8_t>(std::clamp(even, 0.0, 255.0));
        }
    }
}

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
        auto api = std::make_unique<tesseract::TessBaseAPI>();
        const char* dataPath = std::getenv("TESSDATA_PREFIX");
        if (api->Init(dataPath, "lav+eng+rus", tesseract::OEM_LSTM_ONLY) != 0) {
            Log::Warning("text recogniser: Tesseract could not load lav+eng+rus");
            _failed = true;
            return false;
        }
        api->SetPageSegMode(tesseract::PSM_AUTO);
        api->SetVariable("debug_file", "/dev/null");
        _api = std::move(api);
        return true;
    }

    Answer Recognize(const Request& request)
    {
        int width = request.width;
        int height = request.height;
        auto upright = PackageText::Upright(request.pixels, width, height, request.stride, request.rotation);
        if (upright.empty()) {
            return {"", "arguments"};
        }
        EvenLight(upright, width, height);
        if (!EnsureApi()) {
            return {"", "unavailable"};
        }
        try {
            _api->SetImage(upright.data(), width, height, 1, width);
            // A camera frame has no print resolution; Tesseract's own guess for that case lays out
            // label columns best.
            _api->SetSourceResolution(70);
            if (_api->Recognize(nullptr) != 0) {
                _api->Clear();
                return {"", "failed"};
            }
            std::string text = Collect(width, height, request.detailed);
            _api->Clear();
            if (text.empty()) {
                return {"", "empty"};
            }
            return {std::move(text), ""};
        } catch (const std::exception& error) {
            Log::Warning(std::string("text recogniser: ") + error.what());
            _api->Clear();
            return {"", "failed"};
        }
    }

    std::string Collect(int width, int height, bool detailed)
    {
        std::unique_ptr<tesseract::ResultIterator> it(_api->GetIterator());
        if (!it || it->Empty(tesseract::RIL_WORD)) {
            return "";
        }
        std::string out;
        std::string words;
        std::string line;
        const auto flush = [&] {
            if (!line.empty()) {
                if (!out.empty()) {
                    out += '\n';
                }
                out += line;
                out += words;
            }
            line.clear();
            words.clear();
        };
        int left = 0, top = 0, right = 0, bottom = 0;
        do {
            if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
                flush();
                // Rules and frames come back as lines without text; they are not lines of the package.
                std::string text = TakeText(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
                if (!text.empty()) {
                    if (detailed) {
                        it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom);
                        line = BoxLine('L', left, top, right, bottom, width, height, text);
                    } else {
                        line = text;
                    }
                }
            }
            if (detailed && !line.empty()) {
                std::string word = TakeText(it->GetUTF8Text(tesseract::RIL_WORD));
                if (!word.empty() && it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) {
                    words += '\n';
                    words += BoxLine('E', left, top, right, bottom, width, height, word);
                }
            }
        } while (it->Next(tesseract::RIL_WORD));
        flush();
        return out;
    }

    std::mutex _mutex;
    std::condition_variable _wake;
    std::optional<Request> _waiting;
    bool _stop = false;
    std::thread _thread;
    // Used only on the worker thread.
    std::unique_ptr<tesseract::TessBaseAPI> _api;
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
