#pragma once

#include "engine/scene/component.h"
#include "engine/scene/vector_math.h"

namespace engine::physics {

/// How a body is kept from passing through others between steps.
enum class CollisionDetection {
    Discrete,
    /// A swept sphere fitted inside the piece stops it at the first contact along its path, for small
    /// fast pieces.
    Continuous,
};

/// Makes its node move under gravity and contacts, with the shape of the `Collider` on the same node.
/// A kinematic body is moved by its node's transform and pushes others without being pushed.
class RigidBody final : public Component {
public:
    /// Kilograms; 1 unless set.
    float Mass() const { return _mass; }
    void SetMass(float kilograms);
    float LinearDamping() const { return _linearDamping; }
    void SetLinearDamping(float damping);
    float AngularDamping() const { return _angularDamping; }
    void SetAngularDamping(float damping);
    bool UseGravity() const { return _useGravity; }
    void SetUseGravity(bool on);
    bool IsKinematic() const { return _kinematic; }
    void SetKinematic(bool on);
    CollisionDetection GetCollisionDetection() const { return _detection; }
    void SetCollisionDetection(CollisionDetection detection);

    /// Resting: the simulation has put it to sleep until something touches it.
    bool IsSleeping() const;
    /// Metres per second and radians per second in the world; zero before the first step.
    Vec3 Velocity() const;
    Vec3 AngularVelocity() const;
    void SetVelocity(Vec3 velocity);
    void WakeUp();

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    friend class PhysicsWorld;
    void Changed();

    float _mass = 1;
    float _linearDamping = 0;
    float _angularDamping = 0.05f;
    bool _useGravity = true;
    bool _kinematic = false;
    CollisionDetection _detection = CollisionDetection::Discrete;
    // Set by the world while the body is simulated.
    void* _body = nullptr;
};

} // namespace engine::physics
