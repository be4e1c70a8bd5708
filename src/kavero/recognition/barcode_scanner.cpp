#include "kavero/recognition/barcode_scanner.h"

#include "engine/core/clock.h"
#include "engine/core/event_log.h"
#include "engine/core/log.h"
#include "engine/platform/vibration.h"
#include "kavero/app/settings.h"
#include "kavero/products/gtin.h"

#include <ZXing/ReadBarcode.h>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <thread>

namespace kavero {
namespace {

bool AllDigits(std::string_view text)
{
    return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

ZXing::DecodeHints RetailHints(bool thorough)
{
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::EAN13 | ZXing::BarcodeFormat::EAN8 | ZXing::BarcodeFormat::UPCA |
                     ZXing::BarcodeFormat::UPCE);
    hints.setTryRotate(thorough);
    hints.setTryHarder(thorough);
    return hints;
}

std::optional<Symbology> ToSymbology(ZXing::BarcodeFormat format)
{
    switch (format) {
    case ZXing::BarcodeFormat::EAN13:
        return Symbology::Ean13;
    case ZXing::BarcodeFormat::EAN8:
        return Symbology::Ean8;
    case ZXing::BarcodeFormat::UPCA:
        return Symbology::UpcA;
    case ZXing::BarcodeFormat::UPCE:
        return Symbology::UpcE;
    default:
        return std::nullopt;
    }
}

bool Sideways(engine::ScreenOrientation orientation)
{
    return orientation != engine::ScreenOrientation::LandscapeLeft &&
           orientation != engine::ScreenOrientation::LandscapeRight;
}

float Now()
{
    return static_cast<float>(engine::Time::Frame().Now());
}

} // namespace

std::string_view SymbologyName(Symbology symbology)
{
    switch (symbology) {
    case Symbology::Ean13:
        return "EAN-13";
    case Symbology::Ean8:
        return "EAN-8";
    case Symbology::UpcA:
        return "UPC-A";
    case Symbology::UpcE:
        return "UPC-E";
    }
    return "";
}

const std::array<Symbology, 4> BarcodeScanner::Retail = {Symbology::Ean13, Symbology::Ean8, Symbology::UpcA,
                                                         Symbology::UpcE};

/// The fast and the thorough decoder, made once and kept for the scanner's life.
struct BarcodeScanner::Decoders {
    ZXing::DecodeHints reader = RetailHints(false);
    ZXing::DecodeHints readerHard = RetailHints(true);
};

/// One thread that runs one task at a time; the scanner never hands it a second task while the
/// first runs (`_busy`).
struct BarcodeScanner::Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::function<void()> task;
    bool stop = false;
    std::thread thread{[this] {
        Loop();
    }};

    ~Worker()
    {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        wake.notify_one();
        thread.join();
    }

    void Post(std::function<void()> next)
    {
        {
            std::lock_guard lock(mutex);
            task = std::move(next);
        }
        wake.notify_one();
    }

    void Loop()
    {
        std::unique_lock lock(mutex);
        while (true) {
            wake.wait(lock, [this] { return stop || task; });
            if (stop) {
                return;
            }
            auto current = std::exchange(task, nullptr);
            lock.unlock();
            current();
            lock.lock();
        }
    }
};

BarcodeScanner::BarcodeScanner() : _decoders(std::make_unique<Decoders>())
{
}

BarcodeScanner::~BarcodeScanner()
{
    OnDestroy();
    _worker.reset();
}

void BarcodeScanner::SetActive(bool active)
{
    if (active == _active) {
        return;
    }
    _active = active;
    ResetLast();
}

void BarcodeScanner::ResetLast()
{
    std::lock_guard lock(_handoff);
    ++_generation;
    _decoded.reset();
    _lastReported.clear();
    _previous.reset();
}

void BarcodeScanner::Delay(float seconds)
{
    _next = std::max(_next, Now() + seconds);
}

void BarcodeScanner::Start()
{
    if (auto* session = engine::ar::Session::Current()) {
        _started = session->Started.Subscribe([this] { SetFrameFormat(); });
        if (session->Running()) {
            SetFrameFormat();
        }
    }
}

