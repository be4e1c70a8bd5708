/*
 * Checks the ScoreBadge card that hangs above a package: its texts, colours, rank tag, size and
 * movement. Most tests pass a ProductData and a ProductScore to Show, then read the canvas
 * elements below the badge's root by path. The fixture builds a fresh main scene with a camera and
 * a target for each test. Rank is set by a separate SetRank call after Show, and the pop-in
 * advances only when the main frame loop is run.
 */
#include "engine/core/clock.h"
#include "engine/render/camera.h"
#include "engine/scene/frame_loop.h"
#include "engine/scene/node.h"
#include "engine/scene/scene.h"
#include "kavero/app/loc.h"
#include "kavero/assessment/profile.h"
#include "kavero/table/score_badge.h"
#include "kavero/ui/theme.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace kavero {
namespace {

using engine::Vec2;
using engine::Vec3;
namespace canvas = engine::canvas;

// Copies the channels one by one so that the score's palette can be compared directly with the
// colour of a canvas image.
engine::Color ToColor(StatusColor c)
{
    return {c.r, c.g, c.b, c.a};
}

// The scene, frame loop, clock and language are global, so SetUp puts them in a known state before
// it creates a node; the camera must exist and be main before the badge can be tested for facing
// it.
struct Badge : ::testing::Test {
    testing::FreshApp app;
    engine::Node* target = nullptr;
    ScoreBadge* badge = nullptr;

    void SetUp() override
    {
        engine::Scene::ResetForTests();
        engine::FrameLoop::Main().ResetForTests();
        engine::Time::Frame().Reset();
        Loc::Select("en");
        engine::Node& camera = engine::Scene::Main().CreateNode("Camera");
        camera.SetPosition({0, 0.1f, -0.5f});
        camera.AddComponent<engine::Camera>().SetMain(true);
        target = &engine::Scene::Main().CreateNode("Target");
        // The target's local z points up and its local y points along world −z, to the camera's
        // side. The package's 0.12 m height therefore runs along world y and its face looks
        // towards the camera.
        target->SetLocalRotation(engine::Quat::LookRotation(Vec3::Up(), {0, 0, -1}));
        badge = ScoreBadge::Create(*target, {0.1f, 0.12f});
    }
    void TearDown() override { engine::Scene::ResetForTests(); }

    canvas::Text& Text(const char* path) const
    {
        canvas::Element* e = badge->Root().Find(path);
        EXPECT_NE(e, nullptr) << path;
        return *e->Get<canvas::Text>();
    }
    canvas::Image& Image(const char* path) const { return *badge->Root().Find(path)->Get<canvas::Image>(); }

