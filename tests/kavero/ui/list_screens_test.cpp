#include "engine/canvas/button.h"
#include "engine/core/files.h"
#include "engine/core/ticks.h"
#include "engine/scene/input/screen.h"
#include "kavero/app/diary.h"
#include "kavero/app/loc.h"
#include "kavero/app/settings.h"
#include "kavero/assessment/profile.h"
#include "kavero/products/open_food_facts.h"
#include "kavero/products/scan_history.h"
#include "kavero/ui/app_ui.h"
#include "kavero/ui/ui_fixture.h"
#include "kavero/ui/screens/history_screen.h"
#include "kavero/ui/screens/settings_screen.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace kavero {
namespace {

using namespace engine::canvas;
using S = AppUI::Screen;
namespace Ticks = engine::Ticks;

// Noon of a fixed local day, so that "yesterday" and "six days ago" never cross a clock change.
constexpr std::int64_t Noon = 639'000'000'000'000'000 / Ticks::PerDay * Ticks::PerDay + 12 * 3600 * Ticks::PerSecond;

struct ListScreens : testing::UiFixture {
    void SetUp() override
    {
        UiFixture::SetUp();
        Settings::SetOnboardingDone(true);
        HistoryScreen::now = [] { return Noon; };
    }
    void TearDown() override
    {
        UiFixture::TearDown();
        HistoryScreen::now = nullptr;
        Diary::UseClock(nullptr);
    }
    void Start(S screen)
    {
        StartUi();
        ui->Show(screen);
        Layout();
    }
    Element* Column(S s) { return ui->ScreenRoot(s)->Find("Scroll/Viewport/Content"); }
    // The row of a group whose title is `title`.
    Element* Row(S s, const std::string& title)
    {
        return FindRow(Column(s), title);
    }
    static Element* FindRow(Element* e, const std::string& title)
    {
        if (Element* t = e->Find("Texts/Text"); t && t->Get<Text>() && t->Get<Text>()->text == title) {
            return e;
        }
        for (const auto& child : e->Children()) {
            if (Element* found = FindRow(child.get(), title)) {
                return found;
            }
        }
        return nullptr;
    }
    static std::string Value(Element* row)
    {
        Element* v = row->Find("Value");
        return v ? v->Get<Text>()->text : std::string();
    }
    void TapRow(S s, const std::string& title)
    {
        Element* row = Row(s, title);
        ASSERT_NE(row, nullptr) << title;
        row->Get<Button>()->onClick();
        Layout();
    }
    std::vector<std::string> Captions(S s)
    {
        std::vector<std::string> out;
        for (const auto& child : Column(s)->Children()) {
            if (child->Name() == "Caption") {
                out.push_back(child->Child(0)->Get<Text>()->text);
            }
        }
        return out;
    }
    static void WriteHistory(const std::vector<std::pair<std::string, std::int64_t>>& entries)
    {
        std::string json = R"({"entries": [)";
        for (std::size_t i = 0; i < entries.size(); ++i) {
            json += (i ? "," : "") + std::string(R"({"barcode": "4750000000)") + std::to_string(100 + i) +
                    R"(", "name": ")" + entries[i].first + R"(", "brand": "", "score": 40, "timeUtcTicks": )" +
                    std::to_string(entries[i].second) + "}";
        }
        json += "]}";
        ASSERT_TRUE(engine::Files::WriteAtomic(ScanHistory::PathOnDisk(), json));
        ScanHistory::ResetForTests();
    }
    static ProductData Sweet(float sugar, float salt)
    {
        ProductData p;
        p.Barcode = "4750000000100";
        p.Name = "Sweet";
        p.PackageGrams = 100;
        p.Sugars = sugar;
        p.Salt = salt;
        p.Fat = 1;
        return p;
    }
};

TEST_F(ListScreens, TheThemeRowGoesRoundItsThreeChoices)
{
    Start(S::Settings);
    const std::string title = Loc::T("settings.theme");
    EXPECT_EQ(Value(Row(S::Settings, title)), Loc::T("theme.system"));
    for (const char* next : {"theme.light", "theme.dark", "theme.system"}) {
        TapRow(S::Settings, title);
        EXPECT_EQ(ui->Current(), S::Settings) << "the rebuild stays on the settings";
        EXPECT_EQ(Value(Row(S::Settings, title)), Loc::T(next));
    }
}

TEST_F(ListScreens, LanguageRowSelectsTheNextLanguageAndStays)
{
    Start(S::Settings);
    TapRow(S::Settings, Loc::T("settings.language"));
    EXPECT_EQ(Loc::Code(), "ru");
    EXPECT_EQ(ui->Current(), S::Settings);
    EXPECT_NE(Row(S::Settings, Loc::TIn("ru", "settings.language")), nullptr);
}

TEST_F(ListScreens, PinsAndOfflineCountAreShownAsNumbers)
{
    Start(S::Settings);
    EXPECT_EQ(Value(Row(S::Settings, Loc::T("pin.clear"))), "") << "no pins: no value";
    app.pinned = 3;
    ui->Rebuild();
    Layout();
    EXPECT_EQ(Value(Row(S::Settings, Loc::T("pin.clear"))), "3");

    const int count = OpenFoodFacts::OfflineCount();
    ASSERT_GT(count, 999) << "the built-in set is large enough to need a group separator";
    const std::string en = Value(Row(S::Settings, Loc::T("settings.offline")));
    EXPECT_NE(en.find(','), std::string::npos) << en;
    Loc::Select("lv");
    Layout();
    const std::string lv = Value(Row(S::Settings, Loc::T("settings.offline")));
    EXPECT_EQ(lv.find(','), std::string::npos) << lv;
    EXPECT_GT(lv.size(), std::to_string(count).size()) << "a space groups the thousands: " << lv;
}

