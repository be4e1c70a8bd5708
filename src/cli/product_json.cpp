/*
 * Builds JSON values from product, score, additive and profile records, and turns a finished value
 * into text. Small builders each handle one record, and the larger ones call them: ScoreJson nests
 * NutriJson and AdditiveJson, and ScoreDocumentJson joins the product, score, levels and profile
 * parts. The builders only read their arguments and share no state, so they can be called in any
 * order. Nothing is printed here: JsonLine returns the text without a line end, which the caller
 * adds.
 */
#include "cli/product_json.h"

#include "engine/core/text.h"

#include <string>

namespace kavero::cli {
namespace {

using engine::OrderedJson;
using engine::Text::ShortestDouble;

// Starts from an explicit array because a default-constructed value is null: an empty list must
// come out as [], not null.
OrderedJson Texts(const std::vector<std::string>& list)
{
    OrderedJson array = OrderedJson::array();
    for (const std::string& text : list) {
        array.push_back(text);
    }
    return array;
}

} // namespace

OrderedJson ProductJson(const ProductData& p)
{
    OrderedJson j;
    j["barcode"] = p.Barcode;
    j["name"] = p.Name;
    j["brand"] = p.Brand;
    j["quantityText"] = p.QuantityText;
    // A float stored directly would widen to double and print its binary tail, 0.1f as
    // 0.10000000149011612, so the amounts go through ShortestDouble first.
    j["packageGrams"] = ShortestDouble(p.PackageGrams);
    j["servingGrams"] = ShortestDouble(p.ServingGrams);
    j["unit"] = p.Unit();
    j["isVolume"] = p.IsVolume;
    j["isBeverage"] = p.IsBeverage;
    j["isWater"] = p.IsWater;
    j["isOrganic"] = p.IsOrganic;
    j["energyKj"] = ShortestDouble(p.EnergyKj);
    j["energyKcal"] = ShortestDouble(p.EnergyKcal);
    j["sugars"] = ShortestDouble(p.Sugars);
    j["fat"] = ShortestDouble(p.Fat);
    j["saturatedFat"] = ShortestDouble(p.SaturatedFat);
    j["salt"] = ShortestDouble(p.Salt);
    j["fiber"] = ShortestDouble(p.Fiber);
    j["protein"] = ShortestDouble(p.Protein);
    j["fruitVegPercent"] = ShortestDouble(p.FruitVegPercent);
    j["additives"] = Texts(p.Additives);
    j["additivesKnown"] = p.AdditivesKnown;
    j["offNutriscoreGrade"] = p.OffNutriscoreGrade;
    j["allergens"] = Texts(p.Allergens);
    j["traces"] = Texts(p.Traces);
    j["allergensKnown"] = p.AllergensKnown;
    j["categories"] = Texts(p.Categories);
    j["vegan"] = p.Vegan;
    j["vegetarian"] = p.Vegetarian;
    j["palmOil"] = p.PalmOil;
    j["glutenFreeLabel"] = p.GlutenFreeLabel;
    j["nutriScoreNotApplicable"] = p.NutriScoreNotApplicable;
    return j;
}

OrderedJson NutriJson(const NutriScore::Result& r)
{
    OrderedJson j;
    j["valid"] = r.Valid;
    j["score"] = r.Score;
    // Grade is a UTF-16 unit, which would be stored as a number, so it is narrowed to a
    // one-character string: u'B' gives "B". Both branches are wrapped in OrderedJson to give the
    // conditional one type.
    j["grade"] =
        r.Grade == u'\0' ? OrderedJson(nullptr) : OrderedJson(std::string(1, static_cast<char>(r.Grade)));
    j["energyPts"] = r.EnergyPts;
    j["sugarPts"] = r.SugarPts;
    j["satFatPts"] = r.SatFatPts;
    j["sodiumPts"] = r.SodiumPts;
    j["sweetenerPts"] = r.SweetenerPts;
    j["fruitPts"] = r.FruitPts;
    j["fiberPts"] = r.FiberPts;
    j["proteinPts"] = r.ProteinPts;
    return j;
}

OrderedJson AdditiveJson(const AdditiveInfo& a)
{
    OrderedJson j;
    j["code"] = a.Code;
    j["name"] = a.Name;
    j["role"] = a.Role;
    j["risk"] = std::string(RiskName(a.Risk));
    j["reason"] = a.Reason;
    return j;
}

OrderedJson ScoreJson(const ProductScore& s)
{
    OrderedJson j;
    j["total"] = s.Total;
    j["hasRating"] = s.HasRating;
    j["rating"] = std::string(RatingName(s.Rating));
    j["verdictKey"] = s.VerdictKey();
    j["isEstimate"] = s.IsEstimate();
    j["estimatedNutrition"] = s.EstimatedNutrition;
    j["nutritionPart"] = ShortestDouble(s.NutritionPart);
    j["additivesPart"] = ShortestDouble(s.AdditivesPart);
    j["organicPart"] = ShortestDouble(s.OrganicPart);
    j["cappedByAdditive"] = s.CappedByAdditive;
    j["additivesUnknown"] = s.AdditivesUnknown;
    j["notApplicable"] = s.NotApplicable;
    j["nutri"] = NutriJson(s.Nutri);
    OrderedJson additives = OrderedJson::array();
    for (const AdditiveInfo& a : s.AdditiveList) {
        additives.push_back(AdditiveJson(a));
    }
    j["additives"] = std::move(additives);
    return j;
}

OrderedJson LevelsJson(const ProductData& p, const ProductScore& s)
{
    OrderedJson j;
    // The last argument picks the nutrient: 0 sugar, 1 salt, 2 fat. The plain text output uses the
    // same numbers, so they must change together.
    j["sugar"] = ProductScore::NutrientLevel(p, &s, 0);
    j["salt"] = ProductScore::NutrientLevel(p, &s, 1);
    j["fat"] = ProductScore::NutrientLevel(p, &s, 2);
    return j;
}

OrderedJson ProfileJson(const Profile::Result& r)
{
    OrderedJson j;
    j["verdict"] = std::string(Profile::VerdictName(r.Verdict));
    OrderedJson warnings = OrderedJson::array();
    for (const Profile::Warning& w : r.Warnings) {
        warnings.push_back(OrderedJson{{"conflict", w.Conflict}, {"text", w.Text}});
    }
    j["warnings"] = std::move(warnings);
    return j;
}

OrderedJson ScoreDocumentJson(const ProductData& p, const ProductScore& s, const Profile::Result& check)
{
    OrderedJson j;
    j["product"] = ProductJson(p);
    // Held in a named variable because items() only refers to the value; looping over the items of
    // a temporary would leave that reference dangling.
    const OrderedJson score = ScoreJson(s);
    for (const auto& item : score.items()) {
        // The score's fields land at the top level beside "product", and an equal key would be
        // overwritten, so no score field may be called "product", "levels" or "profile". The
        // "additives" here holds objects, while the one inside "product" holds plain texts.
        j[item.key()] = item.value();
    }
    j["levels"] = LevelsJson(p, s);
    j["profile"] = ProfileJson(check);
    return j;
}

std::string JsonLine(const OrderedJson& json)
{
    return json.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

} // namespace kavero::cli