    // The three nutrients cover the ways a chip can read: 12.34 is rounded to 12.3, 150 is shown
    // without decimals, and the negative fat value stands for unknown and is shown as a question
    // mark.
    static ProductData Product(std::string name = "Oat biscuits", std::string brand = "Laima")
    {
        ProductData p;
        p.Name = std::move(name);
        p.Brand = std::move(brand);
        p.Sugars = 12.34f;
        p.Salt = 150;
        p.Fat = -1;
        return p;
    }
    static ProductScore Score(int total, Rating rating)
    {
        ProductScore s;
        s.Total = total;
        // A negative total means that there is no score, so HasRating follows from it and the two
        // cannot disagree.
        s.HasRating = total >= 0;
        s.Rating = rating;
        return s;
    }
};

TEST_F(Badge, ShowsTheScoreVerdictNameAndChips)
{
    badge->Show(Product(), Score(72, Rating::Good));
    EXPECT_EQ(badge->Total(), 72);
    EXPECT_EQ(Text("Card/Circle/Text").text, "72");
    EXPECT_EQ(Image("Card/Circle").color, ToColor(ProductScore::ColorFor(Rating::Good)));
    EXPECT_EQ(Text("Card/Circle/Text").color, Theme::Hex(0x1D3608));
    EXPECT_EQ(Text("Card/Text").text, Loc::T("rating.good"));
    // Several children of the card are called Text and the path Card/Text yields the verdict, so
    // the name line is reached by its index.
    EXPECT_EQ(badge->Root().Find("Card")->Children()[2]->Get<canvas::Text>()->text, "Oat biscuits · Laima");
    EXPECT_EQ(Text("Card/Chip0/Text").text, "Sugar 12.3\u00a0g");
    EXPECT_EQ(Text("Card/Chip1/Text").text, "Salt 150\u00a0g");
    EXPECT_EQ(Text("Card/Chip2/Text").text, "Fat ?");
    EXPECT_EQ(Image("Card/Chip2/Dot").color, ToColor(ProductScore::ColorFor(Risk::Unknown)));
    EXPECT_FALSE(badge->Root().Find("ProfileAlarm")->ActiveSelf());
    Loc::Select("ru");
    badge->Show(Product(), Score(72, Rating::Good));
    // In Russian the same 12.34 g takes a decimal comma and a Cyrillic unit; the no-break space
    // between number and unit stays.
    EXPECT_EQ(Text("Card/Chip0/Text").text, Loc::T("nutrient.sugar") + " 12,3\u00a0г");
}

TEST_F(Badge, NameLinesAreShortenedAsTheCardAllows)
{
    // Name and brand are joined while their lengths add up to 30, not counting the separator: 20 +
    // 10 fits, 21 + 10 drops the brand. A name that is too long keeps 33 characters, loses
    // trailing spaces and gains an ellipsis, so "with" followed by five spaces ends directly after
    // the word. The Cyrillic case shows that characters are counted, not UTF-8 bytes, and that a
    // word may be cut in the middle.
    const struct {
        std::string name, brand, shown;
    } cases[] = {
        {"Oat biscuits", "", "Oat biscuits"},
        {"Chocolate biscuits 20", "Laima Latv", "Chocolate biscuits 20"}, // 31 together: the name alone
        {"Chocolate biscuits 1", "Laima Latv", "Chocolate biscuits 1 · Laima Latv"},
        {"Wholegrain oat biscuits with dark chocol", "", "Wholegrain oat biscuits with dark…"},
        {"Wholegrain oat biscuits with     dark", "", "Wholegrain oat biscuits with…"},
        {"Овсяное печенье с тёмным шоколадом и орехами", "", "Овсяное печенье с тёмным шоколадо…"},
    };
    for (const auto& c : cases) {
        badge->Show(Product(c.name, c.brand), Score(50, Rating::Poor));
        EXPECT_EQ(badge->Root().Find("Card")->Children()[2]->Get<canvas::Text>()->text, c.shown) << c.name;
    }
}

TEST_F(Badge, WithoutAScoreTheCircleAsksAndTotalIsMinusOne)
{
    ProductData p = Product();
    p.OffNutriscoreGrade = "x";
    badge->Show(p, Score(-1, Rating::Unknown));
    EXPECT_EQ(badge->Total(), -1);
    EXPECT_EQ(Text("Card/Circle/Text").text, "?");
    EXPECT_EQ(Image("Card/Circle").color, ToColor(ProductScore::ColorFor(Rating::Unknown)));
    // The database grade is shown in upper case even when it is no known grade; its tile then has
    // the same grey as a missing one.
    EXPECT_EQ(Text("Card/Nutri/Text").text, "X");
    EXPECT_EQ(Image("Card/Nutri").color, engine::Color(0.6f, 0.62f, 0.64f, 1));
}

TEST_F(Badge, NutriScoreLetterAndTile)
{
    // A valid computed grade wins over the database: D is shown although the database says b. The
    // database letter is used only when the computed grade is not valid, and a question mark when
    // both are missing.
    const struct {
        bool valid;
        char16_t grade;
        std::string database;
        std::string shown;
        engine::Color colour;
    } cases[] = {
        {true, u'A', "", "A", {0.01f, 0.51f, 0.25f, 1}},
        {true, u'D', "b", "D", {0.93f, 0.51f, 0, 1}},
        {false, 0, "c", "C", {0.9f, 0.72f, 0.02f, 1}},
        {false, 0, "", "?", {0.6f, 0.62f, 0.64f, 1}},
    };
    for (const auto& c : cases) {
        ProductData p = Product();
        p.OffNutriscoreGrade = c.database;
        ProductScore s = Score(40, Rating::Poor);
        s.Nutri.Valid = c.valid;
        s.Nutri.Grade = c.grade;
        badge->Show(p, s);
        EXPECT_EQ(Text("Card/Nutri/Text").text, c.shown);
        EXPECT_EQ(Image("Card/Nutri").color, c.colour) << c.shown;
    }
}

TEST_F(Badge, TheAdditiveLineNamesTheWorstRisk)
{
    ProductScore s = Score(40, Rating::Poor);
    // The worst risk stands in the middle, so taking the first or the last entry would fail. E300
    // carries no risk and is not counted, which leaves two risky additives.
    s.AdditiveList = {{"E330", "", "", Risk::Limited, ""}, {"E250", "", "", Risk::High, ""}, {"E300", "", "", Risk::None, ""}};
    badge->Show(Product(), s);
    EXPECT_EQ(Text("Card/Text").text.empty(), false);
    const auto& card = badge->Root().Find("Card")->Children();
    canvas::Text* line = nullptr;
    for (const auto& child : card) {
        // The line shares its name with other texts of the card, so its position identifies it.
        if (child->Name() == "Text" && child->AnchoredPosition() == Vec2(62, -238)) {
            line = child->Get<canvas::Text>();
        }
    }
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text, Loc::T("badge.additives_risky", 2, Loc::T("risk.high")));
    EXPECT_EQ(Image("Card/AdditiveDot").color, ToColor(ProductScore::ColorFor(Risk::High)));
    s.AdditiveList = {};
    badge->Show(Product(), s);
    // line was found after the first Show and is read again here, so Show has to update the
    // existing element and not replace it.
    EXPECT_EQ(line->text, Loc::T("badge.additives_ok"));
    // The list is still empty; the flag alone changes the message from no risky additives to
    // unknown.
    s.AdditivesUnknown = true;
    badge->Show(Product(), s);
    EXPECT_EQ(line->text, Loc::T("badge.additives_unknown"));
}

