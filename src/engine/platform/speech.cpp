/*
 * Turns text into 16-bit mono samples with espeak-ng, then plays them through SDL or writes them
 * out as a WAV file. Speak puts a request on the queue of one Speaker, whose worker thread starts
 * with the first request and takes them in order. Both the worker and direct callers go through
 * Synthesize, which holds synthLock from the engine's first start to the last sample; playing
 * happens after that lock is released. The Speaker guards its queue and pending count with a
 * separate mutex, so adding a text does not wait for synthesis.
 */
#include "engine/platform/speech.h"

#include <SDL.h>
#include <espeak-ng/speak_lib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "engine/core/files.h"
#include "engine/core/log.h"

namespace engine::Platform {
namespace {

// espeak-ng keeps one global synthesiser: every call into it holds this lock.
std::mutex synthLock;
int sampleRate = 0;
bool initTried = false;

// Runs inside espeak_Synth, which hands over the sound in chunks, so the samples are appended. The
// target vector arrives through user_data, set by SynthesizeWith; the closing call of a text has
// null samples and adds nothing.
int Collect(short* samples, int count, espeak_EVENT* events)
{
    if (samples != nullptr && count > 0 && events != nullptr && events->user_data != nullptr) {
        auto* out = static_cast<std::vector<std::int16_t>*>(events->user_data);
        out->insert(out->end(), samples, samples + count);
    }
    return 0; // go on
}

// The caller must hold synthLock, which also guards initTried and sampleRate. The start is tried
// once per process: after a failure later calls report the same error without trying again.
bool EnsureInitialized(std::string* error)
{
    if (!initTried) {
        initTried = true;
        // Synchronous mode returns the samples to the callback instead of playing them, and
        // DONT_EXIT makes missing voice data a return value rather than the end of the process.
        // The result is the sample rate in Hz, or a negative error.
        sampleRate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        if (sampleRate > 0) {
            espeak_SetSynthCallback(Collect);
        }
    }
    if (sampleRate <= 0) {
        if (error) {
            *error = "espeak-ng could not start (voice data missing?)";
        }
        return false;
    }
    return true;
}

bool SynthesizeWith(const std::string& voice, const std::string& text, std::vector<std::int16_t>& out)
{
    if (espeak_SetVoiceByName(voice.c_str()) != EE_OK) {
        return false;
    }
    // Samples left by a failed attempt with another voice must not precede the ones made now.
    out.clear();
    // The size counts the closing zero byte, hence the + 1. The address of `out` comes back to
    // Collect as user_data, so the vector must outlive the call.
    const auto status = espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                                     nullptr, &out);
    return status == EE_OK && espeak_Synchronize() == EE_OK;
}

void Put16(std::string& out, std::uint16_t value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

// Low half first, and Put16 writes the low byte first: 0x00010203 becomes 03 02 01 00, the
// little-endian order WAV requires on whatever machine this runs.
void Put32(std::string& out, std::uint32_t value)
{
    Put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    Put16(out, static_cast<std::uint16_t>(value >> 16));
}

// Plays the audio through SDL and waits for its end; false with the reason when there is no device.
bool Play(const Speech::Audio& audio, const std::atomic<bool>& stop, std::string& error)
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = std::string("no sound device: ") + SDL_GetError();
        return false;
    }
    // The zeroed spec leaves the callback null, which is what allows the samples to be pushed with
    // SDL_QueueAudio.
    SDL_AudioSpec want{};
    want.freq = audio.SampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 2048;
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (device == 0) {
        error = std::string("no sound device: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_QueueAudio(device, audio.Samples.data(), static_cast<Uint32>(audio.Samples.size() * sizeof(std::int16_t)));
    // A device opens paused; it starts here, once the whole text is queued.
    SDL_PauseAudioDevice(device, 0);
    const auto seconds = static_cast<double>(audio.Samples.size()) / audio.SampleRate;
    // The two seconds of grace end the wait if a device stops taking samples: 44100 samples at
    // 22050 Hz last 2 s, so the loop gives up after 4 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds + 2);
    while (!stop && SDL_GetQueuedAudioSize(device) > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    SDL_CloseAudioDevice(device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return true;
}

struct Request {
    std::string text;
    std::string locale;
    std::string english;
};

// One worker speaks the queued texts in order; it lives as long as the process.
class Speaker {
public:
    ~Speaker()
    {
        {
            std::lock_guard lock(_mutex);
            _stop = true;
            // Dropped texts leave the count here; one being spoken stays counted until Run takes
            // it off.
            _pending -= static_cast<int>(_queue.size());
            _queue.clear();
        }
        _wake.notify_all();
        if (_thread.joinable()) {
            _thread.join();
        }
    }

    void Add(Request request)
    {
        {
            std::lock_guard lock(_mutex);
            _queue.push_back(std::move(request));
            ++_pending;
            // The thread is created under the lock, so two callers adding at once cannot both
            // start one.
            if (!_thread.joinable()) {
                _thread = std::thread([this] { Run(); });
            }
        }
        _wake.notify_all();
    }

    void WaitUntilIdle()
    {
        std::unique_lock lock(_mutex);
        _idle.wait(lock, [this] { return _pending == 0; });
    }

    // Counts failed texts too. It is raised before _pending falls, so a caller returning from
    // WaitUntilIdle finds its texts already included.
    std::atomic<int> spoken{0};

private:
    void Run()
    {
        for (;;) {
            Request request;
            {
                std::unique_lock lock(_mutex);
                _wake.wait(lock, [this] { return _stop || !_queue.empty(); });
                if (_stop) {
                    return;
                }
                // The request is moved out so that the lock can go before the slow part; others
                // can add texts while this one is spoken.
                request = std::move(_queue.front());
                _queue.pop_front();
            }
            std::string error;
            const auto audio = Speech::Synthesize(request.text, request.locale, request.english, &error);
            if (audio.Samples.empty()) {
                Log::Warning("speech: " + error);
            } else if (!Play(audio, _stop, error)) {
                Log::Warning("speech: " + error);
            }
            ++spoken;
            {
                std::lock_guard lock(_mutex);
                --_pending;
            }
            _idle.notify_all();
        }
    }

    std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _idle;
    std::deque<Request> _queue;
    int _pending = 0;
    // Atomic because Play polls it without the mutex, which lets shutdown cut a text short.
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

Speaker& TheSpeaker()
{
    static Speaker speaker;
    return speaker;
}

} // namespace

// Matches the start of the tag, in lower case: "lv-LV" gives "lv", while "de-DE" and an empty tag
// give "en".
std::string Speech::VoiceFor(const std::string& locale)
{
    if (locale.rfind("lv", 0) == 0) {
        return "lv";
    }
    if (locale.rfind("ru", 0) == 0) {
        return "ru";
    }
    return "en";
}

Speech::Audio Speech::Synthesize(const std::string& text, const std::string& locale, const std::string& english,
                                 std::string* error)
{
    std::lock_guard lock(synthLock);
    Audio audio;
    if (!EnsureInitialized(error)) {
        return audio;
    }
    audio.SampleRate = sampleRate;
    audio.Voice = VoiceFor(locale);
    if (SynthesizeWith(audio.Voice, text, audio.Samples)) {
        return audio;
    }
    if (audio.Voice != "en") {
        Log::Debug("speech: no voice \"" + audio.Voice + "\"; speaking English");
        audio.Voice = "en";
        audio.FellBack = true;
        if (SynthesizeWith("en", english, audio.Samples)) {
            return audio;
        }
    }
    // A failed attempt may have left part of the sound, and callers recognise failure by empty
    // samples.
    audio.Samples.clear();
    if (error) {
        *error = "no voice for " + locale;
    }
    return audio;
}

bool Speech::WriteWav(const Audio& audio, const std::filesystem::path& path, std::string* error)
{
    if (audio.Samples.empty() || audio.SampleRate <= 0) {
        if (error) {
            *error = "nothing was synthesised";
        }
        return false;
    }
    const auto dataBytes = static_cast<std::uint32_t>(audio.Samples.size() * 2);
    std::string out;
    out.reserve(44 + dataBytes);
    out += "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 22050 samples make 44100 data bytes, a size
    // field of 44136 and a file of 44144.
    Put32(out, 36 + dataBytes);
    out += "WAVEfmt ";
    Put32(out, 16);
    Put16(out, 1); // PCM
    Put16(out, 1); // mono
    Put32(out, static_cast<std::uint32_t>(audio.SampleRate));
    // Bytes per second, then bytes per sample frame and bits per sample; with one 16-bit channel a
    // frame is 2 bytes.
    Put32(out, static_cast<std::uint32_t>(audio.SampleRate) * 2);
    Put16(out, 2);
    Put16(out, 16);
    out += "data";
    Put32(out, dataBytes);
    for (const std::int16_t sample : audio.Samples) {
        Put16(out, static_cast<std::uint16_t>(sample));
    }
    return Files::WriteAtomic(path, out, error);
}

void Speech::Speak(std::string text, std::string locale, std::string english)
{
    TheSpeaker().Add({std::move(text), std::move(locale), std::move(english)});
}

void Speech::WaitUntilIdle()
{
    TheSpeaker().WaitUntilIdle();
}

int Speech::SpokenCount()
{
    return TheSpeaker().spoken.load();
}

} // namespace engine::Platform
