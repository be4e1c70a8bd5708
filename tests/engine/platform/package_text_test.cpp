/*
 * Checks the reading of print from grey frames, from turning the pixels upright to the text that
 * comes back. Reads answer through callbacks, so a test hands out callbacks from a collector and
 * blocks until enough answers have arrived. A plain read gives bare lines; a detailed one gives
 * rows that start with L for a line or E for a word, followed by box fields separated by bars.
 * Most frames come from image fixtures, some of them turned or sheared first so that the expected
 * positions can be worked out.
 */
#include "engine/ar/still_session.h"
#include "engine/platform/package_text.h"
#include "engine/platform/text_image.h"
#include "support/test_env.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace engine::Platform {
namespace {

/// Collects the answers of several reads; waits for them with a generous bound. The answers live as
/// long as any callback does: an answer that comes after the wait gave up lands in them, not in a
/// finished test's stack.
class Answers {
public:
    struct Answer {
        int id;
        std::string text;
        std::string error;
    };

    // The id marks which request an answer belongs to, since answers need not arrive in the order
    // of the requests.
    PackageText::Callback Callback(int id)
    {
        // Captures its own shared pointer to the state and not this object, so the callback may
        // outlive the collector. The mutex is needed because it can run on another thread than the
        // waiting test.
        return [state = _state, id](const std::string& text, const std::string& error) {
            std::lock_guard lock(state->mutex);
            state->answers.push_back({id, text, error});
            state->changed.notify_all();
        };
    }

