#pragma once

#include "engine/scene/component.h"
#include "engine/scene/vector_math.h"

#include <memory>
#include <vector>

class btCollisionShape;

namespace engine::physics {

class PhysicsWorld;

/// The shape a node collides with, in the node's own space (it scales with the node). On a node with
/// a `RigidBody` it is that body's shape; alone it makes the node a static obstacle that follows the
/// node's transform.
class Collider : public Component {
public:
    ~Collider() override;

    /// Centre of the shape in the node's space.
    Vec3 Center() const { return _center; }
    void SetCenter(Vec3 center);

    /// Sliding friction (0.75 unless set; two surfaces in contact multiply theirs) and bounciness
    /// (0.05 unless set).
    float Friction() const { return _friction; }
    void SetFriction(float friction);
    float Restitution() const { return _restitution; }
    void SetRestitution(float restitution);

    /// Asks the world to rebuild the body from the current settings on its next step.
    void MarkChanged() { _changed = true; }

protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    /// The Bullet shape for a node of this world scale, with `margin` as its collision margin, its
    /// outer surface where the shape's surface is.
    virtual std::unique_ptr<btCollisionShape> MakeShape(Vec3 scale, float margin) const = 0;
    /// The smallest extent of the shape at scale 1, for margins and continuous collision.
    virtual float SmallestExtent() const = 0;

protected:
    Vec3 _center;

private:
    friend class PhysicsWorld;
    float _friction = 0.75f;
    float _restitution = 0.05f;
    bool _changed = true;
    PhysicsWorld* _world = nullptr;
};

/// A box of `size` (metres, at scale 1) around the centre.
class BoxCollider final : public Collider {
public:
    explicit BoxCollider(Vec3 size = Vec3::One()) : _size(size) {}
    Vec3 Size() const { return _size; }
    void SetSize(Vec3 size);

protected:
    std::unique_ptr<btCollisionShape> MakeShape(Vec3 scale, float margin) const override;
    float SmallestExtent() const override;

private:
    Vec3 _size;
};

/// The convex hull of a cloud of points (metres, in the node's space, at scale 1).
class ConvexHullCollider final : public Collider {
public:
    explicit ConvexHullCollider(std::vector<Vec3> points) : _points(std::move(points)) {}
    const std::vector<Vec3>& Points() const { return _points; }

protected:
    std::unique_ptr<btCollisionShape> MakeShape(Vec3 scale, float margin) const override;
    float SmallestExtent() const override;

private:
    std::vector<Vec3> _points;
};

} // namespace engine::physics
