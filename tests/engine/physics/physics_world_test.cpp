/*
 * Runs whole simulations on the one shared physics world and checks where bodies end up. Each test
 * builds a small scene of nodes with colliders and rigid bodies, advances the world in fixed steps
 * and reads the poses back from the nodes. Scene and world outlive a test, so the fixture resets
 * both before and after it. Changes to nodes are followed by a step before the tests look at their
 * effect.
 */
#include "engine/physics/collider.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigid_body.h"
#include "engine/scene/node.h"
#include "engine/scene/random.h"
#include "engine/scene/scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace engine::physics {
namespace {

constexpr double Step = 0.01;

// The world is a reference to the process-wide instance, not a fresh one per test; without the
// resets, bodies left by one test would take part in the next.
struct Physics : ::testing::Test {
    PhysicsWorld& world = PhysicsWorld::Main();

    void SetUp() override
    {
        Scene::ResetForTests();
        world.ResetForTests();
        PhysicsWorld::SetDefaultContactOffset(0.001f);
    }
    void TearDown() override
    {
        Scene::ResetForTests();
        world.ResetForTests();
    }

    // A static slab whose top face is y = 0.
    Node& Table(Vec3 size = {3, 0.02f, 3})
    {
        Node& table = Scene::Main().CreateNode("Table");
        // The box is shifted down by half its thickness, so the node's origin lies on the top
        // face: 0.02 thick gives a centre at -0.01 and a span from -0.02 to 0. Moving the node to
        // some height therefore puts the surface at that height.
        table.AddComponent<BoxCollider>(size).SetCenter({0, -size.y / 2, 0});
        return table;
    }

    Node& Cube(std::string name, Vec3 position, Quat rotation = Quat::Identity(), float size = 0.016f,
               CollisionDetection detection = CollisionDetection::Continuous)
    {
        Node& cube = Scene::Main().CreateNode(std::move(name));
        cube.SetPosition(position);
        cube.SetRotation(rotation);
        cube.AddComponent<BoxCollider>(Vec3{size, size, size});
        auto& body = cube.AddComponent<RigidBody>();
        body.SetMass(0.004f);
        body.SetCollisionDetection(detection);
        body.SetLinearDamping(0.4f);
        body.SetAngularDamping(0.6f);
        return cube;
    }

    void Run(double seconds)
    {
        // Rounded, because a quotient of doubles can land just below a whole number and a bare
        // cast would then lose a step. Run(0.05) makes 5 steps, Run(3) makes 300.
        for (int i = 0; i < static_cast<int>(std::lround(seconds / Step)); ++i) {
            world.Step(Step);
        }
    }
};

// The lowest corner of a cube of `size` at the node's pose.
float Bottom(const Node& cube, float size)
{
    float low = 1e9f;
    // The three low bits of the corner number choose the sides in x, y and z: corner 5 (binary
    // 101) is +x, -y, +z.
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3 local{(corner & 1 ? 0.5f : -0.5f) * size, (corner & 2 ? 0.5f : -0.5f) * size,
                         (corner & 4 ? 0.5f : -0.5f) * size};
        low = std::min(low, cube.TransformPoint(local).y);
    }
    return low;
}

TEST_F(Physics, ACubeFallsOntoTheTableAndRestsOnItNeitherSinkingNorFloating)
{
    Table();
    Node& cube = Cube("Cube", {0, 0.09f, 0}, Quat::Euler(20, 35, 10));
    Run(3);
    auto* body = cube.GetComponent<RigidBody>();
    EXPECT_TRUE(body->IsSleeping());
    // Resting on a face: its lowest corner on the table to within half a millimetre.
    EXPECT_NEAR(Bottom(cube, 0.016f), 0, 0.0005f);
    EXPECT_NEAR(std::abs(cube.Position().x), 0, 0.05f);
}

TEST_F(Physics, AScaledPieceCollidesWithItsScaledSize)
{
    Table();
    Node& cube = Cube("Small", {0, 0.05f, 0});
    // The collider keeps its size of 0.016; the node's scale halves it, so the centre must rest at
    // 0.016 * 0.5 / 2 = 0.004.
    cube.SetLocalScale(Vec3::One() * 0.5f);
    Run(2);
    EXPECT_NEAR(cube.Position().y, 0.004f, 0.0005f);
}

TEST_F(Physics, AFastSmallPieceDoesNotPassThroughAThinFloor)
{
    Table({1, 0.002f, 1});
    Node& cube = Cube("Fast", {0, 0.3f, 0}, Quat::Identity(), 0.008f);
    cube.GetComponent<RigidBody>()->SetMass(0.0005f);
    world.Step(Step); // the body exists from its first step on
    // At 25 units a second the cube covers 0.25 in one step, over a hundred times the floor's
    // thickness of 0.002. Checking overlap only at the ends of steps would miss the floor.
    cube.GetComponent<RigidBody>()->SetVelocity({0, -25, 0});
    Run(1);
    EXPECT_GT(cube.Position().y, -0.001f);
    EXPECT_LT(cube.Position().y, 0.01f);
}