void BarcodeScanner::OnPause(bool paused)
{
    ResetLast();
    _formatSet = false;
    auto* session = engine::ar::Session::Current();
    if (!paused && session && session->Running()) {
        SetFrameFormat();
    }
}

void BarcodeScanner::OnDestroy()
{
    if (_destroyed) {
        return;
    }
    _destroyed = true;
    SetActive(false);
    {
        std::lock_guard lock(_handoff);
        ++_generation;
    }
    _started.Reset();
}

void BarcodeScanner::SetFrameFormat()
{
    auto* session = engine::ar::Session::Current();
    if (!session || !session->Camera() || !session->Running()) {
        return;
    }
    session->Camera()->SetFocusMode(engine::ar::FocusMode::ContinuousAuto);
    _formatSet = session->Camera()->SetGrayscaleFormat(true);
    if (!_formatSet) {
        engine::Log::Warning("grayscale camera frames unavailable");
    }
}

void BarcodeScanner::Update()
{
    std::optional<std::string> decoded;
    {
        std::lock_guard lock(_handoff);
        decoded = std::exchange(_decoded, std::nullopt);
    }
    if (decoded && _active) {
        Accept(*decoded);
    }
    if (!_active || _destroyed) {
        return;
    }
    const float now = Now();
    if (!_formatSet && now >= _nextFormat) {
        _nextFormat = now + 2.0f;
        SetFrameFormat();
    }
    if (!_formatSet || _busy || now < _next) {
        return;
    }
    _next = now + Interval;

    auto* session = engine::ar::Session::Current();
    if (!session || !session->Camera() || !session->Running()) {
        _formatSet = false;
        return;
    }
    const auto image = session->Camera()->CurrentGrayImage();
    if (!image || image->Pixels.empty() || image->Width <= 0 || image->Height <= 0) {
        return;
    }
    if (_buffer.size() != image->Pixels.size()) {
        _buffer = std::vector<std::uint8_t>(image->Pixels.size());
    }
    std::memcpy(_buffer.data(), image->Pixels.data(), _buffer.size());

    ++_frame;
    Job job =
        MakeJob(*image, _buffer.data(), _buffer.size(), _frame % 3 == 0, Sideways(session->Orientation()));
    job.generation = _generation;
    _busy = true;
    if (!_worker) {
        _worker = std::make_unique<Worker>();
    }
    _worker->Post([this, job] { RunJob(job); });
}

BarcodeScanner::Job BarcodeScanner::MakeJob(const engine::ar::GrayImage& image, const std::uint8_t* data,
                                            std::size_t size, bool hard, bool sideways)
{
    Job job;
    job.sideways = sideways;
    job.hard = hard;
    job.data = data;
    job.stride = std::max(image.Stride, image.Width);
    job.rows = std::min(image.Height, static_cast<int>(size / static_cast<std::size_t>(job.stride)));
    const float scale = hard ? 1.0f : 0.7f;
    job.cw = static_cast<int>(std::nearbyint(static_cast<float>(image.Width) * scale));
    job.ch = static_cast<int>(std::nearbyint(static_cast<float>(job.rows) * scale));
    job.left = (image.Width - job.cw) / 2;
    job.top = (job.rows - job.ch) / 2;
    return job;
}

