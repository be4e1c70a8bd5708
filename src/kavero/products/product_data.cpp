#include "kavero/products/product_data.h"

#include "engine/core/text.h"
#include "kavero/app/loc.h"

namespace kavero {

std::string ProductData::IngredientText() const
{
    const std::string& code = Loc::Code();
    const std::string& local = code == "lv" ? IngredientsLv : code == "ru" ? IngredientsRu : IngredientsEn;
    return engine::Text::IsBlank(local) ? Ingredients : local;
}

bool ProductData::HasCompleteNutrition() const
{
    return Sugars >= 0 && SaturatedFat >= 0 && Salt >= 0 && (EnergyKj >= 0 || EnergyKcal >= 0);
}

bool ProductData::HasSourceGrade() const
{
    return OffNutriscoreGrade.size() == 1 && std::string_view("abcdeABCDE").find(OffNutriscoreGrade[0]) !=
                                                 std::string_view::npos;
}

std::string ProductData::Unit() const { return IsVolume || IsBeverage ? "ml" : "g"; }

float ProductData::Per100(Nutrient nutrient) const
{
    switch (nutrient) {
    case Nutrient::Sugar:
        return Sugars;
    case Nutrient::Salt:
        return Salt;
    case Nutrient::Fat:
        return Fat;
    case Nutrient::Protein:
        return Protein;
    }
    return -1;
}

bool ProductData::HasPortion(Portion portion) const
{
    switch (portion) {
    case Portion::Per100:
        return true;
    case Portion::Serving:
        return ServingGrams > 0;
    default:
        return PackageGrams > 0;
    }
}

float ProductData::PortionGrams(Portion portion) const
{
    switch (portion) {
    case Portion::Package:
        return PackageGrams > 0 ? PackageGrams : 0;
    case Portion::Serving:
        return ServingGrams > 0 ? ServingGrams : 0;
    default:
        return 100;
    }
}

void ProductData::RefreshName()
{
    const std::string& code = Loc::Code();
    const std::string& picked = code == "lv" ? NameLv : code == "ru" ? NameRu : NameEn;
    if (!engine::Text::IsBlank(picked)) {
        Name = picked;
    }
}

} // namespace kavero
