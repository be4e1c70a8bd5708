#pragma once

#include "kavero/ui/app_ui.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kavero {

/// The history tab: today's food diary with its bars and the week's sugar, then the products opened,
/// newest first, in sections by day.
class HistoryScreen final : public ScreenView {
public:
    canvas::Element* Build(AppUI& ui, canvas::Element* parent) override;
    void OnShow(AppUI& ui) override { BuildHistoryList(ui); }
    void OnHistoryChanged(AppUI& ui) override { BuildHistoryList(ui); }

    /// Fills the screen again from the diary and the history.
    void BuildHistoryList(AppUI& ui);

    /// "Today", "Yesterday" or the date ("d MMMM") of a local day, seen from `now` (local ticks).
    static std::string DayLabel(std::int64_t day, std::int64_t now);
    /// The colour of a share of the daily amount (percent): good up to half, poor up to all, bad above.
    static Color ShareColor(float percent);
    /// The moment the screen takes for now (local ticks); tests set it.
    static inline std::function<std::int64_t()> now;

private:
    void DiaryCard(AppUI& ui, canvas::Element* parent);
    void WeekChart(canvas::Element* parent, std::int64_t today);

    canvas::Element* _column = nullptr;
};

} // namespace kavero