std::optional<BarcodeScanner::Code> BarcodeScanner::Decode(const Job& job)
{
    if (job.rows <= 0 || job.cw <= 0 || job.ch <= 0) {
        return std::nullopt;
    }
    ZXing::Result result;
    if (job.sideways && !job.hard) {
        // Upright phone: the code lies across the sensor's rows, so the crop is turned clockwise.
        const std::size_t size = static_cast<std::size_t>(job.cw) * static_cast<std::size_t>(job.ch);
        if (_rotated.size() != size) {
            _rotated = std::vector<std::uint8_t>(size);
        }
        for (int i = 0; i < job.ch; ++i) {
            const std::uint8_t* row =
                job.data + static_cast<std::size_t>(job.top + i) * job.stride + job.left;
            const int column = job.ch - 1 - i;
            for (int j = 0; j < job.cw; ++j) {
                _rotated[static_cast<std::size_t>(j) * job.ch + column] = row[j];
            }
        }
        const ZXing::ImageView view(_rotated.data(), job.ch, job.cw, ZXing::ImageFormat::Lum, job.ch);
        result = ZXing::ReadBarcode(view, _decoders->reader);
    } else {
        const ZXing::ImageView frame(job.data, job.stride, job.rows, ZXing::ImageFormat::Lum, job.stride);
        const auto view = frame.cropped(job.left, job.top, job.cw, job.ch);
        result = ZXing::ReadBarcode(view, job.hard ? _decoders->readerHard : _decoders->reader);
    }
    const auto kind = ToSymbology(result.format());
    if (!result.isValid() || !kind) {
        return std::nullopt;
    }
    auto text = NormalizeCode(result.text(), *kind);
    if (!text) {
        return std::nullopt;
    }
    return Code{std::move(*text), *kind};
}

void BarcodeScanner::RunJob(const Job& job)
{
    std::string found;
    try {
        if (auto code = Decode(job)) {
            found = std::move(code->Text);
        }
    } catch (...) {
        found.clear();
    }
    {
        std::lock_guard lock(_handoff);
        if (job.generation == _generation) {
            _decoded = std::move(found);
        }
    }
    _busy = false;
}

std::optional<BarcodeScanner::Code> BarcodeScanner::DecodeFrame(const engine::ar::GrayImage& image, bool hard,
                                                                bool sideways)
{
    if (image.Pixels.empty() || image.Width <= 0 || image.Height <= 0) {
        return std::nullopt;
    }
    try {
        return Decode(MakeJob(image, image.Pixels.data(), image.Pixels.size(), hard, sideways));
    } catch (...) {
        return std::nullopt;
    }
}

// Confirms a decoded code before it is reported: 13 digits at once, shorter codes on the second
// sighting in a row, and never the same code twice within four seconds.
void BarcodeScanner::Accept(const std::string& code)
{
    if (!_active || code.empty() || !ValidCheckDigit(code)) {
        _previous.reset();
        return;
    }
    if (code.size() != 13 && code != _previous) {
        _previous = code;
        return;
    }
    const float now = Now();
    if (code == _lastReported && now - _lastReportedTime < 4.0f) {
        return;
    }
    _lastReported = code;
    _lastReportedTime = now;
    if (Settings::Vibration()) {
        engine::Platform::Vibrate();
    }
    engine::EventLog::Write("BarcodeRead", {{"code", code}});
    if (BarcodeRead.Count() > 0) {
        BarcodeRead.Raise(code);
    }
}

bool BarcodeScanner::ValidCheckDigit(std::string_view code)
{
    return Gtin::ValidCheckDigit(code);
}

std::optional<std::string> BarcodeScanner::NormalizeCode(std::string_view code, Symbology symbology)
{
    if (symbology != Symbology::UpcE) {
        return std::string(code);
    }
    if (code.size() != 8 || !AllDigits(code) || (code[0] != '0' && code[0] != '1')) {
        return std::nullopt;
    }
    const std::string n(code.substr(0, 1));
    const std::string d1(code.substr(1, 1)), d2(code.substr(2, 1)), d3(code.substr(3, 1)),
        d4(code.substr(4, 1)), d5(code.substr(5, 1)), d6(code.substr(6, 1)), check(code.substr(7, 1));
    std::string expanded;
    switch (code[6]) {
    case '0':
    case '1':
    case '2':
        expanded = n + d1 + d2 + d6 + "0000" + d3 + d4 + d5 + check;
        break;
    case '3':
        expanded = n + d1 + d2 + d3 + "00000" + d4 + d5 + check;
        break;
    case '4':
        expanded = n + d1 + d2 + d3 + d4 + "00000" + d5 + check;
        break;
    default:
        expanded = n + d1 + d2 + d3 + d4 + d5 + "0000" + d6 + check;
        break;
    }
    if (!ValidCheckDigit(expanded)) {
        return std::nullopt;
    }
    return expanded;
}

} // namespace kavero
