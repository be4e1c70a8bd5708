#include "engine/render/mesh_renderer.h"

#include "engine/scene/node.h"

namespace engine {

Bounds Renderer::WorldBounds() const
{
    const Mesh* mesh = GetMesh();
    if (mesh == nullptr || !mesh->IsAlive()) {
        return {GetNode().Position(), {}};
    }
    return mesh->GetBounds().Transformed(GetNode().WorldMatrix());
}

bool Renderer::CanDraw() const
{
    const Mesh* mesh = GetMesh();
    const Material* material = GetMaterial();
    return mesh != nullptr && material != nullptr && mesh->IsAlive() && !mesh->IsDestroying() &&
           material->IsAlive() && !material->IsDestroying() && material->GetShader() != nullptr;
}

} // namespace engine
