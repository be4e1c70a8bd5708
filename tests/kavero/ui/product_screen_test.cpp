#include "engine/canvas/button.h"
#include "engine/scene/input/screen.h"
#include "kavero/app/loc.h"
#include "kavero/app/settings.h"
#include "kavero/assessment/profile.h"
#include "kavero/ui/app_ui.h"
#include "kavero/ui/ui_fixture.h"
#include "kavero/ui/ui_tree_dump.h"
#include "kavero/ui/screens/product_screen.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace kavero {
namespace {

using namespace engine::canvas;
using S = AppUI::Screen;

// The product screen as a person sees it, laid out without a GPU, over a controller the test sets.
struct ProductView : testing::UiFixture {
    void SetUp() override
    {
        UiFixture::SetUp();
        Settings::SetOnboardingDone(true);
    }

    static std::shared_ptr<ProductData> Spread()
    {
        auto p = std::make_shared<ProductData>();
        p->Barcode = "3017620422003";
        p->Name = "Hazelnut spread";
        p->Brand = "Ferrero";
        p->PackageGrams = 400;
        p->EnergyKcal = 539;
        p->Sugars = 56.3f;
        p->Fat = 30.9f;
        p->SaturatedFat = 10.6f;
        p->Salt = 0.107f;
        p->Protein = 6.3f;
        p->Fiber = 0;
        p->FruitVegPercent = 0;
        p->AdditivesKnown = true;
        return p;
    }
    void Open(std::shared_ptr<ProductData> p, std::optional<ProductScore> score = std::nullopt)
    {
        app.product = p;
        app.score = score ? *score : ProductScore::Compute(*p);
        if (!ui) {
            StartUi();
        }
        ui->Show(S::Product);
        Layout();
    }
    Element* Content() { return ui->CanvasRoot()->Find("Safe/Product/Scroll/Viewport/Content"); }
    Element* Hero() { return Content()->Find("Hero"); }
    Element* Sheet() { return Content()->Find("Sheet"); }
    bool Shows(const std::string& text) { return UiFixture::Shows(Content(), text); }
};

TEST_F(ProductView, TheMarkerStandsAtTheScoreOnTheScale)
{
    struct Case {
        int total;
        float anchor;
    };
    for (const Case c : {Case{0, 0}, Case{37, 0.37f}, Case{100, 1}}) {
        ProductScore sc = ProductScore::Compute(*Spread());
        sc.Total = c.total;
        sc.HasRating = true;
        sc.Rating = ProductScore::RatingFor(c.total);
        ui.reset();
        Open(Spread(), sc);
        Element* marker = Hero()->Find("Scale/Marker");
        ASSERT_NE(marker, nullptr) << c.total;
        EXPECT_FLOAT_EQ(marker->AnchorMin().x, c.anchor) << c.total;
        EXPECT_EQ(Hero()->Find("Score")->Child(0)->Get<Text>()->text, std::to_string(c.total));
    }
}

TEST_F(ProductView, AProductWithoutRatingShowsAQuestionMarkAndNoScale)
{
    auto p = std::make_shared<ProductData>();
    p->Barcode = "4750000000017";
    p->Name = "Unknown biscuits";
    Open(p);
    ASSERT_FALSE(app.score->HasRating);
    EXPECT_EQ(Hero()->Find("Score")->Child(0)->Get<Text>()->text, "?");
    EXPECT_EQ(Hero()->Find("Scale"), nullptr);
    EXPECT_EQ(ui->productTint, Theme::Panel());
    EXPECT_TRUE(Shows(Loc::T("score.insufficient")));
    EXPECT_TRUE(Shows(Loc::T("amount.unknown")));
    EXPECT_TRUE(Shows(Loc::T("ingredients.missing")));
    auto* table = Sheet()->Find("Table")->Get<Button>();
    EXPECT_FALSE(table->interactable) << "no nutrient to pile up";
}

TEST_F(ProductView, ARatedProductOfUnknownRatingIsNeutral)
{
    ProductScore sc = ProductScore::Compute(*Spread());
    sc.HasRating = true;
    sc.Rating = Rating::Unknown;
    Open(Spread(), sc);
    EXPECT_EQ(ui->productTint, Theme::Panel());
    ui.reset();
    Open(Spread());
    EXPECT_EQ(ui->productTint, Theme::Tint(Kit::Of(ProductScore::ColorFor(app.score->Rating)), 0.2f));
}

TEST_F(ProductView, ADrinksNegativesArePer100Millilitres)
{
    auto p = Spread();
    p->IsBeverage = true;
    p->IsVolume = true;
    Open(p);
    EXPECT_TRUE(Shows(Loc::T("section.negatives") + Loc::T("section.per100ml")));
    EXPECT_FALSE(Shows(Loc::T("section.negatives") + Loc::T("section.per100g")));
}

TEST_F(ProductView, AdditivesCountAgainstOrForTheProduct)
{
    const auto p = Spread();
    struct Case {
        std::vector<Risk> risks;
        bool unknown;
        bool negative;
        std::string subtitle, value;
    };
    const Case cases[] = {
        {{}, false, false, "level.no_additives", ""},
        {{Risk::None}, false, false, "level.safe_additives", ""},
        {{Risk::Limited, Risk::High, Risk::Limited}, false, true, "level.risk_high", "3"},
        {{Risk::Moderate, Risk::None}, false, true, "level.risk_moderate", "1"},
        {{}, true, true, "level.no_data", "?"},
    };
    for (const auto& c : cases) {
        ProductScore sc = ProductScore::Compute(*p);
        sc.AdditiveList.clear();
        for (Risk r : c.risks) {
            sc.AdditiveList.push_back({"en:e100", "", "colour", r, ""});
        }
        sc.AdditivesUnknown = c.unknown;
        const auto levels = ProductScreen::LevelsOf(*p, sc);
        const auto& rows = c.negative ? levels.Negatives : levels.Positives;
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [](const auto& r) { return r.Title == Loc::T("nutrient.additives"); });
        ASSERT_NE(row, rows.end()) << c.subtitle;
        EXPECT_EQ(row->Subtitle, Loc::T(c.subtitle));
        EXPECT_EQ(row->Value, c.value) << c.subtitle;
    }
}

