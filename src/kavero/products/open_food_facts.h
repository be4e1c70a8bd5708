#pragma once

#include <array>
#include <string_view>

#include "kavero/products/product_data.h"

namespace kavero {

/// The Open Food Facts product database: the reader of its product documents (the API's answer for
/// a barcode, which every other product source stores in the same form).
class OpenFoodFacts {
public:
    /// Category names (without language prefix) that make a product dairy.
    static constexpr std::array<std::string_view, 13> Dairy = {
        "dairies",       "milks",   "cow-milks", "cheeses",     "yogurts",     "butters", "creams",
        "kefirs", "fermented-milk-products", "dairy-desserts", "milk-drinks", "dairy-drinks", "curds"};
    /// Category names that make a drink alcoholic.
    static constexpr std::array<std::string_view, 9> Alcoholic = {
        "alcoholic-beverages", "beers", "wines", "spirits", "ciders", "liqueurs", "sparkling-wines", "vodkas",
        "whiskies"};

    /// The record a product document describes: an API envelope ("status", "code", "product") or a
    /// bare product object. Null when the document holds no product (status 0, neither nutriments nor
    /// a name, or not a JSON object; the last one is logged as "bad JSON").
    static Product Parse(std::string_view json);

    /// The amount a quantity text states in grams or millilitres ("6 x 330 ml" is 1980), or 0 when it
    /// states none or several. `volume` tells millilitres and is meaningful only for a result above 0.
    static float ParseQuantity(std::string_view text, bool& volume);
};

} // namespace kavero
