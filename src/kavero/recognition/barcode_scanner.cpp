/*
 * Turns camera frames into reported barcodes, with decoding kept off the thread that calls
 * `Update`. `Update` first takes the last job's result and passes it to `Accept`, then, if the
 * camera format is set, no job runs and the interval has passed, copies a frame and posts it to
 * the worker. `RunJob` decodes there and hands its result back through `_decoded` under
 * `_handoff`. `_busy` keeps the frame buffer and decoder to one job at a time, and `_generation`
 * marks results that a reset has made stale.
 */
#include "kavero/recognition/barcode_scanner.h"

#include "engine/core/clock.h"
#include "engine/core/event_log.h"
#include "engine/core/log.h"
#include "engine/platform/vibration.h"
#include "kavero/app/settings.h"
#include "kavero/products/gtin.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <thread>

namespace kavero {
namespace {

bool Sideways(engine::ScreenOrientation orientation)
{
    // Any orientation other than the two landscape ones counts as sideways, an unknown one
    // included.
    return orientation != engine::ScreenOrientation::LandscapeLeft &&
           orientation != engine::ScreenOrientation::LandscapeRight;
}

float Now()
{
    return static_cast<float>(engine::Time::Frame().Now());
}

} // namespace

const std::array<Symbology, 4> BarcodeScanner::Retail = {Symbology::Ean13, Symbology::Ean8, Symbology::UpcA,
                                                         Symbology::UpcE};

/// One thread that runs one task at a time; the scanner never hands it a second task while the
/// first runs (`_busy`).
struct BarcodeScanner::Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::function<void()> task;
    bool stop = false;
    // Declared last because members are initialised in order: the thread enters `Loop` at once and
    // needs the mutex, condition and flags to exist.
    std::thread thread{[this] {
        Loop();
    }};

    // A task already running is finished before the join returns; one posted but not yet started
    // is dropped, because `Loop` checks `stop` first.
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
            // The condition is tested under the lock before sleeping, so a task posted before the
            // thread gets here is not missed.
            wake.wait(lock, [this] { return stop || task; });
            if (stop) {
                return;
            }
            // Taking the task out leaves `task` empty, so the next wait sleeps instead of running
            // it again. The lock is released during the run so that `Post` and the destructor need
            // not wait for it.
            auto current = std::exchange(task, nullptr);
            lock.unlock();
            current();
            lock.lock();
        }
    }
};

BarcodeScanner::BarcodeScanner() = default;

BarcodeScanner::~BarcodeScanner()
{
    // Results are made stale first, then the worker is joined while the decoder, buffer and mutex
    // its job uses still exist.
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
    // A job posted under generation 3 finds 4 when it ends and drops its result; clearing
    // `_decoded` covers one that was already handed over.
    ++_generation;
    _decoded.reset();
    _lastReported.clear();
    _previous.reset();
}

void BarcodeScanner::Delay(float seconds)
{
    // A delay can only push the next decode back: with `_next` at 10.5 and the time at 10, 0.2
    // seconds changes nothing, while 2 seconds moves it to 12.
    _next = std::max(_next, Now() + seconds);
}

void BarcodeScanner::Start()
{
    if (auto* session = engine::ar::Session::Current()) {
        _started = session->Started.Subscribe([this] { SetFrameFormat(); });
        // A session that was running before the subscription may not raise `Started` again, so the
        // format is set here.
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
        // `SetActive(false)` returns early on a scanner already inactive, so the generation is
        // raised here too.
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
    std::optional<Decoded> decoded;
    {
        std::lock_guard lock(_handoff);
        decoded = std::exchange(_decoded, std::nullopt);
    }
    // Handled after the lock is released, since an event handler may call `SetActive`, which takes
    // `_handoff` itself. `_active` is tested again below because such a handler may have switched
    // the scanner off.
    if (decoded && _active) {
        Accept(*decoded);
    }
    if (!_active || _destroyed) {
        return;
    }
    const float now = Now();
    if (!_formatSet && now >= _nextFormat) {
        _nextFormat = now + FormatRetrySeconds;
        SetFrameFormat();
    }
    if (!_formatSet || _busy || now < _next) {
        return;
    }
    // Set before the frame is fetched, so a missing or empty image also waits a full interval
    // before the next try.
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
    Job job;
    job.frame = {image->Width, image->Height, image->Stride, _buffer};
    job.pass = _frame % ThoroughEvery == 0 ? DecodePass::Thorough : DecodePass::Fast;
    job.sideways = Sideways(session->Orientation());
    job.generation = _generation;
    _busy = true;
    if (!_worker) {
        _worker = std::make_unique<Worker>();
    }
    _worker->Post([this, job] { RunJob(job); });
}

void BarcodeScanner::RunJob(const Job& job)
{
    Decoded found;
    // An exception leaving the worker's thread would end the program. After a caught one `found`
    // stays empty, and `Accept` treats it like a frame without a code.
    try {
        if (auto reading = _decoder.Decode(job.frame, job.pass, job.sideways)) {
            found = {std::move(reading->Code.Text), reading->Confirmed};
        }
    } catch (const std::exception& error) {
        engine::Log::Warning(std::string("Barcode decode: ") + error.what());
    } catch (...) {
        engine::Log::Warning("Barcode decode: an exception that is no std::exception");
    }
    {
        std::lock_guard lock(_handoff);
        if (job.generation == _generation) {
            _decoded = std::move(found);
        }
    }
    _busy = false;
}

// Confirms a decoded code before it is reported: a code seen by two jobs in a row, or a 13-digit code
// that a second reading of the same job agreed on (one decoder's single reading is too often a wrong
// code with a valid check digit); shorter codes always need the second job. Never the same code twice
// within four seconds.
void BarcodeScanner::Accept(const Decoded& decoded)
{
    const std::string& code = decoded.code;
    if (!_active || code.empty() || !ValidCheckDigit(code)) {
        // A blank or invalid reading breaks the row: code, blank, code does not confirm, while
        // code, code does.
        _previous.reset();
        return;
    }
    if (CodeSeen.Count() > 0) {
        // Raised before confirmation, so listeners can receive codes that are never reported
        // through `BarcodeRead`.
        CodeSeen.Raise(code);
    }
    if (code != _previous && !(code.size() == 13 && decoded.confirmed)) {
        _previous = code;
        return;
    }
    const float now = Now();
    if (code == _lastReported && now - _lastReportedTime < RepeatSeconds) {
        return;
    }
    _lastReported = code;
    // Suppressed repeats don't renew this time, so a code held in view is reported again once
    // `RepeatSeconds` have passed since its last report.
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
    return NormalizeBarcode(code, symbology);
}

} // namespace kavero
