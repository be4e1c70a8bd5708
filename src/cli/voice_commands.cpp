// `kavero say`: the spoken summary of a product.
#include "cli/commands.h"
#include "cli/frame_loop.h"
#include "engine/core/routine.h"
#include "engine/platform/speech.h"
#include "kavero/app/loc.h"
#include "kavero/voice/voice.h"
#include "kavero/assessment/product_score.h"
#include "kavero/products/open_food_facts.h"

#include <iostream>
#include <optional>
#include <string>

namespace kavero::cli {

namespace {

int Say(const std::string& code, const std::string& wav)
{
    if (!LookableCode(code, "say")) {
        return UsageErrorExit;
    }
    int failure = 0;
    const auto product = LookUpForCommand(code, "say", failure);
    if (!product) {
        return failure;
    }
    const ProductScore score = ProductScore::Compute(**product);
    const std::string text = Voice::Compose(**product, score);
    const std::string locale = Voice::Locale();
    std::cout << locale << ": " << text << '\n';
    if (wav.empty()) {
        Voice::Speak(product->get(), &score);
        engine::Platform::Speech::WaitUntilIdle();
        return 0;
    }
    const std::string english = Loc::In("en", [&] { return Voice::Compose(**product, score); });
    std::string error;
    const auto audio = engine::Platform::Speech::Synthesize(text, locale, english, &error);
    if (audio.Samples.empty() || !engine::Platform::Speech::WriteWav(audio, wav, &error)) {
        std::cerr << "kavero say: " << error << '\n';
        return 1;
    }
    std::cout << "voice " << audio.Voice << (audio.FellBack ? " (English fallback)" : "") << ", "
              << Loc::Number(static_cast<float>(audio.Samples.size()) / static_cast<float>(audio.SampleRate), 1)
              << " s written to " << wav << '\n';
    return 0;
}

} // namespace

void AddVoiceCommands(CLI::App& app, std::vector<Command>& commands)
{
    auto* say = app.add_subcommand("say", "Speak the summary of a product (espeak-ng), or write it as a WAV file");
    static std::string code;
    static std::string wav;
    say->add_option("CODE", code,
                      "The barcode, or the code `history` lists for a product entered without one (manual-...)")
        ->required();
    say->add_option("--wav", wav, "Write 16-bit mono PCM WAV to this file instead of playing it");
    commands.push_back({say, [] { return Say(code, wav); }});
}

} // namespace kavero::cli
