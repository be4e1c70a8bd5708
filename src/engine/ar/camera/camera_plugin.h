#pragma once

#include "engine/ar/camera_choice.h"
#include "engine/scene/vector_math.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace engine::ar::camera {

/// Pinhole intrinsics of the frames, in pixels.
struct Intrinsics {
    float fx = 0, fy = 0, cx = 0, cy = 0;
    /// From a field of view across the frame's width.
    static Intrinsics FromFieldOfView(int width, int height, float horizontalDegrees);
};

/// Where a picture was found in one frame: its centre and axes in the camera's space (x right, y up,
/// z out of the lens, metres), and how many feature matches agreed.
struct Sighting {
    int target = -1;
    int inliers = 0;
    Vec3 centre;
    /// The picture's right, its up, and the normal out of its printed side.
    Vec3 right, up, normal;
};

/// One frame as the plug-in decodes it: 8-bit RGBA and its gray, packed rows from the top.
struct SourceFrame {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Rgba;
    std::vector<std::uint8_t> Gray;
};

/// A camera or a file the plug-in reads frames from (one thread at a time).
class FrameSource {
public:
    virtual ~FrameSource() = default;
    /// A V4L2 camera, which sets its own pace; a file is read at the camera's pace by the caller.
    virtual bool Device() const = 0;
    /// A still image: every frame is the first one, so nothing needs to read on.
    virtual bool Still() const = 0;
    /// The first frame, decoded when the source was opened.
    virtual const SourceFrame& First() const = 0;
    /// The next frame; false at the end of a file or when the camera gives none this time.
    virtual bool Read(SourceFrame& frame) = 0;
    /// From the first frame again (a video or a sequence at its end); `reopen` opens the file anew.
    virtual bool Rewind(bool reopen) = 0;
};

/// Known pictures and the search for them in frames, on image features.
class FeatureBackend {
public:
    virtual ~FeatureBackend() = default;
    virtual int AddTarget(std::span<const std::uint8_t> gray, int width, int height, float widthMeters) = 0;
    virtual int TargetCount() const = 0;
    virtual std::vector<Sighting> Match(std::span<const std::uint8_t> gray, int width, int height, int stride,
                                        const Intrinsics& intrinsics) const = 0;
};

/// What a plug-in offers; the entry point `kavero_camera_plugin` of the camera plug-in returns it with
/// `OpenSource`, `kavero_matcher_plugin` of the matcher plug-in with `NewMatcher`. A plug-in holds
/// OpenCV and calls nothing of the program: all it needs comes in through these calls.
struct PluginApi {
    /// `Version` of the program the plug-in was built with; another one is refused.
    int version = 0;
    /// Opens the camera or file; nullptr with a one-line reason in `error`.
    std::unique_ptr<FrameSource> (*OpenSource)(const CameraChoice& choice, std::string* error) = nullptr;
    /// A matcher with `features` ORB features a frame (half as many a learnt picture) and at least
    /// `minInliers` agreeing matches a sighting.
    std::unique_ptr<FeatureBackend> (*NewMatcher)(int features, int minInliers) = nullptr;

    static constexpr int Version = 2;
};

/// The plug-ins' file names: the camera's capture (OpenCV's video and picture readers, a couple of
/// hundred libraries) and the feature matcher (a couple of dozen), apart so that image targets do not
/// wait for the readers.
inline constexpr const char* PluginFileName = "libkavero-camera.so";
inline constexpr const char* MatcherPluginFileName = "libkavero-matcher.so";

/// Where a plug-in is looked for: next to the program (the build tree), then in the program's fixed
/// library folder relative to it (the installed layout), both from the program's own path.
std::vector<std::filesystem::path> PluginCandidates(const char* fileName = PluginFileName);

/// The camera plug-in, loaded on the first call (later calls give the same answer); nullptr with a
/// one-line reason naming the file in `error` when it is missing or cannot be loaded.
const PluginApi* LoadPlugin(std::string* error = nullptr);
/// The matcher plug-in, the same way.
const PluginApi* LoadMatcherPlugin(std::string* error = nullptr);

} // namespace engine::ar::camera
