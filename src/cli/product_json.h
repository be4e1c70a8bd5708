#pragma once

#include "engine/core/json.h"
#include "kavero/assessment/additives.h"
#include "kavero/assessment/nutri_score.h"
#include "kavero/assessment/product_score.h"
#include "kavero/assessment/profile.h"
#include "kavero/products/product_data.h"

namespace kavero::cli {

// The JSON forms of the command line's answers. Properties keep the order of the record's fields;
// values keep the record's conventions (−1 unknown nutrient, 0 unknown amount, −1 unknown tri-state,
// empty text for an absent one).

/// The product record as the document reader filled it.
engine::OrderedJson ProductJson(const ProductData& p);
/// The Nutri-Score points, the letter (null when not valid).
engine::OrderedJson NutriJson(const NutriScore::Result& r);
/// One additive's facts: code, English name, role key, risk name, reason key.
engine::OrderedJson AdditiveJson(const AdditiveInfo& a);
/// The score's fields from "total" to "notApplicable", then "nutri" and "additives" (worst first).
engine::OrderedJson ScoreJson(const ProductScore& s);
/// The levels 0..3 of sugar, salt and fat (−1 when the value is absent).
engine::OrderedJson LevelsJson(const ProductData& p, const ProductScore& s);
/// The profile's verdict name and its warnings.
engine::OrderedJson ProfileJson(const Profile::Result& r);

/// One line of `kavero score --json`: the product, the score, its levels and the profile check.
engine::OrderedJson ScoreDocumentJson(const ProductData& p, const ProductScore& s,
                                      const Profile::Result& check);

/// The JSON text on one line; text that is not valid UTF-8 is replaced rather than failing.
std::string JsonLine(const engine::OrderedJson& json);

} // namespace kavero::cli
