/*
 * Builds share cards into off-screen canvases and checks what ends up on them: the score marker,
 * colours, texts, tiles, photo frame and the shared message. The layout tests follow one path: a
 * product and a score go into ShareCard::Build with the canvas root, and small helpers then pick
 * the root's direct children by name or by text. Colours and the message come from static
 * functions and need no canvas. Element pointers returned by the helpers belong to the canvas, so
 * they may be used only while that canvas lives.
 */
#include "engine/canvas/canvas.h"
#include "engine/canvas/element.h"
#include "engine/canvas/image.h"
#include "engine/canvas/text.h"
#include "kavero/app/loc.h"
#include "kavero/ui/share_card.h"
#include "kavero/ui/ui_factory.h"
#include "support/test_env.h"

#include <cmath>
#include <gtest/gtest.h>

namespace kavero {
namespace {

using engine::canvas::Canvas;
using engine::canvas::Element;

// Sets HasRating along with the total and the rating. A default ProductScore, used elsewhere as
// the unrated case, is expected to give a question mark instead of a number.
ProductScore Rated(int total, Rating rating)
{
    ProductScore s;
    s.Total = total;
    s.HasRating = true;
    s.Rating = rating;
    return s;
}

// The shared sample leaves exactly one of its three nutrient values unknown, so a single card
// shows both known and missing tiles. Tests that need other texts change their own copy.
ProductData Product()
{
    ProductData p;
    p.Barcode = "3017620422003";
    p.Name = "Nutella";
    p.Brand = "Ferrero";
    p.QuantityText = "400 g";
    p.Sugars = 56.3f;
    p.Salt = 0.107f;
    // A negative amount stands for a value that is not known; the card has to show a dash for it,
    // not a number.
    p.Fat = -1;
    return p;
}

// Looks at direct children only and keeps their order, so an index into the result is the position
// among children of that name. Something nested deeper, such as the icon inside the photo frame,
// is not found here and needs Find on its parent.
std::vector<Element*> Named(const Element& root, std::string_view name)
{
    std::vector<Element*> found;
    for (const auto& child : root.Children()) {
        if (child->Name() == name) {
            found.push_back(child.get());
        }
    }
    return found;
}

// Collects the text children of the root in child order and skips the rest. The order matters: one
// test reads the brand line as the second entry.
std::vector<std::string> Texts(const Element& root)
{
    std::vector<std::string> texts;
    for (const auto& child : root.Children()) {
        if (auto* text = child->Get<engine::canvas::Text>()) {
            texts.push_back(text->text);
        }
    }
    return texts;
}

bool Has(const std::vector<std::string>& texts, const std::string& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The language is selected before each test because the expected strings and number formats depend
// on it. FreshApp is a member, so it is already constructed when SetUp runs.
struct ShareCardLayout : ::testing::Test {
    testing::FreshApp app;
    void SetUp() override { Loc::Select("en"); }
};

TEST_F(ShareCardLayout, TheMarkerStandsAtTheScoreOnTheScale)
{
    struct Case {
        int total;
        Rating rating;
        float ringX;
    };
    // The scale runs from x 64 to 1016, a width of 952, and the ring sits 34 to the left of its
    // point. A total of 50 gives 64 + 476 - 34 = 506. A total of 130 must land where 100 does, so
    // the marker never leaves the scale.
    for (const Case& c : {Case{0, Rating::Bad, 64 - 34}, Case{100, Rating::Excellent, 1016 - 34},
                          Case{50, Rating::Good, 64 + 476 - 34}, Case{130, Rating::Excellent, 1016 - 34}}) {
        SCOPED_TRACE(c.total);
        Canvas canvas(Canvas::Mode::Target);
        canvas.SetSize({ShareCard::W, ShareCard::H}, 1);
        ShareCard::Build(canvas.Root(), Product(), Rated(c.total, c.rating), nullptr);
        const auto rings = Named(canvas.Root(), "Ring");
        // ASSERT rather than EXPECT, because the next lines index the first ring and must not run
        // on an empty list.
        ASSERT_EQ(rings.size(), 1u);
        EXPECT_FLOAT_EQ(rings[0]->AnchoredPosition().x, c.ringX);
        // The height is the same for each total: the score moves the ring only sideways. Vertical
        // positions are negative because they count down from the top of the card.
        EXPECT_FLOAT_EQ(rings[0]->AnchoredPosition().y, -756);
        EXPECT_EQ(Named(canvas.Root(), "Seg").size(), 4u);
        EXPECT_EQ(Named(canvas.Root(), "Dot").size(), 1u);
    }
}

TEST_F(ShareCardLayout, AnUnratedCardIsGreyWithAQuestionMarkAndNoScale)
{
    Canvas canvas(Canvas::Mode::Target);
    canvas.SetSize({ShareCard::W, ShareCard::H}, 1);
    ProductScore unrated;
    ShareCard::Build(canvas.Root(), Product(), unrated, nullptr);
    EXPECT_TRUE(Named(canvas.Root(), "Seg").empty());
    EXPECT_TRUE(Named(canvas.Root(), "Ring").empty());
    EXPECT_TRUE(Has(Texts(canvas.Root()), "?"));

    // Without a rating the colours are fixed neutrals, and the hero area on the built card has to
    // use the same value that ColorsFor returns.
    const auto colors = ShareCard::ColorsFor(unrated);
    EXPECT_EQ(colors.Hero, (engine::Color{0.93f, 0.94f, 0.95f, 1}));
    EXPECT_EQ(colors.Ink, ShareCard::Navy);
    EXPECT_EQ(colors.Score, ShareCard::MutedInk);
    EXPECT_EQ(colors.OnPill, ShareCard::Navy);
    EXPECT_EQ(Named(canvas.Root(), "Hero")[0]->Get<engine::canvas::Image>()->color, colors.Hero);
}

TEST_F(ShareCardLayout, RatedColoursComeFromTheRating)
{
    const auto excellent = ShareCard::ColorsFor(Rated(90, Rating::Excellent));
    const auto hex = [](engine::Color c) {
        char text[8];
        // Rounds each channel to the nearest of 0 to 255, so small float errors don't fail the
        // comparison. Six hex digits and the terminator fit the eight-character buffer as long as
        // the channels stay between 0 and 1.
        std::snprintf(text, sizeof text, "%02X%02X%02X", static_cast<int>(std::lround(c.r * 255)),
                      static_cast<int>(std::lround(c.g * 255)), static_cast<int>(std::lround(c.b * 255)));
        return std::string(text);
    };
    EXPECT_EQ(hex(excellent.Hero), "CBEAD9");
    EXPECT_EQ(hex(excellent.Ink), "165728");
    EXPECT_EQ(hex(excellent.Score), "0E7E3E");
    // Good and Poor take dark inks of their own, while Bad takes white.
    EXPECT_EQ(ShareCard::OnScore(Rating::Good, true), (engine::Color{0.11f, 0.21f, 0.03f, 1}));
    EXPECT_EQ(ShareCard::OnScore(Rating::Poor, true), (engine::Color{0.27f, 0.15f, 0.04f, 1}));
    EXPECT_EQ(ShareCard::OnScore(Rating::Bad, true), engine::Color::White());
}

TEST_F(ShareCardLayout, BrandLineTilesAndPhotoFrame)
{
    struct Case {
        const char* brand;
        const char* quantity;
        const char* line;
    };
    // The separator appears only when both parts are present. With one part empty the other stands
    // alone, and with both empty the text element still exists but holds an empty string, so the
    // index used below stays valid.
    for (const Case& c : {Case{"Ferrero", "400 g", "Ferrero · 400 g"}, Case{"Ferrero", "", "Ferrero"},
                          Case{"", "400 g", "400 g"}, Case{"", "", ""}}) {
        SCOPED_TRACE(c.line);
        ProductData p = Product();
        p.Brand = c.brand;
        p.QuantityText = c.quantity;
        Canvas canvas(Canvas::Mode::Target);
        canvas.SetSize({ShareCard::W, ShareCard::H}, 1);
        ShareCard::Build(canvas.Root(), p, Rated(37, Rating::Poor), nullptr);
        const auto texts = Texts(canvas.Root());
        ASSERT_GT(texts.size(), 2u);
        EXPECT_EQ(texts[1], c.line) << "the line after the app's name";
    }

    Canvas canvas(Canvas::Mode::Target);
    canvas.SetSize({ShareCard::W, ShareCard::H}, 1);
    ShareCard::Build(canvas.Root(), Product(), Rated(37, Rating::Poor), nullptr);
    const auto texts = Texts(canvas.Root());
    EXPECT_TRUE(Has(texts, "—")) << "fat is unknown";
    EXPECT_TRUE(Has(texts, Loc::T("data.short")));
    // The expected text goes through Loc::Number with one decimal and joins the unit with a
    // non-breaking space, so an ordinary space in the card would fail.
    EXPECT_TRUE(Has(texts, Loc::Number(56.3f, 1) + "\u00a0g"));
    const auto tiles = Named(canvas.Root(), "Tile");
    ASSERT_EQ(tiles.size(), 3u);
    // The third tile is the pale grey one; fat is the sample's only unknown value.
    EXPECT_EQ(tiles[2]->Get<engine::canvas::Image>()->color, (engine::Color{0.94f, 0.95f, 0.96f, 1}));
    // Without a photo the frame shows the logo; with one, the picture.
    const auto frame = Named(canvas.Root(), "Photo");
    ASSERT_EQ(frame.size(), 1u);
    EXPECT_NE(frame[0]->Find("Icon"), nullptr);
    EXPECT_EQ(frame[0]->Find("Image"), nullptr);

    // Two by two pixels at four bytes each make the 16 bytes of the buffer.
    engine::WebImage photo{2, 2, std::vector<std::uint8_t>(16, 200)};
    Canvas withPhoto(Canvas::Mode::Target);
    withPhoto.SetSize({ShareCard::W, ShareCard::H}, 1);
    ShareCard::Build(withPhoto.Root(), Product(), Rated(37, Rating::Poor), &photo);
    const auto framed = Named(withPhoto.Root(), "Photo");
    ASSERT_EQ(framed.size(), 1u);
    EXPECT_NE(framed[0]->Find("Image"), nullptr);
}

TEST_F(ShareCardLayout, ALongNameKeepsAllItsLinesAndTheScoreClearOfThePill)
{
    ProductData p = Product();
    p.Name = "Extra creamy hazelnut and cocoa spread with skimmed milk powder, family jar";
    Canvas canvas(Canvas::Mode::Target);
    canvas.SetSize({ShareCard::W, ShareCard::H}, 1);
    ShareCard::Build(canvas.Root(), p, Rated(37, Rating::Poor), nullptr);
    // Runs the layout before the text height and the pill position are measured.
    canvas.UpdateLayout();
    engine::canvas::Text* name = nullptr;
    engine::canvas::Text* score = nullptr;
    for (const auto& child : canvas.Root().Children()) {
        if (auto* text = child->Get<engine::canvas::Text>()) {
            // The name is matched by its full string, so a card that shortened the text itself
            // would leave the pointer null and stop at the ASSERT below.
            if (text->text == p.Name) {
                name = text;
            } else if (text->text == "37") {
                score = text;
            }
        }
    }
    ASSERT_TRUE(name && score);
    EXPECT_LE(name->PreferredHeight(), 150);
    const auto pill = Named(canvas.Root(), "Verdict");
    ASSERT_EQ(pill.size(), 1u);
    // Negating the position turns it into a distance from the top, and 92 is the pill height the
    // test counts on. A pill at -500 would end at 592, leaving room for a score of size 179 before
    // the limit of 771, which includes one unit of tolerance.
    const float pillBottom = -pill[0]->AnchoredPosition().y + 92;
    EXPECT_LE(pillBottom + score->settings.size, 770 + 1);
}

TEST_F(ShareCardLayout, ShareTextNamesScoreAndVerdict)
{
    EXPECT_EQ(ShareCard::Text(Product(), Rated(37, Rating::Poor)),
              Loc::T("share.text", "Nutella", "37", Loc::T("rating.poor")));
    // An unrated product still gets a complete message: a question mark replaces the number, and
    // the verdict comes from the score's own key.
    EXPECT_EQ(ShareCard::Text(Product(), ProductScore{}),
              Loc::T("share.text", "Nutella", "?", Loc::T(ProductScore{}.VerdictKey())));
}

} // namespace
} // namespace kavero
