#include "engine/ar/camera/camera_plugin.h"

#include "engine/core/image_decoder.h"

#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <numbers>
#include <string>

#ifndef KAVERO_PLUGIN_DIR
#define KAVERO_PLUGIN_DIR "../lib/kavero"
#endif

namespace engine::ar::camera {

Intrinsics Intrinsics::FromFieldOfView(int width, int height, float horizontalDegrees)
{
    const float f = static_cast<float>(width) / 2 / std::tan(horizontalDegrees * std::numbers::pi_v<float> / 360);
    return {f, f, static_cast<float>(width) / 2, static_cast<float>(height) / 2};
}

std::vector<std::filesystem::path> PluginCandidates(const char* fileName)
{
    // Only the program's own path decides: a folder from the environment or the working directory
    // would let whoever sets it run their code inside the program.
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return {};
    }
    const auto folder = exe.parent_path();
    return {folder / fileName, (folder / KAVERO_PLUGIN_DIR / fileName).lexically_normal()};
}

namespace {

struct Loaded {
    const PluginApi* api = nullptr;
    std::string error;
};

// `what` names the plug-in in its messages; `entryName` is its entry point, and `offers` checks that
// the plug-in offers what it is loaded for.
Loaded Load(const char* fileName, const std::string& what, const char* entryName, bool (*offers)(const PluginApi&))
{
    const auto candidates = PluginCandidates(fileName);
    if (candidates.empty()) {
        return Loaded{nullptr, "the " + what + " " + fileName + " cannot be looked for: the program's own path is unknown"};
    }
    std::error_code ec;
    const std::filesystem::path* found = nullptr;
    for (const auto& candidate : candidates) {
        if (std::filesystem::is_regular_file(candidate, ec)) {
            found = &candidate;
            break;
        }
    }
    if (!found) {
        std::string places;
        for (const auto& candidate : candidates) {
            places += (places.empty() ? "" : " nor ") + candidate.string();
        }
        return Loaded{nullptr, "the " + what + " is missing: neither " + places + " exists"};
    }
    // OpenCV reads its limit on a picture's pixels once, as its libraries load: a still or a sequence
    // frame gets the limit of every other picture the program reads (a 300 KB PNG can claim
    // 16000 x 16000 pixels, gigabytes once decoded).
    setenv("OPENCV_IO_MAX_IMAGE_PIXELS", std::to_string(ImageDecodeOptions::DefaultMaxPixels).c_str(), 1);
    void* handle = dlopen(found->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* raw = dlerror();
        std::string reason = raw ? raw : "unknown reason";
        // The loader names the file first; the message names it once.
        if (reason.starts_with(found->string() + ": ")) {
            reason.erase(0, found->string().size() + 2);
        }
        return Loaded{nullptr, "the " + what + " " + found->string() + " cannot be loaded: " + reason};
    }
    using Entry = const PluginApi* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(handle, entryName));
    const PluginApi* api = entry ? entry() : nullptr;
    if (!api || api->version != PluginApi::Version || !offers(*api)) {
        dlclose(handle);
        return Loaded{nullptr, "the " + what + " " + found->string() + " is not one of this program's version"};
    }
    // Kept loaded for the rest of the run: its code stands behind every source and matcher made.
    return Loaded{api, {}};
}

const PluginApi* Answer(const Loaded& loaded, std::string* error)
{
    if (!loaded.api && error) {
        *error = loaded.error;
    }
    return loaded.api;
}

} // namespace

const PluginApi* LoadPlugin(std::string* error)
{
    static const Loaded loaded = Load(PluginFileName, "camera plug-in", "kavero_camera_plugin",
                                      [](const PluginApi& api) { return api.OpenSource != nullptr; });
    return Answer(loaded, error);
}

const PluginApi* LoadMatcherPlugin(std::string* error)
{
    static const Loaded loaded = Load(MatcherPluginFileName, "feature matcher plug-in", "kavero_matcher_plugin",
                                      [](const PluginApi& api) { return api.NewMatcher != nullptr; });
    return Answer(loaded, error);
}

} // namespace engine::ar::camera
