/*
 * Holds one process-wide list of item snapshots and derives averages and totals from it on demand,
 * so there is no cached sum to keep in step. Add works out an item's grams once, and later changes
 * to the product do not reach the basket. A negative score or gram value means unknown and stays
 * out of the sums. Add, Remove and Clear change the list first and raise Changed after, so
 * listeners read the new contents.
 */
#include "kavero/app/basket.h"

#include "kavero/app/loc.h"

#include <algorithm>
#include <cmath>

namespace kavero {
namespace {

std::vector<Basket::ItemRef>& Stored()
{
    static std::vector<Basket::ItemRef> items;
    return items;
}

// Unknown has to be caught before scaling: -1 times an amount of 0 would give -0.0, which passes a
// value >= 0 test as known. A known 2.5 per 100 in 400 gives 10.
float Grams(float per100, float amount)
{
    return per100 < 0 ? -1.0f : amount * per100 / 100.0f;
}

} // namespace

Basket::ItemRef Basket::Add(const ProductData& p, const ProductScore* s)
{
    auto item = std::make_shared<Item>();
    const bool wholePackage = p.PackageGrams > 0;
    const float amount = wholePackage ? p.PortionGrams(Portion::Package) : p.PortionGrams(Portion::Per100);
    item->PerHundred = !wholePackage;
    item->Code = p.Barcode;
    item->Name = p.Name;
    item->Brand = p.Brand;
    if (s) {
        // A score without a rating is stored as -1, the same as for a null `s`, so AverageScore
        // skips it.
        item->Score = s->HasRating ? s->Total : -1;
        item->Rating = s->Rating;
    }
    item->Sugar = Grams(p.Sugars, amount);
    item->Salt = Grams(p.Salt, amount);
    item->Fat = Grams(p.Fat, amount);
    Stored().push_back(item);
    Changed().Raise();
    return item;
}

void Basket::Remove(const ItemRef& item)
{
    std::erase(Stored(), item);
    Changed().Raise();
}

void Basket::Clear()
{
    Stored().clear();
    Changed().Raise();
}

const std::vector<Basket::ItemRef>& Basket::Items()
{
    return Stored();
}

std::int32_t Basket::AverageScore()
{
    int sum = 0;
    int count = 0;
    for (const ItemRef& item : Stored()) {
        if (item->Score >= 0) {
            sum += item->Score;
            ++count;
        }
    }
    if (count == 0) {
        return -1;
    }
    // Scores 70 and 75 give 72.5, which becomes 72 in the default rounding mode.
    return static_cast<std::int32_t>(std::nearbyint(static_cast<float>(sum) / static_cast<float>(count)));
}

float Basket::Total(Nutrient n, int& included, int& missing)
{
    included = 0;
    missing = 0;
    float sum = 0;
    for (const ItemRef& item : Stored()) {
        const float value = n == Nutrient::Sugar ? item->Sugar : n == Nutrient::Salt ? item->Salt : item->Fat;
        if (!item->PerHundred && value >= 0) {
            sum += value;
            ++included;
        } else {
            ++missing;
        }
    }
    return sum;
}

float Basket::Total(Nutrient n)
{
    int included = 0;
    int missing = 0;
    return Total(n, included, missing);
}

float Basket::Known(Nutrient n)
{
    int included = 0;
    int missing = 0;
    const float total = Total(n, included, missing);
    // A sum of 0 alone cannot tell a sugar-free basket from one where nothing is known.
    return included > 0 ? total : -1.0f;
}

bool Basket::HasTotal()
{
    for (const Nutrient n : {Nutrient::Sugar, Nutrient::Salt, Nutrient::Fat}) {
        int included = 0;
        int missing = 0;
        Total(n, included, missing);
        if (included > 0) {
            return true;
        }
    }
    return false;
}

Product Basket::AsProduct()
{
    auto product = std::make_shared<ProductData>();
    product->Barcode = "basket";
    product->AggregateKind = "basket";
    product->Source = "basket";
    product->Name = Loc::T("basket.pile_name");
    product->IsDiary = true;
    // With a package of 100 the per-100 figures are the totals themselves: 37 g scales to 37 * 100
    // / 100 = 37.
    product->PackageGrams = 100;
    product->Sugars = Known(Nutrient::Sugar);
    product->Salt = Known(Nutrient::Salt);
    product->Fat = Known(Nutrient::Fat);
    return product;
}

engine::Event<>& Basket::Changed()
{
    static engine::Event<> changed;
    return changed;
}

void Basket::ResetForTests()
{
    // Listeners stay registered and are not notified.
    Stored().clear();
}

} // namespace kavero
