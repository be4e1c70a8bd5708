#include "engine/ar/camera/capture_session.h"

#include "engine/core/log.h"

#include <chrono>

namespace engine::ar::camera {

namespace {

constexpr auto FramePeriod = std::chrono::microseconds(33'333);

} // namespace

std::unique_ptr<CaptureSession> CaptureSession::Open(const CameraChoice& choice, float fieldOfViewDegrees,
                                                     std::string* error)
{
    std::string reason;
    const PluginApi* plugin = LoadPlugin(&reason);
    auto source = plugin ? plugin->OpenSource(choice, &reason) : nullptr;
    if (!source) {
        if (error) {
            *error = std::move(reason);
        }
        return nullptr;
    }
    std::unique_ptr<CaptureSession> session(new CaptureSession());
    session->_fieldOfView = fieldOfViewDegrees;
    session->_description = choice.path;
    const SourceFrame& first = source->First();
    session->_nextWidth = first.Width;
    session->_nextHeight = first.Height;
    session->_nextRgb = first.Rgba;
    session->_nextGray = first.Gray;
    session->_fresh = true;
    session->_source = std::move(source);
    return session;
}

CaptureSession::~CaptureSession()
{
    _targets.reset();
    if (Session::Current() == this) {
        Session::SetCurrent(nullptr);
    }
    _stop = true;
    if (_thread.joinable()) {
        _thread.join();
    }
}

void CaptureSession::Start()
{
    if (_running) {
        return;
    }
    _running = true;
    if (_source->Still() || _thread.joinable()) {
        // A still needs no reader: its one frame is served every frame.
    } else {
        _stop = false;
        _thread = std::thread([this] { ReadLoop(); });
    }
    BeginFrame();
    Started.Raise();
}

void CaptureSession::Stop()
{
    _running = false;
    _stop = true;
    if (_thread.joinable()) {
        _thread.join();
    }
}

void CaptureSession::ReadLoop()
{
    SourceFrame frame;
    const std::string& path = _description;
    int failures = 0;
    auto next = std::chrono::steady_clock::now();
    while (!_stop) {
        if (!_source->Device()) {
            // Files are served at the camera's pace, not as fast as they decode.
            std::this_thread::sleep_until(next);
            next += FramePeriod;
        }
        // Colour and gray are made on this thread; the main thread only swaps them in.
        if (!_source->Read(frame)) {
            if (!_source->Device()) {
                // The end of a video or a sequence: from the start again.
                _source->Rewind(false);
                if (++failures < 3) {
                    continue;
                }
                if (!_source->Rewind(true) || ++failures > 6) {
                    std::lock_guard lock(_lock);
                    _failure = "no more frames from " + path;
                    return;
                }
                continue;
            }
            if (++failures >= 30) {
                std::lock_guard lock(_lock);
                _failure = "the camera " + path + " stopped delivering frames";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        failures = 0;
        std::lock_guard lock(_lock);
        _nextWidth = frame.Width;
        _nextHeight = frame.Height;
        std::swap(_nextRgb, frame.Rgba);
        std::swap(_nextGray, frame.Gray);
        _fresh = true;
    }
}

void CaptureSession::BeginFrame()
{
    if (!_running) {
        return;
    }
    std::string failure;
    {
        std::lock_guard lock(_lock);
        if (_fresh) {
            std::swap(_rgb, _nextRgb);
            std::swap(_gray, _nextGray);
            _width = _nextWidth;
            _height = _nextHeight;
            _fresh = false;
        }
        failure = _failure;
    }
    if (!failure.empty()) {
        _running = false;
        _rgb.clear();
        _gray.clear();
        Log::Warning("camera stopped: " + failure);
        Stopped.Raise();
        return;
    }
    if (_targets && !_gray.empty()) {
        const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        _targets->Update(GrayImage{_width, _height, _width, _gray},
                         Intrinsics::FromFieldOfView(_width, _height, _fieldOfView), CameraPose(), now);
    }
}

ImageTarget* CaptureSession::CreateImageTarget(const TargetPicture& picture, float widthMeters, const std::string& name)
{
    if (!_targets) {
        _targets = std::make_unique<MatchedTargets>();
    }
    return _targets->Add(picture, widthMeters, name);
}

bool CaptureSession::SetFocusMode(FocusMode mode)
{
    // The reading thread owns the capture; a webcam focuses by itself, a file has the focus it has.
    return _source && _source->Device() ? mode != FocusMode::Fixed : mode == FocusMode::Fixed;
}

bool CaptureSession::SetGrayscaleFormat(bool enabled)
{
    _grayscale = enabled;
    return true;
}

std::optional<GrayImage> CaptureSession::CurrentGrayImage()
{
    if (!_running || !_grayscale || _gray.empty()) {
        return std::nullopt;
    }
    return GrayImage{_width, _height, _width, _gray};
}

std::optional<ColorImage> CaptureSession::CurrentColorImage()
{
    if (!_running || _rgb.empty()) {
        return std::nullopt;
    }
    return ColorImage{_width, _height, _rgb};
}

} // namespace engine::ar::camera
