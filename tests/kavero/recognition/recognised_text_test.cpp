// The readers on what the real recogniser makes of rendered labels and tables.
#include "engine/ar/still_session.h"
#include "engine/platform/package_text.h"
#include "engine/platform/text_image.h"
#include "kavero/products/package_search.h"
#include "kavero/recognition/label_lens.h"
#include "kavero/recognition/nutrition_reader.h"
#include "support/test_env.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <mutex>
#include <numbers>

namespace kavero {
namespace {

/// Where a read's answer lands. Shared with the recogniser's callback: a read that outlasts the wait
/// must not write into the stack of a call that has returned.
class PendingRead {
public:
    engine::Platform::PackageText::Callback Callback()
    {
        return [state = _state](const std::string& text, const std::string& error) {
            EXPECT_EQ(error, "");
            std::lock_guard lock(state->mutex);
            state->answer = text;
            state->changed.notify_all();
        };
    }
    // Only a guard against a recogniser that never answers: a photo's read takes minutes under
    // emulation on a busy machine.
    std::string Wait()
    {
        std::unique_lock lock(_state->mutex);
        _state->changed.wait_for(lock, std::chrono::minutes(5), [&] { return _state->answer.has_value(); });
        EXPECT_TRUE(_state->answer.has_value()) << "no answer from the recogniser";
        return _state->answer.value_or("");
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<std::string> answer;
    };
    std::shared_ptr<State> _state = std::make_shared<State>();
};

std::vector<PackageRecognition::TextBox> ReadBoxes(const engine::ar::GrayFrame& frame)
{
    PendingRead read;
    engine::Platform::PackageText::ReadDetailed(frame.Pixels, frame.Width, frame.Height, frame.Stride, 0,
                                                read.Callback());
    return PackageRecognition::ParseBoxes(read.Wait());
}

std::vector<PackageRecognition::TextBox> ReadBoxes(const char* fixture)
{
    auto frame = engine::ar::LoadGrayFrame(testing::Fixture(fixture).string());
    EXPECT_TRUE(frame) << fixture;
    return frame ? ReadBoxes(*frame) : std::vector<PackageRecognition::TextBox>{};
}

/// The plain read's text, as the package search gets it.
std::string ReadPlain(const char* fixture)
{
    auto frame = engine::ar::LoadGrayFrame(testing::Fixture(fixture).string());
    EXPECT_TRUE(frame) << fixture;
    if (!frame) {
        return "";
    }
    PendingRead read;
    engine::Platform::PackageText::Read(frame->Pixels, frame->Width, frame->Height, frame->Stride, 0,
                                        read.Callback());
    return read.Wait();
}

std::vector<std::string> SortedCodes(const std::vector<LabelLens::Hit>& hits)
{
    std::vector<std::string> codes;
    for (const auto& hit : hits) {
        codes.push_back(hit.Code);
    }
    std::sort(codes.begin(), codes.end());
    return codes;
}

TEST(RecognisedText, IngredientLineGivesItsENumbers)
{
    const auto hits = LabelLens::Find(ReadBoxes("recognition/ingredients.png"));
    std::vector<std::string> codes;
    for (const auto& hit : hits) {
        codes.push_back(hit.Code);
        // Each box lies on the printed line (the image is 120 pixels high, the text in its middle).
        EXPECT_GT(hit.Box.Y, 0.2f);
        EXPECT_LT(hit.Box.Y + hit.Box.Height, 0.8f);
    }
    EXPECT_EQ(codes, (std::vector<std::string>{"E150d", "E330", "E471"}));
    ASSERT_EQ(hits.size(), 3u);
    // "E 150 d" spans three words: its box ends left of where "E330" begins.
    EXPECT_LT(hits[0].Box.X + hits[0].Box.Width, hits[1].Box.X);
    EXPECT_GT(hits[0].Box.Width, hits[1].Box.Width);
}

TEST(RecognisedText, PhotographedLabelsGiveTheirPrintedENumbersAndNoOthers)
{
    // Phone-camera frames of ingredient lists: small print on a tinted, grainy ground, codes printed with
    // a blank ("E 500"), blur, glare; held level, or at about 20 degrees.
    struct Case {
        const char* fixture;
        std::vector<std::string> printed;
        std::size_t found; // at least
    };
    const Case cases[] = {
        {"recognition/label_de_steep.jpg", {"E150d", "E322", "E415", "E450", "E500"}, 5},
        {"recognition/label_it_steep.jpg", {"E1422", "E260", "E300", "E415"}, 4},
        {"recognition/label_fr_level.jpg", {"E120", "E407", "E410", "E412"}, 4},
        // Light print on red, blurred: read from the prepared picture's plain black and white.
        {"recognition/label_lv_steep.jpg", {"E100", "E141", "E160c", "E330", "E331", "E440", "E903"}, 4},
        // A phone-video frame: small light print on orange, bent, under a glare across its lines.
        {"recognition/label_de_video.jpg", {"E150d", "E322", "E330", "E476", "E500", "E503"}, 5},
        // At an angle, its lines broken by the blur into clusters: read along their whole length.
        {"recognition/label_de_video_steep.jpg", {"E250", "E316", "E450", "E451"}, 4},
        // Steep, on a grainy table that the whole picture's reads take for words: the clean block wins.
        {"recognition/label_fr_video_steep.jpg", {"E202", "E211", "E330", "E331", "E414", "E955"}, 5},
    };
    for (const Case& c : cases) {
        const auto hits = LabelLens::Find(ReadBoxes(c.fixture));
        const auto codes = SortedCodes(hits);
        EXPECT_GE(codes.size(), c.found) << c.fixture;
        std::vector<std::string> unprinted;
        std::set_difference(codes.begin(), codes.end(), c.printed.begin(), c.printed.end(),
                            std::back_inserter(unprinted));
        EXPECT_EQ(unprinted, std::vector<std::string>{}) << c.fixture;
        for (const auto& hit : hits) {
            EXPECT_GE(hit.Box.X, 0.0f) << c.fixture << ' ' << hit.Code;
            EXPECT_LE(hit.Box.X + hit.Box.Width, 1.0f) << c.fixture << ' ' << hit.Code;
            EXPECT_LT(hit.Box.Width, 0.15f) << c.fixture << ' ' << hit.Code;
            EXPECT_LT(hit.Box.Height, 0.15f) << c.fixture << ' ' << hit.Code;
        }
    }
}

TEST(RecognisedText, ALineReadAtAnAngleKeepsItsBoxesOnThePrint)
{
    // The ingredient line turned by 18 degrees: each code's box lies where the turn took the code.
    const auto level = engine::ar::LoadGrayFrame(testing::Fixture("recognition/ingredients.png").string());
    ASSERT_TRUE(level);
    const auto levelHits = LabelLens::Find(ReadBoxes(*level));
    ASSERT_EQ(SortedCodes(levelHits), (std::vector<std::string>{"E150d", "E330", "E471"}));
    engine::Platform::GrayImage image{level->Width, level->Height, level->Pixels};
    constexpr float Degrees = 18;
    const auto turned = engine::Platform::TextImage::Rotated(image, Degrees);
    const engine::ar::GrayFrame frame{turned.Width, turned.Height, turned.Width, turned.Pixels};
    const auto hits = LabelLens::Find(ReadBoxes(frame));
    ASSERT_EQ(SortedCodes(hits), SortedCodes(levelHits));
    const double a = Degrees * std::numbers::pi / 180;
    for (const auto& hit : hits) {
        const auto same = std::find_if(levelHits.begin(), levelHits.end(),
                                       [&](const LabelLens::Hit& h) { return h.Code == hit.Code; });
        // The level box's centre, turned with the picture.
        const double dx = (same->Box.X + same->Box.Width / 2) * level->Width - level->Width / 2.0;
        const double dy = (same->Box.Y + same->Box.Height / 2) * level->Height - level->Height / 2.0;
        const double x = dx * std::cos(a) - dy * std::sin(a) + turned.Width / 2.0;
        const double y = dx * std::sin(a) + dy * std::cos(a) + turned.Height / 2.0;
        EXPECT_NEAR((hit.Box.X + hit.Box.Width / 2) * turned.Width, x, 25) << hit.Code;
        EXPECT_NEAR((hit.Box.Y + hit.Box.Height / 2) * turned.Height, y, 25) << hit.Code;
    }
}

TEST(RecognisedText, PhotographedFrontsGiveTheirNameWords)
{
    // Package fronts held at about 20 degrees: the name in large bold print, light on a coloured ground;
    // a phone-video frame of a name outlined and shadowed on a ground of blotches.
    struct Case {
        const char* fixture;
        std::vector<std::string> name;
    };
    const Case cases[] = {
        {"recognition/front_fr_steep.jpg", {"biscuits", "chocolat", "noir"}},
        {"recognition/front_ru_steep.jpg", {"творог", "домашнии"}},
        {"recognition/front_de_video.jpg", {"apfel", "zimt", "tee"}},
    };
    for (const Case& c : cases) {
        const std::string words = " " + PackageSearch::Normalize(ReadPlain(c.fixture)) + " ";
        for (const std::string& word : c.name) {
            EXPECT_NE(words.find(" " + word + " "), std::string::npos)
                << c.fixture << ": " << word << " in" << words;
        }
    }
}

TEST(RecognisedText, NutritionTablesInThreeLanguages)
{
    for (const char* fixture :
         {"recognition/nutrition_en.png", "recognition/nutrition_lv.png", "recognition/nutrition_ru.png"}) {
        SCOPED_TRACE(fixture);
        // Names and values come back as separate lines; the reader joins them by height.
        const auto r = NutritionReader::Read(ReadBoxes(fixture));
        EXPECT_FLOAT_EQ(r.EnergyKj, 1046);
        EXPECT_FLOAT_EQ(r.EnergyKcal, 250);
        EXPECT_FLOAT_EQ(r.Fat, 9.5f);
        EXPECT_FLOAT_EQ(r.Carbs, 30);
        EXPECT_FLOAT_EQ(r.Sugars, 12);
        EXPECT_FLOAT_EQ(r.Protein, 6.4f);
        EXPECT_FLOAT_EQ(r.Salt, 0.8f);
        EXPECT_GE(r.SaturatedFat, 3.1f);
        EXPECT_GE(r.Fiber, 2);
        EXPECT_EQ(r.Found(), 7);
        EXPECT_FALSE(r.PerMl);
    }
}

TEST(RecognisedText, UnevenlyLitTableKeepsItsDimRows)
{
    // The light falls from 95 % at the top to 30 % at the bottom, as under a shop's ceiling lamp.
    const auto r = NutritionReader::Read(ReadBoxes("recognition/nutrition_en_dim.png"));
    EXPECT_FLOAT_EQ(r.EnergyKj, 1046);
    EXPECT_FLOAT_EQ(r.Sugars, 12);
    EXPECT_FLOAT_EQ(r.Protein, 6.4f);
    EXPECT_FLOAT_EQ(r.Salt, 0.8f);
    EXPECT_EQ(r.Found(), 7);
}

TEST(RecognisedText, PhotographedTablesGiveTheirValuesAndNoWrongOne)
{
    using R = NutritionReader::Result;
    struct Case {
        const char* fixture;
        std::vector<int> lighter; // grey levels added to every pixel
        std::vector<std::pair<float R::*, float>> truth;
        int right; // at least
    };
    const Case cases[] = {
        // Green print on a yellow pack lying on a woven cloth, a per-100 g and a per-portion column; and
        // the same a grey level lighter, as another decoder or camera gives it: a read that hangs on one
        // word's confidence loses the whole table there.
        {"recognition/photo_table_fr.jpg",
         {0, 1},
         {{&R::EnergyKj, 928},
          {&R::EnergyKcal, 221},
          {&R::Fat, 8.9f},
          {&R::SaturatedFat, 4.4f},
          {&R::Carbs, 27.3f},
          {&R::Sugars, 8.4f},
          {&R::Fiber, 0.5f},
          {&R::Protein, 7.7f},
          {&R::Salt, 48.9f}},
         9},
        // A hand-held bag, 600 x 800: small print among pictures and a second text, kJ and kcal on two
        // rows under one name, commas the recogniser loses.
        {"recognition/photo_table_pl.jpg",
         {0},
         {{&R::EnergyKj, 1928},
          {&R::EnergyKcal, 458},
          {&R::Fat, 17},
          {&R::SaturatedFat, 2},
          {&R::Carbs, 65},
          {&R::Sugars, 12},
          {&R::Fiber, 6},
          {&R::Protein, 8},
          {&R::Salt, 2}},
         6},
        // White print on a glossy red wrapper under glare; per 100 g, per serving, %RI and RI columns, and
        // an energy box with its own "Per 100g" beside the table.
        {"recognition/photo_table_en_red.jpg",
         {0},
         {{&R::EnergyKj, 2085},
          {&R::EnergyKcal, 497},
          {&R::Fat, 22.6f},
          {&R::SaturatedFat, 11.6f},
          {&R::Carbs, 66.3f},
          {&R::Sugars, 37.3f},
          {&R::Fiber, 3.1f},
          {&R::Protein, 5.5f},
          {&R::Salt, 0.6f}},
         5},
    };
    for (const Case& c : cases) {
        const auto photo = engine::ar::LoadGrayFrame(testing::Fixture(c.fixture).string());
        ASSERT_TRUE(photo) << c.fixture;
        for (const int lighter : c.lighter) {
            SCOPED_TRACE(std::string(c.fixture) + " lighter by " + std::to_string(lighter));
            engine::ar::GrayFrame frame = *photo;
            for (auto& pixel : frame.Pixels) {
                pixel = static_cast<std::uint8_t>(std::min(255, pixel + lighter));
            }
            const auto r = NutritionReader::Read(ReadBoxes(frame));
            int right = 0;
            for (const auto& [field, value] : c.truth) {
                if (r.*field >= 0) {
                    EXPECT_NEAR(r.*field, value, value * 0.01f);
                    ++right;
                }
            }
            EXPECT_GE(right, c.right);
        }
    }
}

} // namespace
} // namespace kavero
