/*
 * Checks speech from locale to sound: which voice a locale gets, that synthesis gives audio of
 * plausible length, that the WAV file matches the samples, and that queued phrases are spoken in
 * the background.
 */
#include "engine/core/files.h"
#include "engine/platform/speech.h"
#include "support/test_env.h"

#include <cstring>
#include <gtest/gtest.h>

namespace engine::Platform {
namespace {

// Reads in the machine's byte order, which matches WAV on little-endian machines. The caller makes
// sure that four bytes exist at the offset.
std::uint32_t Read32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

TEST(Speech, EachLanguageHasItsOwnVoice)
{
    struct Case {
        const char* locale;
        const char* text;
        const char* voice;
    };
    for (const Case& c : {Case{"lv-LV", "Cukurs: ļoti daudz.", "lv"}, Case{"ru-RU", "Сахар: очень много.", "ru"},
                          Case{"en-GB", "Sugar: very high.", "en"}}) {
        SCOPED_TRACE(c.locale);
        std::string error;
        const auto audio = Speech::Synthesize(c.text, c.locale, "Sugar: very high.", &error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(audio.Voice, c.voice);
        EXPECT_FALSE(audio.FellBack);
        ASSERT_GT(audio.SampleRate, 0);
        // Samples divided by samples per second; the rate was asserted above zero first.
        const double seconds = static_cast<double>(audio.Samples.size()) / audio.SampleRate;
        EXPECT_GT(seconds, 0.5);
        EXPECT_LT(seconds, 5.0);
    }
}

TEST(Speech, VoiceNamesForLocales)
{
    EXPECT_EQ(Speech::VoiceFor("lv-LV"), "lv");
    EXPECT_EQ(Speech::VoiceFor("ru-RU"), "ru");
    EXPECT_EQ(Speech::VoiceFor("en-GB"), "en");
    // A locale without a voice of its own gets the English one.
    EXPECT_EQ(Speech::VoiceFor("de-DE"), "en");
}

TEST(Speech, WavFileHoldsTheSamples)
{
    kavero::testing::TempDir dir;
    const auto audio = Speech::Synthesize("Hello.", "en-GB", "Hello.");
    ASSERT_FALSE(audio.Samples.empty());
    ASSERT_TRUE(Speech::WriteWav(audio, dir / "hello.wav"));
    const auto bytes = Files::ReadAll(dir / "hello.wav");
    ASSERT_TRUE(bytes);
    // A 44-byte header, then two bytes per sample.
    ASSERT_EQ(bytes->size(), 44 + audio.Samples.size() * 2);
    EXPECT_EQ(bytes->substr(0, 4), "RIFF");
    // The RIFF size leaves out its own field and the tag before it.
    EXPECT_EQ(Read32(*bytes, 4), bytes->size() - 8);
    EXPECT_EQ(bytes->substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(Read32(*bytes, 24), static_cast<std::uint32_t>(audio.SampleRate));
    EXPECT_EQ(bytes->substr(36, 4), "data");
    EXPECT_EQ(Read32(*bytes, 40), audio.Samples.size() * 2);

    std::string error;
    EXPECT_FALSE(Speech::WriteWav({}, dir / "empty.wav", &error));
    EXPECT_FALSE(error.empty());
}

TEST(Speech, SpeakReturnsAtOnceAndSpeaksInTheBackground)
{
    // The count runs on for the whole process, so only the difference means anything.
    const int before = Speech::SpokenCount();
    Speech::Speak("Hi.", "en-GB", "Hi.");
    Speech::Speak("Sveiki.", "lv-LV", "Hi.");
    // Without this wait the count could be read before both phrases are done.
    Speech::WaitUntilIdle();
    EXPECT_EQ(Speech::SpokenCount(), before + 2);
}

} // namespace
} // namespace engine::Platform
