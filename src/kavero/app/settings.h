#pragma once

#include "kavero/products/product_data.h"

namespace kavero {

/// The four preferences of the settings screen; each read and write goes straight to the store.
class Settings {
public:
    /// A short vibration when a code is accepted, a product is added to the basket or a package pinned.
    static bool Vibration();
    static void SetVibration(bool on);
    /// The portion the table opens with.
    static Portion DefaultPortion();
    static void SetDefaultPortion(Portion portion);
    /// Whether the guessing game comes before the piles.
    static bool GuessGame();
    static void SetGuessGame(bool on);
    static bool OnboardingDone();
    static void SetOnboardingDone(bool done);
};

} // namespace kavero
