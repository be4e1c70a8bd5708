#pragma once

#include "engine/canvas/canvas.h"
#include "engine/canvas/image.h"
#include "engine/canvas/text.h"
#include "engine/core/event.h"
#include "engine/core/routine.h"
#include "kavero/assessment/additives.h"
#include "kavero/ui/kit/kit.h"
#include "kavero/ui/ui_controller.h"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavero {

class AppUI;

/// One screen of the app: builds its root under the shell's "Safe" rectangle at every rebuild and
/// hears when it is shown and when the controller's state changed. A screen keeps references into
/// its own build only; the rebuild throws them away with the canvas.
class ScreenView {
public:
    virtual ~ScreenView() = default;
    /// Builds the screen's root (named after the screen) under `parent` and returns it.
    virtual canvas::Element* Build(AppUI& ui, canvas::Element* parent) = 0;
    /// `Show` made this screen the one in view.
    virtual void OnShow(AppUI& /*ui*/) {}
    /// Re-reads the controller's state while in view (scan, product and table screens).
    virtual void Refresh(AppUI& /*ui*/) {}
    /// The history changed while this screen is in view.
    virtual void OnHistoryChanged(AppUI& /*ui*/) {}
    /// Every frame, after the insets (animations, overlays that follow the camera).
    virtual void Frame(AppUI& /*ui*/) {}
    /// Every frame, after the canvas layout and before drawing and the next frame's taps: what is placed
    /// from laid-out sizes.
    virtual void AfterLayout(AppUI& /*ui*/) {}
};

/// The root of the interface: builds every screen in code, shows one at a time with the tab bar,
/// colours the strips behind the system bars, owns the single dialog slot, routes the back key,
/// turns scanning on and off with the screen in view, and rebuilds on a change of language or theme.
class AppUI {
public:
    enum class Screen { Onboarding = 0, Scan = 1, Product = 2, Table = 3, History = 4, Settings = 5, How = 6,
                        Additive = 7, Profile = 8 };
    static constexpr int ScreenCount = 9;
    static std::string_view ScreenName(Screen s);
    /// The names dialogs are opened as (the `name` of DialogOpened, `expect dialog` of a script).
    static const std::vector<std::string_view>& DialogNames();

    static constexpr Color White{1, 1, 1, 1};
    static constexpr Color CameraScrim{0.055f, 0.07f, 0.133f, 0.5f};
    static constexpr Color DialogScrim{0.03f, 0.04f, 0.09f, 0.66f};
    static constexpr float Margin = 40;
    static constexpr float GroupRadius = 48;
    static constexpr float ButtonRadius = 36;

    AppUI();
    ~AppUI();
    AppUI(const AppUI&) = delete;
    AppUI& operator=(const AppUI&) = delete;

    /// The live interface, or null.
    static AppUI* Active();

    void Configure(UiController* controller) { _app = controller; }
    UiController* Controller() const { return _app; }
    /// Replaces the builder of a screen (before `Start`).
    void SetView(Screen s, std::unique_ptr<ScreenView> view);

    /// First screen, first build, subscriptions.
    void Start();
    /// The per-frame work: back key, held matches, badge taps, insets.
    void Update();
    /// The app regained the focus.
    void OnFocus();

    void Show(Screen s);
    void Back();
    void Refresh();
    void Rebuild();
    void OpenProfile(Screen back);
    void OpenAdditive(const AdditiveInfo& a, Screen back);
    void CloseDialog();
    /// Takes the open dialog away and nothing else (a running search and the scanning stay as they are).
    void RemoveDialog();
    /// A new, empty dialog card (closing any other); returns its content column.
    canvas::Element* DialogCard(const std::string& title, const std::string& description,
                                const std::string& name = "Dialog");
    /// Takes `e` out of view now and frees it after the frame (a tap handler may still run on it).
    void Kill(canvas::Element* e);
    void Clear(canvas::Element* t);

    Screen Current() const { return _screen; }
    canvas::Canvas& GetCanvas() { return *_canvasHost; }
    canvas::Element* CanvasRoot() const { return _canvas; }
    canvas::Element* ScreenRoot(Screen s) const;
    canvas::Element* OpenDialog() const { return _dialog.lock().get(); }
    /// The name the open dialog was opened as ("AmountDialog", ...), empty when none.
    const std::string& OpenDialogName() const { return _dialogName; }
    /// Puts an element made elsewhere (a confirmation) into the dialog slot.
    void SetDialog(canvas::Element* dialog, const std::string& name);

    /// The history changed: the history screen, if in view, rebuilds its list.
    void OnHistoryChanged();

    /// The strips' heights from the safe area (no-op before the first build).
    void UpdateInsets();
    /// Colours the strip behind the navigation bar (the table screen's sheet runs into it).
    void SetBottomStrip(Color c);

    // Where Back goes from the screens that remember it.
    Screen productReturn = Screen::Scan;
    Screen howReturn = Screen::Settings;
    Screen profileReturn = Screen::Settings;
    Screen additiveReturn = Screen::Product;
    /// Colour of the top strip while the product screen is shown.
    Color productTint;
    /// Sets `productTint`, repainting the top strip at once while the product screen is in view.
    void SetProductTint(Color c);
    /// What the product screen's content was last built from; emptied to force a new build.
    std::string productBuiltFor;
    std::optional<AdditiveInfo> additive;
    /// A package search started from a dialog; stopped by every rebuild, dialog close and destruction.
    std::optional<engine::RoutineId> packageSearch;

private:
    /// `announce` false: the same screen built again (a new language or palette), not a screen the
    /// user went to, so the event record is left alone.
    void ShowScreen(Screen s, bool announce);
    void BuildTree();
    void BuildTabBar(canvas::Element* safe);
    void StyleTabBar(Screen s);
    void OnProductOpened();
    void BadgeTaps();
    void StopPackageSearch();

    UiController* _app = nullptr;
    Screen _screen = Screen::Scan;
    bool _started = false;
    std::unique_ptr<canvas::Canvas> _canvasHost;
    canvas::Element* _canvas = nullptr;
    std::array<std::unique_ptr<ScreenView>, ScreenCount> _views;
    std::map<Screen, canvas::Element*> _screens;
    canvas::Element* _tabBar = nullptr;
    canvas::Image* _tabBg = nullptr;
    canvas::Image* _tabOutline = nullptr;
    canvas::Image* _tabCenter = nullptr;
    canvas::Image* _tabCenterIcon = nullptr;
    std::map<Screen, canvas::Image*> _tabIcons;
    std::map<Screen, canvas::Text*> _tabLabels;
    std::weak_ptr<canvas::Element> _dialog;
    std::string _dialogName;
    canvas::Image* _fullBg = nullptr;
    canvas::Image* _topInset = nullptr;
    canvas::Image* _bottomInset = nullptr;
    std::vector<std::shared_ptr<canvas::Element>> _dying;
    std::vector<engine::Subscription> _subscriptions;
    engine::Subscription _controllerChanged, _controllerOpened;
};

} // namespace kavero
