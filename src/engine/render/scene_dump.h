#pragma once

#include "engine/core/json.h"

#include <filesystem>
#include <string>

namespace engine {

class Scene;

/// The scene tree as JSON, for looking at a run from outside (`--dump-scene FILE`):
/// {"nodes": [node...]} with, per node in tree order, "name", "active" (in the hierarchy), "layer",
/// "position" (world, metres), "rotation" (world, quaternion [x, y, z, w]), "euler" (world, degrees),
/// "scale" (local), "mesh" (the name of the mesh it draws, or null) and "children".
namespace SceneDump {

OrderedJson ToJson(const Scene& scene);
/// Writes the dump atomically; false with the reason in `error` on failure.
bool Write(const Scene& scene, const std::filesystem::path& path, std::string* error = nullptr);

} // namespace SceneDump

} // namespace engine
