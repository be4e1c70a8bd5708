/*
 * Checks the label that floats above a pile: its texts, which of its parts are shown, its size and
 * the way it faces. A test calls Set with a nutrient, an amount and an optional name, then reads
 * the title, value and note along with the bubble and pointer laid out around them. Facing the
 * camera is the exception: it takes a frame to run and does not depend on Set.
 */
#include "engine/render/camera.h"
#include "engine/scene/frame_loop.h"
#include "engine/scene/node.h"
#include "engine/scene/scene.h"
#include "kavero/app/loc.h"
#include "kavero/table/world_pile_label.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kavero {
namespace {

struct PileLabel : ::testing::Test {
    testing::FreshApp app;
    WorldPileLabel* label = nullptr;

    void SetUp() override
    {
        engine::Scene::ResetForTests();
        // The language outlives a test, and one test below ends in Latvian, so it is chosen anew
        // before the label is created.
        Loc::Select("en");
        label = &WorldPileLabel::Create(engine::Scene::Main().CreateNode("Content"));
    }
    void TearDown() override { engine::Scene::ResetForTests(); }
};

TEST_F(PileLabel, IsAFixedSizeCanvasThatShowsNothingUntilSet)
{
    const engine::Node& node = label->GetNode();
    EXPECT_EQ(node.Name(), "NutrientLabel");
    // One canvas unit is 0.3 mm before any parent scale, so the narrowest bubble of 300 units is 9
    // cm wide on the table.
    EXPECT_FLOAT_EQ(node.LocalScale().x, 0.0003f);
    EXPECT_FALSE(label->Bubble().ActiveSelf());
    EXPECT_FALSE(label->Pointer().ActiveSelf());
    label->Set(Nutrient::Sugar, 4, std::nullopt);
    EXPECT_TRUE(label->Bubble().ActiveSelf());
}

TEST_F(PileLabel, TurnsParallelToTheScreen)
{
    engine::Node& camera = engine::Scene::Main().CreateNode("Camera");
    camera.SetPosition({0.3f, 0.4f, -0.5f});
    camera.LookAt({0, 0, 0});
    camera.AddComponent<engine::Camera>().SetMain(true);
    // With the parent turned by 70 degrees, copying the camera's rotation into the label's local
    // rotation would fail the check.
    label->GetNode().Parent()->SetRotation(engine::Quat::AngleAxis(70, engine::Vec3::Up()));
    engine::FrameLoop::Main().RunFrame(1.0 / 60);
    const engine::Quat a = label->GetNode().Rotation(), b = camera.Rotation();
    // The dot product of two unit quaternions is 1 or -1 for equal rotations, as q and -q turn
    // alike; hence the absolute value.
    EXPECT_NEAR(std::abs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w), 1, 1e-5f);
}

TEST_F(PileLabel, LinesAndHeightFollowWhatItSays)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The height is 98, plus 36 for a title and 30 for a note: 98 + 36 + 30 = 164. The note
    // appears once the amount exceeds what the visible pieces hold: 96 cubes of 4 g are 384 g, so
    // 384 stays silent and 400 does not; for salt the limit is 16 * 6 = 96 g. An empty name counts
    // as no name.
    const struct {
        Nutrient n;
        float grams;
        std::optional<std::string> name;
        const char* value;
        const char* note; // empty: hidden
        float height;
    } cases[] = {
        {Nutrient::Sugar, 7.25f, std::nullopt, "7.3\u00a0g sugar", "", 98},
        {Nutrient::Sugar, 12, "Choco", "12\u00a0g sugar", "", 134},
        {Nutrient::Sugar, 400, std::nullopt, "400\u00a0g sugar", "max. 96 shown", 128},
        {Nutrient::Sugar, 400, "Choco", "400\u00a0g sugar", "max. 96 shown", 164},
        {Nutrient::Sugar, 384, std::nullopt, "384\u00a0g sugar", "", 98},
        {Nutrient::Salt, 96, std::nullopt, "96\u00a0g salt", "", 98},
        {Nutrient::Salt, 97, std::nullopt, "97\u00a0g salt", "max. 16 shown", 128},
        {Nutrient::Fat, nan, std::nullopt, "No data", "", 98},
        {Nutrient::Fat, -3, std::nullopt, "No data", "", 98},
        {Nutrient::Fat, 9.96f, std::nullopt, "10\u00a0g fat", "", 98},
        {Nutrient::Sugar, 0, "", "0\u00a0g sugar", "", 98},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        label->Set(c.n, c.grams, c.name);
        EXPECT_EQ(label->Value().text, c.value);
        EXPECT_EQ(label->Note().text, c.note);
        EXPECT_EQ(label->Note().Owner().ActiveSelf(), *c.note != 0);
        const bool title = c.name && !c.name->empty();
        EXPECT_EQ(label->Title().Owner().ActiveSelf(), title);
        EXPECT_EQ(label->Title().text, title ? *c.name : "");
        EXPECT_FLOAT_EQ(label->Bubble().SizeDelta().y, c.height);
        // The pointer hangs from the bottom edge of the bubble, so it moves down as the bubble
        // grows.
        EXPECT_FLOAT_EQ(label->Pointer().AnchoredPosition().y, -c.height);
        EXPECT_FLOAT_EQ(label->Value().Owner().AnchoredPosition().y, title ? -54 : -18);
    }
}

TEST_F(PileLabel, TheBubbleWidthFitsTheTextBetweenItsLimits)
{
    label->Set(Nutrient::Sugar, 4, std::nullopt);
    EXPECT_FLOAT_EQ(label->Bubble().SizeDelta().x, 300); // a short amount still gets the minimum
    label->Set(Nutrient::Sugar, 4, std::string(80, 'W'));
    EXPECT_FLOAT_EQ(label->Bubble().SizeDelta().x, 540);
    label->Set(Nutrient::Sugar, 4, "Medium name of a product");
    const float width = label->Bubble().SizeDelta().x;
    EXPECT_GT(width, 300);
    EXPECT_LT(width, 540);
}

TEST_F(PileLabel, TextsFollowTheLanguage)
{
    const struct {
        const char* code;
        const char* value;
        const char* note;
    } cases[] = {
        {"lv", "1000\u00a0g cukura", "redzami maks. 96\u00a0gab."},
        {"en", "1000\u00a0g sugar", "max. 96 shown"},
        {"ru", "1000\u00a0г сахара", "показано макс. 96\u00a0шт."},
    };
    for (const auto& c : cases) {
        Loc::Select(c.code);
        label->Set(Nutrient::Sugar, 1000, std::nullopt);
        EXPECT_EQ(label->Value().text, c.value);
        EXPECT_EQ(label->Note().text, c.note);
    }
    Loc::Select("lv");
    // Latvian writes a decimal comma. The no-break space in the expected text keeps the number and
    // its unit on one line.
    label->Set(Nutrient::Salt, 2.5f, std::nullopt);
    EXPECT_EQ(label->Value().text, "2,5\u00a0g sāls");
}

} // namespace
} // namespace kavero
