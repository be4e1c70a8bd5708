/*
 * Keeps a body's settings and reaches the live Bullet body behind them. Setters leave that body
 * alone: they mark the collider on the same node, and the world rebuilds from the settings on its
 * next step. Velocity and sleep calls go straight to the body, whose pointer is null whenever none
 * is built; reads then give zero or false and writes do nothing.
 */
#include "engine/physics/rigid_body.h"

#include "engine/physics/collider.h"
#include "engine/physics/physics_world.h"
#include "engine/scene/node.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>

namespace engine::physics {

namespace {

btRigidBody* Bt(void* body)
{
    return static_cast<btRigidBody*>(body);
}

} // namespace

void RigidBody::SetMass(float kilograms)
{
    // NaN, infinite and negative masses leave the old one in place. Zero is accepted and makes the
    // world build a body that does not move.
    if (std::isfinite(kilograms) && kilograms >= 0) {
        _mass = kilograms;
        Changed();
    }
}

void RigidBody::SetLinearDamping(float damping)
{
    _linearDamping = std::clamp(damping, 0.0f, 1.0f);
    Changed();
}

void RigidBody::SetAngularDamping(float damping)
{
    _angularDamping = std::clamp(damping, 0.0f, 1.0f);
    Changed();
}

void RigidBody::SetUseGravity(bool on)
{
    _useGravity = on;
    Changed();
}

void RigidBody::SetKinematic(bool on)
{
    _kinematic = on;
    Changed();
}

void RigidBody::SetCollisionDetection(CollisionDetection detection)
{
    _detection = detection;
    Changed();
}

bool RigidBody::IsSleeping() const
{
    return _body && Bt(_body)->getActivationState() == ISLAND_SLEEPING;
}

Vec3 RigidBody::Velocity() const
{
    if (!_body) {
        return {};
    }
    const btVector3& v = Bt(_body)->getLinearVelocity();
    return Vec3{v.x(), v.y(), v.z()} / PhysicsWorld::UnitsPerMetre;
}

Vec3 RigidBody::AngularVelocity() const
{
    if (!_body) {
        return {};
    }
    const btVector3& v = Bt(_body)->getAngularVelocity();
    // Radians need no unit conversion, unlike the lengths in Velocity().
    return {v.x(), v.y(), v.z()};
}

void RigidBody::SetVelocity(Vec3 velocity)
{
    if (_body) {
        const Vec3 v = velocity * PhysicsWorld::UnitsPerMetre;
        Bt(_body)->setLinearVelocity(btVector3(v.x, v.y, v.z));
        // A sleeping body is not moved by the simulation, so the new velocity needs it awake.
        Bt(_body)->activate(true);
    }
}

void RigidBody::WakeUp()
{
    if (_body) {
        Bt(_body)->activate(true);
    }
}

void RigidBody::OnEnable()
{
    Changed();
}

void RigidBody::OnDisable()
{
    Changed();
}

void RigidBody::Changed()
{
    // Without a collider there is nothing to rebuild; one added later starts out marked as
    // changed.
    if (auto* collider = GetNode().GetComponent<Collider>()) {
        collider->MarkChanged();
    }
}

} // namespace engine::physics
