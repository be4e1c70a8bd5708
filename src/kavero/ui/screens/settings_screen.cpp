/*
 * Builds the settings tab as one scrolling column of captioned groups, and the guide as a list of
 * titled paragraphs. Each settings row is drawn from the value it had during the build, so several
 * handlers change the setting and then ask for a rebuild instead of editing the row in place. Two
 * values can change while the screen is already built, the profile subtitle and the pin count;
 * Build keeps pointers to them and OnShow writes them again. Both screens share the same column
 * under a top bar.
 */
#include "kavero/ui/screens/settings_screen.h"

#include "engine/canvas/layout.h"
#include "engine/core/text.h"
#include "kavero/app/hosts.h"
#include "kavero/app/loc.h"
#include "kavero/app/settings.h"
#include "kavero/assessment/profile.h"
#include "kavero/products/open_food_facts.h"
#include "kavero/products/scan_history.h"
#include "kavero/ui/dialogs/form_dialogs.h"
#include "kavero/ui/kit/kit.h"
#include "kavero/ui/theme.h"

namespace kavero {

using namespace engine::canvas;
using S = AppUI::Screen;

namespace {

// The content column of a list screen: a top bar over a scroll area.
Element* ListColumn(Element* root, const std::string& title, bool back, float padH, float spacing)
{
    // The stack is used unchecked on the next line, so the element returned here must already
    // carry a LayoutStack.
    Element* column = Kit::Scroll(root, 176, 0, padH);
    column->Get<LayoutStack>()->spacing = spacing;
    Kit::TopBar(root, title, back);
    return column;
}

// The results are the last part of a text key, not words to show: Dark gives "theme.dark".
// Changing one means changing the key in the language texts too.
std::string_view ThemeName(Theme::Mode m)
{
    switch (m) {
    case Theme::Mode::Light:
        return "light";
    case Theme::Mode::Dark:
        return "dark";
    default:
        return "system";
    }
}

} // namespace

// Build and OnShow both take the text from here, so a freshly built row and a refreshed one can't
// differ.
std::string SettingsScreen::ProfileSubtitle()
{
    return Profile::IsSet() ? Loc::T("profile.active", Profile::ActiveCount()) : Loc::T("profile.row_sub");
}

Element* SettingsScreen::Build(AppUI& ui, Element* parent)
{
    Element* root = Kit::Screen0(parent, "Settings", Theme::Bg());
    Element* column = ListColumn(root, Loc::T("tab.settings"), false, 40, 12);
    UiController* app = ui.Controller();

    Kit::Caption(column, Loc::T("profile.title"), 4);
    Element* profile = Kit::Group(column, "ProfileGroup");
    Element* row = Kit::GroupRow(profile, Loc::T("profile.row"), ProfileSubtitle(), {}, std::nullopt, true);
    // The subtitle is reached as the second child of the row's "Texts" element, so this line
    // depends on the order in which GroupRow adds its texts. OnShow rewrites it through this
    // pointer.
    _profileSub = row->Find("Texts")->Child(1)->Get<Text>();
    Kit::Clickable(row, [&ui] { ui.OpenProfile(S::Settings); });

    Kit::Caption(column, Loc::T("settings.group_app"), 26);
    Element* appGroup = Kit::Group(column, "AppGroup");
    Kit::SettingRow(appGroup, Loc::T("settings.language"), Loc::T("lang.name"), [] { Loc::Next(); }, true);
    // A tap steps through the modes by number: 0 to 1, 1 to 2, and 2 to (2 + 1) % 3 = 0. This
    // needs exactly three modes numbered from 0; a fourth would never be reached.
    Kit::SettingRow(appGroup, Loc::T("settings.theme"), Loc::T("theme." + std::string(ThemeName(Theme::Current()))),
                    [] { Theme::SetCurrent(static_cast<Theme::Mode>((static_cast<int>(Theme::Current()) + 1) % 3)); },
                    true);
    // The switch takes its state as an argument at build time, so the handler flips the stored
    // setting and rebuilds to draw the new state.
    Kit::ToggleRow(appGroup, Loc::T("settings.vibration"), Settings::Vibration(), [&ui] {
        Settings::SetVibration(!Settings::Vibration());
        ui.Rebuild();
    });

    Kit::Caption(column, Loc::T("settings.group_ar"), 26);
    Element* ar = Kit::Group(column, "ArGroup");
    // The portion cycles like the theme, modulo its three values, and the rebuild puts the new
    // name in the row.
    Kit::SettingRow(ar, Loc::T("settings.portion"), Loc::T(Kit::PortionKey(Settings::DefaultPortion())),
                    [&ui] {
                        Settings::SetDefaultPortion(
                            static_cast<Portion>((static_cast<int>(Settings::DefaultPortion()) + 1) % 3));
                        ui.Rebuild();
                    },
                    true);
    // Without a controller the count is 0, and a count of 0 is passed as an empty text, so the row
    // shows no number rather than "0".
    const int pins = app ? app->PinnedCount() : 0;
    _pinsRow = Kit::SettingRow(ar, Loc::T("pin.clear"), pins >= 1 ? std::to_string(pins) : std::string(),
                               [&ui, app] {
                                   if (app) {
                                       app->ClearPins();
                                   }
                                   ui.Rebuild();
                               },
                               false);
    _pinsRow->SetName("Pins");
    Kit::ToggleRow(ar, Loc::T("settings.guess"), Settings::GuessGame(), [&ui] {
        Settings::SetGuessGame(!Settings::GuessGame());
        ui.Rebuild();
    });

    Kit::Caption(column, Loc::T("settings.group_data"), 26);
    Element* data = Kit::Group(column, "DataGroup");
    // The count is written in the digit grouping of the app's language; if formatting gives no
    // result, the plain digits stand in.
    const std::string offline = engine::Text::FormatInteger(OpenFoodFacts::OfflineCount(), "N0", Loc::Culture())
                                    .value_or(std::to_string(OpenFoodFacts::OfflineCount()));
    // This row only informs, hence the empty handler.
    Kit::SettingRow(data, Loc::T("settings.offline"), offline, [] {}, false)->SetName("Offline");
    Kit::SettingRow(data, Loc::T("settings.source"), "Open Food Facts", [] { Kit::OpenLink(Hosts::Web()); }, true);
    Element* clear = Kit::GroupRow(data, Loc::T("settings.clear"), {}, {}, std::nullopt, false, Theme::Danger());
    // The tap itself deletes nothing: the history is cleared in the callback handed to the
    // confirmation dialog.
    Kit::Clickable(clear, [&ui] {
        FormDialogs::Confirm(ui, Loc::T("settings.clear_confirm"), Loc::T("settings.clear_yes"),
                             [] { ScanHistory::Clear(); });
    });

    Kit::Caption(column, Loc::T("settings.group_about"), 26);
    Element* about = Kit::Group(column, "AboutGroup");
    Kit::SettingRow(about, Loc::T("settings.how"), {}, [&ui] {
        // The return screen is set before Show, so it is already in place when the guide opens.
        ui.howReturn = S::Settings;
        ui.Show(S::How);
    }, true);
    Kit::SettingRow(about, Loc::T("settings.tutorial"), {}, [&ui] { ui.Show(S::Onboarding); }, true);

    Element* info = Kit::VBox(column, "About", 40, 30, 10);
    Kit::Label(info, std::string("Kavero ") + KAVERO_VERSION, 31, Theme::Ink(), FontStyle::Bold);
    Kit::Label(info, Loc::T("settings.about"), 27, Theme::Muted());
    Kit::Label(info, Loc::T("settings.credits"), 25, Theme::Muted());
    // Empty space at the end of the column, so that the last lines can be scrolled up clear of the
    // bottom edge.
    Kit::Size(Kit::Rect(column, "TabSpace"), -1, 230, -1);
    return root;
}

// Runs on a screen that is already built, so it edits the two kept elements and leaves the rest
// alone. Either pointer may still be null, and then its part is skipped.
void SettingsScreen::OnShow(AppUI& ui)
{
    if (_profileSub) {
        _profileSub->text = ProfileSubtitle();
    }
    // Packages are pinned on the scan screen, after this screen was built: the row counts them anew.
    UiController* app = ui.Controller();
    if (!_pinsRow || !app) {
        return;
    }
    const int pins = app->PinnedCount();
    const std::string value = pins >= 1 ? std::to_string(pins) : std::string();
    // A row built with no pins may have no "Value" element. Going from 0 to 3 pins then adds a
    // label and names it "Value", so the next call finds it and only changes its text; going back
    // to 0 empties that text.
    if (Element* shown = _pinsRow->Find("Value")) {
        shown->Get<Text>()->text = value;
    } else if (!value.empty()) {
        Text* v = Kit::Label(_pinsRow, value, 33, Theme::Muted(), FontStyle::Normal, Alignment::MiddleRight);
        v->settings.wrap = false;
        v->Owner().SetName("Value");
        Kit::FitWidth(&v->Owner(), v, 560, 4);
    }
}

Element* GuideScreen::Build(AppUI& /*ui*/, Element* parent)
{
    Element* root = Kit::Screen0(parent, "How", Theme::Bg());
    Element* column = ListColumn(root, Loc::T("settings.how"), true, 52, 14);
    // Section i uses the keys "how.p<i>.title" and "how.p<i>", so a sixth section needs both texts
    // and a higher bound here.
    for (int i = 1; i <= 5; ++i) {
        const std::string key = "how.p" + std::to_string(i);
        Text* title = Kit::Label(column, Loc::T(key + ".title"), 40, Theme::Ink(), FontStyle::Bold, Alignment::LowerLeft);
        // The title is aligned to the bottom of a box at least 84 high, so the spare height falls
        // above it and it stays close to its own paragraph.
        title->Owner().GetOrAdd<SizeWishes>().minHeight = 84;
        Kit::Label(column, Loc::T(key), 33, Theme::Muted());
    }
    Kit::Size(Kit::Rect(column, "Spacer"), -1, 80, -1);
    return root;
}

} // namespace kavero
