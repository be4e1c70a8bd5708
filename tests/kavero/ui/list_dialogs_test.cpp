#include "engine/canvas/input_field.h"
#include "engine/core/routine.h"
#include "engine/net/web_request.h"
#include "kavero/app/basket.h"
#include "kavero/app/diary.h"
#include "kavero/app/hosts.h"
#include "kavero/app/loc.h"
#include "kavero/app/settings.h"
#include "kavero/products/scan_history.h"
#include "kavero/ui/app_ui.h"
#include "kavero/ui/dialogs/form_dialogs.h"
#include "kavero/ui/dialogs/list_dialogs.h"
#include "kavero/ui/ui_fixture.h"
#include "support/test_env.h"
#include "support/test_server.h"

#include <gtest/gtest.h>

namespace kavero {
namespace {

using namespace engine::canvas;

std::shared_ptr<ProductData> MakeProduct(std::string barcode, std::string name, float sugars, float package,
                                         float serving)
{
    auto p = std::make_shared<ProductData>();
    p->Barcode = std::move(barcode);
    p->Name = std::move(name);
    p->Sugars = sugars;
    p->PackageGrams = package;
    p->ServingGrams = serving;
    return p;
}

PackageSearch::MatchRef Match(std::string code, std::string name)
{
    auto m = std::make_shared<PackageSearch::Match>();
    m->code = std::move(code);
    m->name = std::move(name);
    return m;
}

struct Lists : testing::UiFixture {
    void SetUp() override
    {
        UiFixture::SetUp();
        Settings::SetOnboardingDone(true);
        StartUi();
    }
    void TearDown() override
    {
        UiFixture::TearDown();
        engine::Net::SetOffline(false);
        Hosts::ResetForTests();
    }
    Element* Card() { return ui->OpenDialog()->Find("Card"); }
    // The rows of a dialog's list, by their name.
    std::vector<Element*> Rows(const char* list, const char* row)
    {
        std::vector<Element*> rows;
        for (const auto& child : Card()->Find(std::string(list) + "/Viewport/Content")->Children()) {
            if (child->Name() == row && child->ActiveSelf()) {
                rows.push_back(child.get());
            }
        }
        return rows;
    }
    static bool Shows(const Element* e, const std::string& text) { return UiFixture::Shows(e, text, true); }
};

TEST_F(Lists, PackageSearchWithAOneLetterQueryOnlyAsksForAName)
{
    ListDialogs::PackageSearchDialog(*ui, "", "", false);
    EXPECT_EQ(ui->OpenDialogName(), "PackageSearchDialog");
    EXPECT_EQ(Card()->Find("Description")->Get<Text>()->text, Loc::T("package.confirm"));
    // Before a name is typed the list says nothing and takes no room.
    Layout();
    EXPECT_FALSE(Shows(Card(), Loc::T("package.no_matches")));
    EXPECT_FLOAT_EQ(Card()->Find("Results")->Size().y, 0);
    InputField* field = Card()->Find("Input")->Get<InputField>();
    EXPECT_EQ(field->characterLimit, 64);
    // Opened to type a name into: the keys are the field's at once.
    EXPECT_TRUE(field->IsFocused());
    field->SetText("k");
    Card()->Find("Button")->Get<Button>()->onClick();
    EXPECT_EQ(Card()->Find("Status")->Get<Text>()->text, Loc::T("package.enter_name"));
    EXPECT_FALSE(ui->packageSearch);
    EXPECT_TRUE(Card()->Find("Button")->Get<Button>()->interactable);
    // Enter searches as the button does.
    Card()->Find("Status")->Get<Text>()->text.clear();
    field->Focus();
    field->Key(EditKey::Enter);
    EXPECT_EQ(Card()->Find("Status")->Get<Text>()->text, Loc::T("package.enter_name"));
}

TEST_F(Lists, PackageSearchFromTheCameraShowsItsMatchesWithoutSearching)
{
    app.cameraMatches = {Match("5449000000996", "Coca-Cola"), Match("3017620422003", "Nutella")};
    ListDialogs::PackageSearchDialog(*ui, "coca", "Is it one of these?", true);
    EXPECT_EQ(Card()->Find("Description")->Get<Text>()->text, "Is it one of these?");
    EXPECT_EQ(Card()->Find("Input")->Get<InputField>()->Value(), "coca");
    // The matches are what the user looks at: no keyboard over them.
    EXPECT_FALSE(Card()->Find("Input")->Get<InputField>()->IsFocused());
    const auto rows = Rows("Results", "Product");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(Shows(rows[0], "Coca-Cola"));
    EXPECT_TRUE(Shows(rows[0], "5449000000996"));
    EXPECT_FALSE(ui->packageSearch);
    // A pick closes the dialog and opens the product.
    rows[1]->Get<Button>()->onClick();
    EXPECT_EQ(ui->OpenDialog(), nullptr);
    EXPECT_EQ(app.openedCodes, std::vector<std::string>{"3017620422003"});
}

TEST_F(Lists, PackageSearchOfflineShowsTheLocalMatchesAndSaysSo)
{
    engine::Net::SetOffline(true);
    ListDialogs::PackageSearchDialog(*ui, "", "", false);
    Card()->Find("Input")->Get<InputField>()->SetText("Nutella");
    Card()->Find("Button")->Get<Button>()->onClick();
    EXPECT_EQ(Card()->Find("Status")->Get<Text>()->text, Loc::T("package.offline"));
    EXPECT_TRUE(Card()->Find("Button")->Get<Button>()->interactable);
    EXPECT_FALSE(ui->packageSearch);
}

struct ListsOnline : Lists {
    testing::TestServer server;
    std::string body = R"({"hits":[{"code":"5449000000996","product_name":"Coca-Cola Original","brands":"Coca-Cola","quantity":"330 ml"}]})";

