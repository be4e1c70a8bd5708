#pragma once

#include "engine/core/event.h"
#include "engine/scene/vector_math.h"

#include <cstddef>
#include <memory>

namespace engine {
class FrameLoop;
class Scene;
} // namespace engine

namespace engine::physics {

class Collider;

/// The rigid-body world of one scene, on Bullet. Colliders and rigid bodies register themselves while
/// they are active; each fixed step first takes the scene's transforms of static and kinematic bodies
/// (and of any body moved by hand), steps the simulation, then writes the dynamic bodies' poses back
/// to their nodes. The same bodies, added in the same order and stepped with the same steps, come to
/// the same poses.
class PhysicsWorld {
public:
    PhysicsWorld();
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    /// Bullet's units per metre inside the world; everything outside it is in metres.
    static constexpr float UnitsPerMetre = 100;

    /// The world of `Scene::Main()`.
    static PhysicsWorld& Main();
    /// Steps the main world on every fixed step of `loop` (once; later calls do nothing).
    static void Install(FrameLoop& loop);

    /// Metres per second squared; (0, −9.81, 0) unless changed.
    Vec3 Gravity() const;
    void SetGravity(Vec3 gravity);

    /// How far apart two surfaces count as touching, in metres: the collision margin of every shape
    /// made from now on (shrunk for pieces too small for it). 0.001 unless changed.
    static float DefaultContactOffset();
    static void SetDefaultContactOffset(float metres);

    /// One step of `seconds`.
    void Step(double seconds);
    long long StepCount() const { return _steps; }
    /// Bodies currently in the simulation (static ones included).
    std::size_t BodyCount() const;

    /// Removes every body (their components stay; they come back on their next enable).
    void Clear();
    /// A fresh world: no bodies, default gravity, no steps taken.
    void ResetForTests();

private:
    friend class Collider;
    struct Impl;

    void Add(Collider& collider);
    void Remove(Collider& collider);

    std::unique_ptr<Impl> _impl;
    long long _steps = 0;
};

} // namespace engine::physics
