#include "engine/canvas/button.h"
#include "engine/scene/input/screen.h"
#include "kavero/app/loc.h"
#include "kavero/app/settings.h"
#include "kavero/ui/app_ui.h"
#include "kavero/ui/ui_fixture.h"
#include "kavero/ui/screens/onboarding_screen.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace kavero {
namespace {

using namespace engine::canvas;
using S = AppUI::Screen;

struct Onboarding : testing::UiFixture {
    void Start()
    {
        StartUi();
        Layout();
    }
    Element* Column() { return ui->CanvasRoot()->Find("Safe/Onboarding/Scroll/Viewport/Content"); }
    std::vector<Button*> Segments()
    {
        std::vector<Button*> found;
        for (const auto& child : Column()->Find("Segmented")->Children()) {
            if (auto* b = child->Get<Button>()) {
                found.push_back(b);
            }
        }
        return found;
    }
    static std::string Label(Button* b) { return b->Owner().Find("Text")->Get<Text>()->text; }
};

TEST_F(Onboarding, FirstStartShowsTheIntroductionInItsOrder)
{
    Start();
    ASSERT_EQ(ui->Current(), S::Onboarding);
    std::vector<std::string> names;
    for (const auto& child : Column()->Children()) {
        names.push_back(child->Name());
    }
    ASSERT_GE(names.size(), 8u);
    EXPECT_EQ(names[0], "Brand");
    EXPECT_EQ(names[1], "Hero");
    EXPECT_EQ(names[4], "Steps");
    EXPECT_EQ(names[5], "Segmented");
    Element* art = Column()->Find("Hero/SugarIllustration");
    int cubes = 0;
    for (const auto& child : art->Children()) {
        cubes += child->Name() == "Cube";
    }
    EXPECT_EQ(cubes, 7);
    EXPECT_EQ(art->Find("Score/Text")->Get<Text>()->text, "25");
    EXPECT_FLOAT_EQ(Column()->Find("Hero")->Size().y, 440);
    EXPECT_FLOAT_EQ(art->Size().y, 240);
    for (int n = 1; n <= 3; ++n) {
        Element* step = Column()->Find("Steps/Step" + std::to_string(n));
        ASSERT_NE(step, nullptr) << n;
        EXPECT_EQ(step->Find("Number/Text")->Get<Text>()->text, std::to_string(n));
    }
}

TEST_F(Onboarding, CubesSitInTwoRowsTurnedBothWays)
{
    struct Case {
        int i;
        float x, y, degrees;
    };
    const Case cases[] = {{0, -174, -54, -7}, {1, -58, -54, 6}, {3, 174, -54, 6},
                          {4, -130, 56, -7},  {5, -14, 56, 6},  {6, 102, 56, -7}};
    for (const auto& c : cases) {
        const auto pose = OnboardingScreen::Cube(c.i);
        EXPECT_FLOAT_EQ(pose.x, c.x) << c.i;
        EXPECT_FLOAT_EQ(pose.y, c.y) << c.i;
        EXPECT_FLOAT_EQ(pose.degrees, c.degrees) << c.i;
    }
}

TEST_F(Onboarding, ChoosingALanguageRebuildsInItAndKeepsTheChoice)
{
    Start();
    auto segments = Segments();
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(Label(segments[0]), "LV");
    EXPECT_EQ(Label(segments[2]), "RU");
    segments[2]->onClick();
    Layout();
    EXPECT_EQ(ui->Current(), S::Onboarding);
    EXPECT_EQ(Loc::Code(), "ru");
    segments = Segments();
    const auto* bg = dynamic_cast<Image*>(segments[2]->targetGraphic);
    ASSERT_NE(bg, nullptr);
    EXPECT_GT(bg->color.a, 0) << "the current language's segment is highlighted";
    EXPECT_EQ(dynamic_cast<Image*>(segments[0]->targetGraphic)->color.a, 0);
    EXPECT_EQ(Column()->Child(2)->Get<Text>()->text, Loc::TIn("ru", "intro.headline"));

    Loc::ResetForTests();
    EXPECT_EQ(Loc::Code(), "ru") << "the choice is stored";
}

TEST_F(Onboarding, StartLandsOnScanNowAndAtTheNextLaunch)
{
    Start();
    ui->Back();
    EXPECT_EQ(ui->Current(), S::Onboarding) << "back does nothing here";
    Button* start = nullptr;
    for (const auto& child : Column()->Children()) {
        if (auto* b = child->Get<Button>(); b && child->Find("Text")->Get<Text>()->text == Loc::T("intro.start")) {
            start = b;
        }
    }
    ASSERT_NE(start, nullptr);
    start->onClick();
    EXPECT_EQ(ui->Current(), S::Scan);
    EXPECT_TRUE(Settings::OnboardingDone());
    ui.reset();
    Start();
    EXPECT_EQ(ui->Current(), S::Scan);
}

} // namespace
} // namespace kavero