TEST_F(ProductView, NoAdditivesIsSaidTwice)
{
    auto p = Spread();
    ProductScore sc = ProductScore::Compute(*p);
    sc.AdditiveList.clear();
    sc.AdditivesUnknown = false;
    Open(p, sc);
    EXPECT_TRUE(Shows(Loc::T("level.no_additives")));
    EXPECT_TRUE(Shows(Loc::T("additive.none")));
    EXPECT_TRUE(Shows(Loc::T("section.additives", 0)));
}

TEST_F(ProductView, TheProfileBannerPromptsUntilAProfileIsSet)
{
    Open(Spread());
    EXPECT_NE(Sheet()->Find("ProfilePrompt"), nullptr);
    EXPECT_EQ(Sheet()->Find("Profile"), nullptr);

    Profile::SetDiet(Profile::Diet::Vegan, true);
    ui->productBuiltFor.clear();
    ui->Refresh();
    Layout();
    Element* banner = Sheet()->Find("Profile");
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(Sheet()->Find("ProfilePrompt"), nullptr);
    EXPECT_GE(Texts(banner).size(), 1u);
    banner->Get<Button>()->onClick();
    EXPECT_EQ(ui->Current(), S::Profile);
    ui->Back();
    EXPECT_EQ(ui->Current(), S::Product) << "the profile returns to the product";
}

TEST_F(ProductView, RefreshingDuringALookupDoesNothing)
{
    app.loading = true;
    Open(Spread());
    Element* data = Sheet()->Find("Data");
    ASSERT_NE(data, nullptr);
    Button* refresh = data->Child(data->ChildCount() - 1)->Get<Button>();
    ASSERT_NE(refresh, nullptr);
    refresh->onClick();
    EXPECT_EQ(app.refreshes, 0);
    app.loading = false;
    refresh->onClick();
    EXPECT_EQ(app.refreshes, 1);
}

TEST_F(ProductView, TheContentIsBuiltAgainOnlyWhenWhatItShowsChanged)
{
    Open(Spread());
    Element* hero = Hero();
    ui->Refresh();
    EXPECT_EQ(Hero(), hero) << "same signature: kept";
    app.status = "Saved";
    ui->Refresh();
    EXPECT_EQ(Hero(), hero) << "the status line changes in place";
    EXPECT_EQ(Sheet()->Find("Status")->Get<Text>()->text, "Saved");
    app.picture = engine::WebImage{2, 2, std::vector<std::uint8_t>(16, 255)};
    ui->Refresh();
    EXPECT_NE(Hero(), hero) << "a picture arrived";
    EXPECT_NE(Hero()->Find("Head/Photo/Image"), nullptr);

    const std::string before = ProductScreen::Signature(app);
    Loc::Select("lv");
    EXPECT_NE(ProductScreen::Signature(app), before) << "the language is part of what was built";
    Layout();
    EXPECT_EQ(ui->Current(), S::Product);
    EXPECT_TRUE(Shows(Loc::TIn("lv", "section.positives")));
}

TEST_F(ProductView, ScrolledContentPassesBelowTheBackButtonNeverUnderIt)
{
    Open(Spread());
    Element* root = ui->CanvasRoot()->Find("Safe/Product");
    const Rect back = UiTreeDump::ScreenRect(*root->Find("Back"));
    const Rect viewport = UiTreeDump::ScreenRect(*root->Find("Scroll/Viewport"));
    const Rect screen = UiTreeDump::ScreenRect(*root);
    EXPECT_LE(viewport.y + viewport.height, back.y) << "the viewport clips every row below the button";
    const Rect photo = UiTreeDump::ScreenRect(*Hero()->Find("Head/Photo"));
    EXPECT_FLOAT_EQ(screen.y + screen.height - (photo.y + photo.height), 152) << "the hero starts where it did";
    Element* band = root->Find("BackBand");
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->Get<Image>()->color, ui->productTint) << "the band continues the hero";
    EXPECT_GT(band->SiblingIndex(), root->Find("Scroll")->SiblingIndex());
    EXPECT_LT(band->SiblingIndex(), root->Find("Back")->SiblingIndex());
}

TEST_F(ProductView, UnitsAreWrittenInTheLanguageOfTheScreen)
{
    struct Case {
        const char* code;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"ru", {"56,3\u00a0г", "539\u00a0ккал", "На 100\u00a0г", "Ferrero · 400\u00a0г"}},
        {"lv", {"56,3\u00a0g", "539\u00a0kcal", "Uz 100\u00a0g", "Ferrero · 400\u00a0g"}},
        {"en", {"56.3\u00a0g", "539\u00a0kcal", "Per 100\u00a0g", "Ferrero · 400\u00a0g"}},
    };
    for (const Case& c : cases) {
        Loc::Select(c.code);
        Open(Spread());
        for (const std::string& text : c.shown) {
            EXPECT_TRUE(Shows(text)) << c.code << ": " << text;
        }
    }
}

TEST_F(ProductView, TheDiaryAggregateIsNeverShownHere)
{
    auto diary = Spread();
    diary->IsDiary = true;
    Open(diary);
    EXPECT_EQ(ui->Current(), S::Scan);
}

} // namespace
} // namespace kavero
