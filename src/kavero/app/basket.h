#pragma once

#include "engine/core/event.h"
#include "kavero/assessment/product_score.h"
#include "kavero/products/product_data.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kavero {

/// The shopping basket of this run: the products put into it, their average score and their total
/// sugar, salt and fat. Lives in memory only.
class Basket {
public:
    struct Item {
        std::string Code;
        std::string Name;
        std::string Brand;
        std::int32_t Score = -1;
        kavero::Rating Rating = kavero::Rating::Unknown;
        float Sugar = -1;
        float Salt = -1;
        float Fat = -1;
        /// The package size was unknown: the grams are for 100 and the item stays out of the totals.
        bool PerHundred = false;
    };
    using ItemRef = std::shared_ptr<const Item>;

    /// Appends the product (the whole package, or 100 when its size is unknown); `s` may be null.
    static ItemRef Add(const ProductData& p, const ProductScore* s);
    /// Removes that very item (by identity); raises `Changed` even when it was not there.
    static void Remove(const ItemRef& item);
    static void Clear();
    /// In the order added.
    static const std::vector<ItemRef>& Items();

    /// The mean of the known scores rounded half to even, or -1.
    static std::int32_t AverageScore();
    /// Grams of the nutrient over the items with a package size and a known value (`included`);
    /// every other item counts as `missing`.
    static float Total(Nutrient n, int& included, int& missing);
    static float Total(Nutrient n);
    /// `Total` when at least one item counted, else -1.
    static float Known(Nutrient n);
    static bool HasTotal();
    /// The totals as an aggregate record whose `Package` portion shows them.
    static Product AsProduct();

    static engine::Event<>& Changed();
    static void ResetForTests();
};

} // namespace kavero
