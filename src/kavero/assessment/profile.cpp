/*
 * Keeps the user's allergens, diets and daily norm as preference entries and judges products
 * against them. Each setter writes its entry, saves the store and then raises Changed, while the
 * getters read the store afresh, so no copy can go stale. Check collects warnings for allergens
 * first, then for diets and nutrient levels, and derives the verdict from whether any of them is a
 * conflict. Texts come from Loc at the time of the call, so a kept Result stays in its old
 * language.
 */
#include "kavero/assessment/profile.h"

#include "engine/core/prefs.h"
#include "engine/core/ranges.h"
#include "kavero/app/loc.h"
#include "kavero/assessment/product_score.h"

#include <algorithm>

namespace kavero {
namespace {

using engine::Contains;

std::string AvoidKey(std::string_view allergen)
{
    return "avoid." + std::string(allergen);
}

// The diet's name is part of the stored key, for example "diet.Vegan"; changing a string in
// DietName would lose the saved choice.
std::string DietKey(Profile::Diet d)
{
    return "diet." + std::string(Profile::DietName(d));
}

std::string NormKey(Nutrient n)
{
    switch (n) {
    case Nutrient::Sugar:
        return "norm.Sugar";
    case Nutrient::Salt:
        return "norm.Salt";
    case Nutrient::Fat:
        return "norm.Fat";
    default:
        return "norm.Protein";
    }
}

float EuAmount(Nutrient n)
{
    switch (n) {
    case Nutrient::Sugar:
        return 90;
    case Nutrient::Salt:
        return 6;
    case Nutrient::Fat:
        return 70;
    default:
        return 50;
    }
}

std::string Join(const std::vector<std::string>& parts, std::string_view separator)
{
    std::string joined;
    for (const std::string& part : parts) {
        if (!joined.empty()) {
            joined += separator;
        }
        joined += part;
    }
    return joined;
}

} // namespace

std::string Profile::Result::Short() const
{
    // Conflicts push uncertainties out of the short text: with one conflict and two uncertainties
    // only the conflict is returned.
    std::vector<std::string> conflicts;
    for (const Warning& w : Warnings) {
        if (w.Conflict) {
            conflicts.push_back(w.Text);
        }
    }
    if (!conflicts.empty()) {
        return Join(conflicts, " \u00B7 ");
    }
    return Warnings.empty() ? std::string() : Warnings.front().Text;
}

engine::Event<>& Profile::Changed()
{
    // Created on first use and shared by all callers, so subscribing does not depend on the order
    // in which statics are initialised.
    static engine::Event<> changed;
    return changed;
}

Profile::Norm Profile::DailyNorm()
{
    // The clamp keeps a stray stored number inside the enumeration before the cast: 7 reads as
    // Custom, -1 as EuAdult.
    return static_cast<Norm>(std::clamp(engine::Prefs::GetInt("norm", 0), 0, 2));
}

bool Profile::SetDailyNorm(Norm norm)
{
    // The norm is stored by number, so the enumeration's values must not be renumbered.
    engine::Prefs::SetInt("norm", static_cast<int>(norm));
    const bool saved = engine::Prefs::Save();
    // Raised even when the save failed, because the new value is already in force for this run.
    Changed().Raise();
    return saved;
}

float Profile::Daily(Nutrient n)
{
    switch (DailyNorm()) {
    case Norm::Who:
        // This norm differs only for sugar and salt; fat and protein keep the EU amounts.
        return n == Nutrient::Sugar ? 50.0f : n == Nutrient::Salt ? 5.0f : EuAmount(n);
    case Norm::Custom: {
        // The -1 stands for an amount that was not stored. SetCustom writes no protein, so without
        // another writer protein falls back to 50 g.
        const float stored = engine::Prefs::GetFloat(NormKey(n), -1);
        return stored > 0 ? stored : EuAmount(n);
    }
    default:
        return EuAmount(n);
    }
}

bool Profile::SetCustom(float sugar, float salt, float fat)
{
    // The write of the norm below saves all four keys at once.
    engine::Prefs::SetFloat(NormKey(Nutrient::Sugar), sugar);
    engine::Prefs::SetFloat(NormKey(Nutrient::Salt), salt);
    engine::Prefs::SetFloat(NormKey(Nutrient::Fat), fat);
    // The norm goes last, so listeners are told once, when all the amounts are in place.
    return SetDailyNorm(Norm::Custom);
}

bool Profile::Avoids(std::string_view allergen)
{
    // Only a stored 1 counts as on; an absent entry or another number is off.
    return engine::Prefs::GetInt(AvoidKey(allergen), 0) == 1;
}

bool Profile::SetAvoid(std::string_view allergen, bool on)
{
    engine::Prefs::SetInt(AvoidKey(allergen), on ? 1 : 0);
    const bool saved = engine::Prefs::Save();
    Changed().Raise();
    return saved;
}

bool Profile::Follows(Diet d)
{
    return engine::Prefs::GetInt(DietKey(d), 0) == 1;
}

bool Profile::SetDiet(Diet d, bool on)
{
    engine::Prefs::SetInt(DietKey(d), on ? 1 : 0);
    const bool saved = engine::Prefs::Save();
    Changed().Raise();
    return saved;
}

int Profile::ActiveCount()
{
    // Every call reads one preference for each allergen and each diet, and IsSet does the same.
    const auto allergens = std::count_if(Allergens.begin(), Allergens.end(), Avoids);
    const auto diets = std::count_if(Diets.begin(), Diets.end(), Follows);
    return static_cast<int>(allergens + diets);
}

std::string Profile::AllergenName(std::string_view tag)
{
    return Loc::T("allergen." + std::string(tag));
}

Profile::Result Profile::Check(const ProductData* p, const ProductScore* s)
{
    Result result;
    // Without a product or an active choice the verdict stays NotSet, which differs from Suitable:
    // nothing was checked.
    if (!p || !IsSet()) {
        return result;
    }
    // Warnings keep the order of these calls, and Short falls back on the first one.
    const auto warn = [&result](bool conflict, std::string text) {
        result.Warnings.push_back({conflict, std::move(text)});
    };

    bool anyAvoided = false;
    std::vector<std::string> contained;
    std::vector<std::string> traces;
    for (std::string_view tag : Allergens) {
        if (!Avoids(tag)) {
            continue;
        }
        anyAvoided = true;
        // A gluten-free label overrides gluten among the ingredients but not among the traces, so
        // such a product can still get the milder warning.
        const bool glutenFree = tag == "gluten" && p->GlutenFreeLabel;
        // An allergen listed both as contained and as a trace is reported once, as contained.
        if (Contains(p->Allergens, tag) && !glutenFree) {
            contained.push_back(AllergenName(tag));
        } else if (Contains(p->Traces, tag)) {
            traces.push_back(AllergenName(tag));
        }
    }
    if (!contained.empty()) {
        warn(true, Loc::T("profile.contains", Join(contained, ", ")));
    }
    if (!traces.empty()) {
        warn(false, Loc::T("profile.traces", Join(traces, ", ")));
    }
    // A known conflict makes the missing allergen data irrelevant, but a mere trace warning does
    // not suppress this one.
    if (anyAvoided && !p->AllergensKnown && contained.empty()) {
        warn(false, Loc::T("profile.allergens_unknown"));
    }

    // Vegan is the stricter choice, so with both diets followed only vegan is judged. A status of
    // 0 is a conflict and a negative one an uncertainty.
    if (Follows(Diet::Vegan)) {
        if (p->Vegan == 0) {
            warn(true, Loc::T("profile.not_vegan"));
        } else if (p->Vegan < 0) {
            warn(false, Loc::T("profile.vegan_unknown"));
        }
    } else if (Follows(Diet::Vegetarian)) {
        if (p->Vegetarian == 0) {
            warn(true, Loc::T("profile.not_vegetarian"));
        } else if (p->Vegetarian < 0) {
            warn(false, Loc::T("profile.vegetarian_unknown"));
        }
    }
    if (Follows(Diet::NoPalmOil) && p->PalmOil == 1) {
        warn(true, Loc::T("profile.palm_oil"));
    }
    // Level 2 or 3 is a conflict. An absent value has level -1 and so passes without a warning.
    if (Follows(Diet::LessSugar) && ProductScore::NutrientLevel(*p, s, 0) > 1) {
        warn(true, Loc::T("profile.much_sugar"));
    }
    if (Follows(Diet::LessSalt) && ProductScore::NutrientLevel(*p, s, 1) > 1) {
        warn(true, Loc::T("profile.much_salt"));
    }

    const bool conflict = std::any_of(result.Warnings.begin(), result.Warnings.end(),
                                      [](const Warning& w) { return w.Conflict; });
    // One conflict decides the verdict, however many uncertainties there are; uncertainties alone
    // give Check.
    result.Verdict = conflict                  ? Verdict::Unsuitable
                     : result.Warnings.empty() ? Verdict::Suitable
                                               : Verdict::Check;
    return result;
}

std::string_view Profile::DietName(Diet d)
{
    switch (d) {
    case Diet::Vegan:
        return "Vegan";
    case Diet::Vegetarian:
        return "Vegetarian";
    case Diet::NoPalmOil:
        return "NoPalmOil";
    case Diet::LessSugar:
        return "LessSugar";
    default:
        return "LessSalt";
    }
}

std::string_view Profile::NormName(Norm n)
{
    switch (n) {
    case Norm::Who:
        return "Who";
    case Norm::Custom:
        return "Custom";
    default:
        return "EuAdult";
    }
}

std::string_view Profile::VerdictName(Verdict v)
{
    switch (v) {
    case Verdict::Suitable:
        return "Suitable";
    case Verdict::Check:
        return "Check";
    case Verdict::Unsuitable:
        return "Unsuitable";
    default:
        return "NotSet";
    }
}

} // namespace kavero
