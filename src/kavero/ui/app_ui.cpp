#include "kavero/ui/app_ui.h"

#include "engine/canvas/event_system.h"
#include "engine/canvas/fade_group.h"
#include "engine/core/event_log.h"
#include "engine/scene/frame_loop.h"
#include "engine/scene/input/input.h"
#include "engine/scene/input/screen.h"
#include "kavero/app/loc.h"
#include "kavero/app/settings.h"
#include "kavero/products/scan_history.h"
#include "kavero/ui/screens/additive_screen.h"
#include "kavero/ui/screens/onboarding_screen.h"
#include "kavero/ui/screens/history_screen.h"
#include "kavero/ui/screens/product_screen.h"
#include "kavero/ui/screens/profile_screen.h"
#include "kavero/ui/screens/settings_screen.h"
#include "kavero/ui/screens/scan_screen.h"
#include "kavero/ui/screens/table_screen.h"

#include <algorithm>

namespace kavero {

using namespace engine::canvas;

namespace {

AppUI*& ActiveUI()
{
    static AppUI* active = nullptr;
    return active;
}

// A screen whose contents are not built yet: its named, empty root.
class EmptyScreen final : public ScreenView {
public:
    explicit EmptyScreen(AppUI::Screen s) : _screen(s) {}
    Element* Build(AppUI& /*ui*/, Element* parent) override
    {
        return Kit::Screen0(parent, std::string(AppUI::ScreenName(_screen)), std::nullopt);
    }

private:
    AppUI::Screen _screen;
};

constexpr AppUI::Screen BuildOrder[] = {AppUI::Screen::Scan,     AppUI::Screen::Table,   AppUI::Screen::Product,
                                        AppUI::Screen::History,  AppUI::Screen::Settings, AppUI::Screen::How,
                                        AppUI::Screen::Additive, AppUI::Screen::Profile};

constexpr Color Transparent{0, 0, 0, 0};

} // namespace

std::string_view AppUI::ScreenName(Screen s)
{
    static constexpr std::string_view Names[] = {"Onboarding", "Scan",     "Product",  "Table",  "History",
                                                 "Settings",   "How",      "Additive", "Profile"};
    return Names[static_cast<int>(s)];
}

const std::vector<std::string_view>& AppUI::DialogNames()
{
    static const std::vector<std::string_view> names = {
        "ConfirmDialog",       "AmountDialog",  "BarcodeDialog", "NutritionDialog",  "NormDialog",
        "PackageSearchDialog", "CompareDialog", "BasketDialog",  "AddToDiaryDialog", "DiaryEntriesDialog",
        "DemoDialog"};
    return names;
}

AppUI::AppUI() : _canvasHost(std::make_unique<Canvas>(Canvas::Mode::ScreenOverlay, "Canvas"))
{
    for (int i = 0; i < ScreenCount; ++i) {
        _views[i] = std::make_unique<EmptyScreen>(static_cast<Screen>(i));
    }
    _views[static_cast<int>(Screen::Additive)] = std::make_unique<AdditiveScreen>();
    _views[static_cast<int>(Screen::Onboarding)] = std::make_unique<OnboardingScreen>();
    _views[static_cast<int>(Screen::Product)] = std::make_unique<ProductScreen>();
    _views[static_cast<int>(Screen::Settings)] = std::make_unique<SettingsScreen>();
    _views[static_cast<int>(Screen::How)] = std::make_unique<GuideScreen>();
    _views[static_cast<int>(Screen::Profile)] = std::make_unique<ProfileScreen>();
    _views[static_cast<int>(Screen::History)] = std::make_unique<HistoryScreen>();
    _views[static_cast<int>(Screen::Scan)] = std::make_unique<ScanScreen>();
    _views[static_cast<int>(Screen::Table)] = std::make_unique<TableScreen>();
    productTint = Theme::Bg();
    _canvas = &_canvasHost->Root();
    ActiveUI() = this;
}

AppUI::~AppUI()
{
    StopPackageSearch();
    _subscriptions.clear();
    if (ActiveUI() == this) {
        ActiveUI() = nullptr;
        Kit::onBack = nullptr;
        Kit::onLiveSettingChanged = nullptr;
    }
}

AppUI* AppUI::Active()
{
    return ActiveUI();
}

void AppUI::SetView(Screen s, std::unique_ptr<ScreenView> view)
{
    _views[static_cast<int>(s)] = std::move(view);
}

void AppUI::Start()
{
    if (_started) {
        return;
    }
    _started = true;
    Kit::onBack = [this] { Back(); };
    Kit::onLiveSettingChanged = [this] { productBuiltFor.clear(); };
    _screen = Settings::OnboardingDone() ? Screen::Scan : Screen::Onboarding;
    Rebuild();
    _subscriptions.push_back(Loc::Changed().Subscribe([this] { Rebuild(); }));
    _subscriptions.push_back(Theme::Changed().Subscribe([this] { Rebuild(); }));
    _subscriptions.push_back(ScanHistory::Changed().Subscribe([this] { OnHistoryChanged(); }));
    _subscriptions.push_back(engine::FrameLoop::Main().Layout.Subscribe([this] {
        for (auto& view : _views) {
            if (view) {
                view->AfterLayout(*this);
            }
        }
    }));
    if (_app) {
        _subscriptions.push_back(_app->Changed().Subscribe([this] { Refresh(); }));
        _subscriptions.push_back(_app->ProductOpened().Subscribe([this] { OnProductOpened(); }));
    }
}

void AppUI::StopPackageSearch()
{
    if (packageSearch) {
        engine::Scheduler::Main().Stop(*packageSearch);
        packageSearch.reset();
    }
}

void AppUI::Rebuild()
{
    StopPackageSearch();
    const bool firstBuild = _screens.empty();
    const bool hadDialog = OpenDialog() != nullptr;
    Clear(_canvas);
    _screens.clear();
    _tabIcons.clear();
    _tabLabels.clear();
    _tabBar = nullptr;
    productBuiltFor.clear();
    _dialog.reset();
    if (hadDialog) {
        engine::EventLog::Write("DialogClosed", {{"name", _dialogName}});
    }
    _dialogName.clear();
    productTint = Theme::Bg();
    BuildTree();
    ShowScreen(_screen, firstBuild);
    // What the screens place from their laid-out sizes (the mode bar over the sheet) is placed now, so
    // that the first frame after a rebuild neither shows nor taps it out of place.
    _canvasHost->UpdateLayout();
    for (auto& view : _views) {
        view->Frame(*this);
    }
}

void AppUI::BuildTree()
{
    _fullBg = UIFactory::Image(_canvas, "FullBg", Theme::Bg(), false);
    _fullBg->raycastTarget = false;
    UIFactory::Stretch(&_fullBg->Owner(), 0, 0, 0, 0);
    _topInset = UIFactory::Image(_canvas, "TopInset", CameraScrim, false);
    _topInset->raycastTarget = false;
    UIFactory::Band(&_topInset->Owner(), true, 0, 0, 0);
    _bottomInset = UIFactory::Image(_canvas, "BottomInset", Theme::Bg(), false);
    _bottomInset->raycastTarget = false;
    UIFactory::Band(&_bottomInset->Owner(), false, 0, 0, 0);
    Element* lens = UIFactory::Stretch(UIFactory::Rect("LabelLens", _canvas), 0, 0, 0, 0);
    lens->Add<FadeGroup>();
    Element* safe = UIFactory::Stretch(UIFactory::Rect("Safe", _canvas), 0, 0, 0, 0);
    safe->Add<SafeArea>();
    for (Screen s : BuildOrder) {
        _screens[s] = _views[static_cast<int>(s)]->Build(*this, safe);
    }
    BuildTabBar(safe);
    _screens[Screen::Onboarding] = _views[static_cast<int>(Screen::Onboarding)]->Build(*this, safe);
    UpdateInsets();
}

void AppUI::BuildTabBar(Element* safe)
{
    _tabBar = UIFactory::Band(UIFactory::Rect("TabBar", safe), false, 172, 26, 128);
    _tabOutline = Kit::Img(_tabBar, "Outline", Theme::Line(), 90);
    UIFactory::Stretch(&_tabOutline->Owner(), -3, -3, -3, -3);
    _tabBg = Kit::Img(_tabBar, "Bg", Theme::Card(), 86);
    UIFactory::Stretch(&_tabBg->Owner(), 0, 0, 0, 0);
    Element* row = UIFactory::Stretch(Kit::EqualRow(_tabBar, "Row", 0), 30, 30, 12, 12);

    auto sideTab = [&](Screen s, kavero::Icon icon, const char* key) {
        Element* tab = Kit::VBox(row, "Tab_" + std::string(ScreenName(s)), 6, 8, 4);
        tab->Get<LayoutStack>()->childAlignment = Alignment::MiddleCenter;
        tab->Get<LayoutStack>()->forceExpandWidth = false; // icon and label centred at their own widths
        Kit::Size(tab, 0, 140, 1);
        _tabIcons[s] = Kit::Icon(tab, icon, Theme::Muted(), 52);
        _tabLabels[s] = Kit::Label(tab, Loc::T(key), 26, Theme::Muted(), FontStyle::Normal, Alignment::UpperCenter);
        _tabLabels[s]->settings.wrap = false;
        Kit::Clickable(tab, [this, s] { Show(s); });
    };
    sideTab(Screen::History, kavero::Icon::History, "tab.history");

    Element* scanTab = Kit::Rect(row, "ScanTab");
    Kit::Size(scanTab, 0, 148, 1);
    Button* disc = Kit::Tap(scanTab, "Circle", Theme::Ink(), 74, [this] { Show(Screen::Scan); });
    _tabCenter = dynamic_cast<Image*>(disc->targetGraphic);
    disc->Owner().SetSizeDelta({148, 148});
    _tabCenterIcon = Kit::CenterIcon(&disc->Owner(), kavero::Icon::Scan, Theme::OnAccent(), 66);

    sideTab(Screen::Settings, kavero::Icon::Settings, "tab.settings");
}

void AppUI::StyleTabBar(Screen s)
{
    if (!_tabBar) {
        return;
    }
    const bool scan = s == Screen::Scan;
    _tabBg->color = scan ? Theme::Glass() : Theme::Card();
    _tabOutline->color = scan ? Transparent : Theme::Line();
    _tabCenter->color = scan ? White : Theme::Ink();
    _tabCenterIcon->color = scan ? Theme::Hex(0x172042) : Theme::OnAccent();
    for (Screen side : {Screen::History, Screen::Settings}) {
        const bool current = side == s;
        const Color c = scan ? Color{1, 1, 1, 0.82f} : (current ? Theme::Ink() : Theme::Muted());
        _tabIcons[side]->color = c;
        _tabLabels[side]->color = c;
        _tabLabels[side]->settings.font = !scan && current ? UIFactory::FontSemiBold() : UIFactory::Font();
    }
}

void AppUI::Show(Screen s)
{
    ShowScreen(s, true);
}

void AppUI::ShowScreen(Screen s, bool announce)
{
    if (s != Screen::Table && _screen == Screen::Table && _app) {
        _app->CloseTable();
    }
    if ((s == Screen::History || s == Screen::Settings) && _app && _app->PinMode()) {
        _app->SetPinMode(false);
    }
    _screen = s;
    for (auto& [screen, root] : _screens) {
        if (root) {
            root->SetActive(screen == s);
        }
    }
    if (_tabBar) {
        _tabBar->SetActive(s == Screen::Scan || s == Screen::History || s == Screen::Settings);
    }
    const bool camera = s == Screen::Scan || s == Screen::Table;
    if (_fullBg) {
        _fullBg->Owner().SetActive(!camera);
        _topInset->color = s == Screen::Scan ? CameraScrim : s == Screen::Product ? productTint : Theme::Bg();
        _bottomInset->Owner().SetActive(true);
        _bottomInset->color = camera ? Transparent : Theme::Bg();
    }
    StyleTabBar(s);
    if (_app) {
        _app->SetScanning(s == Screen::Scan);
    }
    if (s == Screen::Product) {
        productBuiltFor.clear();
    }
    _views[static_cast<int>(s)]->OnShow(*this);
    if (announce) {
        engine::EventLog::Write("ScreenShown", {{"screen", std::string(ScreenName(s))}});
    }
    Refresh();
}

void AppUI::SetProductTint(Color c)
{
    productTint = c;
    if (_screen == Screen::Product && _topInset) {
        _topInset->color = c;
    }
}

void AppUI::Refresh()
{
    if (_screens.empty()) {
        return;
    }
    if (_screen == Screen::Scan || _screen == Screen::Product || _screen == Screen::Table) {
        _views[static_cast<int>(_screen)]->Refresh(*this);
    }
}

void AppUI::OnProductOpened()
{
    if (_screen == Screen::Scan || _screen == Screen::History) {
        productReturn = _screen;
        Show(Screen::Product);
    } else if (_screen == Screen::Product) {
        productBuiltFor.clear();
        Refresh();
    }
}

void AppUI::OnHistoryChanged()
{
    if (_screen == Screen::History && !_screens.empty()) {
        _views[static_cast<int>(Screen::History)]->OnHistoryChanged(*this);
    }
}

void AppUI::Back()
{
    if (OpenDialog()) {
        CloseDialog();
        return;
    }
    switch (_screen) {
    case Screen::Product:
        Show(productReturn);
        break;
    case Screen::Table: {
        const Product p = _app ? _app->OpenProduct() : nullptr;
        if (p && p->AggregateKind == "basket") {
            Show(Screen::Scan);
        } else if (!p || p->IsDiary) {
            Show(Screen::History);
        } else {
            Show(Screen::Product);
        }
        break;
    }
    case Screen::History:
    case Screen::Settings:
        Show(Screen::Scan);
        break;
    case Screen::How:
        Show(howReturn);
        break;
    case Screen::Additive:
        Show(additiveReturn);
        break;
    case Screen::Profile:
        Show(profileReturn);
        break;
    case Screen::Scan:
    case Screen::Onboarding:
        break;
    }
}

void AppUI::OpenProfile(Screen back)
{
    profileReturn = back;
    Show(Screen::Profile);
}

void AppUI::OpenAdditive(const AdditiveInfo& a, Screen back)
{
    additive = a;
    additiveReturn = back;
    Show(Screen::Additive);
}

Element* AppUI::ScreenRoot(Screen s) const
{
    const auto it = _screens.find(s);
    return it == _screens.end() ? nullptr : it->second;
}

void AppUI::SetDialog(Element* dialog, const std::string& name)
{
    _dialog = dialog->Weak();
    _dialogName = name;
    engine::EventLog::Write("DialogOpened", {{"name", name}});
}

void AppUI::RemoveDialog()
{
    if (Element* dialog = OpenDialog()) {
        Kill(dialog);
        engine::EventLog::Write("DialogClosed", {{"name", _dialogName}});
    }
    _dialog.reset();
    _dialogName.clear();
}

void AppUI::CloseDialog()
{
    StopPackageSearch();
    if (Element* dialog = OpenDialog()) {
        Kill(dialog);
        engine::EventLog::Write("DialogClosed", {{"name", _dialogName}});
    }
    _dialog.reset();
    _dialogName.clear();
    if (_app) {
        _app->SetScanning(_screen == Screen::Scan);
    }
}

Element* AppUI::DialogCard(const std::string& title, const std::string& description, const std::string& name)
{
    CloseDialog();
    if (_app) {
        _app->SetScanning(false);
    }
    Image* scrim = UIFactory::Image(_canvas, "EntryDialog", DialogScrim, false);
    Element* dialog = UIFactory::Stretch(&scrim->Owner(), 0, 0, 0, 0);
    Element* card = Kit::SurfaceBox(dialog, "Card", Theme::Card(), 44, 44, 24, 56);
    card->SetAnchors({0.05f, 0.5f}, {0.95f, 0.5f});
    card->SetPivot({0.5f, 0.5f});
    card->SetAnchoredPosition({0, 0});
    card->SetSizeDelta({0, 0});
    card->Add<ContentSizeFitter>().verticalFit = ContentSizeFitter::Fit::PreferredSize;
    Kit::Label(card, title, 42, Theme::Ink(), FontStyle::Bold, Alignment::UpperLeft)->Owner().SetName("Title");
    if (!description.empty()) {
        Kit::Label(card, description, 30, Theme::Muted(), FontStyle::Normal, Alignment::UpperLeft)
            ->Owner()
            .SetName("Description");
    }
    SetDialog(dialog, name);
    return card;
}

void AppUI::Kill(Element* e)
{
    if (!e) {
        return;
    }
    _dying.push_back(e->shared_from_this());
    e->SetActive(false);
    e->Destroy();
}

void AppUI::Clear(Element* t)
{
    while (t->ChildCount() > 0) {
        Kill(t->Child(t->ChildCount() - 1));
    }
}

void AppUI::UpdateInsets()
{
    if (!_topInset) {
        return;
    }
    const float h = _canvas->Size().y;
    const float s = std::max(float(engine::Screen::Height()), 2.0f);
    const canvas::Vec2 screen{float(std::max(engine::Screen::Width(), 1)), s};
    const engine::Rect area = engine::Screen::SafeArea();
    const canvas::Rect safe = SafeArea::screenSafeArea ? SafeArea::screenSafeArea(screen)
                                                       : canvas::Rect{area.x, area.y, area.width, area.height};
    const float top = std::max(0.0f, h * (s - (safe.y + safe.height)) / s);
    const float bottom = std::max(0.0f, h * safe.y / s);
    _topInset->Owner().SetSizeDelta({0, top});
    _bottomInset->Owner().SetSizeDelta({0, bottom});
}

void AppUI::SetBottomStrip(Color c)
{
    if (_bottomInset) {
        _bottomInset->color = c;
    }
}

void AppUI::BadgeTaps()
{
    if (!_app || _screen != Screen::Scan || OpenDialog()) {
        return;
    }
    std::optional<canvas::Vec2> point;
    const auto& touches = engine::Input::Touches();
    if (touches.size() == 1) {
        const engine::Touch& t = touches.front();
        const float moved = t.deltaPosition.x * t.deltaPosition.x + t.deltaPosition.y * t.deltaPosition.y;
        if (t.phase == engine::TouchPhase::Ended && moved < 400) {
            point = canvas::Vec2{t.position.x, t.position.y};
        }
    } else if (touches.empty() && engine::Input::GetMouseButtonUp(0)) {
        const auto m = engine::Input::MousePosition();
        point = canvas::Vec2{m.x, m.y};
    }
    if (point && !EventSystem::Raycast(*point)) {
        _app->TryOpenBadgeAt(*point);
    }
}

void AppUI::Update()
{
    _dying.clear();
    if (!_started) {
        return;
    }
    if (engine::Input::BackPressed()) {
        Back();
    }
    if (_app && (engine::Input::TouchCount() > 0 || engine::Input::GetMouseButton(0))) {
        _app->HoldCameraMatches(1.5f);
    }
    BadgeTaps();
    UpdateInsets();
    for (auto& view : _views) {
        view->Frame(*this);
    }
}

void AppUI::OnFocus()
{
    Theme::RefreshSystem();
}

} // namespace kavero
