#pragma once

#include <string>

#include "kavero/assessment/product_score.h"
#include "kavero/products/product_data.h"

namespace kavero {

/// A short spoken summary of a product: score and verdict, the sugar level (salt and fat when they
/// are high), the profile's verdict and a better alternative.
class Voice {
public:
    /// The summary in the current language.
    static std::string Compose(const ProductData& p, const ProductScore& s);
    /// "lv-LV", "ru-RU", else "en-GB", after the current language.
    static std::string Locale();
    /// Hands the summary, its locale and its English version to the speech plug-in and returns at once.
    /// Does nothing without a product or a score.
    static void Speak(const ProductData* p, const ProductScore* s);
};

} // namespace kavero
