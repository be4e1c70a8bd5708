/*
 * Walks a scene from its roots and turns each node, with everything below it, into nested JSON.
 * Write goes through ToJson, which calls NodeJson on every root, and NodeJson calls itself for the
 * children. Callbacks added through AddNodeFields live in one process-wide list and run for each
 * node, so they must be added before the dump that should show them.
 */
#include "engine/render/scene_dump.h"

#include "engine/core/files.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_renderer.h"
#include "engine/scene/node.h"
#include "engine/scene/scene.h"

#include <vector>

namespace engine::SceneDump {

namespace {

std::vector<std::function<void(const Node&, OrderedJson&)>>& FieldSources()
{
    static std::vector<std::function<void(const Node&, OrderedJson&)>> sources;
    return sources;
}

OrderedJson Vector(Vec3 v)
{
    return OrderedJson::array({v.x, v.y, v.z});
}

OrderedJson NodeJson(const Node& node)
{
    OrderedJson out = OrderedJson::object();
    out["name"] = node.Name();
    out["active"] = node.ActiveInHierarchy();
    out["layer"] = node.Layer();
    out["position"] = Vector(node.Position());
    const Quat rotation = node.Rotation();
    out["rotation"] = OrderedJson::array({rotation.x, rotation.y, rotation.z, rotation.w});
    out["euler"] = Vector(rotation.EulerAngles());
    out["scale"] = Vector(node.LocalScale());
    const auto* renderer = node.GetComponent<Renderer>();
    const Mesh* mesh = renderer ? renderer->GetMesh() : nullptr;
    out["mesh"] = mesh ? OrderedJson(mesh->Name()) : OrderedJson(nullptr);
    // Added fields come after the built-in ones, so a callback may overwrite those, but a
    // "children" value it sets is replaced below.
    for (const auto& fields : FieldSources()) {
        fields(node, out);
    }
    OrderedJson children = OrderedJson::array();
    for (const Node* child : node.Children()) {
        children.push_back(NodeJson(*child));
    }
    out["children"] = std::move(children);
    return out;
}

} // namespace

void AddNodeFields(std::function<void(const Node& node, OrderedJson& out)> fields)
{
    FieldSources().push_back(std::move(fields));
}

OrderedJson ToJson(const Scene& scene)
{
    OrderedJson nodes = OrderedJson::array();
    for (const Node* root : scene.Roots()) {
        nodes.push_back(NodeJson(*root));
    }
    return OrderedJson{{"nodes", std::move(nodes)}};
}

bool Write(const Scene& scene, const std::filesystem::path& path, std::string* error)
{
    // Indents with one tab and keeps non-ASCII text as it is. The replace handler turns invalid
    // UTF-8, say in a node name, into U+FFFD where the default would throw.
    return Files::WriteAtomic(path, ToJson(scene).dump(1, '\t', false, OrderedJson::error_handler_t::replace) + "\n",
                              error);
}

} // namespace engine::SceneDump
