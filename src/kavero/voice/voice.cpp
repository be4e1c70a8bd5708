/*
 * Turns a scored product into a few spoken sentences and hands them to the platform's speech.
 * Speak runs Compose twice, once in the current language and once inside Loc::In for English, so
 * Compose looks its phrases up through Loc at the moment of the call and keeps nothing between
 * calls. A part that does not apply adds no sentence, and the join at the end leaves no gap for
 * it.
 */
#include "kavero/voice/voice.h"

#include <exception>
#include <vector>

#include "engine/core/event_log.h"
#include "engine/core/log.h"
#include "engine/core/text.h"
#include "engine/platform/speech.h"
#include "kavero/app/loc.h"
#include "kavero/assessment/alternatives.h"
#include "kavero/assessment/profile.h"

namespace kavero {
namespace {

// The result is the tail of a text key: Compose looks up Unsuitable as
// "profile.verdict_unsuitable", so these words must match the keys of the texts.
std::string VerdictName(Profile::Verdict verdict)
{
    switch (verdict) {
    case Profile::Verdict::Suitable:
        return "suitable";
    case Profile::Verdict::Check:
        return "check";
    case Profile::Verdict::Unsuitable:
        return "unsuitable";
    case Profile::Verdict::NotSet:
        break;
    }
    return "notset";
}

} // namespace

std::string Voice::Compose(const ProductData& p, const ProductScore& s)
{
    std::vector<std::string> sentences;
    const std::string verdict = Loc::T(s.VerdictKey());
    if (s.HasRating) {
        sentences.push_back(Loc::T("voice.score", p.Name, s.Total, verdict));
    } else {
        sentences.push_back(Loc::T("voice.no_score", p.Name));
    }

    const auto level = [&](int nutrient) { return ProductScore::NutrientLevel(p, &s, nutrient); };
    const auto nutrientSentence = [&](std::string_view key, int lvl) {
        const std::string word = engine::Text::ToLowerInvariant(Loc::T(ProductScore::LevelKey(lvl)));
        sentences.push_back(Loc::T("voice.nutrient", Loc::T(key), word));
    };
    // Sugar is spoken at every level from 0 up, salt and fat only from 2: with all three at level
    // 1, sugar alone is heard. A negative level adds no sentence.
    if (const int sugar = level(0); sugar >= 0) {
        nutrientSentence("nutrient.sugar", sugar);
    }
    if (const int salt = level(1); salt > 1) {
        nutrientSentence("nutrient.salt", salt);
    }
    if (const int fat = level(2); fat > 1) {
        nutrientSentence("nutrient.fat", fat);
    }

    const auto check = Profile::Check(&p, &s);
    if (check.Verdict != Profile::Verdict::NotSet) {
        std::string sentence = Loc::T("profile.verdict_" + VerdictName(check.Verdict));
        if (!check.Warnings.empty()) {
            sentence += ": " + check.Short();
        }
        sentences.push_back(sentence + ".");
    }

    const auto better = Alternatives::For(&p, &s, 1);
    if (!better.empty()) {
        sentences.push_back(Loc::T("voice.better", better[0].Name, better[0].Score));
    }

    std::string text;
    for (const auto& sentence : sentences) {
        if (!text.empty()) {
            text += ' ';
        }
        text += sentence;
    }
    return text;
}

std::string Voice::Locale()
{
    return std::string(Loc::Culture());
}

void Voice::Speak(const ProductData* p, const ProductScore* s)
{
    if (p == nullptr || s == nullptr) {
        return;
    }
    const std::string text = Compose(*p, *s);
    const std::string english = Loc::In("en", [&] { return Compose(*p, *s); });
    const std::string locale = Locale();
    // An exception from the event record or from the speech call ends as a warning in the log and
    // does not reach the caller.
    try {
        engine::EventLog::Write("Speak", {{"text", text}, {"locale", locale}});
        engine::Platform::Speech::Speak(text, locale, english);
    } catch (const std::exception& error) {
        engine::Log::Warning(std::string("speech: ") + error.what());
    }
}

} // namespace kavero
