#include "engine/ar/camera/camera_plugin.h"

#include <cmath>
#include <dlfcn.h>
#include <numbers>

#ifndef KAVERO_PLUGIN_DIR
#define KAVERO_PLUGIN_DIR "../lib/kavero"
#endif

namespace engine::ar::camera {

Intrinsics Intrinsics::FromFieldOfView(int width, int height, float horizontalDegrees)
{
    const float f = static_cast<float>(width) / 2 / std::tan(horizontalDegrees * std::numbers::pi_v<float> / 360);
    return {f, f, static_cast<float>(width) / 2, static_cast<float>(height) / 2};
}

std::vector<std::filesystem::path> PluginCandidates()
{
    // Only the program's own path decides: a folder from the environment or the working directory
    // would let whoever sets it run their code inside the program.
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return {};
    }
    const auto folder = exe.parent_path();
    return {folder / PluginFileName, (folder / KAVERO_PLUGIN_DIR / PluginFileName).lexically_normal()};
}

const PluginApi* LoadPlugin(std::string* error)
{
    struct Loaded {
        const PluginApi* api = nullptr;
        std::string error;
    };
    static const Loaded loaded = [] {
        const auto candidates = PluginCandidates();
        if (candidates.empty()) {
            return Loaded{nullptr, std::string("the camera plug-in ") + PluginFileName +
                                       " cannot be looked for: the program's own path is unknown"};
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
            return Loaded{nullptr, "the camera plug-in is missing: neither " + places + " exists"};
        }
        void* handle = dlopen(found->c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* raw = dlerror();
            std::string reason = raw ? raw : "unknown reason";
            // The loader names the file first; the message names it once.
            if (reason.starts_with(found->string() + ": ")) {
                reason.erase(0, found->string().size() + 2);
            }
            return Loaded{nullptr, "the camera plug-in " + found->string() + " cannot be loaded: " + reason};
        }
        using Entry = const PluginApi* (*)();
        auto entry = reinterpret_cast<Entry>(dlsym(handle, "kavero_camera_plugin"));
        const PluginApi* api = entry ? entry() : nullptr;
        if (!api || api->version != PluginApi::Version || !api->OpenSource || !api->NewMatcher) {
            dlclose(handle);
            return Loaded{nullptr, "the camera plug-in " + found->string() + " is not one of this program's version"};
        }
        // Kept loaded for the rest of the run: its code stands behind every source and matcher made.
        return Loaded{api, {}};
    }();
    if (!loaded.api && error) {
        *error = loaded.error;
    }
    return loaded.api;
}

} // namespace engine::ar::camera