    // Returns a copy, in order of arrival, taken while the lock is held. On a timeout the test is
    // marked as failed but goes on with the answers that came, so callers must check the size
    // before they use an element.
    std::vector<Answer> WaitFor(std::size_t count)
    {
        std::unique_lock lock(_state->mutex);
        // The predicate is tested before sleeping and after each wake-up, so answers that came
        // before the call count and a spurious wake-up does no harm.
        const bool arrived = _state->changed.wait_for(lock, std::chrono::seconds(60),
                                                      [&] { return _state->answers.size() >= count; });
        EXPECT_TRUE(arrived) << "no more than " << _state->answers.size() << " of " << count
                             << " answers within 60 s";
        return _state->answers;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<Answer> answers;
    };
    std::shared_ptr<State> _state = std::make_shared<State>();
};

// A fixture that cannot be loaded fails the test and yields an empty frame, so the caller can
// carry on without a check of its own.
ar::GrayFrame Load(const char* name)
{
    auto frame = ar::LoadGrayFrame(kavero::testing::Fixture(name).string());
    EXPECT_TRUE(frame) << name;
    return frame.value_or(ar::GrayFrame{});
}

// Turns one asynchronous read into a blocking call. If no answer comes in time, the result is an
// empty answer on top of the recorded failure.
Answers::Answer ReadOnce(const ar::GrayFrame& frame, bool detailed, int rotation = 0)
{
    Answers answers;
    if (detailed) {
        PackageText::ReadDetailed(frame.Pixels, frame.Width, frame.Height, frame.Stride, rotation,
                                  answers.Callback(1));
    } else {
        PackageText::Read(frame.Pixels, frame.Width, frame.Height, frame.Stride, rotation,
                          answers.Callback(1));
    }
    auto all = answers.WaitFor(1);
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? Answers::Answer{} : all.front();
}

TEST(PackageTextUpright, TurnsByEachQuarter)
{
    // 3 × 2 frame with a padding byte per row:  a b c .
    //                                           d e f .
    const std::vector<std::uint8_t> pixels = {'a', 'b', 'c', '.', 'd', 'e', 'f', '.'};
    struct Case {
        int rotation;
        int width;
        int height;
        std::string expected;
    };
    const Case cases[] = {
        {0, 3, 2, "abcdef"}, {90, 2, 3, "daebfc"}, {180, 3, 2, "fedcba"}, {270, 2, 3, "cfbead"}};
    for (const Case& c : cases) {
        // Fresh for each case, because Upright takes the frame's size through these variables and
        // writes the turned size back: 3 × 2 becomes 2 × 3 for 90 and 270. The padding byte must
        // not show up in the output.
        int width = 3;
        int height = 2;
        const auto out = PackageText::Upright(pixels, width, height, 4, c.rotation);
        EXPECT_EQ(std::string(out.begin(), out.end()), c.expected) << c.rotation;
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
    int width = 3;
    int height = 2;
    EXPECT_TRUE(PackageText::Upright(pixels, width, height, 2, 0).empty());  // stride below width
    EXPECT_TRUE(PackageText::Upright(pixels, width, height, 4, 45).empty()); // not a quarter turn
    height = 3;
    EXPECT_TRUE(PackageText::Upright(pixels, width, height, 4, 0).empty()); // fewer pixels than rows
}

TEST(PackageTextRead, PlainLinesOfAnIngredientLine)
{
    const auto answer = ReadOnce(Load("recognition/ingredients.png"), false);
    EXPECT_EQ(answer.error, "");
    EXPECT_NE(answer.text.find("E330"), std::string::npos) << answer.text;
    EXPECT_NE(answer.text.find("E471"), std::string::npos) << answer.text;
    EXPECT_NE(answer.text.find("150"), std::string::npos) << answer.text;
    // The bar separates fields in the detailed form, so a plain answer must not contain one.
    EXPECT_EQ(answer.text.find('|'), std::string::npos);
}

TEST(PackageTextRead, DetailedBoxesAreFractionsOfTheUprightFrame)
{
    // The frame lies turned as a sensor in an upright phone delivers it: 90° makes it upright again.
    const auto upright = Load("recognition/nutrition_en.png");
    // Copies, since Upright overwrites them with the size of the turned frame.
    int width = upright.Width;
    int height = upright.Height;
    ar::GrayFrame sensor;
    sensor.Pixels = PackageText::Upright(upright.Pixels, width, height, upright.Stride, 270);
    sensor.Width = width;
    sensor.Height = height;
    // The turned pixels are packed without padding, so a row is exactly as long as the frame is
    // wide; the fixture's own stride would be wrong here.
    sensor.Stride = width;

    const auto answer = ReadOnce(sensor, true, 90);
    ASSERT_EQ(answer.error, "");
    std::size_t lines = 0;
    bool sawSalt = false;
    char previousKind = 0;
    std::size_t start = 0;
    // Walks the rows of the answer. For the last row find gives npos, which min cuts to the text's
    // size, and start then passes the end. With "<=" an empty answer or a trailing newline still
    // yields an empty row, which the size check below rejects.
    while (start <= answer.text.size()) {
        const std::size_t end = std::min(answer.text.find('\n', start), answer.text.size());
        const std::string line = answer.text.substr(start, end - start);
        start = end + 1;
        ASSERT_GE(line.size(), 2u);
        ASSERT_TRUE(line[0] == 'L' || line[0] == 'E') << line;
        if (line[0] == 'E') {
            EXPECT_TRUE(previousKind == 'L' || previousKind == 'E') << "a word before any line";
        }
        previousKind = line[0];
        lines += line[0] == 'L' ? 1 : 0;
        // Fractions: the first field of the line (x) lies within the upright frame.
        const float x = std::stof(line.substr(2, line.find('|', 2) - 2));
        EXPECT_GE(x, 0.0f);
        EXPECT_LT(x, 1.0f);
        if (line[0] == 'L' && line.find("Salt") != std::string::npos) {
            sawSalt = true;
            EXPECT_LT(x, 0.2f) << line; // the name column is at the left of the upright table
        }
    }
    EXPECT_GE(lines, 8u) << answer.text;
    EXPECT_TRUE(sawSalt) << answer.text;
}

TEST(PackageTextRead, LeaningPrintIsReadAndItsWordsBoxedWhereTheyStand)
{
    // An ingredient line seen from the side: its letters lean by 0.6 (about 31 degrees).
    const auto upright = Load("recognition/ingredients.png");
    const GrayImage line{upright.Width, upright.Height, upright.Pixels};
    constexpr float Lean = 0.6f;
    // Sheared with the opposite sign: shearing by a lean stands such print upright, so shearing by
    // its negative makes upright print lean that way.
    const GrayImage leaning = TextImage::Sheared(line, -Lean);
    const auto answer = ReadOnce({leaning.Width, leaning.Height, leaning.Width, leaning.Pixels}, true);
    ASSERT_EQ(answer.error, "");
    // Where the word E330 stands: upright, its middle is at (737, 61) of the line; leaning, that row
    // moves by the pad and its distance from the line's middle times the lean.
    const float expectedX =
        (737 + TextImage::ShearPad(line.Height, -Lean) + (61 - 60) * Lean) / leaning.Width;
    bool found = false;
    for (std::size_t start = 0; start < answer.text.size();) {
        const std::size_t end = std::min(answer.text.find('\n', start), answer.text.size());
        const std::string row = answer.text.substr(start, end - start);
        start = end + 1;
        // Searching backwards from position 0 can match only at the start, so this keeps the word
        // rows that hold E330 and skips line rows containing the same text.
        if (row.rfind("E|", 0) != 0 || row.find("E330") == std::string::npos) {
            continue;
        }
        float box[4] = {};
        // All four numbers must be converted; otherwise the zeros left in the box would be
        // compared as if they had been read.
        ASSERT_EQ(std::sscanf(row.c_str(), "E|%f|%f|%f|%f|", &box[0], &box[1], &box[2], &box[3]), 4) << row;
        // The box is left, top, width and height, so its middle is the left edge plus half the
        // width. The vertical tolerance is wider because the picture is only about 120 rows high:
        // 0.08 of it is some ten rows.
        EXPECT_NEAR(box[0] + box[2] / 2, expectedX, 0.02f) << row;
        EXPECT_NEAR(box[1] + box[3] / 2, 61.0f / leaning.Height, 0.08f) << row;
        found = true;
    }
    EXPECT_TRUE(found) << answer.text;
    EXPECT_NE(answer.text.find("E471"), std::string::npos) << answer.text;
}

// The words are compared byte for byte as UTF-8, so a Cyrillic letter read as its Latin lookalike,
// or a lost Latvian mark, makes the search fail.
TEST(PackageTextRead, RussianAndLatvianScripts)
{
    const auto ru = ReadOnce(Load("recognition/nutrition_ru.png"), false);
    EXPECT_NE(ru.text.find("Соль"), std::string::npos) << ru.text;
    EXPECT_NE(ru.text.find("Клетчатка"), std::string::npos) << ru.text;
    const auto lv = ReadOnce(Load("recognition/nutrition_lv.png"), false);
    EXPECT_NE(lv.text.find("Olbaltumvielas"), std::string::npos) << lv.text;
    EXPECT_NE(lv.text.find("Ogļhidrāti"), std::string::npos) << lv.text;
}

TEST(PackageTextRead, BlankFrameIsEmptyAndBadArgumentsAreErrors)
{
    ar::GrayFrame blank{320, 240, 320, std::vector<std::uint8_t>(320 * 240, 235)};
    for (bool detailed : {false, true}) {
        const auto answer = ReadOnce(blank, detailed);
        EXPECT_EQ(answer.text, "");
        EXPECT_EQ(answer.error, "empty");
    }
    // Bad arguments are reported through the callback as well. Were it left uncalled, ReadOnce
    // would wait out its full minute.
    EXPECT_EQ(ReadOnce(blank, false, 45).error, "arguments");
    // 1000 bytes where 320 × 240 needs 76800.
    ar::GrayFrame truncated{320, 240, 320, std::vector<std::uint8_t>(1000, 235)};
    EXPECT_EQ(ReadOnce(truncated, true).error, "arguments");
}

// Three requests follow each other faster than one can be read. A displaced request is still
// answered, with "busy", so no caller is left waiting.
TEST(PackageTextRead, ANewerRequestDisplacesTheWaitingOne)
{
    const auto frame = Load("recognition/nutrition_en.png");
    Answers answers;
    for (int id = 1; id <= 3; ++id) {
        PackageText::Read(frame.Pixels, frame.Width, frame.Height, frame.Stride, 0, answers.Callback(id));
    }
    const auto all = answers.WaitFor(3);
    ASSERT_EQ(all.size(), 3u);
    int busy = 0;
    std::vector<int> seen;
    for (const auto& answer : all) {
        seen.push_back(answer.id);
        if (answer.error == "busy") {
            ++busy;
            EXPECT_EQ(answer.text, "");
            EXPECT_NE(answer.id, 3);
        }
    }
    // Sorted so that the comparison shows each request answered exactly once, whatever the order.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    // A lower bound, since timing decides the number: request 1 may already be running when 2
    // arrives and finish normally, or be displaced as well. The newest one must always be read and
    // come last.
    EXPECT_GE(busy, 1);
    EXPECT_EQ(all.back().id, 3);
    EXPECT_EQ(all.back().error, "");
}

} // namespace
} // namespace engine::Platform
