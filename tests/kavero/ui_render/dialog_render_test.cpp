#include "engine/canvas/canvas_renderer.h"
#include "engine/canvas/input_field.h"
#include "engine/render/render_target.h"
#include "engine/render/window.h"
#include "engine/scene/input/screen.h"
#include "engine/scene/scene.h"
#include "kavero/app/basket.h"
#include "kavero/app/diary.h"
#include "kavero/app/loc.h"
#include "kavero/app/settings.h"
#include "kavero/assessment/additives.h"
#include "kavero/products/scan_history.h"
#include "kavero/ui/app_ui.h"
#include "kavero/ui/dialogs/form_dialogs.h"
#include "kavero/ui/dialogs/list_dialogs.h"
#include "kavero/ui/recording_controller.h"
#include "support/render_test.h"
#include "support/test_env.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace kavero {
namespace {

using namespace engine::canvas;

constexpr int Width = 540;
constexpr int Height = 960;

// Every dialog in the three languages and both palettes, on a phone-sized screen: nothing may run out
// of its box or off the screen. With KAVERO_SCREENSHOTS set, each is also written there as a PNG.
struct DialogRender : engine::testing::RenderTest {
    testing::FreshApp fresh;
    testing::RecordingController app;

    DialogRender() : RenderTest(Width, Height) {}

    void SetUp() override
    {
        RenderTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        Settings::SetOnboardingDone(true);
        auto p = std::make_shared<ProductData>();
        p->Barcode = "3017620422003";
        p->Name = "Nutella";
        p->Sugars = 56.3f;
        p->PackageGrams = 400;
        p->ServingGrams = 15;
        app.product = p;
        app.missing = "4750123456786";
        for (int i = 0; i < 5; ++i) {
            auto h = std::make_shared<ProductData>(*p);
            h->Barcode = "475000000001" + std::to_string(i);
            h->Name = i % 2 ? "Rudzu maize ar sēklām" : "Кефир 2,5 %";
            h->Brand = "Laima";
            ScanHistory::Add(*h, 20 * i);
            ProductScore s;
            s.Total = 20 * i;
            s.HasRating = true;
            s.Rating = ProductScore::RatingFor(s.Total);
            Basket::Add(*h, &s);
        }
        Diary::Add(*p, Portion::Serving);
        auto m = std::make_shared<PackageSearch::Match>();
        m->code = "5449000000996";
        m->name = "Coca-Cola Original Taste";
        m->brand = "Coca-Cola";
        m->quantity = "330 ml";
        app.cameraMatches = {m};
    }
    void ReleaseGpu() override
    {
        CanvasRenderer::ReleaseGpu();
        Theme::ResetForTests();
    }

