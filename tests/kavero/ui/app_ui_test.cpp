#include "engine/canvas/canvas.h"
#include "engine/core/event_log.h"
#include "engine/core/files.h"
#include "engine/scene/input/input.h"
#include "engine/scene/input/screen.h"
#include "kavero/app/loc.h"
#include "kavero/app/settings.h"
#include "kavero/ui/app_ui.h"
#include "kavero/ui/ui_fixture.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace kavero {
namespace {

using namespace engine::canvas;
using S = AppUI::Screen;

struct Shell : testing::UiFixture {
    void Start(bool onboardingDone = true)
    {
        // A product is open, so that the product screen stays when shown.
        app.product = std::make_shared<ProductData>();
        Settings::SetOnboardingDone(onboardingDone);
        StartUi();
        Layout();
    }
    static Rect InRoot(const Element& e)
    {
        const Rect r = e.LocalRect();
        const Vec2 min = e.LocalToRoot().Apply(r.Min());
        return {min.x, min.y, r.width, r.height};
    }
    static std::vector<std::string> Names(const Element* e)
    {
        std::vector<std::string> names;
        for (const auto& child : e->Children()) {
            names.push_back(child->Name());
        }
        return names;
    }
};

TEST_F(Shell, TreeInDrawingOrder)
{
    Start();
    EXPECT_EQ(ui->CanvasRoot()->Name(), "Canvas");
    EXPECT_EQ(Names(ui->CanvasRoot()),
              (std::vector<std::string>{"FullBg", "TopInset", "BottomInset", "LabelLens", "Safe"}));
    EXPECT_EQ(Names(Find("Safe")), (std::vector<std::string>{"Scan", "Table", "Product", "History", "Settings",
                                                             "How", "Additive", "Profile", "TabBar",
                                                             "Onboarding"}));
    for (const char* plain : {"FullBg", "TopInset", "BottomInset"}) {
        EXPECT_FALSE(Find(plain)->Get<Image>()->raycastTarget) << plain;
    }
}

TEST_F(Shell, TabBarLayout)
{
    Start();
    const Rect bar = InRoot(*Find("Safe/TabBar"));
    EXPECT_FLOAT_EQ(bar.width, 824);
    EXPECT_FLOAT_EQ(bar.height, 172);
    EXPECT_FLOAT_EQ(bar.x, -540 + 128);
    EXPECT_FLOAT_EQ(bar.y, -960 + 26);
    const Rect outline = InRoot(*Find("Safe/TabBar/Outline"));
    EXPECT_FLOAT_EQ(outline.width, 830);
    EXPECT_FLOAT_EQ(outline.height, 178);
    EXPECT_EQ(Names(Find("Safe/TabBar")), (std::vector<std::string>{"Outline", "Bg", "Row"}));
    EXPECT_EQ(Names(Find("Safe/TabBar/Row")), (std::vector<std::string>{"Tab_History", "ScanTab", "Tab_Settings"}));
    const float inner = 824 - 60;
    for (const char* tab : {"Tab_History", "ScanTab", "Tab_Settings"}) {
        EXPECT_NEAR(Find(std::string("Safe/TabBar/Row/") + tab)->Size().x, inner / 3, 0.01f) << tab;
    }
    EXPECT_FLOAT_EQ(Find("Safe/TabBar/Row/Tab_History")->Size().y, 140);
    const Rect disc = InRoot(*Find("Safe/TabBar/Row/ScanTab/Circle"));
    EXPECT_FLOAT_EQ(disc.width, 148);
    EXPECT_FLOAT_EQ(disc.height, 148);
    EXPECT_NEAR(disc.x + 74, 0, 0.01f); // the disc is the bar's centre
    EXPECT_NEAR(disc.y + 74, bar.y + 86, 0.01f);
    Text* label = Find("Safe/TabBar/Row/Tab_History/Text")->Get<Text>();
    EXPECT_EQ(label->text, Loc::T("tab.history"));
    EXPECT_FLOAT_EQ(label->settings.size, 26);
    EXPECT_FLOAT_EQ(Find("Safe/TabBar/Row/Tab_History/History")->Size().x, 52);
}

TEST_F(Shell, FirstStartShowsOnboardingWithoutTabBar)
{
    Start(false);
    EXPECT_EQ(ui->Current(), S::Onboarding);
    EXPECT_TRUE(Visible("Safe/Onboarding"));
    EXPECT_FALSE(Visible("Safe/TabBar"));
    EXPECT_FALSE(Visible("Safe/Scan"));
    ui.reset();
    Start(true);
    EXPECT_EQ(ui->Current(), S::Scan);
    EXPECT_TRUE(Visible("Safe/TabBar"));
}

TEST_F(Shell, ShowStylesTheFrameForEachScreen)
{
    Start();
    struct Case {
        S screen;
        bool tabBar, fullBg;
        Color top, bottom;
    };
    const Color bg = Theme::Bg();
    const Color clear{0, 0, 0, 0};
    const Case cases[] = {
        {S::Scan, true, false, AppUI::CameraScrim, clear}, {S::Table, false, false, bg, clear},
        {S::Product, false, true, bg, bg},                {S::History, true, true, bg, bg},
        {S::Settings, true, true, bg, bg},                {S::How, false, true, bg, bg},
        {S::Additive, false, true, bg, bg},               {S::Profile, false, true, bg, bg},
        {S::Onboarding, false, true, bg, bg},
    };
    for (const Case& c : cases) {
        const std::string name(AppUI::ScreenName(c.screen));
        app.scanning.clear();
        ui->Show(c.screen);
        EXPECT_EQ(ui->Current(), c.screen);
        EXPECT_EQ(Visible("Safe/TabBar"), c.tabBar) << name;
        EXPECT_EQ(Visible("FullBg"), c.fullBg) << name;
        // The product screen paints the strip in its hero's colour.
        EXPECT_EQ(Find("TopInset")->Get<Image>()->color, c.screen == S::Product ? ui->productTint : c.top) << name;
        EXPECT_EQ(Find("BottomInset")->Get<Image>()->color, c.bottom) << name;
        EXPECT_EQ(app.scanning, std::vector<bool>{c.screen == S::Scan}) << name;
        for (int i = 0; i < AppUI::ScreenCount; ++i) {
            const S other = static_cast<S>(i);
            EXPECT_EQ(ui->ScreenRoot(other)->ActiveSelf(), other == c.screen) << name;
        }
    }
}

TEST_F(Shell, TabBarStyleOnScanAndElsewhere)
{
    Start();
    Image* bg = Find("Safe/TabBar/Bg")->Get<Image>();
    Image* disc = Find("Safe/TabBar/Row/ScanTab/Circle")->Get<Image>();
    Text* history = Find("Safe/TabBar/Row/Tab_History/Text")->Get<Text>();
    Text* settings = Find("Safe/TabBar/Row/Tab_Settings/Text")->Get<Text>();
    EXPECT_EQ(bg->color, Theme::Glass());
    EXPECT_FLOAT_EQ(Find("Safe/TabBar/Outline")->Get<Image>()->color.a, 0);
    EXPECT_EQ(disc->color, AppUI::White);
    EXPECT_EQ(Find("Safe/TabBar/Row/ScanTab/Circle/Scan")->Get<Image>()->color, Theme::Hex(0x172042));
    EXPECT_EQ(history->color, (Color{1, 1, 1, 0.82f}));
    EXPECT_EQ(history->settings.font, UIFactory::Font());
    ui->Show(S::Settings);
    EXPECT_EQ(bg->color, Theme::Card());
    EXPECT_EQ(Find("Safe/TabBar/Outline")->Get<Image>()->color, Theme::Line());
    EXPECT_EQ(disc->color, Theme::Ink());
    EXPECT_EQ(settings->color, Theme::Ink());
    EXPECT_EQ(settings->settings.font, UIFactory::FontSemiBold());
    EXPECT_EQ(history->color, Theme::Muted());
    EXPECT_EQ(history->settings.font, UIFactory::Font());
    EXPECT_EQ(Find("Safe/TabBar/Row/Tab_Settings/Settings")->Get<Image>()->color, Theme::Ink());
}

TEST_F(Shell, TabsShowTheirScreens)
{
    Start();
    Find("Safe/TabBar/Row/Tab_History")->Get<Button>()->onClick();
    EXPECT_EQ(ui->Current(), S::History);
    Find("Safe/TabBar/Row/Tab_Settings")->Get<Button>()->onClick();
    EXPECT_EQ(ui->Current(), S::Settings);
    Find("Safe/TabBar/Row/ScanTab/Circle")->Get<Button>()->onClick();
    EXPECT_EQ(ui->Current(), S::Scan);
}

TEST_F(Shell, BackFromEveryScreen)
{
    auto aggregate = [](std::string kind, bool diary) {
        auto p = std::make_shared<ProductData>();
        p->AggregateKind = std::move(kind);
        p->IsDiary = diary;
        return p;
    };
    struct Case {
        const char* what;
        S from;
        Product product;
        S to;
    };
    const Case cases[] = {
        {"product to its return", S::Product, aggregate("", false), S::History},
        {"table with a basket", S::Table, aggregate("basket", false), S::Scan},
        {"table with the diary", S::Table, aggregate("diary", true), S::History},
        {"table without product", S::Table, nullptr, S::History},
        {"table with a scanned product", S::Table, aggregate("", false), S::Product},
        {"history", S::History, nullptr, S::Scan},
        {"settings", S::Settings, nullptr, S::Scan},
        {"guide", S::How, nullptr, S::Profile},
        {"additive", S::Additive, nullptr, S::Scan},
        {"profile", S::Profile, nullptr, S::History},
        {"scan stays", S::Scan, nullptr, S::Scan},
        {"onboarding stays", S::Onboarding, nullptr, S::Onboarding},
    };
    Start();
    for (const Case& c : cases) {
        ui->productReturn = S::History;
        ui->howReturn = S::Profile;
        ui->additiveReturn = S::Scan;
        ui->profileReturn = S::History;
        app.product = c.product;
        ui->Show(c.from);
        ui->Back();
        EXPECT_EQ(ui->Current(), c.to) << c.what;
    }
}

TEST_F(Shell, LeavingTheTableClosesItAndListsTurnPinModeOff)
{
    Start();
    ui->Show(S::Table);
    ui->Show(S::Table);
    EXPECT_EQ(app.tableClosed, 0);
    ui->Show(S::Product);
    EXPECT_EQ(app.tableClosed, 1);
    app.pinMode = true;
    ui->Show(S::Product);
    EXPECT_TRUE(app.pinMode);
    ui->Show(S::History);
    EXPECT_FALSE(app.pinMode);
    app.pinMode = true;
    ui->Show(S::Settings);
    EXPECT_FALSE(app.pinMode);
}

TEST_F(Shell, ProductOpenedSwitchesOnlyFromScanAndHistory)
{
    Start();
    struct Case {
        S from;
        S after;
    };
    for (const Case c : {Case{S::Scan, S::Product}, Case{S::History, S::Product}, Case{S::Table, S::Table},
                         Case{S::Settings, S::Settings}, Case{S::Product, S::Product}}) {
        ui->productReturn = S::Profile;
        ui->Show(c.from);
        ui->productBuiltFor = "old";
        app.opened.Raise();
        EXPECT_EQ(ui->Current(), c.after) << AppUI::ScreenName(c.from);
        if (c.after == S::Product) {
            EXPECT_NE(ui->productBuiltFor, "old") << "the product screen was built afresh";
        }
        if (c.from == S::Scan || c.from == S::History) {
            EXPECT_EQ(ui->productReturn, c.from);
            ui->Back();
            EXPECT_EQ(ui->Current(), c.from);
        }
    }
}

TEST_F(Shell, InsetsCoverWhatLiesOutsideTheSafeArea)
{
    Start();
    ui->UpdateInsets();
    EXPECT_FLOAT_EQ(Find("TopInset")->Size().y, 0);
    EXPECT_FLOAT_EQ(Find("BottomInset")->Size().y, 0);
    // A notch of 96 pixels on top and a navigation bar of 48 below, on a 540 × 960 screen.
    engine::Screen::SetSize(540, 960);
    SafeArea::screenSafeArea = [](Vec2 screen) { return Rect{0, 48, screen.x, screen.y - 96 - 48}; };
    Layout();
    ui->UpdateInsets();
    Layout();
    EXPECT_FLOAT_EQ(Find("TopInset")->Size().y, 1920 * 96 / 960.0f);
    EXPECT_FLOAT_EQ(Find("BottomInset")->Size().y, 1920 * 48 / 960.0f);
    EXPECT_FLOAT_EQ(Find("TopInset")->Size().x, 1080);
    EXPECT_FLOAT_EQ(InRoot(*Find("TopInset")).y + 192, 960);
    // The safe rectangle follows the safe area, so the tab bar stands 26 above the navigation bar.
    EXPECT_FLOAT_EQ(InRoot(*Find("Safe/TabBar")).y, -960 + 96 + 26);
}

TEST_F(Shell, DialogCardLayoutAndScanning)
{
    Start();
    app.scanning.clear();
    Element* card = ui->DialogCard("Amounts", "Grams in the package", "AmountDialog");
    Kit::Pill(card, "OK", 31, nullptr, Theme::Ink(), Theme::OnAccent(), 112);
    Layout();
    EXPECT_EQ(app.scanning.back(), false);
    Element* dialog = ui->OpenDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Name(), "EntryDialog");
    EXPECT_EQ(dialog->Parent(), ui->CanvasRoot());
    EXPECT_EQ(ui->CanvasRoot()->Children().back().get(), dialog);
    EXPECT_EQ(dialog->Get<Image>()->color, AppUI::DialogScrim);
    EXPECT_TRUE(dialog->Get<Image>()->raycastTarget);
    EXPECT_FLOAT_EQ(dialog->Size().x, 1080);
    EXPECT_FLOAT_EQ(dialog->Size().y, 1920);
    const Rect r = InRoot(*card);
    EXPECT_FLOAT_EQ(r.width, 0.9f * 1080);
    EXPECT_NEAR(r.x, -0.45f * 1080, 0.01f);
    EXPECT_NEAR(r.y + r.height / 2, 0, 0.01f);
    Element* title = card->Find("Title");
    Element* description = card->Find("Description");
    EXPECT_FLOAT_EQ(title->Get<Text>()->settings.size, 42);
    EXPECT_EQ(title->Get<Text>()->settings.font, UIFactory::FontSemiBold());
    EXPECT_FLOAT_EQ(description->Get<Text>()->settings.size, 30);
    EXPECT_FLOAT_EQ(InRoot(*title).x, r.x + 44);
    EXPECT_FLOAT_EQ(InRoot(*title).width, r.width - 88);
    EXPECT_NEAR(r.height, 44 + title->Size().y + 24 + description->Size().y + 24 + 112 + 44, 0.01f);
    ui->Back();
    EXPECT_EQ(ui->OpenDialog(), nullptr);
    EXPECT_EQ(ui->Current(), S::Scan);
    EXPECT_EQ(app.scanning.back(), true);
    ui->Show(S::Product);
    ui->DialogCard("Amounts", "", "AmountDialog");
    EXPECT_EQ(ui->OpenDialog()->Find("Card/Description"), nullptr);
    app.scanning.clear();
    ui->CloseDialog();
    EXPECT_EQ(app.scanning, std::vector<bool>{false});
}