TEST_F(ListScreens, PinsMadeOnTheScanScreenAreCountedWhenSettingsIsShownAgain)
{
    Start(S::Settings);
    for (const auto& [pinned, shown] : {std::pair{2, "2"}, std::pair{5, "5"}, std::pair{0, ""}}) {
        ui->Show(S::Scan);
        app.pinned = pinned;
        ui->Show(S::Settings);
        Layout();
        EXPECT_EQ(Value(Row(S::Settings, Loc::T("pin.clear"))), shown) << pinned;
    }
}

TEST_F(ListScreens, TheProfileRowCountsActiveRulesWhenShown)
{
    Start(S::Settings);
    EXPECT_EQ(SettingsScreen::ProfileSubtitle(), Loc::T("profile.row_sub"));
    Profile::SetAvoid("gluten", true);
    Profile::SetDiet(Profile::Diet::Vegan, true);
    ui->Show(S::Scan);
    ui->Show(S::Settings);
    Element* row = Row(S::Settings, Loc::T("profile.row"));
    EXPECT_EQ(row->Find("Texts")->Child(1)->Get<Text>()->text, Loc::T("profile.active", 2));
    row->Get<Button>()->onClick();
    EXPECT_EQ(ui->Current(), S::Profile);
    ui->Back();
    EXPECT_EQ(ui->Current(), S::Settings);
}

TEST_F(ListScreens, HistoryIsSectionedByDay)
{
    const std::int64_t utc = Noon - (Ticks::UtcToLocal(Noon) - Noon);
    WriteHistory({{"Kefir", utc}, {"Bread", utc - Ticks::PerDay}, {"Cheese", utc - 3 * Ticks::PerDay}});
    Start(S::History);
    const auto captions = Captions(S::History);
    ASSERT_EQ(captions.size(), 4u); // the diary's, then one per day
    EXPECT_EQ(captions[1], Loc::T("day.today"));
    EXPECT_EQ(captions[2], Loc::T("day.yesterday"));
    EXPECT_EQ(captions[3], engine::Text::FormatDate(Noon - 3 * Ticks::PerDay, "d MMMM", Loc::Culture()));
    Element* entry = Column(S::History)->Find("Day/Entry");
    ASSERT_NE(entry, nullptr);
    entry->Get<Button>()->onClick();
    EXPECT_EQ(app.fromHistory, std::vector<std::string>{"4750000000100"});
}

TEST_F(ListScreens, AnEmptyHistoryInvitesAScan)
{
    Start(S::History);
    Element* empty = Column(S::History)->Find("Empty");
    ASSERT_NE(empty, nullptr);
    Button* scan = empty->Find("Button")->Get<Button>();
    scan->onClick();
    EXPECT_EQ(ui->Current(), S::Scan);
}

TEST_F(ListScreens, TheWeekChartShowsOnlyWithEntriesThisWeek)
{
    Start(S::History);
    EXPECT_EQ(Column(S::History)->Find("Diary/Week"), nullptr);

    Diary::UseClock([] { return Noon - 6 * Ticks::PerDay; });
    Diary::Add(Sweet(20, 0.5f), Portion::Package);
    Diary::UseClock([] { return Noon; });
    ui->Show(S::History);
    Layout();
    Element* columns = Column(S::History)->Find("Diary/Week/Columns");
    ASSERT_NE(columns, nullptr);
    ASSERT_EQ(columns->ChildCount(), 7u);
    EXPECT_GT(columns->Child(0)->Find("Area/Bar")->SizeDelta().y, 8) << "six days ago has sugar";
    for (std::size_t i = 1; i < 7; ++i) {
        Image* bar = columns->Child(i)->Find("Area/Bar")->Get<Image>();
        EXPECT_FLOAT_EQ(bar->Owner().SizeDelta().y, 8) << i;
        EXPECT_EQ(bar->color, Theme::Line()) << i;
    }
}

TEST_F(ListScreens, BarsTakeTheColourOfTheirShareOfTheNorm)
{
    struct Case {
        float percent;
        Rating rating;
    };
    for (const Case c : {Case{50, Rating::Excellent}, Case{50.5f, Rating::Poor}, Case{100, Rating::Poor},
                         Case{101, Rating::Bad}}) {
        EXPECT_EQ(HistoryScreen::ShareColor(c.percent), Kit::Of(ProductScore::ColorFor(c.rating))) << c.percent;
    }
}

TEST_F(ListScreens, TodaysDiaryWithoutSaltIsPartial)
{
    Diary::UseClock([] { return Noon; });
    Diary::Add(Sweet(30, -1), Portion::Package);
    Start(S::History);
    Element* card = Column(S::History)->Find("Diary");
    ASSERT_NE(card, nullptr);
    bool partial = false;
    for (const auto& child : card->Children()) {
        if (auto* t = child->Get<Text>(); t && t->text == Loc::T("diary.partial")) {
            partial = true;
        }
    }
    EXPECT_TRUE(partial);
    card->Find("Button")->Get<Button>()->onClick();
    EXPECT_EQ(app.diaryTables, 1);
    EXPECT_EQ(ui->Current(), S::Table);
}

} // namespace
} // namespace kavero