    void SetUp() override
    {
        Lists::SetUp();
        server.Http().Get("/search", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(body, "application/json");
        });
        server.Start();
        Hosts::SetSearchApi(server.Url());
    }
};

TEST_F(ListsOnline, AnAnswerFillsTheOpenDialog)
{
    ListDialogs::PackageSearchDialog(*ui, "", "", false);
    Card()->Find("Input")->Get<InputField>()->SetText("coca cola");
    Button* search = Card()->Find("Button")->Get<Button>();
    search->onClick();
    EXPECT_FALSE(search->interactable);
    EXPECT_EQ(Card()->Find("Status")->Get<Text>()->text, Loc::T("package.searching"));
    ASSERT_TRUE(ui->packageSearch);
    ASSERT_TRUE(testing::PumpUntil([&] { return search->interactable; }));
    EXPECT_EQ(Card()->Find("Status")->Get<Text>()->text, Loc::T("package.confirm"));
    bool found = false;
    for (Element* row : Rows("Results", "Product")) {
        found = found || Shows(row, "Coca-Cola · 330 ml");
    }
    EXPECT_TRUE(found);
}

TEST_F(ListsOnline, ALateAnswerForADialogThatIsGoneIsDropped)
{
    ListDialogs::PackageSearchDialog(*ui, "", "", false);
    Card()->Find("Input")->Get<InputField>()->SetText("coca cola");
    Card()->Find("Button")->Get<Button>()->onClick();
    ASSERT_TRUE(ui->packageSearch);
    const engine::RoutineId search = *ui->packageSearch;
    // A confirmation takes the slot without stopping the search: the answer must not land anywhere.
    int yes = 0;
    FormDialogs::Confirm(*ui, "Clear the basket?", "Clear", [&] { ++yes; });
    Element* confirm = ui->OpenDialog();
    ASSERT_TRUE(testing::PumpUntil([&] { return !engine::Scheduler::Main().IsRunning(search); }));
    EXPECT_EQ(ui->OpenDialog(), confirm);
    EXPECT_EQ(ui->OpenDialogName(), "ConfirmDialog");
    EXPECT_EQ(confirm->Find("Card/Results"), nullptr);
    EXPECT_EQ(yes, 0);
}

TEST_F(ListsOnline, ClosingTheDialogStopsItsSearch)
{
    ListDialogs::PackageSearchDialog(*ui, "", "", false);
    Card()->Find("Input")->Get<InputField>()->SetText("coca cola");
    Card()->Find("Button")->Get<Button>()->onClick();
    ASSERT_TRUE(ui->packageSearch);
    const engine::RoutineId search = *ui->packageSearch;
    ui->Back();
    EXPECT_FALSE(engine::Scheduler::Main().IsRunning(search));
    EXPECT_FALSE(ui->packageSearch);
    // A rebuild stops one too (a fresh search service, or this one would be refused for 8 s).
    PackageSearch::ResetForTests();
    ListDialogs::PackageSearchDialog(*ui, "", "", false);
    Card()->Find("Input")->Get<InputField>()->SetText("fanta");
    Card()->Find("Button")->Get<Button>()->onClick();
    ASSERT_TRUE(ui->packageSearch);
    const engine::RoutineId second = *ui->packageSearch;
    Loc::Select("ru");
    EXPECT_FALSE(engine::Scheduler::Main().IsRunning(second));
    EXPECT_EQ(ui->OpenDialog(), nullptr);
}

TEST_F(Lists, CompareListsRecentProductsButNotTheOneOnTheTable)
{
    ListDialogs::CompareDialog(*ui);
    EXPECT_TRUE(Shows(Card(), Loc::T("compare.empty")));
    ui->CloseDialog();
    for (int i = 0; i < 15; ++i) {
        const std::string code = "47500000000" + std::to_string(10 + i);
        ScanHistory::Add(*MakeProduct(code, "Product " + std::to_string(i), 5, 100, 0), 40 + i);
    }
    app.product = MakeProduct(ScanHistory::Entries().front().barcode, "On the table", 5, 100, 0);
    ListDialogs::CompareDialog(*ui);
    const auto rows = Rows("Recent", "Recent");
    ASSERT_EQ(rows.size(), 12u);
    for (Element* row : rows) {
        EXPECT_FALSE(Shows(row, ScanHistory::Entries().front().name));
        EXPECT_FLOAT_EQ(row->Size().y, 128);
    }
    EXPECT_TRUE(Shows(rows[0], ScanHistory::Entries()[1].name));
    EXPECT_EQ(rows[0]->Find("Row/Score/Text")->Get<Text>()->text, std::to_string(ScanHistory::Entries()[1].score));
    rows[0]->Get<Button>()->onClick();
    EXPECT_EQ(app.compared, std::vector<std::string>{ScanHistory::Entries()[1].barcode});
    EXPECT_EQ(ui->OpenDialog(), nullptr);
    // While comparing, the button takes the comparison away instead.
    app.comparing = true;
    ListDialogs::CompareDialog(*ui);
    EXPECT_EQ(app.compareCleared, 1);
    EXPECT_EQ(ui->OpenDialog(), nullptr);
}

TEST_F(Lists, ListsAreAsTallAsTheirRowsUpToTheirLimit)
{
    const auto addHistory = [](int count) {
        for (int i = 0; i < count; ++i) {
            const std::string code = "47500000000" + std::to_string(10 + i);
            ScanHistory::Add(*MakeProduct(code, "Product " + std::to_string(i), 5, 100, 0), 40 + i);
        }
    };
    const auto listHeight = [this](const char* list) {
        Layout();
        return Card()->Find(list)->Size().y;
    };
    ListDialogs::BasketDialog(*ui);
    EXPECT_FLOAT_EQ(listHeight("Items"), 0);
    addHistory(1);
    ListDialogs::CompareDialog(*ui);
    EXPECT_FLOAT_EQ(listHeight("Recent"), 128);
    const float oneRowCard = Card()->Size().y;
    ui->CloseDialog();
    addHistory(15);
    ListDialogs::CompareDialog(*ui);
    EXPECT_FLOAT_EQ(listHeight("Recent"), 560);
    EXPECT_FLOAT_EQ(Card()->Size().y - oneRowCard, 560 - 128);
}

TEST_F(Lists, BasketIsSortedWorstFirstAndRemovesInPlace)
{
    auto a = MakeProduct("5449000000996", "Cola", 35, 330, 0);
    auto b = MakeProduct("3017620422003", "Nutella", 56.3f, 400, 15);
    auto c = MakeProduct("4750000000017", "Kefīrs", -1, 500, 0);
    ProductScore good, bad, none;
    good.Total = 70;
    good.HasRating = true;
    good.Rating = Rating::Good;
    bad.Total = 12;
    bad.HasRating = true;
    bad.Rating = Rating::Bad;
    Basket::Add(*a, &good);
    Basket::Add(*b, &bad);
    Basket::Add(*c, &none);
    ListDialogs::BasketDialog(*ui);
    auto rows = Rows("Items", "Item");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(Shows(rows[0], "Kefīrs"));
    EXPECT_TRUE(Shows(rows[0], Loc::T("basket.sugar_none")));
    EXPECT_TRUE(Shows(rows[1], "Nutella"));
    EXPECT_TRUE(Shows(rows[2], "Cola"));
    for (Element* row : rows) {
        row->Find("Remove")->Get<Button>()->onClick();
    }
    EXPECT_TRUE(Basket::Items().empty());
    EXPECT_EQ(ui->OpenDialogName(), "BasketDialog");
    EXPECT_TRUE(Rows("Items", "Item").empty());
    EXPECT_EQ(Card()->Children().back()->Name(), "Button");
    EXPECT_TRUE(Shows(Card()->Children().back().get(), Loc::T("dialog.close")));
}

TEST_F(Lists, DiaryPortionsAreTheOnesTheProductHas)
{
    auto noServing = MakeProduct("3017620422003", "Nutella", 56.3f, 400, 0);
    ListDialogs::AddToDiaryDialog(*ui, noServing);
    std::vector<Element*> portions;
    for (const auto& child : Card()->Children()) {
        if (child->Name() == "Portion") {
            portions.push_back(child.get());
        }
    }
    ASSERT_EQ(portions.size(), 2u);
    EXPECT_TRUE(Shows(portions[0], Loc::T("portion.package") + " · 400 g"));
    EXPECT_TRUE(Shows(portions[0], Loc::T("diary.sugar_short", Loc::Number(225.2f, 1))));
    EXPECT_TRUE(Shows(portions[1], Loc::T("portion.per", "g")));
    portions[1]->Get<Button>()->onClick();
    EXPECT_EQ(ui->OpenDialog(), nullptr);
    ASSERT_EQ(Diary::Today().size(), 1u);
    EXPECT_EQ(app.toasts, std::vector<std::string>{Loc::T("diary.added", "Nutella", Loc::Number(56.3f, 1))});

    ListDialogs::DiaryEntriesDialog(*ui);
    auto entries = Rows("Entries", "Entry");
    ASSERT_EQ(entries.size(), 1u);
    entries[0]->Find("Remove")->Get<Button>()->onClick();
    EXPECT_TRUE(Diary::Today().empty());
    EXPECT_EQ(ui->OpenDialogName(), "DiaryEntriesDialog");
    EXPECT_TRUE(Rows("Entries", "Entry").empty());
}

TEST_F(Lists, DemoOffersTheTwoProducts)
{
    ListDialogs::DemoDialog(*ui);
    std::vector<Element*> demos;
    for (const auto& child : Card()->Children()) {
        if (child->Name() == "Demo") {
            demos.push_back(child.get());
        }
    }
    ASSERT_EQ(demos.size(), 2u);
    EXPECT_TRUE(Shows(demos[0], "Coca-Cola · 330 ml"));
    EXPECT_TRUE(Shows(demos[1], "Nutella · 400 g"));
    demos[1]->Get<Button>()->onClick();
    EXPECT_EQ(app.openedCodes, std::vector<std::string>{"3017620422003"});
}

} // namespace
} // namespace kavero
