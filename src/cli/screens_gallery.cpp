#include "cli/screens_gallery.h"

#include "engine/canvas/scroll_area.h"
#include "engine/render/application.h"
#include "engine/scene/frame_loop.h"
#include "kavero/app/basket.h"
#include "kavero/app/diary.h"
#include "kavero/app/loc.h"
#include "kavero/app/settings.h"
#include "kavero/assessment/additives.h"
#include "kavero/controller/app_controller.h"
#include "kavero/products/nutrition_values.h"
#include "kavero/ui/app_ui.h"
#include "kavero/ui/dialogs/form_dialogs.h"
#include "kavero/ui/dialogs/list_dialogs.h"

#include <filesystem>
#include <functional>
#include <vector>

namespace kavero::cli {

namespace {

using S = AppUI::Screen;

// The product every screen shows: the demo spread, with its additives and alternatives. The demo cola
// is opened before it, so that the lists (history, comparison, basket, diary) have more than one row.
constexpr const char* DemoBarcode = "3017620422003";
constexpr const char* OtherBarcode = "5449000000996";
constexpr int SettleFrames = 4;
constexpr int MaxPages = 6;
constexpr int TableFrames = 240;

void Frames(int n)
{
    engine::FrameLoop::Main().RunFramesUntil([] { return false; }, n);
}

bool Save(engine::Application& app, const std::filesystem::path& file, std::ostream& err)
{
    if (!app.Screenshot().SavePng(file)) {
        err << "kavero: cannot write " << file.string() << "\n";
        return false;
    }
    return true;
}

// The scroll area of a screen, if it has one that runs past the screen.
engine::canvas::ScrollArea* LongScroll(AppUI& ui, S s)
{
    engine::canvas::Element* root = ui.ScreenRoot(s);
    engine::canvas::Element* scroll = root ? root->Find("Scroll") : nullptr;
    auto* area = scroll ? scroll->Get<engine::canvas::ScrollArea>() : nullptr;
    if (!area || !area->content) {
        return nullptr;
    }
    return area->content->Size().y > scroll->Size().y + 1 ? area : nullptr;
}

} // namespace

int RunScreensGallery(engine::Application& app, AppUI& ui, AppController& controller, const std::string& folder,
                      std::ostream& err)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder, ec)) {
        err << "kavero: cannot make the folder " << folder << "\n";
        return 2;
    }
    const std::filesystem::path out = folder;
    Settings::SetOnboardingDone(true);
    Frames(SettleFrames);
    // Each product opened goes into the basket and, one portion of it, into today's diary.
    for (const char* code : {OtherBarcode, DemoBarcode}) {
        controller.OpenBarcode(code);
        engine::FrameLoop::Main().RunFramesUntil(
            [&] { return controller.Product && controller.Product->Barcode == code && !controller.Loading; }, 600);
        Frames(SettleFrames);
        if (controller.Product && controller.Product->Barcode == code) {
            Basket::Add(*controller.Product, controller.Score ? &*controller.Score : nullptr);
            Diary::Add(*controller.Product, controller.Product->HasPortion(Portion::Serving) ? Portion::Serving
                                                                                              : Portion::Package);
        }
    }

    std::vector<S> screens = {S::Onboarding, S::Scan,    S::Product, S::Table,   S::History,
                              S::Settings,   S::How,     S::Profile, S::Additive};
    for (S s : screens) {
        if (s == S::Additive) {
            if (!controller.Score || controller.Score->AdditiveList.empty()) {
                continue;
            }
            ui.OpenAdditive(controller.Score->AdditiveList.front(), S::Product);
        } else if (s == S::Table) {
            // The table as it opens for the product: the surface found, the pile (or the guess) shown.
            controller.OpenTable();
            ui.Show(s);
            Frames(TableFrames);
        } else {
            ui.Show(s);
        }
        Frames(SettleFrames);
        const std::string name(AppUI::ScreenName(s));
        if (!Save(app, out / (name + ".png"), err)) {
            return 2;
        }
        if (auto* area = LongScroll(ui, s)) {
            // The later pages of a long screen, a screen's height apart.
            const float page = area->Owner().Size().y;
            const float extra = area->content->Size().y - page;
            for (int i = 2; i <= MaxPages && (i - 1) * page < extra + page; ++i) {
                area->SetVerticalNormalizedPosition(std::max(0.0f, 1 - (i - 1) * page / extra));
                Frames(SettleFrames);
                if (!Save(app, out / (name + "-" + std::to_string(i) + ".png"), err)) {
                    return 2;
                }
            }
            area->SetVerticalNormalizedPosition(1);
        }
    }

    ui.Show(S::Product);
    Frames(SettleFrames);
    NutritionValues read;
    read.EnergyKcal = 539;
    read.Fat = 30.9f;
    read.Sugars = 56.3f;
    read.Salt = 0.107f;
    const std::vector<std::pair<std::string, std::function<void()>>> dialogs = {
        {"ConfirmDialog", [&] { FormDialogs::Confirm(ui, Loc::T("settings.clear_confirm"), Loc::T("settings.clear_yes"), nullptr); }},
        {"AmountDialog", [&] { FormDialogs::AmountDialog(ui); }},
        {"BarcodeDialog", [&] { FormDialogs::BarcodeDialog(ui); }},
        {"NutritionDialog", [&] { FormDialogs::NutritionDialog(ui, read); }},
        {"NormDialog", [&] { FormDialogs::NormDialog(ui, nullptr); }},
        {"PackageSearchDialog", [&] { ListDialogs::PackageSearchDialog(ui, "nutella", "", false); }},
        {"CompareDialog", [&] { ListDialogs::CompareDialog(ui); }},
        {"BasketDialog", [&] { ListDialogs::BasketDialog(ui); }},
        {"AddToDiaryDialog", [&] { ListDialogs::AddToDiaryDialog(ui, controller.Product); }},
        {"DiaryEntriesDialog", [&] { ListDialogs::DiaryEntriesDialog(ui); }},
        {"DemoDialog", [&] { ListDialogs::DemoDialog(ui); }},
    };
    for (const auto& [name, open] : dialogs) {
        open();
        Frames(SettleFrames);
        if (!Save(app, out / (name + ".png"), err)) {
            return 2;
        }
        ui.CloseDialog();
        Frames(1);
    }
    return 0;
}

} // namespace kavero::cli
