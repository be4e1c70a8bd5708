#pragma once

#include "engine/scene/component.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kavero {

/// Reads the text of whatever the camera sees through the platform's text recogniser, and hands the
/// answer back on the main thread. A scene component: the frame loop calls `Update` once per frame,
/// `OnPause` and `OnDestroy` (tests may call them directly).
class PackageRecognition : public engine::Component {
public:
    /// A rectangle in fractions of the upright frame, origin at the top left, y downwards.
    struct Rect {
        float X = 0;
        float Y = 0;
        float Width = 0;
        float Height = 0;
        friend bool operator==(const Rect&, const Rect&) = default;
    };

    /// One box of a detailed read: 'L' a line, 'E' a word of the line before it.
    struct TextBox {
        char16_t Kind = 0;
        Rect Box;
        std::string Text;
    };

    /// One answer of the recogniser, for request `Id`.
    struct Result {
        int Id = 0;
        std::string Text;
        std::string Error;
    };

    /// The size of a frame in pixels.
    struct Size {
        int Width = 0;
        int Height = 0;
        friend bool operator==(const Size&, const Size&) = default;
    };

    using Done = std::function<void(const std::string& text, const std::string& error)>;
    using Answer = std::function<void(const std::string& text, const std::string& error)>;
    /// The recogniser's two calls ("read" and "readDetailed"): pixels, width, height, stride, rotation,
    /// and the callback that receives the answer once, on any thread.
    using Reader = std::function<void(bool detailed, std::vector<std::uint8_t> pixels, int width, int height,
                                      int stride, int rotation, Answer callback)>;

    /// Reads with the platform's recogniser.
    PackageRecognition();
    explicit PackageRecognition(Reader reader);
    ~PackageRecognition() override;
    PackageRecognition(const PackageRecognition&) = delete;
    PackageRecognition& operator=(const PackageRecognition&) = delete;

    /// Reads the current camera frame; `done` is called once on the main thread, unless the request is
    /// cancelled or superseded. Errors: "camera", "reader", "timeout", or the recogniser's own.
    void Capture(Done done, bool detailed = false);
    /// Drops the pending request without calling its `done`.
    void Cancel();
    bool Pending() const { return static_cast<bool>(_done); }

    void Update() override;
    void OnPause(bool paused) override;
    void OnDestroy() override;

    /// The boxes of a detailed answer; malformed lines are skipped.
    static std::vector<TextBox> ParseBoxes(std::string_view raw);
    /// The upright size of the last frame handed to the recogniser; (0, 0) before the first.
    static Size LastUprightSize() { return _lastUprightSize; }

    /// Seconds of real time a request may wait for its answer.
    static constexpr double TimeoutSeconds = 20;

private:
    class ResultQueue;
    class ReaderCallback;

    void Finish(const std::string& text, const std::string& error);
    void BeginRead(bool detailed);

    Reader _reader;
    std::shared_ptr<ResultQueue> _results;
    Done _done;
    int _request = 0;
    double _deadline = 0;
    std::shared_ptr<ReaderCallback> _callback;
    static Size _lastUprightSize;
};

} // namespace kavero
