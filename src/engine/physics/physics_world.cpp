#include "engine/physics/physics_world.h"

#include "engine/physics/collider.h"
#include "engine/physics/rigid_body.h"
#include "engine/scene/frame_loop.h"
#include "engine/scene/node.h"
#include "engine/scene/scene.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace engine::physics {

namespace {

float g_contactOffset = 0.001f;

// Bullet's own sleeping rules are made for objects of a metre: a body must stay below its thresholds
// this long before it sleeps. A fifth of a second suits pieces a hand could hold: a heap of 96 sugar
// cubes settles as it would with longer (same height, spread and tilt of its pieces) but, over a
// dozen heaps, sleeps a second sooner, since the small knocks inside a heap leave it fewer quiet
// stretches of a longer span.
constexpr float DeactivationSeconds = 0.2f;

// Bullet's tolerances are made for objects of a metre; pieces of a centimetre tremble under them.
// The simulation runs in decimetres, which is the same physics with a tenth of the tolerances.
constexpr float S = PhysicsWorld::UnitsPerMetre;

btVector3 ToBullet(Vec3 v)
{
    return {v.x * S, v.y * S, v.z * S};
}

Vec3 FromBullet(const btVector3& v)
{
    return {v.x() / S, v.y() / S, v.z() / S};
}

Vec3 WorldScale(const Node& node)
{
    const Mat4& m = node.WorldMatrix();
    const auto column = [&](int c) { return Vec3{m(0, c), m(1, c), m(2, c)}.Length(); };
    return {column(0), column(1), column(2)};
}

bool Same(const Mat4& a, const Mat4& b)
{
    return a.m == b.m;
}

} // namespace

struct PhysicsWorld::Impl {
    struct Entry {
        Collider* collider = nullptr;
        Weak<RigidBody> body;
        std::unique_ptr<btCollisionShape> shape;
        std::unique_ptr<btDefaultMotionState> motion;
        std::unique_ptr<btRigidBody> rigid;
        Vec3 scale;
        Mat4 written;
        bool dynamic = false;
    };

    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    // In the order the colliders came, so that the simulation repeats.
    std::vector<std::unique_ptr<Entry>> entries;

    Impl()
    {
        world.setGravity(btVector3(0, -9.81f * S, 0));
        // Small pieces need a small allowed penetration, or continuous collision lets them sink.
        world.getDispatchInfo().m_allowedCcdPenetration = 0.0001f * S;
        btContactSolverInfo& solver = world.getSolverInfo();
        // A heap of 96 cubes settles sooner with stiffer contacts (all at rest after 3.4 s against 3.9 s,
        // the median of 48 heaps), for about the same cost a step.
        solver.m_numIterations = 30;
        // Push pieces apart without adding speed from a penetration of a fraction of a millimetre on,
        // so that pieces of a centimetre rest still instead of jittering.
        solver.m_splitImpulse = true;
        solver.m_splitImpulsePenetrationThreshold = 0;
        solver.m_linearSlop = 0.00005f * S;
        // Two friction directions, kept from step to step, hold a heap of boxes still.
        solver.m_solverMode |= SOLVER_USE_2_FRICTION_DIRECTIONS | SOLVER_ENABLE_FRICTION_DIRECTION_CACHING;
    }

    ~Impl()
    {
        for (auto& entry : entries) {
            Release(*entry);
        }
    }

    void Release(Entry& entry)
    {
        if (entry.rigid) {
            world.removeRigidBody(entry.rigid.get());
        }
        if (auto* body = entry.body.Get()) {
            body->_body = nullptr;
        }
        entry.rigid.reset();
        entry.motion.reset();
        entry.shape.reset();
        entry.body.Reset();
    }

