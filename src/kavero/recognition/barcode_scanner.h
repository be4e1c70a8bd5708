#pragma once

#include "engine/ar/ar_session.h"
#include "engine/core/event.h"
#include "engine/scene/component.h"
#include "kavero/recognition/barcode_decoder.h"
#include "kavero/recognition/barcode_ensemble.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavero {

/// Reads retail barcodes from the kit's grayscale camera frames (with `LiveBarcodeDecoder`) and raises
/// `BarcodeRead` with each accepted code. Decoding runs as one job at a time on a worker thread, so the
/// camera view never waits for it. A scene component that lives as long as the app; the frame loop calls `Start`,
/// `Update` once per frame, `OnPause` and `OnDestroy` (tests may call them directly).
class BarcodeScanner : public engine::Component {
public:
    /// Seconds between the starts of two decode jobs.
    static constexpr float Interval = 0.12f;
    /// Every this many jobs one is a thorough pass; the others are fast.
    static constexpr int ThoroughEvery = 3;
    /// Seconds within which the same code is not reported again.
    static constexpr float RepeatSeconds = 4.0f;
    /// Seconds between two requests for grayscale frames while the camera refuses them.
    static constexpr float FormatRetrySeconds = 2.0f;
    /// The only symbologies the decoders look for, in this order.
    static const std::array<Symbology, 4> Retail;

    using Code = BarcodeCode;

    /// Raised on the main thread with a validated code of 8, 12 or 13 digits.
    engine::Event<std::string> BarcodeRead;
    /// Raised on the main thread with every valid code a decode job finds, before the confirmation and
    /// repeat rules: what is in view now.
    engine::Event<std::string> CodeSeen;

    BarcodeScanner();
    /// Waits for a running job to end (it reads the scanner's buffers); its result is dropped.
    ~BarcodeScanner() override;
    BarcodeScanner(const BarcodeScanner&) = delete;
    BarcodeScanner& operator=(const BarcodeScanner&) = delete;

    bool Active() const { return _active; }
    /// A decode job is running.
    bool Busy() const { return _busy; }
    /// A change resets the short-term memory; setting the current value does nothing.
    void SetActive(bool active);
    /// Forgets the last codes; the result of a job still running is dropped.
    void ResetLast();
    /// Postpones the next decode job by at least `seconds`; never brings it forward.
    void Delay(float seconds);

    void Start() override;
    void Update() override;
    void OnPause(bool paused) override;
    void OnDestroy() override;

    /// True for 8, 12 or 13 ASCII digits whose last digit is the GTIN check digit of the others.
    static bool ValidCheckDigit(std::string_view code);
    /// The code as the app keeps it: UPC-E expanded to its 12-digit UPC-A form (absent when it cannot
    /// be expanded or the expansion fails the check digit); every other symbology unchanged.
    static std::optional<std::string> NormalizeCode(std::string_view code, Symbology symbology);

private:
    struct Worker;
    /// What a decode job works on: a view of `_buffer`, which stays untouched while the job runs.
    struct Job {
        engine::ar::GrayImage frame;
        DecodePass pass = DecodePass::Fast;
        bool sideways = false;
        /// `_generation` when the job started; a result of an older generation is dropped.
        int generation = 0;
    };

    /// A job's result as it is handed to the main thread: the code (empty for nothing found) and
    /// whether a second reading in the same job agreed on it.
    struct Decoded {
        std::string code;
        bool confirmed = false;
    };

    void RunJob(const Job& job);
    void Accept(const Decoded& decoded);
    void SetFrameFormat();

    bool _active = false;
    std::atomic<int> _generation{0};
    bool _formatSet = false;
    std::atomic<bool> _busy{false};
    float _next = 0;
    float _nextFormat = 0;
    int _frame = 0;
    /// Guards `_decoded` together with the job's generation test, so that a reset is never
    /// overtaken by the result of a job that started before it.
    std::mutex _handoff;
    std::optional<Decoded> _decoded;
    std::optional<std::string> _previous;
    std::string _lastReported;
    float _lastReportedTime = 0;
    std::vector<std::uint8_t> _buffer;
    /// Used only by the running job.
    LiveBarcodeDecoder _decoder;
    engine::Subscription _started;
    bool _destroyed = false;
    std::unique_ptr<Worker> _worker;
};

} // namespace kavero
