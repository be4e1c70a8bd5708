/*
 * Gives the table tests a complete scene around TablePiles that runs without a real camera or
 * plane detection. ScriptedPlaneFinder raises hit results as its flags dictate, TablePiles reacts
 * to them, and TableScene records the events that come back. A test normally calls Place, which
 * searches until the content is placed, and then Build, which runs frames until the piles are
 * complete. Time moves only through Frames and Seconds.
 */
#pragma once

#include "engine/core/clock.h"
#include "engine/core/routine.h"
#include "engine/physics/physics_world.h"
#include "engine/render/camera.h"
#include "engine/scene/frame_loop.h"
#include "engine/scene/input/screen.h"
#include "engine/scene/node.h"
#include "engine/scene/random.h"
#include "engine/scene/scene.h"
#include "kavero/table/table_piles.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavero::testing {

/// A plane finder driven by the test: it reports the surface when told and records hit tests.
class ScriptedPlaneFinder final : public engine::ar::PlaneFinder {
public:
    // Read on every Update: while false, the finder keeps reporting an empty automatic result.
    bool surface = false;
    bool answerHits = true;
    /// Moves every reported hit, as a plane met farther away would.
    engine::Vec3 shift{};
    std::vector<engine::Vec2> hitTests;

    void PerformHitTest(engine::Vec2 screen) override
    {
        // The point is recorded before the answer is raised, and also when the answer is empty, so
        // tests can count attempts that found nothing.
        hitTests.push_back(screen);
        if (answerHits) {
            InteractiveHitTestResult.Raise(engine::ar::HitResult{engine::Vec3{0.2f, 0.7f, 0.4f} + shift, engine::Quat::Identity()});
        } else {
            InteractiveHitTestResult.Raise(std::nullopt);
        }
    }

protected:
    void Update() override
    {
        if (surface) {
            AutomaticHitTestResult.Raise(engine::ar::HitResult{engine::Vec3{0, 0.7f, 0} + shift, engine::Quat::Identity()});
        } else {
            AutomaticHitTestResult.Raise(std::nullopt);
        }
    }
};

/// The table's scene on the main loop: a camera over it, a scripted finder, the stage and content,
/// and the piles; frames of 1/60 s.
struct TableScene : ::testing::Test {
    FreshApp app;
    ScriptedPlaneFinder* finder = nullptr;
    engine::ar::ContentPositioner positioner;
    engine::Node* stage = nullptr;
    engine::Node* content = nullptr;
    TablePiles* piles = nullptr;
    // Each status change is appended in order, so a test can check the sequence as well as the
    // last value.
    std::vector<bool> statuses;
    int placed = 0;
    std::vector<TablePiles::PileInfo> built;
    engine::Subscription s1, s2, s3;

    void SetUp() override
    {
        Reset();
        engine::Screen::SetSize(540, 960);
        engine::Scene& scene = engine::Scene::Main();
        engine::Node& camera = scene.CreateNode("Camera");
        // The finder's hits lie at y = 0.7, so the camera is 0.25 m above the surface and 0.32 m
        // back from the centre it looks at.
        camera.SetPosition({0, 0.95f, -0.32f});
        camera.LookAt({0, 0.7f, 0});
        camera.AddComponent<engine::Camera>().SetMain(true);
        finder = &scene.CreateNode("PlaneFinder").AddComponent<ScriptedPlaneFinder>();
        stage = &scene.CreateNode("Stage");
        content = &stage->CreateChild("Content");
        piles = &scene.CreateNode("TablePiles").AddComponent<TablePiles>();
        piles->Configure(finder, &positioner, stage, content);
        s1 = piles->SurfaceStatusChanged.Subscribe([this](bool found) { statuses.push_back(found); });
        s2 = piles->Placed.Subscribe([this] { ++placed; });
        s3 = piles->PileBuilt.Subscribe([this](const TablePiles::PileInfo& info) { built.push_back(info); });
    }
    void TearDown() override
    {
        // The handlers capture this fixture, so they are released before Reset takes the scene
        // apart and no late event reaches them.
        s1.Reset();
        s2.Reset();
        s3.Reset();
        Reset();
    }
    // The scene, scheduler, loop, clock, physics world and screen are shared by the whole process,
    // so they are reset both before and after each test. The fixed seed makes random choices
    // repeat from run to run.
    static void Reset()
    {
        engine::Scene::ResetForTests();
        engine::Scheduler::Main().StopAll();
        engine::FrameLoop::Main().ResetForTests();
        engine::Time::Frame().Reset();
        engine::physics::PhysicsWorld::Main().ResetForTests();
        engine::Random::Seed(1);
        engine::Screen::ResetForTests();
    }

    void Frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            engine::FrameLoop::Main().RunFrame(1.0 / 60);
        }
    }
    // Adding 0.5 rounds to the nearest frame, so a product just below a whole number does not lose
    // one: 0.6 s gives 36 frames.
    void Seconds(double seconds) { Frames(static_cast<int>(seconds * 60 + 0.5)); }

    /// Searches, finds the surface and places the content (through the automatic attempt).
    void Place()
    {
        piles->BeginSearch();
        finder->surface = true;
        Seconds(0.6);
        // A failed ASSERT leaves only this helper; the calling test continues.
        ASSERT_TRUE(piles->IsPlaced());
    }

    /// Builds the piles and runs until both are complete.
    void Build(Nutrient n, float grams, std::optional<std::string> name = std::nullopt, float compareGrams = 0,
               std::optional<std::string> compareName = std::nullopt)
    {
        piles->ShowPiles(n, grams, name, compareGrams, compareName);
        // At most 600 frames, ten simulated seconds, so piles that never finish fail the check
        // below instead of hanging the run.
        for (int i = 0; i < 60 * 10 && piles->Building(); ++i) {
            Frames(1);
        }
        ASSERT_FALSE(piles->Building());
    }
};

} // namespace kavero::testing