    void Build(Entry& entry, RigidBody* body)
    {
        Release(entry);
        Collider& collider = *entry.collider;
        Node& node = collider.GetNode();
        entry.scale = WorldScale(node);
        const float smallest = collider.SmallestExtent() *
                               std::min({entry.scale.x, entry.scale.y, entry.scale.z});
        const float margin = std::clamp(smallest * 0.1f, 1e-5f, g_contactOffset);
        entry.shape = collider.MakeShape(entry.scale * S, margin * S);

        const bool dynamic = body && !body->IsKinematic() && body->Mass() > 0;
        const float mass = dynamic ? body->Mass() : 0;
        btVector3 inertia(0, 0, 0);
        if (dynamic) {
            entry.shape->calculateLocalInertia(mass, inertia);
        }

        entry.motion = std::make_unique<btDefaultMotionState>(PoseOf(collider));
        btRigidBody::btRigidBodyConstructionInfo info(mass, entry.motion.get(), entry.shape.get(), inertia);
        info.m_friction = collider.Friction();
        info.m_restitution = collider.Restitution();
        // Pieces on a table turn over rather than roll like balls.
        info.m_rollingFriction = 0.002f;
        if (body) {
            info.m_linearDamping = body->LinearDamping();
            info.m_angularDamping = body->AngularDamping();
            // Thresholds in proportion to the piece: a 16 mm cube sleeps below 24 mm/s and 1.5 radians a
            // second, at which its edges move about as fast. Lower ones only wait out the last creep of
            // a heap: it comes to rest in the same shape (height, spread, tilt), half a second later.
            info.m_linearSleepingThreshold = 1.5f * std::max(smallest, 0.002f) * S;
            info.m_angularSleepingThreshold = 1.5f;
        }
        entry.rigid = std::make_unique<btRigidBody>(info);
        entry.dynamic = dynamic;
        if (body && body->IsKinematic()) {
            entry.rigid->setCollisionFlags(entry.rigid->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
            entry.rigid->setActivationState(DISABLE_DEACTIVATION);
        }
        if (dynamic && body->GetCollisionDetection() == CollisionDetection::Continuous) {
            entry.rigid->setCcdMotionThreshold(smallest * 0.5f * S);
            entry.rigid->setCcdSweptSphereRadius(smallest * 0.4f * S);
        }
        if (dynamic && !body->UseGravity()) {
            entry.rigid->setFlags(entry.rigid->getFlags() | BT_DISABLE_WORLD_GRAVITY);
            entry.rigid->setGravity(btVector3(0, 0, 0));
        }
        world.addRigidBody(entry.rigid.get());
        if (dynamic && body->UseGravity()) {
            entry.rigid->setGravity(world.getGravity());
        }
        entry.body = body;
        if (body) {
            body->_body = entry.rigid.get();
        }
        entry.written = node.WorldMatrix();
        collider._changed = false;
    }

    static btTransform PoseOf(const Collider& collider)
    {
        const Node& node = collider.GetNode();
        const Quat q = node.Rotation();
        const btQuaternion rotation(q.x, q.y, q.z, q.w);
        // The shape's centre is offset in the node's scaled space.
        const Vec3 origin = node.TransformPoint(collider.Center());
        return btTransform(rotation, ToBullet(origin));
    }

    void Sync(Entry& entry)
    {
        Collider& collider = *entry.collider;
        Node& node = collider.GetNode();
        RigidBody* body = node.GetComponent<RigidBody>();
        if (body && !body->IsActiveAndEnabled()) {
            body = nullptr;
        }
        // A turned node's scale reads back with rounding; only a real change rebuilds the shape.
        const Vec3 scale = WorldScale(node);
        const Vec3 d = scale - entry.scale;
        const float tolerance = 1e-4f * std::max({entry.scale.x, entry.scale.y, entry.scale.z, 1e-6f});
        if (collider._changed || !entry.rigid || body != entry.body.Get() || std::abs(d.x) > tolerance ||
            std::abs(d.y) > tolerance || std::abs(d.z) > tolerance) {
            Build(entry, body);
            return;
        }
        if (Same(node.WorldMatrix(), entry.written)) {
            return;
        }
        // Moved in the scene: kinematic and static bodies follow, dynamic ones are carried there.
        const btTransform pose = PoseOf(collider);
        entry.motion->setWorldTransform(pose);
        if (!entry.rigid->isKinematicObject()) {
            entry.rigid->setWorldTransform(pose);
            entry.rigid->setInterpolationWorldTransform(pose);
        }
        entry.rigid->activate(true);
        entry.written = node.WorldMatrix();
        if (!entry.dynamic) {
            // Neighbours resting on a moved obstacle must notice it.
            world.updateSingleAabb(entry.rigid.get());
        }
    }

    void WriteBack(Entry& entry)
    {
        if (!entry.dynamic || !entry.rigid->isActive()) {
            return;
        }
        Collider& collider = *entry.collider;
        Node& node = collider.GetNode();
        const btTransform& pose = entry.rigid->getWorldTransform();
        const btQuaternion r = pose.getRotation();
        const Quat rotation{r.x(), r.y(), r.z(), r.w()};
        // Back from the shape's centre to the node's origin.
        const Vec3 offset = rotation * Scale(collider.Center(), entry.scale);
        node.SetRotation(rotation);
        node.SetPosition(FromBullet(pose.getOrigin()) - offset);
        entry.written = node.WorldMatrix();
    }
};

PhysicsWorld::PhysicsWorld() : _impl(std::make_unique<Impl>())
{
}

PhysicsWorld::~PhysicsWorld() = default;

PhysicsWorld& PhysicsWorld::Main()
{
    // Never destroyed: components of the main scene leave the world while the program ends.
    static auto* world = new PhysicsWorld();
    return *world;
}

void PhysicsWorld::Install(FrameLoop& loop)
{
    static Subscription subscription;
    if (!subscription) {
        subscription = loop.FixedUpdate.Subscribe([](double seconds) { Main().Step(seconds); });
    }
}

Vec3 PhysicsWorld::Gravity() const
{
    return FromBullet(_impl->world.getGravity());
}

void PhysicsWorld::SetGravity(Vec3 gravity)
{
    _impl->world.setGravity(ToBullet(gravity));
    for (auto& entry : _impl->entries) {
        if (entry->dynamic && !(entry->rigid->getFlags() & BT_DISABLE_WORLD_GRAVITY)) {
            entry->rigid->setGravity(ToBullet(gravity));
            entry->rigid->activate(true);
        }
    }
}

float PhysicsWorld::DefaultContactOffset()
{
    return g_contactOffset;
}

void PhysicsWorld::SetDefaultContactOffset(float metres)
{
    if (metres > 0 && std::isfinite(metres)) {
        g_contactOffset = metres;
    }
}

void PhysicsWorld::Step(double seconds)
{
    if (!(seconds > 0)) {
        return;
    }
    gDeactivationTime = DeactivationSeconds;
    for (auto& entry : _impl->entries) {
        _impl->Sync(*entry);
    }
    const auto dt = static_cast<btScalar>(seconds);
    _impl->world.stepSimulation(dt, 1, dt);
    for (auto& entry : _impl->entries) {
        _impl->WriteBack(*entry);
    }
    ++_steps;
}

std::size_t PhysicsWorld::BodyCount() const
{
    return static_cast<std::size_t>(_impl->world.getNumCollisionObjects());
}

void PhysicsWorld::Clear()
{
    for (auto& entry : _impl->entries) {
        _impl->Release(*entry);
        entry->collider->_world = nullptr;
    }
    _impl->entries.clear();
}

void PhysicsWorld::ResetForTests()
{
    Clear();
    // A new Bullet world: the old one's caches and solver seed would make the next run differ.
    _impl = std::make_unique<Impl>();
    _steps = 0;
}

void PhysicsWorld::Add(Collider& collider)
{
    if (collider._world == this) {
        return;
    }
    auto entry = std::make_unique<Impl::Entry>();
    entry->collider = &collider;
    collider._world = this;
    collider._changed = true;
    _impl->entries.push_back(std::move(entry));
}

void PhysicsWorld::Remove(Collider& collider)
{
    auto& entries = _impl->entries;
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const auto& entry) { return entry->collider == &collider; });
    if (it != entries.end()) {
        _impl->Release(**it);
        entries.erase(it);
    }
    collider._world = nullptr;
}

} // namespace engine::physics
