// The camera plug-in: OpenCV's capture behind the interfaces of camera_plugin.h. Loaded only when a
// real camera is chosen, so that the program starts without OpenCV and the couple of hundred
// libraries its video and picture readers bring.
#include "engine/ar/camera/camera_plugin.h"
#include "engine/core/image_decoder.h"

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <cstdlib>
#include <exception>
#include <filesystem>

namespace engine::ar::camera {
namespace {

void ToFrame(const cv::Mat& picture, SourceFrame& frame)
{
    cv::Mat rgba;
    cv::cvtColor(picture, rgba, picture.channels() == 1 ? cv::COLOR_GRAY2RGBA : cv::COLOR_BGR2RGBA);
    frame.Width = rgba.cols;
    frame.Height = rgba.rows;
    frame.Rgba.assign(rgba.data, rgba.data + rgba.total() * 4);
    frame.Gray.resize(rgba.total());
    cv::Mat gray(rgba.rows, rgba.cols, CV_8UC1, frame.Gray.data());
    cv::cvtColor(rgba, gray, cv::COLOR_RGBA2GRAY);
}

class CaptureSource final : public FrameSource {
public:
    static std::unique_ptr<FrameSource> Open(const CameraChoice& choice, std::string* error)
    {
        auto fail = [&](std::string message) -> std::unique_ptr<FrameSource> {
            if (error) {
                *error = std::move(message);
            }
            return nullptr;
        };
        // The decoders' own complaints about a bad file are ours to report, in one line.
        setenv("OPENCV_FFMPEG_LOGLEVEL", "-8", 0);
        cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
        auto source = std::make_unique<CaptureSource>();
        source->_path = choice.path;
        source->_sequence = choice.path.find('%') != std::string::npos;
        std::error_code ec;
        if (choice.kind == CameraChoice::Kind::Device) {
            if (!std::filesystem::exists(choice.path, ec)) {
                return fail("no camera at " + choice.path);
            }
            source->_device = true;
            if (!source->_capture.open(choice.path, cv::CAP_V4L2) || !source->_capture.isOpened()) {
                return fail("cannot open the camera " + choice.path);
            }
        } else if (choice.kind == CameraChoice::Kind::File) {
            if (source->_sequence) {
                if (!source->_capture.open(choice.path, cv::CAP_IMAGES) || !source->_capture.isOpened()) {
                    return fail("no images match the sequence " + choice.path);
                }
            } else {
                if (!std::filesystem::is_regular_file(choice.path, ec)) {
                    return fail("no such file: " + choice.path);
                }
                if (cv::haveImageReader(choice.path)) {
                    // A picture over the pixel limit throws; it is not handed to the video reader,
                    // which would decode it whole.
                    try {
                        source->_still = cv::imread(choice.path, cv::IMREAD_COLOR);
                    } catch (const cv::Exception&) {
                    }
                    if (source->_still.empty()) {
                        return fail("a picture that cannot be read, or of more than " +
                                    std::to_string(ImageDecodeOptions::DefaultMaxPixels) + " pixels: " + choice.path);
                    }
                } else if (!source->_capture.open(choice.path, cv::CAP_FFMPEG) || !source->_capture.isOpened()) {
                    return fail("not a video or an image: " + choice.path);
                }
            }
        } else {
            return fail("not a camera: sim");
        }

        // The first frame now: a file that opens but holds no picture is refused here, not later.
        cv::Mat first = source->_still;
        if (first.empty() && (!source->_capture.read(first) || first.empty())) {
            if (source->_device) {
                return fail("the camera " + choice.path + " delivers no frames");
            }
            return fail((source->_sequence ? "no images match the sequence " : "not a video or an image: ") +
                        choice.path);
        }
        ToFrame(first, source->_first);
        return source;
    }

    bool Device() const override { return _device; }
    bool Still() const override { return !_still.empty(); }
    const SourceFrame& First() const override { return _first; }

    bool Read(SourceFrame& frame) override
    {
        if (!_still.empty()) {
            frame = _first;
            return true;
        }
        if (!_capture.read(_frame) || _frame.empty()) {
            return false;
        }
        ToFrame(_frame, frame);
        return true;
    }

    bool Rewind(bool reopen) override
    {
        if (reopen) {
            return _capture.open(_path, _sequence ? cv::CAP_IMAGES : cv::CAP_FFMPEG);
        }
        return _capture.set(cv::CAP_PROP_POS_FRAMES, 0);
    }

private:
    std::string _path;
    bool _sequence = false;
    bool _device = false;
    cv::VideoCapture _capture;
    cv::Mat _still;
    cv::Mat _frame;
    SourceFrame _first;
};

// A file OpenCV throws on while opening is refused with the reason, like any other.
std::unique_ptr<FrameSource> OpenSource(const CameraChoice& choice, std::string* error)
{
    try {
        return CaptureSource::Open(choice, error);
    } catch (const std::exception& failure) {
        if (error) {
            *error = "cannot read " + choice.path + ": " + failure.what();
        }
        return nullptr;
    }
}

} // namespace
} // namespace engine::ar::camera

extern "C" __attribute__((visibility("default"))) const engine::ar::camera::PluginApi* kavero_camera_plugin()
{
    static const engine::ar::camera::PluginApi api{engine::ar::camera::PluginApi::Version,
                                                  &engine::ar::camera::OpenSource, nullptr};
    return &api;
}