    static float Luminance(Color c)
    {
        auto channel = [](float v) { return v <= 0.03928f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
        return 0.2126f * channel(c.r) + 0.7152f * channel(c.g) + 0.0722f * channel(c.b);
    }
    // The opaque surface a text is drawn on: the nearest image below it in the tree.
    static const Image* Surface(const Element* e)
    {
        for (const Element* p = e; p; p = p->Parent()) {
            const Element* bg = p->Find("Bg");
            if (bg && bg->Parent() == p && bg->Get<Image>() && bg->Get<Image>()->color.a > 0.99f) {
                return bg->Get<Image>();
            }
            if (const auto* image = p->Get<Image>(); image && image->color.a > 0.99f) {
                return image;
            }
        }
        return nullptr;
    }

    void ExpectFits(Element* root, const std::string& where)
    {
        std::function<void(Element*)> walk = [&](Element* e) {
            if (!e->ActiveSelf()) {
                return;
            }
            if (auto* t = e->Get<Text>(); t && !t->text.empty()) {
                const Vec2 size = e->Size();
                if (!t->settings.wrap) {
                    EXPECT_LE(t->PreferredWidth(), size.x + 1) << where << ": " << t->text;
                }
                EXPECT_LE(t->PreferredHeight(), size.y + 1) << where << ": " << t->text << " in " << e->Parent()->Name();
                // Legible on what it stands on: a contrast of at least 3 (large text) to its surface.
                if (const Image* surface = Surface(e->Parent()); surface && t->color.a > 0.99f) {
                    const float a = Luminance(t->color) + 0.05f, b = Luminance(surface->color) + 0.05f;
                    EXPECT_GE(std::max(a, b) / std::min(a, b), 3.0f)
                        << where << ": " << t->text << " on " << surface->Owner().Name();
                }
            }
            for (const auto& c : e->Children()) {
                walk(c.get());
            }
        };
        walk(root);
    }

    void Check(AppUI& ui, const std::string& name)
    {
        ui.GetCanvas().SetScreenSize(Width, Height);
        ui.GetCanvas().UpdateLayout();
        ui.GetCanvas().UpdateLayout();
        Element* dialog = ui.OpenDialog();
        ASSERT_NE(dialog, nullptr) << name;
        Element* card = dialog->Find("Card");
        const Rect r = card->LocalRect();
        const Vec2 low = card->LocalToRoot().Apply(r.Min());
        EXPECT_GE(low.y, -960 + 40) << name << ": the card runs off the bottom";
        EXPECT_LE(low.y + r.height, 960 - 40) << name << ": the card runs off the top";
        ExpectFits(card, name);
        if (const char* folder = std::getenv("KAVERO_SCREENSHOTS")) {
            auto target = engine::RenderTarget::Create(Width, Height);
            CanvasRenderer::RenderToTarget(ui.GetCanvas(), *target, Theme::Bg());
            target->ReadPixels().SavePng(std::filesystem::path(folder) / ("dialog_" + name + ".png"));
        }
    }
};

TEST_F(DialogRender, EveryDialogFitsInEveryLanguageAndPalette)
{
    struct Dialog {
        const char* name;
        std::function<void(AppUI&)> open;
    };
    const Dialog dialogs[] = {
        {"confirm", [](AppUI& ui) { FormDialogs::Confirm(ui, Loc::T("settings.clear_confirm"), Loc::T("settings.clear_yes"), nullptr); }},
        {"amount", [](AppUI& ui) { FormDialogs::AmountDialog(ui); }},
        {"amount_error",
         [](AppUI& ui) {
             FormDialogs::AmountDialog(ui);
             ui.OpenDialog()->Find("Card/Input")->Get<InputField>()->SetText("abc");
             ui.OpenDialog()->Find("Card/Actions")->Child(1)->Get<Button>()->onClick();
         }},
        {"barcode", [](AppUI& ui) { FormDialogs::BarcodeDialog(ui); }},
        {"nutrition",
         [](AppUI& ui) {
             NutritionValues r;
             r.EnergyKcal = 539;
             r.Fat = 30.9f;
             r.Sugars = 56.3f;
             r.Salt = 0.107f;
             FormDialogs::NutritionDialog(ui, r);
         }},
        {"norm", [](AppUI& ui) { FormDialogs::NormDialog(ui, nullptr); }},
        {"package_search", [](AppUI& ui) { ListDialogs::PackageSearchDialog(ui, "coca cola", "", true); }},
        {"compare", [](AppUI& ui) { ListDialogs::CompareDialog(ui); }},
        {"basket", [](AppUI& ui) { ListDialogs::BasketDialog(ui); }},
        {"add_to_diary", [this](AppUI& ui) { ListDialogs::AddToDiaryDialog(ui, app.product); }},
        {"diary_entries", [](AppUI& ui) { ListDialogs::DiaryEntriesDialog(ui); }},
        {"demo", [](AppUI& ui) { ListDialogs::DemoDialog(ui); }},
    };
    for (const char* lang : {"lv", "en", "ru"}) {
        for (const bool dark : {false, true}) {
            Theme::ResetForTests();
            Theme::SetSystemQueryForTests([dark] { return dark; });
            Loc::Select(lang);
            AppUI ui;
            ui.Configure(&app);
            ui.Start();
            for (const Dialog& d : dialogs) {
                d.open(ui);
                Check(ui, std::string(d.name) + "_" + lang + (dark ? "_dark" : "_light"));
                ui.CloseDialog();
            }
        }
    }
}

TEST_F(DialogRender, TheAdditiveScreenFitsInEveryLanguageAndPalette)
{
    const char* codes[] = {"E150d", "E330", "E777", "E1442", "E471"};
    for (const char* lang : {"lv", "en", "ru"}) {
        for (const bool dark : {false, true}) {
            Theme::ResetForTests();
            Theme::SetSystemQueryForTests([dark] { return dark; });
            Loc::Select(lang);
            AppUI ui;
            ui.Configure(&app);
            ui.Start();
            for (const char* code : codes) {
                ui.OpenAdditive(Additives::Get(code), AppUI::Screen::Product);
                ui.GetCanvas().SetScreenSize(Width, Height);
                ui.GetCanvas().UpdateLayout();
                ui.GetCanvas().UpdateLayout();
                const std::string name = std::string("additive_") + code + "_" + lang + (dark ? "_dark" : "_light");
                ExpectFits(ui.ScreenRoot(AppUI::Screen::Additive), name);
                if (const char* folder = std::getenv("KAVERO_SCREENSHOTS")) {
                    auto target = engine::RenderTarget::Create(Width, Height);
                    CanvasRenderer::RenderToTarget(ui.GetCanvas(), *target, Theme::Bg());
                    target->ReadPixels().SavePng(std::filesystem::path(folder) / (name + ".png"));
                }
            }
        }
    }
}

} // namespace
} // namespace kavero
