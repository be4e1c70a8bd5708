#include "kavero/ui/screens/onboarding_screen.h"

#include "kavero/app/loc.h"
#include "kavero/app/settings.h"
#include "kavero/ui/kit/kit.h"
#include "kavero/ui/theme.h"

#include "engine/canvas/layout.h"

#include <cctype>

namespace kavero {

using namespace engine::canvas;

namespace {

void BuildHero(Element* column)
{
    Element* hero = Kit::SurfaceBox(column, "Hero", Theme::Panel(), 36, 40, 18, 56);
    Kit::Size(hero, -1, 440, -1);
    hero->Get<LayoutStack>()->controlChildHeight = true;

    Element* art = Kit::Rect(hero, "SugarIllustration");
    Kit::Size(art, -1, 240, -1);
    for (int i = 0; i < 7; ++i) {
        const auto pose = OnboardingScreen::Cube(i);
        Image* cube = Kit::Img(art, "Cube", Theme::Card(), 22);
        cube->raycastTarget = false;
        Element& e = cube->Owner();
        e.SetAnchors({0.5f, 0.5f}, {0.5f, 0.5f});
        e.SetSizeDelta({100, 100});
        e.SetAnchoredPosition({pose.x, pose.y});
        e.SetRotation(pose.degrees);
    }
    // The tile hangs at the illustration's top-right corner, outside the stack's layout.
    Image* tile = Kit::ScoreTile(art, 25, Rating::Poor, 120, 46);
    Element& t = tile->Owner();
    t.SetAnchors({1, 1}, {1, 1});
    t.SetPivot({1, 1});
    t.SetSizeDelta({120, 120});
    t.SetAnchoredPosition({-6, 18});
    t.SetRotation(6);

    Kit::Label(hero, Loc::T("intro.visual"), 31, Theme::Muted(), FontStyle::Normal, Alignment::UpperCenter);
}

void BuildSteps(Element* column)
{
    Element* steps = Kit::Group(column, "Steps");
    for (int n = 1; n <= 3; ++n) {
        if (n > 1) {
            Image* line = Kit::Img(steps, "Line", Theme::Line(), 0);
            line->raycastTarget = false;
            Kit::Size(&line->Owner(), -1, 2, -1);
        }
        Element* row = Kit::HBox(steps, "Step" + std::to_string(n), 26, Alignment::MiddleLeft);
        Kit::Pad(row, 0, 0, 26, 26);
        Image* disc = Kit::Img(row, "Number", Theme::Panel(), 36);
        disc->raycastTarget = false;
        Kit::Size(&disc->Owner(), 72, 72, -1);
        Text* number = Kit::Display(&disc->Owner(), std::to_string(n), 30, Theme::Ink(), Alignment::MiddleCenter, true);
        UIFactory::Stretch(&number->Owner(), 0, 0, 0, 0);
        Text* text = Kit::Label(row, Loc::T("intro.step" + std::to_string(n)), 33, Theme::Ink());
        Kit::Size(&text->Owner(), -1, -1, 1);
    }
}

void BuildLanguageSwitch(Element* column)
{
    std::vector<std::string> labels;
    for (auto code : Loc::Codes) {
        std::string upper(code);
        for (char& c : upper) {
            c = char(std::toupper(static_cast<unsigned char>(c)));
        }
        labels.push_back(upper);
    }
    const auto segments = Kit::Segmented(column, labels, [](int i) { Loc::Select(Loc::Codes[std::size_t(i)]); });
    for (std::size_t i = 0; i < segments.size(); ++i) {
        Kit::Highlight(segments[i], Loc::Codes[i] == Loc::Code());
    }
}

} // namespace

OnboardingScreen::CubePose OnboardingScreen::Cube(int i)
{
    const float x = (float(i % 4) - 1.5f) * 116 + (i >= 4 ? 44.0f : 0.0f);
    const float y = i < 4 ? -54.0f : 56.0f;
    return {x, y, i % 2 == 0 ? -7.0f : 6.0f};
}

Element* OnboardingScreen::Build(AppUI& ui, Element* parent)
{
    Element* root = Kit::Screen0(parent, "Onboarding", Theme::Bg());
    Element* column = Kit::Scroll(root, 0, 0, 56);
    auto* stack = column->Get<LayoutStack>();
    stack->padding = {56, 56, 64, 56};
    stack->spacing = 30;

    Element* brand = Kit::HBox(column, "Brand", 20, Alignment::MiddleLeft);
    Kit::Icon(brand, Icon::Logo, Kit::White, 84);
    Kit::Display(brand, "Kavero", 38, Theme::Ink(), Alignment::MiddleLeft, false);

    BuildHero(column);
    Kit::Display(column, Loc::T("intro.headline"), 66, Theme::Ink(), Alignment::UpperLeft, true);
    Kit::Label(column, Loc::T("intro.subtitle"), 35, Theme::Muted());
    BuildSteps(column);
    BuildLanguageSwitch(column);
    Kit::Pill(
        column, Loc::T("intro.start"), 38,
        [&ui] {
            Settings::SetOnboardingDone(true);
            ui.Show(AppUI::Screen::Scan);
        },
        Theme::Ink(), Theme::OnAccent(), 132);
    Kit::Label(column, Loc::T("intro.note"), 26, Theme::Muted());
    return root;
}

} // namespace kavero
