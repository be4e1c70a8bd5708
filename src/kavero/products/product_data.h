#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kavero {

enum class Nutrient : std::int32_t { Sugar = 0, Salt = 1, Fat = 2, Protein = 3 };

enum class Portion : std::int32_t { Per100 = 0, Serving = 1, Package = 2 };

/// The one record that describes a food product everywhere in the app, shared by reference.
/// Missing values are marked, never guessed: nutrients −1, amounts 0, tri-states −1. An empty
/// string stands for an absent one.
struct ProductData {
    std::string Barcode;
    std::string Name;
    std::string Brand;
    std::string NameLv;
    std::string NameEn;
    std::string NameRu;
    std::string Ingredients;
    std::string IngredientsLv;
    std::string IngredientsEn;
    std::string IngredientsRu;
    bool IsVolume = false;
    std::int32_t DeclaredAdditives = -1;
    std::string QuantityText;
    float PackageGrams = 0;
    float ServingGrams = 0;
    bool IsBeverage = false;
    bool IsWater = false;
    bool IsOrganic = false;
    std::string ImageUrl;
    std::string Source;
    float EnergyKj = -1;
    float EnergyKcal = -1;
    float Sugars = -1;
    float Fat = -1;
    float SaturatedFat = -1;
    float Salt = -1;
    float Fiber = -1;
    float Protein = -1;
    float FruitVegPercent = -1;
    std::vector<std::string> Additives;
    bool AdditivesKnown = false;
    std::string OffNutriscoreGrade;
    std::vector<std::string> Allergens;
    std::vector<std::string> Traces;
    bool AllergensKnown = false;
    std::vector<std::string> Categories;
    std::int32_t Vegan = -1;
    std::int32_t Vegetarian = -1;
    std::int32_t PalmOil = -1;
    bool GlutenFreeLabel = false;
    bool NutriScoreNotApplicable = false;
    bool IsDiary = false;
    std::string AggregateKind;

    /// The ingredient list in the current language, else the generic one.
    std::string IngredientText() const;
    bool HasCompleteNutrition() const;
    /// The database's own grade is one letter from a to e (either case).
    bool HasSourceGrade() const;
    /// "ml" for volumes and drinks, else "g".
    std::string Unit() const;
    /// Grams of the nutrient in 100 g (or 100 ml); −1 when unknown.
    float Per100(Nutrient nutrient) const;
    bool HasPortion(Portion portion) const;
    /// Grams (or millilitres) in the portion; 0 when unknown.
    float PortionGrams(Portion portion) const;
    /// Takes the name of the current language when the record has one.
    void RefreshName();
};

using Product = std::shared_ptr<ProductData>;

} // namespace kavero
