/*
 * Turns collider settings into Bullet shapes and keeps enabled colliders registered with the
 * physics world. Setters store a value and raise the changed flag; on its next step the world asks
 * for the smallest extent, derives a margin from it, has the shape made and builds a new body.
 */
#include "engine/physics/collider.h"

#include "engine/physics/physics_world.h"

#include <LinearMath/btGeometryUtil.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>

namespace engine::physics {

// The world's entry holds a plain pointer to this collider, so the entry must go first.
Collider::~Collider()
{
    if (_world) {
        _world->Remove(*this);
    }
}

void Collider::SetCenter(Vec3 center)
{
    _center = center;
    MarkChanged();
}

void Collider::SetFriction(float friction)
{
    _friction = std::max(friction, 0.0f);
    MarkChanged();
}

void Collider::SetRestitution(float restitution)
{
    _restitution = std::clamp(restitution, 0.0f, 1.0f);
    MarkChanged();
}

void Collider::OnEnable()
{
    PhysicsWorld::Main().Add(*this);
}

void Collider::OnDisable()
{
    if (_world) {
        _world->Remove(*this);
    }
}

void Collider::OnDestroy()
{
    if (_world) {
        _world->Remove(*this);
    }
}

void BoxCollider::SetSize(Vec3 size)
{
    _size = size;
    MarkChanged();
}

std::unique_ptr<btCollisionShape> BoxCollider::MakeShape(Vec3 scale, float margin) const
{
    // The world passes the scale in Bullet units: 0.016 m at node scale 1 comes with scale 100, so
    // half is 0.8.
    const Vec3 half = Scale(_size, scale) * 0.5f;
    auto shape = std::make_unique<btBoxShape>(btVector3(half.x, half.y, half.z));
    // The box keeps its outer size; only its edges round off by the margin.
    shape->setMargin(margin);
    return shape;
}

float BoxCollider::SmallestExtent() const
{
    return std::min({_size.x, _size.y, _size.z});
}

std::unique_ptr<btCollisionShape> ConvexHullCollider::MakeShape(Vec3 scale, float margin) const
{
    btAlignedObjectArray<btVector3> points;
    for (const Vec3& p : _points) {
        // The world puts the body's origin at the centre, so the points become relative to it.
        const Vec3 scaled = Scale(p, scale) - Scale(_center, scale);
        points.push_back(btVector3(scaled.x, scaled.y, scaled.z));
    }
    // Bullet wraps a hull in its margin: every face moves in by the margin, so that the surface with
    // the margin around it is where the points say.
    btAlignedObjectArray<btVector3> planes;
    btGeometryUtil::getPlaneEquationsFromVertices(points, planes);
    for (int i = 0; i < planes.size(); ++i) {
        // Normals point outwards: a face at x = 5 has offset -5, and a margin of 0.1 makes it
        // -4.9, so x = 4.9.
        planes[i][3] += margin;
    }
    btAlignedObjectArray<btVector3> shrunk;
    btGeometryUtil::getVerticesFromPlaneEquations(planes, shrunk);
    auto shape = std::make_unique<btConvexHullShape>();
    // Fewer than four corners enclose no volume: a hull too thin to shrink keeps its own points
    // and gets no margin.
    const auto& use = shrunk.size() >= 4 ? shrunk : points;
    for (int i = 0; i < use.size(); ++i) {
        shape->addPoint(use[i], false);
    }
    shape->recalcLocalAabb();
    shape->setMargin(shrunk.size() >= 4 ? margin : 0);
    return shape;
}

float ConvexHullCollider::SmallestExtent() const
{
    // front() needs a point; from zero the world derives its smallest margin.
    if (_points.empty()) {
        return 0;
    }
    Vec3 low = _points.front();
    Vec3 high = _points.front();
    for (const Vec3& p : _points) {
        low = Min(low, p);
        high = Max(high, p);
    }
    const Vec3 size = high - low;
    return std::min({size.x, size.y, size.z});
}

} // namespace engine::physics