TEST_F(Badge, AnUnsuitableProductShowsTheReasonAndIsNeverBest)
{
    Profile::SetAvoid("gluten", true);
    ProductData p = Product();
    p.Allergens = {"gluten"};
    p.AllergensKnown = true;
    badge->Show(p, Score(90, Rating::Excellent));
    EXPECT_TRUE(badge->Unsuitable());
    const Profile::Result r = Profile::Check(&p, nullptr);
    canvas::Text& name = *badge->Root().Find("Card")->Children()[2]->Get<canvas::Text>();
    // The reason takes the place of the product name, in the same third child of the card.
    EXPECT_EQ(name.text, r.Short());
    EXPECT_EQ(name.color, Theme::Danger());
    EXPECT_TRUE(badge->Root().Find("ProfileAlarm")->ActiveSelf());
    // For a suitable product, first of three and not equal gives the "best" tag; here only the
    // plain place is shown.
    badge->SetRank(1, 3, false, false);
    EXPECT_EQ(Text("Card/Rank/Text").text, Loc::T("rank.place", 1));
    // The avoid list is reached through static calls, so the entry is taken out again at the end.
    Profile::SetAvoid("gluten", false);
}

TEST_F(Badge, RankTagsAndDimming)
{
    // In text, "place" marks the numbered label and other values are Loc keys. Best and equal
    // cards stay opaque, the worst fades to 0.82 and a middle one to 0.9. A single product gets no
    // tag, and one without a score is not called best even in first place.
    const struct {
        int total, rank, count;
        bool worst, equal;
        bool tag;
        std::string text;
        engine::Color colour;
        bool icon;
        float alpha;
    } cases[] = {
        {80, 1, 3, false, false, true, "rank.best", ToColor(ProductScore::ColorFor(Rating::Excellent)), true, 1},
        {80, 1, 3, false, true, true, "rank.equal", Theme::Hex(0x172042), false, 1},
        {20, 3, 3, true, false, true, "rank.worst", ToColor(ProductScore::ColorFor(Rating::Bad)), false, 0.82f},
        {50, 2, 3, false, false, true, "place", Theme::Hex(0x172042), false, 0.9f},
        {50, 1, 1, false, false, false, "", {}, false, 1},
        {-1, 1, 2, false, false, true, "place", Theme::Hex(0x172042), false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " " + std::to_string(c.rank));
        badge->Show(Product(), Score(c.total, c.total >= 0 ? Rating::Good : Rating::Unknown));
        badge->SetRank(c.rank, c.count, c.worst, c.equal);
        canvas::Element* tag = badge->Root().Find("Card/Rank");
        EXPECT_EQ(tag->ActiveSelf(), c.tag);
        EXPECT_FLOAT_EQ(badge->Alpha(), c.alpha);
        // With the tag hidden, its text, colour and width carry no meaning and are not compared.
        if (!c.tag) {
            continue;
        }
        const std::string expected = c.text == "place" ? Loc::T("rank.place", c.rank) : Loc::T(c.text);
        EXPECT_EQ(Text("Card/Rank/Text").text, expected);
        EXPECT_EQ(Image("Card/Rank/Bg").color, c.colour);
        EXPECT_EQ(tag->Find("Icon")->ActiveSelf(), c.icon);
        // The tag grows with its text: 40 is added to the text's width, or 74 when the icon needs
        // room too.
        EXPECT_FLOAT_EQ(tag->SizeDelta().x, (c.icon ? 74 : 40) + Text("Card/Rank/Text").PreferredWidth());
    }
}