TEST_F(Shell, ANewDialogReplacesTheOld)
{
    Start();
    ui->DialogCard("One", "", "One");
    Element* first = ui->OpenDialog();
    ui->DialogCard("Two", "", "Two");
    EXPECT_NE(ui->OpenDialog(), first);
    EXPECT_EQ(ui->OpenDialogName(), "Two");
    int dialogs = 0;
    for (const auto& child : ui->CanvasRoot()->Children()) {
        dialogs += child->Name() == "EntryDialog";
    }
    EXPECT_EQ(dialogs, 1);
}

TEST_F(Shell, LanguageAndThemeRebuildKeepTheScreenAndDropTheDialog)
{
    testing::TempDir dir;
    ASSERT_TRUE(engine::EventLog::Open(dir / "events.jsonl"));
    Start();
    ui->Show(S::Settings);
    ui->DialogCard("Norms", "", "NormDialog");
    Element* oldSafe = Find("Safe");
    Loc::Select("lv");
    EXPECT_EQ(ui->Current(), S::Settings);
    EXPECT_NE(Find("Safe"), oldSafe);
    EXPECT_EQ(ui->OpenDialog(), nullptr);
    EXPECT_EQ(Find("Safe/TabBar/Row/Tab_History/Text")->Get<Text>()->text, Loc::TIn("lv", "tab.history"));
    EXPECT_TRUE(Visible("Safe/Settings"));
    Theme::SetCurrent(Theme::Mode::Dark);
    EXPECT_EQ(ui->Current(), S::Settings);
    EXPECT_EQ(Find("FullBg")->Get<Image>()->color, Theme::Bg());
    EXPECT_TRUE(Theme::IsDark());
    EXPECT_EQ(Find("Safe/TabBar/Bg")->Get<Image>()->color, Theme::Card());
    // The record tells the screens the user went to, not the rebuilds.
    engine::EventLog::Close();
    const std::string events = engine::Files::ReadAll(dir / "events.jsonl").value_or("");
    std::vector<std::string> shown;
    for (std::size_t at = events.find("\"ScreenShown\""); at != std::string::npos;
         at = events.find("\"ScreenShown\"", at + 1)) {
        const std::size_t name = events.find("\"screen\":\"", at) + 10;
        shown.push_back(events.substr(name, events.find('"', name) - name));
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"Scan", "Settings"})) << events;
}

