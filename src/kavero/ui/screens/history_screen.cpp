#include "kavero/ui/screens/history_screen.h"

#include "engine/canvas/layout.h"
#include "engine/core/text.h"
#include "engine/core/ticks.h"
#include "kavero/app/diary.h"
#include "kavero/app/loc.h"
#include "kavero/assessment/profile.h"
#include "kavero/products/scan_history.h"
#include "kavero/ui/dialogs/list_dialogs.h"
#include "kavero/ui/kit/kit.h"
#include "kavero/ui/theme.h"

#include <algorithm>
#include <array>

namespace kavero {

using namespace engine::canvas;
using S = AppUI::Screen;
namespace Ticks = engine::Ticks;

namespace {

constexpr float ChartArea = 190;
constexpr float DayRow = 42; // the day name under each bar, with its gap

std::int64_t Now()
{
    return HistoryScreen::now ? HistoryScreen::now() : Ticks::NowLocal();
}

void DiaryBar(Element* parent, const std::string& name, float grams, float daily)
{
    const float percent = daily > 0 ? grams / daily * 100 : 0;
    Element* row = Kit::HBox(parent, "Bar", 12, Alignment::MiddleLeft);
    Text* title = Kit::Label(row, name, 29, Theme::Ink(), FontStyle::Normal, Alignment::MiddleLeft);
    Kit::Size(&title->Owner(), -1, -1, 1);
    Kit::Label(row, Loc::T("diary.amount", Loc::Number(grams, grams < 10 ? 1 : 0), Loc::Number(daily, 0),
                           Loc::Number(percent, 0)),
               27, Theme::Muted(), FontStyle::Normal, Alignment::MiddleRight)
        ->settings.wrap = false;
    Image* track = Kit::Img(parent, "Track", Theme::Panel(), 7);
    track->raycastTarget = false;
    Kit::Size(&track->Owner(), -1, 14, -1);
    Image* fill = Kit::Img(&track->Owner(), "Fill", HistoryScreen::ShareColor(percent), 7);
    fill->raycastTarget = false;
    const float share = std::clamp(percent / 100, 0.02f, 1.0f);
    fill->Owner().SetAnchors({0, 0}, {share, 1});
    fill->Owner().SetSizeDelta({0, 0});
}

} // namespace

Color HistoryScreen::ShareColor(float percent)
{
    const Rating r = percent <= 50 ? Rating::Excellent : percent <= 100 ? Rating::Poor : Rating::Bad;
    return Kit::Of(ProductScore::ColorFor(r));
}

std::string HistoryScreen::DayLabel(std::int64_t day, std::int64_t now)
{
    const std::int64_t today = Ticks::StartOfDay(now);
    const std::int64_t start = Ticks::StartOfDay(day);
    if (start == today) {
        return Loc::T("day.today");
    }
    if (start == today - Ticks::PerDay) {
        return Loc::T("day.yesterday");
    }
    return engine::Text::FormatDate(day, "d MMMM", Loc::Culture());
}

Element* HistoryScreen::Build(AppUI& /*ui*/, Element* parent)
{
    Element* root = Kit::Screen0(parent, "History", Theme::Bg());
    _column = Kit::Scroll(root, 176, 0, 40);
    _column->Get<LayoutStack>()->spacing = 20;
    Kit::TopBar(root, Loc::T("tab.history"), false);
    return root;
}

void HistoryScreen::BuildHistoryList(AppUI& ui)
{
    if (!_column) {
        return;
    }
    ui.Clear(_column);
    DiaryCard(ui, _column);

    const auto& entries = ScanHistory::Entries();
    if (entries.empty()) {
        Element* empty = Kit::VBox(_column, "Empty", 20, 120, 24);
        empty->Get<LayoutStack>()->childAlignment = Alignment::UpperCenter;
        empty->Get<LayoutStack>()->forceExpandWidth = false;
        empty->Get<LayoutStack>()->controlChildWidth = false;
        Image* disc = Kit::Img(empty, "Icon", Theme::Card(), 56);
        disc->raycastTarget = false;
        Kit::Size(&disc->Owner(), 168, 168, -1);
        disc->Owner().SetSizeDelta({168, 168});
        Kit::CenterIcon(&disc->Owner(), Icon::Scan, Theme::Ink(), 80);
        Text* title = Kit::Label(empty, Loc::T("history.empty_title"), 42, Theme::Ink(), FontStyle::Bold,
                                 Alignment::UpperCenter);
        title->Owner().SetSizeDelta({820, title->Owner().SizeDelta().y});
        Text* text = Kit::Label(empty, Loc::T("history.empty"), 33, Theme::Muted(), FontStyle::Normal,
                                Alignment::UpperCenter);
        text->Owner().SetSizeDelta({820, text->Owner().SizeDelta().y});
        auto* scan = Kit::Pill(empty, Loc::T("history.scan"), 34, [&ui] { ui.Show(S::Scan); }, Theme::Ink(),
                               Theme::OnAccent(), 120);
        Kit::Size(&scan->Owner(), 560, 120, -1);
        scan->Owner().SetSizeDelta({560, 120});
        return;
    }

    const std::int64_t now = Now();
    Element* group = nullptr;
    std::int64_t day = -1;
    UiController* app = ui.Controller();
    for (const auto& entry : entries) {
        const std::int64_t when = entry.Time();
        if (!group || Ticks::StartOfDay(when) != day) {
            Kit::Caption(_column, DayLabel(when, now), group ? 26 : 4);
            group = Kit::Group(_column, "Day");
            day = Ticks::StartOfDay(when);
        } else {
            Image* line = Kit::Img(group, "Line", Theme::Line(), 0);
            line->raycastTarget = false;
            Kit::Size(&line->Owner(), -1, 2, -1);
        }
        Element* row = Kit::HBox(group, "Entry", 26, Alignment::MiddleLeft);
        Kit::Pad(row, 0, 0, 24, 24);
        Kit::ScoreTile(row, entry.score, ProductScore::RatingFor(entry.score), 100, 38);
        Element* texts = Kit::VBox(row, "Texts", 0, 0, 4);
        Kit::Size(texts, -1, -1, 1);
        Kit::Label(texts, entry.name, 35, Theme::Ink(), FontStyle::Bold);
        const std::string time = engine::Text::FormatDate(when, "HH:mm", Loc::Culture());
        Kit::Label(texts, entry.brand.empty() ? time : entry.brand + " · " + time, 28, Theme::Muted());
        Kit::Icon(row, Icon::Chevron, Theme::Muted(), 42);
        Kit::Clickable(row, [app, code = entry.barcode] {
            if (app) {
                app->OpenFromHistory(code);
            }
        });
    }
    Kit::Size(Kit::Rect(_column, "TabSpace"), -1, 230, -1);
}

void HistoryScreen::DiaryCard(AppUI& ui, Element* parent)
{
    Kit::Caption(parent, Loc::T("diary.title"), 4);
    Element* card = Kit::SurfaceBox(parent, "Diary", Theme::Card(), 40, 32, 18, 48);
    const auto totals = Diary::TodayTotals();
    const std::int64_t today = Now();
    if (totals.Count == 0) {
        Kit::Label(card, Loc::T("diary.empty"), 30, Theme::Muted());
        WeekChart(card, today);
        return;
    }
    Element* head = Kit::HBox(card, "Head", 12, Alignment::MiddleLeft);
    Text* count = Kit::Label(head, Loc::T("diary.count", totals.Count), 32, Theme::Ink(), FontStyle::Bold,
                             Alignment::MiddleLeft);
    Kit::Size(&count->Owner(), -1, -1, 1);
    auto* entries = Kit::Pill(head, Loc::T("diary.entries"), 26, [&ui] { ListDialogs::DiaryEntriesDialog(ui); },
                              Theme::Panel(), Theme::Ink(), 64);
    Kit::Size(&entries->Owner(), 220, 64, -1);
    DiaryBar(card, Loc::T("nutrient.sugar"), totals.Sugar, Profile::Daily(Nutrient::Sugar));
    DiaryBar(card, Loc::T("nutrient.salt"), totals.Salt, Profile::Daily(Nutrient::Salt));
    DiaryBar(card, Loc::T("nutrient.fat"), totals.Fat, Profile::Daily(Nutrient::Fat));
    WeekChart(card, today);
    if (totals.Partial) {
        Kit::Label(card, Loc::T("diary.partial"), 25, Theme::Muted());
    }
    UiController* app = ui.Controller();
    Kit::IconButton(
        card, Icon::Cube, Loc::T("diary.show_table"),
        [&ui, app] {
            if (app) {
                app->OpenDiaryTable();
            }
            ui.Show(S::Table);
        },
        Theme::Ink(), Theme::OnAccent(), 108);
}

void HistoryScreen::WeekChart(Element* parent, std::int64_t now)
{
    std::array<float, 7> sugar{};
    std::array<std::int64_t, 7> days{};
    bool any = false;
    const std::int64_t today = Ticks::StartOfDay(now);
    for (int i = 0; i < 7; ++i) {
        days[std::size_t(i)] = today - std::int64_t(6 - i) * Ticks::PerDay;
        const auto t = Diary::DayTotals(days[std::size_t(i)]);
        sugar[std::size_t(i)] = t.Sugar;
        any = any || t.Count > 0;
    }
    if (!any) {
        return;
    }
    const float daily = Profile::Daily(Nutrient::Sugar);
    const float top = std::max(1.25f * daily, 1.08f * *std::max_element(sugar.begin(), sugar.end()));

    Kit::Label(parent, Loc::T("diary.week"), 28, Theme::Muted());
    Element* week = Kit::Rect(parent, "Week");
    Kit::Size(week, -1, 238, -1);
    Element* columns = UIFactory::Stretch(Kit::EqualRow(week, "Columns", 14), 0, 0, 0, 0);
    for (int i = 0; i < 7; ++i) {
        const float grams = sugar[std::size_t(i)];
        Element* day = Kit::VBox(columns, "Day", 0, 0, 6);
        day->Get<LayoutStack>()->childAlignment = Alignment::LowerCenter;
        Kit::Size(day, 0, 238, 1);
        Element* area = Kit::Rect(day, "Area");
        Kit::Size(area, -1, ChartArea, -1);
        const Color color = grams <= 0 ? Theme::Line() : ShareColor(daily > 0 ? grams / daily * 100 : 0);
        Image* bar = Kit::Img(area, "Bar", color, 10);
        bar->raycastTarget = false;
        Element& b = bar->Owner();
        b.SetAnchors({0.18f, 0}, {0.82f, 0});
        b.SetPivot({0.5f, 0});
        b.SetAnchoredPosition({0, 0});
        b.SetSizeDelta({0, std::max(8.0f, grams / top * ChartArea)});
        std::string name = engine::Text::FormatDate(days[std::size_t(i)], "ddd", Loc::Culture());
        if (!name.empty() && name.back() == '.') {
            name.pop_back();
        }
        name = std::string(engine::Text::Leading(name, 3));
        const bool isToday = i == 6;
        Text* label = Kit::Label(day, name, 23, isToday ? Theme::Ink() : Theme::Muted(),
                                 isToday ? FontStyle::Bold : FontStyle::Normal, Alignment::MiddleCenter);
        Kit::Size(&label->Owner(), -1, 36, -1);
    }
    const float line = daily / top * ChartArea + DayRow;
    Image* norm = UIFactory::Image(week, "NormLine", Theme::Danger(), false);
    norm->raycastTarget = false;
    Element& n = norm->Owner();
    n.SetAnchors({0, 0}, {1, 0});
    n.SetPivot({0.5f, 0.5f});
    n.SetAnchoredPosition({0, line});
    n.SetSizeDelta({0, 3});
    Text* label = Kit::Label(week, Loc::T("diary.norm_line", Loc::Number(daily, 0)), 22, Theme::Danger(),
                             FontStyle::Normal, Alignment::LowerRight);
    Element& l = label->Owner();
    l.SetAnchors({1, 0}, {1, 0});
    l.SetPivot({1, 0});
    l.SetAnchoredPosition({0, daily / top * ChartArea + DayRow + 4});
    l.SetSizeDelta({300, 30});
}

} // namespace kavero
