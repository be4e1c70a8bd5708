/*
 * Maps typed preferences onto integers in the engine's key-value store: flags become 1 or 0, and
 * each setter goes through one helper that saves at once.
 */
#include "kavero/app/settings.h"

#include <algorithm>

#include "engine/core/prefs.h"

namespace kavero {
namespace {

void Store(const char* key, int value)
{
    engine::Prefs::SetInt(key, value);
    engine::Prefs::Save();
}

} // namespace

bool Settings::Vibration() { return engine::Prefs::GetInt("vibration", 1) == 1; }
void Settings::SetVibration(bool on) { Store("vibration", on ? 1 : 0); }

Portion Settings::DefaultPortion()
{
    // The clamp keeps the cast within 0 to 2: a stored 7 reads as 2, a stored -1 as 0.
    return static_cast<Portion>(std::clamp(engine::Prefs::GetInt("portion", 2), 0, 2));
}
void Settings::SetDefaultPortion(Portion portion) { Store("portion", static_cast<int>(portion)); }

bool Settings::GuessGame() { return engine::Prefs::GetInt("guess", 1) == 1; }
void Settings::SetGuessGame(bool on) { Store("guess", on ? 1 : 0); }

bool Settings::OnboardingDone() { return engine::Prefs::GetInt("onboarding", 0) == 1; }
void Settings::SetOnboardingDone(bool done) { Store("onboarding", done ? 1 : 0); }

} // namespace kavero
