#pragma once

#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/scene/component.h"
#include "engine/scene/vector_math.h"

#include <memory>

namespace engine {

/// Something the cameras draw. Disabling the component hides it.
class Renderer : public Component {
public:
    virtual Mesh* GetMesh() const = 0;
    virtual Material* GetMaterial() const = 0;

    bool CastShadows() const { return _castShadows; }
    void SetCastShadows(bool cast) { _castShadows = cast; }
    bool ReceiveShadows() const { return _receiveShadows; }
    void SetReceiveShadows(bool receive) { _receiveShadows = receive; }
    /// A picture behind the scene that fills the view (the camera's): its edges lie off screen, so a
    /// screen smoothed on resolve leaves the area under it alone.
    bool Backdrop() const { return _backdrop; }
    void SetBackdrop(bool backdrop) { _backdrop = backdrop; }
    /// Among transparent objects of one queue, higher orders draw later (on top).
    int SortingOrder() const { return _sortingOrder; }
    void SetSortingOrder(int order) { _sortingOrder = order; }

    /// The mesh's bounds in the world; empty (zero extents at the node) without a mesh.
    Bounds WorldBounds() const;
    /// Has a live mesh and material to draw.
    bool CanDraw() const;

private:
    bool _castShadows = true;
    bool _receiveShadows = true;
    bool _backdrop = false;
    int _sortingOrder = 0;
};

/// Draws a mesh with a material at its node. Both are shared: many renderers may use one mesh.
class MeshRenderer final : public Renderer {
public:
    MeshRenderer() = default;
    MeshRenderer(std::shared_ptr<Mesh> mesh, std::shared_ptr<Material> material)
        : _mesh(std::move(mesh)), _material(std::move(material))
    {
    }

    Mesh* GetMesh() const override { return _mesh.get(); }
    Material* GetMaterial() const override { return _material.get(); }
    const std::shared_ptr<Mesh>& SharedMesh() const { return _mesh; }
    const std::shared_ptr<Material>& SharedMaterial() const { return _material; }
    void SetMesh(std::shared_ptr<Mesh> mesh) { _mesh = std::move(mesh); }
    void SetMaterial(std::shared_ptr<Material> material) { _material = std::move(material); }

private:
    std::shared_ptr<Mesh> _mesh;
    std::shared_ptr<Material> _material;
};

} // namespace engine