TEST_F(Shell, ControllerChangesRefreshOnlyAfterTheFirstBuild)
{
    struct Counting final : ScreenView {
        int* refreshes;
        explicit Counting(int* r) : refreshes(r) {}
        Element* Build(AppUI&, Element* parent) override { return Kit::Screen0(parent, "Product", std::nullopt); }
        void Refresh(AppUI&) override { ++*refreshes; }
    };
    int refreshes = 0;
    Settings::SetOnboardingDone(true);
    ui = std::make_unique<AppUI>();
    ui->Configure(&app);
    ui->SetView(S::Product, std::make_unique<Counting>(&refreshes));
    ui->Refresh();
    EXPECT_EQ(refreshes, 0);
    ui->Start();
    ui->Show(S::Product);
    EXPECT_EQ(refreshes, 1);
    app.changed.Raise();
    EXPECT_EQ(refreshes, 2);
    ui->Show(S::History);
    app.changed.Raise();
    EXPECT_EQ(refreshes, 2);
}

TEST_F(Shell, BadgeTapsAreShortStillTouchesOnTheCameraImage)
{
    Start();
    using engine::InputEvent;
    using engine::TouchPhase;
    // One frame of input, then the shell's per-frame work.
    auto frame = [&](std::vector<InputEvent> events) {
        for (auto& e : events) {
            engine::Input::Inject(std::move(e));
        }
        engine::Input::BeginFrame();
        ui->Update();
    };
    struct Case {
        const char* what;
        Vec2 from, to;
        S screen;
        bool dialog;
        bool opens;
    };
    const Case cases[] = {
        {"a still tap", {540, 1200}, {545, 1200}, S::Scan, false, true},
        {"a drag of 30 pixels", {540, 1200}, {570, 1200}, S::Scan, false, false},
        {"a tap on the tab bar", {540, 100}, {540, 100}, S::Scan, false, false},
        {"a tap with a dialog open", {540, 1200}, {540, 1200}, S::Scan, true, false},
        {"a tap on another screen", {540, 1200}, {540, 1200}, S::Table, false, false},
    };
    for (const Case& c : cases) {
        ui->Show(c.screen);
        if (c.dialog) {
            ui->DialogCard("Any", "", "Any");
        }
        Layout();
        app.badgeTaps.clear();
        app.held.clear();
        frame({InputEvent::Touch(1, TouchPhase::Began, c.from)});
        EXPECT_FALSE(app.held.empty()) << c.what << ": a finger on the screen holds the matches";
        frame({InputEvent::Touch(1, TouchPhase::Ended, c.to)});
        frame({});
        EXPECT_EQ(app.badgeTaps.size(), c.opens ? 1u : 0u) << c.what;
        if (c.opens && !app.badgeTaps.empty()) {
            EXPECT_FLOAT_EQ(app.badgeTaps[0].x, c.to.x);
        }
        ui->CloseDialog();
    }
    EXPECT_FLOAT_EQ(app.held.empty() ? 0 : app.held.back(), 1.5f);
}

TEST_F(Shell, TheBackKeyGoesBackOncePerPress)
{
    Start();
    ui->Show(S::Settings);
    ui->DialogCard("Any", "", "Any");
    engine::Input::Inject(engine::InputEvent::Key(27)); // Escape
    engine::Input::BeginFrame();
    ui->Update();
    EXPECT_EQ(ui->OpenDialog(), nullptr);
    EXPECT_EQ(ui->Current(), S::Settings);
    engine::Input::BeginFrame();
    ui->Update();
    EXPECT_EQ(ui->Current(), S::Settings);
    engine::Input::Inject(engine::InputEvent::Key(27));
    engine::Input::BeginFrame();
    ui->Update();
    EXPECT_EQ(ui->Current(), S::Scan);
}

} // namespace
} // namespace kavero