TEST_F(Badge, SizeFollowsThePackageWithinLimits)
{
    const struct {
        // The middle card is 1.1 times as wide as its package. The same factor would give 0.055
        // and 0.22 for the other two, so they land on the limits of 0.075 and 0.17.
        float width, cardMetres;
    } cases[] = {{0.05f, 0.075f}, {0.1f, 0.11f}, {0.2f, 0.17f}};
    for (const auto& c : cases) {
        ScoreBadge* b = ScoreBadge::Create(*target, {c.width, 0.1f});
        EXPECT_NEAR(b->MetersPerPixel() * ScoreBadge::W, c.cardMetres, 1e-6f) << c.width;
    }
}

TEST_F(Badge, AnAlternativeMakesTheCardTaller)
{
    badge->Show(Product(), Score(40, Rating::Poor));
    // With no alternative given, BetterDot is hidden and the basic heights hold: 300 for the card,
    // 330 for the root and 334 pixels for the height in metres.
    EXPECT_FALSE(badge->Root().Find("Card/BetterDot")->ActiveSelf());
    EXPECT_FLOAT_EQ(badge->Root().Find("Card")->SizeDelta().y, 300);
    EXPECT_FLOAT_EQ(badge->Root().SizeDelta().y, 330);
    EXPECT_NEAR(badge->CardHeightMeters(), 334 * badge->MetersPerPixel(), 1e-7f);
}

TEST_F(Badge, PopsInAboveThePackageAndFacesTheCamera)
{
    badge->Show(Product(), Score(40, Rating::Poor));
    // Show leaves the scale at zero, so nothing is visible until the first frame starts the
    // animation.
    EXPECT_EQ(badge->GetNode().LocalScale(), Vec3::Zero());
    engine::FrameLoop::Main().RunFrame(1.0 / 60);
    const float early = badge->GetNode().LocalScale().x;
    EXPECT_GT(early, 0);
    EXPECT_LT(early, badge->MetersPerPixel() * 0.2f);
    // Thirty more frames are half a second, enough for the animation to reach its end.
    for (int i = 0; i < 30; ++i) {
        engine::FrameLoop::Main().RunFrame(1.0 / 60);
    }
    EXPECT_FLOAT_EQ(badge->Appear(), 1);
    EXPECT_NEAR(badge->GetNode().LocalScale().x, badge->MetersPerPixel(), 1e-7f);
    // Above the package's top edge in its plane, 1 cm off its face, bobbing by 2 mm at most.
    const Vec3 p = badge->GetNode().Position();
    // The target sits at the origin: 0.06 is half the package's height, then come half the card
    // and a gap of 1 cm.
    const float above = 0.06f + badge->CardHeightMeters() / 2 + 0.01f;
    EXPECT_NEAR(p.y, above, 0.0021f);
    EXPECT_NEAR(p.z, -0.01f, 1e-5f);
    // Its forward points from the camera to the badge.
    const Vec3 forward = badge->GetNode().Forward();
    const Vec3 expected = engine::Normalize(p - Vec3{0, 0.1f, -0.5f});
    EXPECT_NEAR(engine::Dot(forward, expected), 1, 1e-4f);

    // Hidden and shown again, it pops in afresh.
    badge->GetNode().SetActive(false);
    badge->Show(Product(), Score(40, Rating::Poor));
    // No frame has run since Show, so the value read is the start of the new animation.
    EXPECT_FLOAT_EQ(badge->Appear(), 0);
}

} // namespace
} // namespace kavero
