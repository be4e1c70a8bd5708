#include "engine/canvas/canvas_renderer.h"
#include "engine/core/clock.h"
#include "engine/render/render_target.h"
#include "engine/render/window.h"
#include "engine/scene/input/screen.h"
#include "engine/scene/scene.h"
#include "kavero/app/basket.h"
#include "kavero/app/loc.h"
#include "kavero/app/settings.h"
#include "kavero/assessment/additives.h"
#include "kavero/ui/app_ui.h"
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
// What stands in for the camera image behind the two camera screens: a light table top, the
// hardest ground for the white texts on glass.
constexpr Color CameraStandIn{0.78f, 0.74f, 0.68f, 1};

// The scan and table screens in their states, in the three languages and both palettes, on a
// phone-sized screen: no text may run out of its box, no box off the screen. With KAVERO_SCREENSHOTS
// set, each state is also written there as a PNG.
struct CameraScreensRender : engine::testing::RenderTest {
    testing::FreshApp fresh;
    testing::RecordingController app;

    CameraScreensRender() : RenderTest(Width, Height) {}

    void SetUp() override
    {
        RenderTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        Settings::SetOnboardingDone(true);
    }
    void ReleaseGpu() override
    {
        CanvasRenderer::ReleaseGpu();
        Theme::ResetForTests();
    }

    static Product Nutella()
    {
        auto p = std::make_shared<ProductData>();
        p->Barcode = "3017620422003";
        p->Name = "Nutella pâte à tartiner aux noisettes et au cacao";
        p->Brand = "Ferrero";
        p->Sugars = 56.3f;
        p->Salt = 0.107f;
        p->Fat = 30.9f;
        p->PackageGrams = 400;
        p->ServingGrams = 15;
        return p;
    }

    void Settle(AppUI& ui)
    {
        for (int i = 0; i < 2; ++i) {
            ui.GetCanvas().SetScreenSize(Width, Height);
            ui.GetCanvas().UpdateLayout();
            ui.Update();
        }
        ui.GetCanvas().UpdateLayout();
    }

    void ExpectFits(Element* e, const std::string& where)
    {
        if (!e->ActiveSelf()) {
            return;
        }
        if (auto* t = e->Get<Text>(); t && !t->text.empty()) {
            const Vec2 size = e->Size();
            if (!t->settings.wrap && t->settings.verticalOverflow) {
                EXPECT_LE(t->PreferredWidth(), size.x + 1) << where << ": " << t->text;
            }
            if (t->settings.verticalOverflow) {
                EXPECT_LE(t->PreferredHeight(), size.y + 1) << where << ": " << t->text << " in " << e->Parent()->Name();
            }
        }
        for (const auto& c : e->Children()) {
            ExpectFits(c.get(), where);
        }
    }
    // Every shown element of the screen lies on the screen.
    void ExpectOnScreen(Element* e, const std::string& where)
    {
        if (!e->ActiveSelf()) {
            return;
        }
        const Rect r = e->LocalRect();
        const Vec2 low = e->LocalToRoot().Apply(r.Min());
        if (r.width > 0 && e->Name() != "Sheet" && e->Name() != "GuessSheet") {
            EXPECT_GE(low.x, -540 - 1.0f) << where << ": " << e->Name() << " off the left";
            EXPECT_LE(low.x + r.width, 540 + 1) << where << ": " << e->Name() << " off the right";
        }
        for (const auto& c : e->Children()) {
            ExpectOnScreen(c.get(), where);
        }
    }

    void Shot(AppUI& ui, AppUI::Screen s, const std::string& name)
    {
        Settle(ui);
        Element* root = ui.ScreenRoot(s);
        ExpectFits(root, name);
        ExpectOnScreen(root, name);
        if (const char* folder = std::getenv("KAVERO_SCREENSHOTS")) {
            auto target = engine::RenderTarget::Create(Width, Height);
            CanvasRenderer::RenderToTarget(ui.GetCanvas(), *target, CameraStandIn);
            target->ReadPixels().SavePng(std::filesystem::path(folder) / (name + ".png"));
        }
    }
};

