#pragma once

#include "kavero/ui/app_ui.h"

namespace kavero {

/// The settings tab: the profile row, the app's language, theme and vibration, the table's portion,
/// pins and guessing game, the offline set, the data source and clearing the history, the guide and
/// the introduction, and what the app is.
class SettingsScreen final : public ScreenView {
public:
    canvas::Element* Build(AppUI& ui, canvas::Element* parent) override;
    void OnShow(AppUI& ui) override;

    /// The profile row's subtitle: how many rules are active, or the prompt to set some.
    static std::string ProfileSubtitle();

private:
    canvas::Text* _profileSub = nullptr;
    canvas::Element* _pinsRow = nullptr;
};

/// How Kavero works, in five short sections.
class GuideScreen final : public ScreenView {
public:
    canvas::Element* Build(AppUI& ui, canvas::Element* parent) override;
};

} // namespace kavero
