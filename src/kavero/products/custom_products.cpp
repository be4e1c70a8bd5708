/*
 * Keeps products typed in by the user as one JSON file per code in the custom folder of the data
 * directory. Saving builds a document with the field names of Open Food Facts, writes it and
 * parses the same text back, so a product looks the same right after saving as when it is found
 * later. A failed write does not stop the product from being returned; the outcome is held in
 * shared state that each save overwrites. The clock for generated codes can be replaced.
 */
#include "kavero/products/custom_products.h"

#include "engine/core/files.h"
#include "engine/core/json.h"
#include "engine/core/log.h"
#include "engine/core/paths.h"
#include "engine/core/text.h"
#include "engine/core/ticks.h"
#include "kavero/app/loc.h"
#include "kavero/products/file_names.h"
#include "kavero/products/open_food_facts.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kavero {
namespace {

// Starts as true, so no failure is reported before the first save.
bool& LastWritten()
{
    static bool written = true;
    return written;
}

// An empty function means that the engine's local time is used.
std::function<std::int64_t()>& Clock()
{
    static std::function<std::int64_t()> clock;
    return clock;
}

std::string StampNow()
{
    const std::int64_t now = Clock() ? Clock()() : engine::Ticks::NowLocal();
    const auto civil = engine::Ticks::ToCivil(now);
    char stamp[32];
    // Fixed widths with leading zeros give 14 digits, so hour 9 is written as 09 and stamps sort
    // by time.
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", civil.year, civil.month, civil.day,
                  civil.hour, civil.minute, civil.second);
    return stamp;
}

engine::OrderedJson Document(const std::string& code, std::string_view name, float packageAmount, bool drink,
                             const NutritionValues& n)
{
    engine::OrderedJson nutriments = engine::OrderedJson::object();
    const std::pair<const char*, float> values[] = {{"energy-kj_100g", n.EnergyKj},
                                                    {"energy-kcal_100g", n.EnergyKcal},
                                                    {"fat_100g", n.Fat},
                                                    {"saturated-fat_100g", n.SaturatedFat},
                                                    {"carbohydrates_100g", n.Carbs},
                                                    {"sugars_100g", n.Sugars},
                                                    {"fiber_100g", n.Fiber},
                                                    {"proteins_100g", n.Protein},
                                                    {"salt_100g", n.Salt}};
    for (const auto& [key, value] : values) {
        // Values that are not known are left out, while zero is kept: salt of 0 is written, salt
        // of NaN is not.
        if (std::isfinite(value) && value >= 0) {
            nutriments[key] = engine::Text::ShortestDouble(value);
        }
    }
    const std::string trimmed = engine::Text::Trim(name);
    engine::OrderedJson document;
    document["code"] = code;
    // The default name is stored as text, so it stays in the language in use when the product was
    // saved.
    document["product_name"] = trimmed.empty() ? Loc::T("custom.default_name") : trimmed;
    document["nutriments"] = std::move(nutriments);
    document["categories_tags"] =
        drink ? engine::OrderedJson::array({"en:beverages"}) : engine::OrderedJson::array();
    // Without a usable amount all three quantity fields are left out. A drink of 330 gets the unit
    // ml and the quantity "330 ml".
    if (std::isfinite(packageAmount) && packageAmount > 0) {
        const char* unit = drink ? "ml" : "g";
        document["product_quantity"] = engine::Text::ShortestDouble(packageAmount);
        document["product_quantity_unit"] = unit;
        document["quantity"] = engine::Text::ShortestPlain(packageAmount) + " " + unit;
    }
    return document;
}

} // namespace

std::filesystem::path CustomProducts::Dir()
{
    return engine::Paths::DataDir() / "custom";
}

// Besides building the path, each call clears leftovers from the folder. Save and Find both come
// through here, so a code leads to the same file in both.
std::filesystem::path CustomProducts::FileFor(std::string_view code)
{
    const std::filesystem::path dir = Dir();
    engine::Files::RemoveLeftovers(dir);
    return dir / (FileSafeName(code, false) + ".json");
}

bool CustomProducts::LastSaveWritten()
{
    return LastWritten();
}

Product CustomProducts::Save(std::string_view code, std::string_view name, float packageAmount, bool drink,
                             const NutritionValues& n)
{
    const std::string finalCode = engine::Text::IsBlank(code) ? "manual-" + StampNow() : std::string(code);
    // The replace handler turns invalid UTF-8 into a substitute character, where the default
    // handler would throw.
    const std::string text = Document(finalCode, name, packageAmount, drink, n)
                                 .dump(2, ' ', false, engine::OrderedJson::error_handler_t::replace);
    std::string error;
    LastWritten() =
        engine::Files::WriteAtomic(FileFor(finalCode), text, &error, engine::Files::Access::Private);
    if (!LastWritten()) {
        engine::Log::Warning("custom product save: " + error);
    }
    // Parsed from the text in memory, not from the file, so the product is usable in this run even
    // if the write failed. The result is null if the text cannot be parsed.
    Product product = OpenFoodFacts::Parse(text);
    if (product) {
        product->Source = "manual";
        product->Barcode = finalCode;
    }
    return product;
}

// Returns null for a blank code, an absent file, a failed read and text that does not parse. Only
// file errors are logged, since an absent file is the normal case for a product the user never
// entered.
Product CustomProducts::Find(std::string_view code)
{
    if (engine::Text::IsBlank(code)) {
        return nullptr;
    }
    const auto path = FileFor(code);
    std::error_code ec;
    const bool exists = std::filesystem::exists(path, ec);
    if (ec) {
        engine::Log::Warning("custom product: " + ec.message());
        return nullptr;
    }
    if (!exists) {
        return nullptr;
    }
    std::string error;
    const auto text = engine::Files::ReadAll(path, &error, engine::Files::MaxStoreRead);
    if (!text) {
        engine::Log::Warning("custom product: " + error);
        return nullptr;
    }
    Product product = OpenFoodFacts::Parse(*text);
    if (!product) {
        return nullptr;
    }
    // The document has no field for the source, so it is set again on every load.
    product->Source = "manual";
    if (product->Barcode.empty()) {
        product->Barcode = std::string(code);
    }
    return product;
}

void CustomProducts::UseClock(std::function<std::int64_t()> nowLocal)
{
    Clock() = std::move(nowLocal);
}

} // namespace kavero