TEST_F(CameraScreensRender, ScanScreenStatesFitInEveryLanguageAndPalette)
{
    for (const char* lang : {"lv", "en", "ru"}) {
        for (const bool dark : {false, true}) {
            Theme::ResetForTests();
            Theme::SetSystemQueryForTests([dark] { return dark; });
            Loc::Select(lang);
            Basket::Clear();
            app = testing::RecordingController();
            AppUI ui;
            ui.Configure(&app);
            ui.Start();
            const std::string tail = std::string("_") + lang + (dark ? "_dark" : "_light");
            using Mode = UiController::ScanMode;

            Shot(ui, AppUI::Screen::Scan, "scan_start" + tail);

            app.lastSeen = Nutella();
            ProductScore score;
            score.Total = 24;
            score.HasRating = true;
            score.Rating = ProductScore::RatingFor(24);
            app.lastSeenScore = score;
            app.status = Loc::T("status.loading");
            app.changed.Raise();
            Shot(ui, AppUI::Screen::Scan, "scan_found" + tail);

            app.status.clear();
            for (int i = 0; i < 4; ++i) {
                auto m = std::make_shared<PackageSearch::Match>();
                m->code = "475000000000" + std::to_string(i);
                m->name = i % 2 ? "Rudzu maize ar sēklām un graudiem, sagriezta" : "Кефир 2,5 % жирности";
                m->brand = "Laima";
                m->quantity = "500 g";
                app.cameraMatches.push_back(m);
            }
            app.cameraHint = "camera.choose";
            app.changed.Raise();
            Shot(ui, AppUI::Screen::Scan, "scan_matches" + tail);

            app.cameraMatches.clear();
            app.cameraHint = "camera.aim";
            app.missing = "4750123456786";
            app.changed.Raise();
            Shot(ui, AppUI::Screen::Scan, "scan_missing" + tail);

            app.mode = Mode::Nutrition;
            app.changed.Raise();
            Shot(ui, AppUI::Screen::Scan, "scan_nutrition" + tail);

            app.missing.clear();
            app.mode = Mode::Label;
            app.uprightSize = {720, 1280};
            const char* codes[] = {"E150d", "E330", "E102", "E471"};
            for (int i = 0; i < 4; ++i) {
                const AdditiveInfo info = Additives::Get(codes[i]);
                app.labelHits.push_back({codes[i], info, {0.1f + 0.2f * float(i % 2), 0.3f + 0.08f * float(i), 0.15f, 0.03f}});
            }
            app.labelVersion = 1;
            app.labelTime = float(engine::Time::Real().Now());
            app.changed.Raise();
            Shot(ui, AppUI::Screen::Scan, "scan_label" + tail);

            app.mode = Mode::Basket;
            for (int i = 0; i < 3; ++i) {
                auto p = Nutella();
                p->Barcode = "475000000001" + std::to_string(i);
                p->Sugars = i == 0 ? -1 : 20;
                Basket::Add(*p, &score);
            }
            app.changed.Raise();
            Shot(ui, AppUI::Screen::Scan, "scan_basket" + tail);

            app.mode = Mode::Scan;
            app.pinMode = true;
            app.pinned = 2;
            app.changed.Raise();
            Shot(ui, AppUI::Screen::Scan, "scan_pin" + tail);
        }
    }
}

TEST_F(CameraScreensRender, TableScreenStatesFitInEveryLanguageAndPalette)
{
    for (const char* lang : {"lv", "en", "ru"}) {
        for (const bool dark : {false, true}) {
            Theme::ResetForTests();
            Theme::SetSystemQueryForTests([dark] { return dark; });
            Loc::Select(lang);
            app = testing::RecordingController();
            app.product = Nutella();
            app.tableGrams = 225.2f;
            app.tableUnits = 56.3f;
            app.tableDaily = 450;
            app.unitsText = Loc::T("unit.sugar", Loc::Number(56.3f, 2));
            AppUI ui;
            ui.Configure(&app);
            ui.Start();
            ui.Show(AppUI::Screen::Table);
            const std::string tail = std::string("_") + lang + (dark ? "_dark" : "_light");

            Shot(ui, AppUI::Screen::Table, "table_search" + tail);

            app.tablePlaced = true;
            app.guessPending = true;
            app.changed.Raise();
            Shot(ui, AppUI::Screen::Table, "table_guess" + tail);

            app.guessPending = false;
            app.guess = 40;
            auto other = Nutella();
            other->Name = "Rudzu maize ar sēklām";
            app.compareProduct = other;
            app.compareGrams = 6;
            app.compareDaily = 12;
            app.comparePortionText = Loc::T("portion.label", "100", "g");
            app.changed.Raise();
            Shot(ui, AppUI::Screen::Table, "table_placed" + tail);

            auto diary = Nutella();
            diary->IsDiary = true;
            diary->AggregateKind = "diary";
            diary->Name = Loc::T("diary.today_total");
            app.product = diary;
            app.compareProduct = nullptr;
            app.guess = -1;
            app.changed.Raise();
            Shot(ui, AppUI::Screen::Table, "table_diary" + tail);
        }
    }
}

} // namespace
} // namespace kavero
