#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace engine::Platform {

/// The speech plug-in: espeak-ng synthesis, played through the sound device on a worker thread.
///
/// A text comes with its locale tag ("lv-LV", "ru-RU", "en-GB") and the same message in English;
/// when the device has no voice for the locale, the English text is spoken with the English voice.
class Speech {
public:
    /// What was synthesised: 16-bit mono samples and their rate.
    struct Audio {
        std::vector<std::int16_t> Samples;
        int SampleRate = 0;
        /// The espeak-ng voice that spoke ("lv", "ru", "en").
        std::string Voice;
        /// The English text was spoken because the locale's voice is missing.
        bool FellBack = false;
    };

    /// Queues the text and returns at once; one text is spoken after the other. Failures (no voice at
    /// all, no sound device) are logged as "[Kavero] speech: ..." warnings.
    static void Speak(std::string text, std::string locale, std::string english);

    /// Synthesises on the calling thread. Empty samples, with the reason in `error`, on failure.
    static Audio Synthesize(const std::string& text, const std::string& locale, const std::string& english,
                            std::string* error = nullptr);

    /// Writes audio as a 16-bit mono PCM WAV file (atomically). False, with the reason, on failure.
    static bool WriteWav(const Audio& audio, const std::filesystem::path& path, std::string* error = nullptr);

    /// The espeak-ng voice name for a locale tag: "lv", "ru", else "en".
    static std::string VoiceFor(const std::string& locale);

    /// Waits until every queued text has been spoken (or dropped); for tests and the command line.
    static void WaitUntilIdle();
    /// How many texts `Speak` has finished with since the process started.
    static int SpokenCount();
};

} // namespace engine::Platform