TEST_F(Physics, SameStartsAndStepsGiveTheSamePoses)
{
    const auto drop = [&] {
        // The second run must start from the same empty world as the first. This also ends the
        // life of the first run's nodes, which is why the poses are returned as plain numbers.
        SetUp();
        Table();
        Random::Seed(7);
        std::vector<Node*> cubes;
        for (int i = 0; i < 12; ++i) {
            const Vec2 c = Random::InsideUnitCircle();
            cubes.push_back(&Cube("Cube" + std::to_string(i), {c.x * 0.03f, 0.09f + 0.0007f * i, c.y * 0.03f},
                                  Random::Rotation()));
            Run(0.05);
        }
        Run(2);
        std::vector<float> poses;
        for (Node* cube : cubes) {
            const Vec3 p = cube->Position();
            const Quat q = cube->Rotation();
            poses.insert(poses.end(), {p.x, p.y, p.z, q.x, q.y, q.z, q.w});
        }
        return poses;
    };
    // Compared exactly, without a tolerance: 12 cubes with 7 numbers each. Any dependence on
    // leftover state or on varying order would show here.
    EXPECT_EQ(drop(), drop());
}

TEST_F(Physics, BodiesLeaveTheWorldWithTheirNodes)
{
    Table();
    Node& cube = Cube("Cube", {0, 0.05f, 0});
    world.Step(Step);
    // The table counts too, although it has only a collider and no rigid body.
    EXPECT_EQ(world.BodyCount(), 2u);
    Object::Destroy(&cube);
    Scene::Main().FlushDestroys();
    world.Step(Step);
    EXPECT_EQ(world.BodyCount(), 1u);
}

TEST_F(Physics, AnInactiveNodeTakesItsBodyOutAndBringsItBack)
{
    Node& table = Table();
    world.Step(Step);
    EXPECT_EQ(world.BodyCount(), 1u);
    table.SetActive(false);
    world.Step(Step);
    EXPECT_EQ(world.BodyCount(), 0u);
    table.SetActive(true);
    world.Step(Step);
    EXPECT_EQ(world.BodyCount(), 1u);
}

TEST_F(Physics, AStaticColliderFollowsItsNodeWhenMoved)
{
    Node& table = Table();
    Node& cube = Cube("Cube", {0.5f, 0.2f, 0});
    // The table is first taken into the world at its old place, so the later move has to reach an
    // existing static body.
    world.Step(Step);
    // The table moves under where the cube will fall.
    table.SetPosition({0.5f, 0.1f, 0});
    Run(2);
    // The surface is now at 0.1 and half the cube is 0.008.
    EXPECT_NEAR(cube.Position().y, 0.108f, 0.001f);
}

TEST_F(Physics, AKinematicBodyFollowsItsNodeAndPushesDynamicOnes)
{
    Table();
    Node& pusher = Scene::Main().CreateNode("Pusher");
    pusher.SetPosition({-0.1f, 0.02f, 0});
    pusher.AddComponent<BoxCollider>(Vec3{0.04f, 0.04f, 0.1f});
    pusher.AddComponent<RigidBody>().SetKinematic(true);
    Node& cube = Cube("Cube", {0, 0.008f, 0});
    Run(0.5);
    // The pusher advances 0.002 a step and ends at -0.1 + 0.002 * 99 = 0.098. Its face starts at
    // -0.08 and the cube's near side is at -0.008, so they meet after about 36 steps.
    for (int i = 0; i < 100; ++i) {
        pusher.SetPosition({-0.1f + 0.002f * i, 0.02f, 0});
        world.Step(Step);
    }
    EXPECT_NEAR(pusher.Position().x, 0.098f, 1e-5f);
    // Pushed ahead of the box's face (at x = pusher + 0.02) rather than passed through.
    EXPECT_GT(cube.Position().x, pusher.Position().x + 0.02f);
}

TEST_F(Physics, AConvexHullPieceRestsOnItsFlatBase)
{
    Table();
    Node& wedge = Scene::Main().CreateNode("Wedge");
    wedge.SetPosition({0, 0.05f, 0});
    // A ridged prism with its base at y = 0 of the node, so at rest the node itself is at the
    // table's height, not half a height above it.
    wedge.AddComponent<ConvexHullCollider>(std::vector<Vec3>{
        {-0.02f, 0, -0.01f}, {0.02f, 0, -0.01f}, {-0.02f, 0, 0.01f}, {0.02f, 0, 0.01f}, {0, 0.015f, -0.01f}, {0, 0.015f, 0.01f}});
    wedge.AddComponent<RigidBody>().SetMass(0.01f);
    Run(2);
    EXPECT_NEAR(wedge.Position().y, 0, 0.0006f);
    EXPECT_TRUE(wedge.GetComponent<RigidBody>()->IsSleeping());
}

} // namespace
} // namespace engine::physics
