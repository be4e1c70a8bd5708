#pragma once

#include "engine/core/json.h"

#include <filesystem>
#include <functional>
#include <string>

namespace engine {

class Node;
class Scene;

/// The scene tree as JSON, for looking at a run from outside (`--dump-scene FILE`):
/// {"nodes": [node...]} with, per node in tree order, "name", "active" (in the hierarchy), "layer",
/// "position" (world, metres), "rotation" (world, quaternion [x, y, z, w]), "euler" (world, degrees),
/// "scale" (local), "mesh" (the name of the mesh it draws, or null) and "children".
namespace SceneDump {

OrderedJson ToJson(const Scene& scene);
/// Lets a library that knows more about a node add its own fields (physics adds "resting").
void AddNodeFields(std::function<void(const Node& node, OrderedJson& out)> fields);
/// Writes the dump atomically; false with the reason in `error` on failure.
bool Write(const Scene& scene, const std::filesystem::path& path, std::string* error = nullptr);

} // namespace SceneDump

} // namespace engine
