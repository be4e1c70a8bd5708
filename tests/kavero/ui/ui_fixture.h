#pragma once

#include "engine/canvas/canvas.h"
#include "engine/canvas/text.h"
#include "engine/scene/input/input.h"
#include "engine/scene/input/screen.h"
#include "kavero/app/loc.h"
#include "kavero/ui/app_ui.h"
#include "kavero/ui/recording_controller.h"
#include "kavero/ui/theme.h"
#include "kavero/ui/ui_factory.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kavero::testing {

/// The interface of a fresh install on a 1080 × 1920 portrait phone, in English and the light theme,
/// talking to a recording controller. Each test builds the interface when its state is ready.
struct UiFixture : ::testing::Test {
    FreshApp fresh;
    RecordingController app;
    std::unique_ptr<AppUI> ui;
    /// Where `Find` looks from, under the canvas root: "Safe/Scan/" for a test of one screen, say.
    std::string screenPath;

    void SetUp() override
    {
        Theme::ResetForTests();
        Theme::SetSystemQueryForTests([] { return false; });
        engine::Screen::SetSize(1080, 1920);
        SafeArea::screenSafeArea = nullptr;
        Loc::Select("en");
    }
    void TearDown() override
    {
        ui.reset();
        engine::Input::ResetForTests();
        SafeArea::screenSafeArea = nullptr;
        engine::Screen::ResetForTests();
        Theme::ResetForTests();
    }

    void StartUi()
    {
        ui = std::make_unique<AppUI>();
        ui->Configure(&app);
        ui->Start();
    }
    void Layout()
    {
        ui->GetCanvas().SetScreenSize(engine::Screen::Width(), engine::Screen::Height());
        ui->GetCanvas().Update(0);
        ui->GetCanvas().UpdateLayout();
    }
    engine::canvas::Element* Find(std::string_view path) { return ui->CanvasRoot()->Find(screenPath + std::string(path)); }
    bool Visible(std::string_view path)
    {
        engine::canvas::Element* e = Find(path);
        return e && e->ActiveInHierarchy();
    }
    std::string TextOf(std::string_view path)
    {
        engine::canvas::Element* e = Find(path);
        auto* text = e ? e->Get<engine::canvas::Text>() : nullptr;
        return text ? text->text : "<none>";
    }

    /// Every text under `e`, in tree order; with `shownOnly`, only those of active elements.
    static std::vector<std::string> Texts(const engine::canvas::Element* e, bool shownOnly = false)
    {
        std::vector<std::string> out;
        CollectTexts(e, shownOnly, out);
        return out;
    }
    static bool Shows(const engine::canvas::Element* e, const std::string& text, bool shownOnly = false)
    {
        const auto texts = Texts(e, shownOnly);
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

private:
    static void CollectTexts(const engine::canvas::Element* e, bool shownOnly, std::vector<std::string>& out)
    {
        if (auto* t = e->Get<engine::canvas::Text>(); t && (!shownOnly || e->ActiveSelf())) {
            out.push_back(t->text);
        }
        for (const auto& child : e->Children()) {
            CollectTexts(child.get(), shownOnly, out);
        }
    }
};

} // namespace kavero::testing
