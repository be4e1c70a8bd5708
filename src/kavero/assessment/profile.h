#pragma once

#include "engine/core/event.h"
#include "kavero/products/product_data.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kavero {

class ProductScore;

/// What the user avoids and follows, the daily reference amounts, and the check of a product against
/// them. Every choice lives in the preference store and is read from there on each query.
class Profile {
public:
    enum class Diet { Vegan = 0, Vegetarian = 1, NoPalmOil = 2, LessSugar = 3, LessSalt = 4 };
    enum class Norm { EuAdult = 0, Who = 1, Custom = 2 };
    enum class Verdict { NotSet = 0, Suitable = 1, Check = 2, Unsuitable = 3 };

    struct Warning {
        /// The product goes against a choice; false for an uncertainty.
        bool Conflict = false;
        std::string Text;
    };

    struct Result {
        Profile::Verdict Verdict = Profile::Verdict::NotSet;
        std::vector<Warning> Warnings;

        /// The conflicts joined by " · ", else the first warning, else empty.
        std::string Short() const;
    };

    /// Allergen tags as product records carry them, in the order of the profile screen.
    static constexpr std::array<std::string_view, 14> Allergens = {"gluten",
                                                                   "milk",
                                                                   "eggs",
                                                                   "nuts",
                                                                   "peanuts",
                                                                   "soybeans",
                                                                   "fish",
                                                                   "crustaceans",
                                                                   "molluscs",
                                                                   "celery",
                                                                   "mustard",
                                                                   "sesame-seeds",
                                                                   "sulphur-dioxide-and-sulphites",
                                                                   "lupin"};
    static constexpr std::array<Diet, 5> Diets = {Diet::Vegan, Diet::Vegetarian, Diet::NoPalmOil,
                                                  Diet::LessSugar, Diet::LessSalt};

    /// Raised after every change of a choice or of the norm.
    static engine::Event<>& Changed();

    static Norm DailyNorm();
    /// The setters change the choice for the run and save it; false when the save failed (logged).
    static bool SetDailyNorm(Norm norm);
    /// Grams per day of a nutrient under the current norm.
    static float Daily(Nutrient n);
    /// Stores the custom amounts and switches to the custom norm. Amounts of 0 or less later read as
    /// the EU amounts.
    static bool SetCustom(float sugar, float salt, float fat);

    static bool Avoids(std::string_view allergen);
    static bool SetAvoid(std::string_view allergen, bool on);
    static bool Follows(Diet d);
    static bool SetDiet(Diet d, bool on);

    /// Avoided allergens among `Allergens` plus followed diets.
    static int ActiveCount();
    static bool IsSet() { return ActiveCount() > 0; }
    static std::string AllergenName(std::string_view tag);

    /// The verdict and warnings for a product (null: no product), in the current language.
    static Result Check(const ProductData* p, const ProductScore* s);

    static std::string_view DietName(Diet d);
    static std::string_view NormName(Norm n);
    static std::string_view VerdictName(Verdict v);
};

} // namespace kavero
