/*
 * Checks how text is measured and laid out: widths, line breaks, alignment, cut-off, fallback and
 * bold faces, and finally the glyph pixels. TextLayout's measuring functions and Build are called
 * directly with a TextSettings, while the later tests go through a Text component on an Element,
 * so that the two paths can be compared. Expected sizes are worked out from the font's own metrics
 * or from another measurement, not written as fixed numbers. Tests that attach a fallback or bold
 * face load the font by name instead of taking it from Regular().
 */
#include "engine/canvas/layout.h"
#include "engine/canvas/text.h"
#include "engine/core/files.h"

#include <gtest/gtest.h>

namespace engine::canvas {
namespace {

// Loaded on the first call and shared by the later ones. A failed load would be kept as well, and
// OneLine would then dereference null; FontsLoadByResourceName asserts that the font is there.
std::shared_ptr<Font> Regular()
{
    static auto font = Font::Load("Fonts/NotoSans-Regular");
    return font;
}

TextSettings Settings(float size = 40)
{
    TextSettings s;
    s.font = Regular();
    s.size = size;
    return s;
}

// Height of a single line without the gap to the next. The descender is negative, so subtracting
// it adds the part below the baseline; both metrics are per unit of size, hence the
// multiplication.
float OneLine(const TextSettings& s)
{
    return (s.font->Ascender() - s.font->Descender()) * s.size;
}

TEST(TextMeasure, FontsLoadByResourceName)
{
    ASSERT_TRUE(Regular());
    EXPECT_TRUE(Regular()->HasGlyph(U'ā'));
    EXPECT_TRUE(Regular()->HasGlyph(U'Ж'));
    EXPECT_FALSE(Font::Load("Fonts/NoSuchFace"));
    EXPECT_GT(Regular()->Ascender(), 0);
    EXPECT_LT(Regular()->Descender(), 0);
}

TEST(TextMeasure, PreferredWidthScalesWithSizeAndIgnoresMarkup)
{
    const float w40 = TextLayout::PreferredWidth("Kavero", Settings(40));
    EXPECT_GT(w40, 40);
    EXPECT_NEAR(TextLayout::PreferredWidth("Kavero", Settings(80)), 2 * w40, 1e-3);
    EXPECT_NEAR(TextLayout::PreferredWidth("<color=#FF0000>Kav</color>ero", Settings(40)), w40, 1e-3);
    TextSettings plain = Settings(40);
    plain.richText = false;
    // With rich text off the tags are measured as letters: 23 more characters beside the 6 of the
    // word, so more than double the width.
    EXPECT_GT(TextLayout::PreferredWidth("<color=#FF0000>Kav</color>ero", plain), w40 * 2);
    // Unknown tags are text.
    EXPECT_GT(TextLayout::PreferredWidth("<u>Kavero", Settings(40)), w40);
    EXPECT_EQ(StripMarkup("<b>Cukurs</b> <color=#34BF6A>12 g</color>"), "Cukurs 12 g");
}

TEST(TextMeasure, LinesBreakAtSpacesAndNewlines)
{
    const TextSettings s = Settings(40);
    const float pitch = s.font->LineHeight() * s.size;
    const float pair = TextLayout::PreferredWidth("aaa aaa", s);
    struct Case {
        const char* text;
        float width;
        int lines;
    };
    // `pair` is exactly two words and the space between them. A hair more fits two words a line,
    // so four words take 2 lines; a hair less leaves one word a line, so 4.
    const Case cases[] = {
        {"aaa aaa aaa aaa", pair + 0.01f, 2},
        {"aaa aaa aaa aaa", pair - 0.01f, 4},
        {"aaa aaa aaa aaa", 10000, 1},
        {"aaa\naaa", 10000, 2},
        {"aaaaaaaaaaaaaaaaaaaa", pair, 4}, // a word longer than the line breaks anywhere (6 a a line)
        {"", 100, 0},
    };
    for (const Case& c : cases) {
        const float height = TextLayout::PreferredHeight(c.text, s, c.width);
        // The first line counts with its full height and each further one adds a pitch, so 4 lines
        // are OneLine plus 3 pitches. Empty text has no height at all, not that of one empty line.
        const float expected = c.lines == 0 ? 0 : OneLine(s) + float(c.lines - 1) * pitch;
        EXPECT_NEAR(height, expected, 1e-3) << c.text << " at " << c.width;
    }
    // The preferred width is that of the widest line between newlines, here "aaa aaa", not the sum
    // of both.
    EXPECT_NEAR(TextLayout::PreferredWidth("aaa\naaa aaa", s), pair, 1e-3);
}

TEST(TextMeasure, LineSpacingMultipliesTheLinePitch)
{
    TextSettings s = Settings(30);
    s.lineSpacing = 1.1f;
    const float h = TextLayout::PreferredHeight("a\nb\nc", s, 1000);
    // Three lines have two pitches between them. The spacing stretches only those, not the height
    // of the line itself.
    EXPECT_NEAR(h, OneLine(s) + 2 * s.font->LineHeight() * 30 * 1.1f, 1e-3);
}

TEST(TextMeasure, AlignmentAndCutOff)
{
    TextSettings s = Settings(40);
    s.alignment = Alignment::UpperRight;
    const TextLayout right = TextLayout::Build("Ab", s, {500, 200});
    ASSERT_EQ(right.lineCount, 1);
    EXPECT_NEAR(right.glyphs.front().x, 500 - right.lineWidths[0], 1.0);

    s.alignment = Alignment::LowerCenter;
    const TextLayout lower = TextLayout::Build("Ab", s, {500, 200});
    // Baselines count downwards from the top of the box: the line's top is at 200 - OneLine, and
    // its baseline lies one ascender below that.
    EXPECT_NEAR(lower.glyphs.front().baseline, 200 - OneLine(s) + s.font->Ascender() * 40, 1e-3);

    s.alignment = Alignment::UpperLeft;
    const float twoLines = TextLayout::PreferredHeight("a\nb", s, 500);
    // One unit too little for two lines drops the second line whole.
    EXPECT_EQ(TextLayout::Build("a\nb", s, {500, twoLines - 1}).lineCount, 1);
    // The first line stays even in a box lower than itself, so text never vanishes for lack of
    // height here.
    EXPECT_EQ(TextLayout::Build("a\nb", s, {500, 10}).lineCount, 1);
    s.verticalOverflow = true;
    EXPECT_EQ(TextLayout::Build("a\nb", s, {500, twoLines - 1}).lineCount, 2);
    // With horizontal overflow a width of 10 no longer breaks the line, not even at its spaces.
    s.horizontalOverflow = true;
    EXPECT_EQ(TextLayout::Build("aaa aaa aaa", s, {10, 1000}).lineCount, 1);
}

TEST(TextMeasure, MissingGlyphsComeFromTheFallbackFace)
{
    auto primary = Font::Load("Fonts/NotoSans-Regular");
    ASSERT_TRUE(primary);
    // A system face with Armenian, which the primary face lacks.
    auto data = Files::ReadAll("/usr/share/fonts/truetype/noto/NotoSansArmenian-Regular.ttf");
    auto armenian = data ? Font::FromBytes(std::move(*data), "armenian") : nullptr;
    if (!armenian) {
        GTEST_SKIP() << "no Armenian face on this system";
    }
    // If the primary face had this letter, the fallback would not be asked and the test would
    // prove nothing.
    ASSERT_FALSE(primary->HasGlyph(U'Ա'));
    primary->SetFallback(armenian);
    TextSettings s = Settings(40);
    s.font = primary;
    const TextLayout layout = TextLayout::Build("AԱ", s, {1000, 100});
    ASSERT_EQ(layout.glyphs.size(), 2u);
    EXPECT_EQ(layout.glyphs[0].font, primary.get());
    EXPECT_EQ(layout.glyphs[1].font, armenian.get());
    // Glyph 0 is the font's "missing glyph" box, so the fallback must have found a real one.
    EXPECT_NE(layout.glyphs[1].glyph, 0u);
}

TEST(TextMeasure, WrappedTextSetsTheHeightOfItsStack)
{
    auto root = Element::Create("root");
    root->SetSizeDelta({1000, 1000});
    Element* column = root->AddChild("column");
    column->SetSizeDelta({300, 0});
    auto& stack = column->Add<LayoutStack>(LayoutStack::Direction::Vertical);
    // The two sides take 20 + 20 of the column's 300, which leaves the label 260; top and bottom
    // take 10 + 10, the 20 added to the expected column height below.
    stack.padding = {20, 20, 10, 10};
    stack.forceExpandHeight = false;
    column->Add<ContentSizeFitter>().verticalFit = ContentSizeFitter::Fit::PreferredSize;
    Element* label = column->AddChild("label");
    auto& text = label->Add<Text>();
    text.settings = Settings(30);
    text.text = "Cukurs, sāls un tauki uz galda";
    Layout::Rebuild(*root);
    const float expected = TextLayout::PreferredHeight(text.text, text.settings, 260);
    // Makes sure that the text really wraps at 260; a single line would pass the checks below
    // without testing wrapping.
    EXPECT_GT(expected, OneLine(text.settings) * 1.5f);
    EXPECT_NEAR(label->Size().y, expected, 1e-3);
    EXPECT_NEAR(label->Size().x, 260, 1e-3);
    EXPECT_NEAR(column->Size().y, expected + 20, 1e-3);
    // Axis 0 is the width, and it stays that of the unwrapped text although the label is now only
    // 260 wide.
    EXPECT_NEAR(text.PreferredSize(0), TextLayout::PreferredWidth(text.text, text.settings), 1e-3);
}

TEST(TextMeasure, MarkupBoldUsesTheBoldFaceOrThickensTheGlyphs)
{
    auto regular = Font::Load("Fonts/NotoSans-Regular");
    auto bold = Font::Load("Fonts/NotoSans-Bold");
    ASSERT_TRUE(regular && bold);
    TextSettings s = Settings(40);
    s.font = regular;
    // Built before SetBold, while the font has no bold face: the letter in <b> keeps the regular
    // face and is marked to be thickened.
    const TextLayout synthetic = TextLayout::Build("a<b>b</b>", s, {1000, 100});
    ASSERT_EQ(synthetic.glyphs.size(), 2u);
    EXPECT_FALSE(synthetic.glyphs[0].emboldened);
    EXPECT_TRUE(synthetic.glyphs[1].emboldened);
    regular->SetBold(bold);
    const TextLayout faced = TextLayout::Build("a<b>b</b><color=#34BF6A>c</color>", s, {1000, 100});
    ASSERT_EQ(faced.glyphs.size(), 3u);
    EXPECT_EQ(faced.glyphs[1].font, bold.get());
    EXPECT_FALSE(faced.glyphs[1].emboldened);
    ASSERT_TRUE(faced.glyphs[2].color);
    // The green byte of #34BF6A is 0xBF, 191 of 255, about 0.749. Letters outside a color tag
    // carry no colour of their own.
    EXPECT_NEAR(faced.glyphs[2].color->g, 0xBF / 255.0f, 1e-6);
    EXPECT_FALSE(faced.glyphs[0].color);
}

// Each value is measured before the change as well as after it, so a result kept from the earlier
// call would be noticed.
TEST(TextMeasure, MeasurementsFollowChangesOfTextAndWidth)
{
    auto root = Element::Create("root");
    root->SetSizeDelta({1000, 1000});
    auto& text = root->Add<Text>();
    text.settings = Settings(40);
    text.text = "aaa aaa aaa";
    const float wide = text.PreferredHeight();
    root->SetSizeDelta({100, 1000});
    EXPECT_GT(text.PreferredHeight(), wide);
    const float width = text.PreferredWidth();
    text.text = "aaa";
    EXPECT_LT(text.PreferredWidth(), width);
    text.settings.size = 80;
    EXPECT_NEAR(text.PreferredWidth(), TextLayout::PreferredWidth("aaa", text.settings), 1e-3);
}

TEST(TextMeasure, GlyphsRasteriseIntoTheAtlas)
{
    auto root = Element::Create("root");
    root->SetSizeDelta({400, 100});
    auto& text = root->Add<Text>();
    text.settings = Settings(40);
    text.text = "Ж<b>ā</b><i>g</i>";
    std::vector<UIMesh> meshes;
    text.Populate(meshes, PopulateContext{2});
    ASSERT_EQ(meshes.size(), 1u);
    // Three glyphs of four corners each; the tags add none, and all three share one mesh and so
    // one texture.
    EXPECT_EQ(meshes[0].vertices.size(), 12u);
    ASSERT_NE(meshes[0].texture, nullptr);
    // Some coverage landed on the page.
    int covered = 0;
    // Pixels are four bytes each; starting at 3 looks at the alpha byte alone, which holds the
    // coverage.
    for (std::size_t i = 3; i < meshes[0].texture->Pixels().size(); i += 4) {
        covered += meshes[0].texture->Pixels()[i] > 128;
    }
    EXPECT_GT(covered, 100);
}

} // namespace
} // namespace engine::canvas
