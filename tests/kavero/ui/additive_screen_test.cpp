#include "engine/core/files.h"
#include "engine/core/resources.h"
#include "kavero/app/hosts.h"
#include "kavero/app/loc.h"
#include "kavero/app/settings.h"
#include "kavero/assessment/additives_db.h"
#include "kavero/ui/app_ui.h"
#include "kavero/ui/screens/additive_screen.h"
#include "kavero/ui/ui_fixture.h"
#include "support/test_env.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

namespace kavero {
namespace {

using namespace engine::canvas;

struct AdditivePage : testing::UiFixture {
    std::vector<std::string> opened;

    void SetUp() override
    {
        UiFixture::SetUp();
        AdditivesDb::ResetForTests();
        Settings::SetOnboardingDone(true);
        Kit::openUrl = [this](const std::string& url) {
            opened.push_back(url);
            return true;
        };
        app.product = std::make_shared<ProductData>(); // the additive returns to an open product
        StartUi();
    }
    void TearDown() override
    {
        UiFixture::TearDown();
        Kit::openUrl = nullptr;
        AdditivesDb::ResetForTests();
        engine::Resources::SetRoot({});
    }

    Element* Content() { return ui->ScreenRoot(AppUI::Screen::Additive)->Find("Scroll/Viewport/Content"); }
    void Open(const std::string& code, Risk risk = Risk::Unknown, std::string reason = "unknown")
    {
        AdditiveInfo a;
        a.Code = code;
        a.Risk = risk;
        a.Reason = std::move(reason);
        ui->OpenAdditive(a, AppUI::Screen::Product);
        ui->GetCanvas().SetScreenSize(1080, 1920);
        ui->GetCanvas().UpdateLayout();
    }
    // The rows of a group as (title, subtitle, value) texts.
    std::vector<std::vector<std::string>> Rows(const char* group)
    {
        std::vector<std::vector<std::string>> rows;
        for (const auto& child : Content()->Find(group)->Children()) {
            if (child->Name() != "Row") {
                continue;
            }
            std::vector<std::string> texts;
            for (const auto& t : child->Find("Texts")->Children()) {
                texts.push_back(t->Get<Text>()->text);
            }
            if (Element* v = child->Find("Value")) {
                texts.push_back(v->Get<Text>()->text);
            }
            rows.push_back(texts);
        }
        return rows;
    }
    void TapLink(std::size_t index)
    {
        std::size_t seen = 0;
        for (const auto& child : Content()->Find("Links")->Children()) {
            if (child->Name() == "Row" && seen++ == index) {
                child->Get<Button>()->onClick();
                return;
            }
        }
        FAIL() << "no link " << index;
    }
};

TEST_F(AdditivePage, AnAdditiveTheDatabaseDoesNotKnow)
{
    Loc::Select("en");
    Open("en:e777");
    EXPECT_EQ(ui->Current(), AppUI::Screen::Additive);
    Element* tile = Content()->Find("Head/Code");
    ASSERT_NE(tile, nullptr);
    EXPECT_FLOAT_EQ(tile->Size().x, 176);
    EXPECT_EQ(tile->Find("Text")->Get<Text>()->text, "E777");
    EXPECT_FLOAT_EQ(tile->Find("Text")->Get<Text>()->settings.size, 46);
    // An unrated additive's box is a plain card with ink texts.
    EXPECT_EQ(Content()->Find("Risk/Bg")->Get<Image>()->color, Theme::Card());
    const auto facts = Rows("Facts");
    ASSERT_EQ(facts.size(), 1u);
    EXPECT_EQ(facts[0], (std::vector<std::string>{Loc::T("additive.adi"), Loc::T("additive.adi_none")}));
    const auto links = Rows("Links");
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0][1], Loc::T("additive.wiki_search"));
    EXPECT_EQ(links[1][0], "Open Food Facts");
    TapLink(0);
    TapLink(1);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].rfind("https://en.wikipedia.org/w/index.php?search=E777%20", 0), 0u) << opened[0];
    EXPECT_EQ(opened[1], Hosts::Web() + "/facets/additives/en:e777");
    ui->Back();
    EXPECT_EQ(ui->Current(), AppUI::Screen::Product);
}

