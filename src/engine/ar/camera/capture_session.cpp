#include "engine/ar/camera/capture_session.h"

#include "engine/core/log.h"

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace engine::ar::camera {

namespace {

constexpr auto FramePeriod = std::chrono::microseconds(33'333);

} // namespace

struct CaptureSession::Source {
    CameraChoice choice;
    cv::VideoCapture capture;
    cv::Mat still; // set for a still image
    bool device = false;
};

std::unique_ptr<CaptureSession> CaptureSession::Open(const CameraChoice& choice, float fieldOfViewDegrees,
                                                     std::string* error)
{
    auto fail = [&](std::string message) -> std::unique_ptr<CaptureSession> {
        if (error) {
            *error = std::move(message);
        }
        return nullptr;
    };
    // The decoders' own complaints about a bad file are ours to report, in one line.
    setenv("OPENCV_FFMPEG_LOGLEVEL", "-8", 0);
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    auto source = std::make_unique<Source>();
    source->choice = choice;
    std::error_code ec;
    if (choice.kind == CameraChoice::Kind::Device) {
        if (!std::filesystem::exists(choice.path, ec)) {
            return fail("no camera at " + choice.path);
        }
        source->device = true;
        if (!source->capture.open(choice.path, cv::CAP_V4L2) || !source->capture.isOpened()) {
            return fail("cannot open the camera " + choice.path);
        }
    } else if (choice.kind == CameraChoice::Kind::File) {
        const bool sequence = choice.path.find('%') != std::string::npos;
        if (sequence) {
            if (!source->capture.open(choice.path, cv::CAP_IMAGES) || !source->capture.isOpened()) {
                return fail("no images match the sequence " + choice.path);
            }
        } else {
            if (!std::filesystem::is_regular_file(choice.path, ec)) {
                return fail("no such file: " + choice.path);
            }
            if (cv::haveImageReader(choice.path)) {
                source->still = cv::imread(choice.path, cv::IMREAD_COLOR);
            }
            if (source->still.empty() &&
                (!source->capture.open(choice.path, cv::CAP_FFMPEG) || !source->capture.isOpened())) {
                return fail("not a video or an image: " + choice.path);
            }
        }
    } else {
        return fail("not a camera: sim");
    }

    // The first frame now: a file that opens but holds no picture is refused here, not later.
    cv::Mat first = source->still;
    if (first.empty() && (!source->capture.read(first) || first.empty())) {
        if (source->device) {
            return fail("the camera " + choice.path + " delivers no frames");
        }
        return fail((choice.path.find('%') != std::string::npos ? "no images match the sequence "
                                                                 : "not a video or an image: ") +
                    choice.path);
    }
    std::unique_ptr<CaptureSession> session(new CaptureSession());
    session->_fieldOfView = fieldOfViewDegrees;
    session->_description = choice.path;
    cv::Mat rgb;
    cv::cvtColor(first, rgb, first.channels() == 1 ? cv::COLOR_GRAY2RGBA : cv::COLOR_BGR2RGBA);
    session->_nextWidth = rgb.cols;
    session->_nextHeight = rgb.rows;
    session->_nextRgb.assign(rgb.data, rgb.data + rgb.total() * 4);
    session->_nextGray.resize(rgb.total());
    cv::Mat gray(rgb.rows, rgb.cols, CV_8UC1, session->_nextGray.data());
    cv::cvtColor(rgb, gray, cv::COLOR_RGBA2GRAY);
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
    if (!_source->still.empty() || _thread.joinable()) {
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
    cv::Mat frame;
    cv::Mat rgb;
    cv::Mat gray;
    int failures = 0;
    auto next = std::chrono::steady_clock::now();
    while (!_stop) {
        if (!_source->device) {
            // Files are served at the camera's pace, not as fast as they decode.
            std::this_thread::sleep_until(next);
            next += FramePeriod;
        }
        if (!_source->capture.read(frame) || frame.empty()) {
            if (!_source->device) {
                // The end of a video or a sequence: from the start again.
                _source->capture.set(cv::CAP_PROP_POS_FRAMES, 0);
                if (++failures < 3) {
                    continue;
                }
                if (!_source->capture.open(_source->choice.path,
                                           _source->choice.path.find('%') != std::string::npos ? cv::CAP_IMAGES
                                                                                               : cv::CAP_FFMPEG) ||
                    ++failures > 6) {
                    std::lock_guard lock(_lock);
                    _failure = "no more frames from " + _source->choice.path;
                    return;
                }
                continue;
            }
            if (++failures >= 30) {
                std::lock_guard lock(_lock);
                _failure = "the camera " + _source->choice.path + " stopped delivering frames";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        failures = 0;
        // Colour and gray are made here, off the main thread, which only swaps them in.
        cv::cvtColor(frame, rgb, frame.channels() == 1 ? cv::COLOR_GRAY2RGBA : cv::COLOR_BGR2RGBA);
        cv::cvtColor(rgb, gray, cv::COLOR_RGBA2GRAY);
        std::lock_guard lock(_lock);
        _nextWidth = rgb.cols;
        _nextHeight = rgb.rows;
        _nextRgb.assign(rgb.data, rgb.data + rgb.total() * 4);
        _nextGray.assign(gray.data, gray.data + gray.total());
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
    return _source && _source->device ? mode != FocusMode::Fixed : mode == FocusMode::Fixed;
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
