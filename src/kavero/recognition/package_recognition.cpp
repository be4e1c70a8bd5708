/*
 * Turns a camera frame into recognised text without blocking the main thread. Capture numbers the
 * request, BeginRead copies the gray image and hands it to the reader, and the answer enters a
 * shared queue under that number. Update drains the queue on the main thread and passes the
 * matching answer to Finish, which calls the waiting callback. Starting, finishing and cancelling
 * a request all advance the number, so late answers no longer match and are dropped.
 */
#include "kavero/recognition/package_recognition.h"

#include "engine/ar/ar_session.h"
#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/platform/package_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cxxabi.h>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <typeinfo>
#include <utility>

namespace kavero {

PackageRecognition::Size PackageRecognition::_lastUprightSize;

/// Filled on the recogniser's threads, drained on the main thread.
class PackageRecognition::ResultQueue {
public:
    void Push(Result result)
    {
        std::lock_guard lock(_mutex);
        _items.push_back(std::move(result));
    }
    // Returns empty at once when nothing is queued, so the frame loop does not wait for an answer.
    std::optional<Result> Pop()
    {
        std::lock_guard lock(_mutex);
        if (_items.empty()) {
            return std::nullopt;
        }
        Result result = std::move(_items.front());
        _items.pop_front();
        return result;
    }

private:
    std::mutex _mutex;
    std::deque<Result> _items;
};

/// What the recogniser calls back: it only enqueues the answer under its request number.
class PackageRecognition::ReaderCallback {
public:
    ReaderCallback(std::shared_ptr<ResultQueue> queue, int id) : _queue(std::move(queue)), _id(id) {}
    void Complete(const std::string& text, const std::string& error) { _queue->Push({_id, text, error}); }

private:
    std::shared_ptr<ResultQueue> _queue;
    int _id;
};

namespace {

// Uses the dynamic type of the exception and falls back to the mangled name if demangling fails.
std::string TypeName(const std::exception& error)
{
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence std::free as the deleter.
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? name.get() : typeid(error).name();
}

/// A decimal number in invariant form: sign, digits, point and exponent; blanks around it allowed.
std::optional<float> ParseInvariant(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    // std::from_chars does not accept a leading plus, so it is removed here; "+-1" has to be
    // refused or it would pass as -1.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    const std::size_t first = !text.empty() && text.front() == '-' ? 1 : 0;
    if (first >= text.size() ||
        !(std::isdigit(static_cast<unsigned char>(text[first])) || text[first] == '.')) {
        return std::nullopt; // also keeps out "inf" and "nan"
    }
    float value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed: "0.5" passes, while "0.5x" and a value outside the range of
    // float do not.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

/// The one character of a kind field (a UTF-8 sequence of one code point of the basic plane).
std::optional<char16_t> SingleCharacter(std::string_view field)
{
    if (field.empty()) {
        return std::nullopt;
    }
    const auto lead = static_cast<unsigned char>(field[0]);
    // The lead byte gives the length; a four-byte sequence gets 0 and is refused, as its code
    // would not fit a char16_t.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 0;
    if (length == 0 || field.size() != length) {
        return std::nullopt;
    }
    char32_t code = length == 1 ? lead : length == 2 ? (lead & 0x1F) : (lead & 0x0F);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(field[i]);
        if ((next >> 6) != 0x2) {
            return std::nullopt;
        }
        // For "é", bytes C3 A9, the lead leaves 3 and this step gives (3 << 6) | 0x29 = 0xE9.
        code = (code << 6) | (next & 0x3F);
    }
    return static_cast<char16_t>(code);
}

int RotationFor(engine::ScreenOrientation orientation)
{
    switch (orientation) {
    case engine::ScreenOrientation::PortraitUpsideDown:
        return 270;
    case engine::ScreenOrientation::LandscapeLeft:
        return 0;
    case engine::ScreenOrientation::LandscapeRight:
        return 180;
    default:
        return 90;
    }
}

void PlatformRead(bool detailed, std::vector<std::uint8_t> pixels, int width, int height, int stride,
                  int rotation, PackageRecognition::Answer callback)
{
    if (detailed) {
        engine::Platform::PackageText::ReadDetailed(std::move(pixels), width, height, stride, rotation,
                                                    std::move(callback));
    } else {
        engine::Platform::PackageText::Read(std::move(pixels), width, height, stride, rotation,
                                            std::move(callback));
    }
}

} // namespace

PackageRecognition::PackageRecognition() : PackageRecognition(PlatformRead)
{
}

PackageRecognition::PackageRecognition(Reader reader)
    : _reader(std::move(reader)), _results(std::make_shared<ResultQueue>())
{
}

PackageRecognition::~PackageRecognition()
{
    OnDestroy();
}

// A request still waiting is replaced without its callback being called. The number and the
// deadline are set before BeginRead, which may finish the request on the spot, so `done` can run
// before Capture returns.
void PackageRecognition::Capture(Done done, bool detailed)
{
    ++_request;
    _done = std::move(done);
    _callback.reset();
    _deadline = engine::Time::Real().Now() + TimeoutSeconds;
    try {
        BeginRead(detailed);
    } catch (const std::exception& error) {
        engine::Log::Warning("Package reader: " + TypeName(error));
        Finish("", "reader");
    } catch (...) {
        engine::Log::Warning("Package reader: unknown error");
        Finish("", "reader");
    }
}

void PackageRecognition::BeginRead(bool detailed)
{
    auto* session = engine::ar::Session::Current();
    if (!session || !session->Running() || !session->Camera()) {
        Finish("", "camera");
        return;
    }
    auto* camera = session->Camera();
    const auto image = camera->CurrentGrayImage();
    // Without a gray image the format is requested for a later Capture; this one still ends with
    // "camera".
    if (!image) {
        camera->SetGrayscaleFormat(true);
        Finish("", "camera");
        return;
    }
    if (image->Pixels.empty() || image->Width < 32 || image->Height < 32) {
        Finish("", "camera");
        return;
    }
    _callback = std::make_shared<ReaderCallback>(_results, _request);
    const int rotation = RotationFor(session->Orientation());
    // Quarter turns swap the sides: a 640x480 image at 90 degrees has an upright size of 480x640.
    _lastUprightSize = rotation == 90 || rotation == 270 ? Size{image->Height, image->Width}
                                                         : Size{image->Width, image->Height};
    // A stride below the width is raised to the width, so a row is taken to be at least Width
    // bytes long.
    const int stride = std::max(image->Width, image->Stride);
    std::vector<std::uint8_t> pixels(image->Pixels.begin(), image->Pixels.end());
    // The lambda owns the callback object, which shares the queue and holds no pointer to the
    // component. An answer may therefore arrive on another thread even after the component is
    // destroyed.
    _reader(detailed, std::move(pixels), image->Width, image->Height, stride, rotation,
            [callback = _callback](const std::string& text, const std::string& error) {
                callback->Complete(text, error);
            });
}

// The callback is taken out of _done before it runs, so it may call Capture again without its new
// request being wiped, and a repeated Finish finds nothing to call.
void PackageRecognition::Finish(const std::string& text, const std::string& error)
{
    ++_request;
    Done done = std::exchange(_done, nullptr);
    _callback.reset();
    if (done) {
        done(text, error);
    }
}

void PackageRecognition::Cancel()
{
    ++_request;
    _done = nullptr;
    _callback.reset();
}

void PackageRecognition::Update()
{
    // If Capture makes the number 1 and a timeout makes it 2, a late answer with Id 1 is popped
    // here and ignored.
    while (auto result = _results->Pop()) {
        if (result->Id == _request && _done) {
            Finish(result->Text, result->Error);
            // The callback may have begun a new request, so further answers wait for the next
            // frame.
            break;
        }
    }
    // Checked after the queue, so an answer that is already there wins over the timeout.
    if (_done && engine::Time::Real().Now() > _deadline) {
        Finish("", "timeout");
    }
}

void PackageRecognition::OnPause(bool paused)
{
    (void)paused; // pausing and resuming both end a read: the frame it reads is gone
    if (_done) {
        Finish("", "camera");
    }
}

void PackageRecognition::OnDestroy()
{
    Cancel();
}

std::vector<PackageRecognition::TextBox> PackageRecognition::ParseBoxes(std::string_view raw)
{
    std::vector<TextBox> boxes;
    std::size_t start = 0;
    while (start < raw.size()) {
        std::size_t end = raw.find('\n', start);
        if (end == std::string_view::npos) {
            end = raw.size();
        }
        const std::string_view line = raw.substr(start, end - start);
        start = end + 1;

        std::string_view fields[6];
        std::size_t count = 0;
        std::size_t at = 0;
        // Splits at the first five bars only, so the text may hold bars itself:
        // "L|0.1|0.2|0.5|0.05|Fat|3.5" gives the text "Fat|3.5".
        while (count < 5) {
            const std::size_t bar = line.find('|', at);
            if (bar == std::string_view::npos) {
                break;
            }
            fields[count++] = line.substr(at, bar - at);
            at = bar + 1;
        }
        if (count < 5) {
            continue;
        }
        fields[5] = line.substr(at);
        // Any single character passes as the kind, not just 'L' and 'E'.
        const auto kind = SingleCharacter(fields[0]);
        const auto x = ParseInvariant(fields[1]);
        const auto y = ParseInvariant(fields[2]);
        const auto w = ParseInvariant(fields[3]);
        const auto h = ParseInvariant(fields[4]);
        if (!kind || !x || !y || !w || !h) {
            continue;
        }
        boxes.push_back({*kind, {*x, *y, *w, *h}, std::string(fields[5])});
    }
    return boxes;
}

} // namespace kavero