TEST_F(AdditivePage, ShippedRecordsGiveFactsAndLinks)
{
    Loc::Select("lv");
    Open("E150d", Risk::Moderate, "caramel_4mei");
    EXPECT_FLOAT_EQ(Content()->Find("Head/Code/Text")->Get<Text>()->settings.size, 40);
    const Color c = Kit::Of(ProductScore::ColorFor(Risk::Moderate));
    EXPECT_EQ(Content()->Find("Head/Code")->Get<Image>()->color, c);
    EXPECT_EQ(Content()->Find("Head/Code/Text")->Get<Text>()->color, Kit::OnRisk(Risk::Moderate));
    EXPECT_EQ(Content()->Find("Risk/Bg")->Get<Image>()->color, Theme::Tint(c, 0.2f));
    const auto facts = Rows("Facts");
    ASSERT_GE(facts.size(), 4u);
    EXPECT_EQ(facts[1], (std::vector<std::string>{Loc::T("additive.adi"), Loc::T("additive.adi_context"),
                                                  Loc::T("additive.adi_value", Loc::Number(300, 1))}));
    EXPECT_EQ(facts[2][1], Loc::T("additive.over_no"));
    EXPECT_EQ(facts.back().back(), "2012");

    // Only an English article: the Latvian page links to the English encyclopedia.
    opened.clear();
    Open("E330");
    EXPECT_FLOAT_EQ(Content()->Find("Head/Code/Text")->Get<Text>()->settings.size, 46);
    const auto links = Rows("Links");
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[1][0], Loc::T("additive.efsa"));
    TapLink(0);
    TapLink(1);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].rfind("https://en.wikipedia.org/wiki/", 0), 0u) << opened[0];
    EXPECT_EQ(opened[0].find(' '), std::string::npos);
    EXPECT_EQ(opened[1], "https://dx.doi.org/10.2903/j.efsa.2013.3152");
    EXPECT_EQ(AdditiveScreen::CodeTextSize(6), 34);
}

TEST_F(AdditivePage, ARecordWithoutANumericIntakeStillShowsItsOtherFacts)
{
    testing::TempDir root;
    const std::string shipped = std::getenv("KAVERO_RESOURCES");
    std::filesystem::copy_file(std::filesystem::path(shipped) / "Strings.json", root / "Strings.json");
    std::ofstream(root / "AdditivesDb.json") << R"json({"items":[{"code":"E123","names":{"en":"Amaranth"},
        "adi":"not specified","overexposure":"en:yes","vegan":"no","vegetarian":"yes","palm":"maybe",
        "efsa_date":"201","efsa_title":"Re-evaluation","efsa_url":"http://example.org/plain",
        "wiki":{"en":"Amaranth (dye)"}}]})json";
    engine::Resources::SetRoot(root.Path());
    Loc::Select("en");
    Open("E123", Risk::High, "children_attention");
    const auto facts = Rows("Facts");
    ASSERT_EQ(facts.size(), 6u);
    EXPECT_EQ(facts[0][1], Loc::T("additive.adi_none"));
    EXPECT_EQ(facts[1][1], Loc::T("additive.over_yes"));
    EXPECT_EQ(facts[2][1], Loc::T("value.no"));
    EXPECT_EQ(facts[4][0], Loc::T("additive.palm"));
    EXPECT_EQ(facts[5].back(), "201");
    TapLink(0);
    EXPECT_EQ(opened.back(), "https://en.wikipedia.org/wiki/Amaranth_%28dye%29");
    // The opener refuses what is not https; the screen hands it the address as it stands.
    Kit::openUrl = nullptr;
    EXPECT_FALSE(Kit::OpenLink("http://example.org/plain"));
}

} // namespace
} // namespace kavero
