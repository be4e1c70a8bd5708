#pragma once

#include "kavero/products/product_data.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/routine.h"
#include "engine/net/web_image.h"

namespace kavero {

/// The Open Food Facts product database: the reader of its product documents (the API's answer for
/// a barcode, which every other product source stores in the same form).
class OpenFoodFacts {
public:
    /// Category names (without language prefix) that make a product dairy.
    static constexpr std::array<std::string_view, 13> Dairy = {
        "dairies",        "milks",       "cow-milks",
        "cheeses",        "yogurts",     "butters",
        "creams",         "kefirs",      "fermented-milk-products",
        "dairy-desserts", "milk-drinks", "dairy-drinks",
        "curds"};
    /// Category names that make a drink alcoholic.
    static constexpr std::array<std::string_view, 9> Alcoholic = {
        "alcoholic-beverages", "beers",  "wines",   "spirits", "ciders", "liqueurs",
        "sparkling-wines",     "vodkas", "whiskies"};

    /// The record a product document describes: an API envelope ("status", "code", "product") or a
    /// bare product object. Null when the document holds no product (status 0, neither nutriments nor
    /// a name, or not a JSON object; the last one is logged as "bad JSON").
    static Product Parse(std::string_view json);
    /// As above; when the text is no readable JSON object (not JSON, cut short, too deep, an HTML
    /// page), `bad` receives the reason, so that a broken answer is not taken for a missing product.
    static Product Parse(std::string_view json, std::string* bad);

    /// The amount a quantity text states in grams or millilitres ("6 x 330 ml" is 1980), or 0 when it
    /// states none or several. `volume` tells millilitres and is meaningful only for a result above 0.
    static float ParseQuantity(std::string_view text, bool& volume);

    // The lookup: demo products, hand-entered products, the cache of earlier answers, the offline
    // set among the resources, and the product API.

    enum class LookupStatus : std::int32_t { Found = 0, NotFound = 1, Offline = 2, Busy = 3 };
    /// "Found", "NotFound", "Offline", "Busy".
    static std::string_view StatusName(LookupStatus status);

    /// The keys the reader uses, asked of the API.
    static constexpr std::string_view Fields =
        "code,product_name,product_name_lv,product_name_en,product_name_ru,brands,quantity,product_quantity,"
        "product_quantity_unit,serving_size,serving_quantity,nutriments,additives_tags,additives_n,ingredients_n,"
        "ingredients_text,ingredients_text_lv,ingredients_text_en,ingredients_text_ru,labels_tags,categories_tags,"
        "allergens_tags,traces_tags,ingredients_analysis_tags,nutriscore_grade,image_front_url,"
        "image_front_small_url";
    static constexpr std::string_view UserAgent = "Kavero/2.6 (Ostra student AR project, Tessera)";
    static constexpr double RequestTimeout = 12;
    /// The longest pause a busy answer's "Retry-After" imposes: until it is over, lookups answer
    /// `Busy` (or the local copy) without asking the API again.
    static constexpr double MaxRetryWait = 120;

    using LookupDone = std::function<void(LookupStatus, Product)>;
    /// Starts the lookup on the main scheduler. `done` is called exactly once: before this returns
    /// when a local source answers, in a later frame when the network is asked. Without `refresh`
    /// the order is demo, hand-entered, cache, offline set, network; with it network, cache, offline
    /// set. `Found` may come with a null record (a demo document the reader rejects).
    static engine::RoutineId Lookup(std::string_view barcode, LookupDone done, bool refresh);
    /// The same lookup as a routine of its own, for a caller that awaits it.
    static engine::Routine LookupRoutine(std::string barcode, LookupDone done, bool refresh);

    /// The offline set's record for a barcode, tagged "offline". Each shard is loaded once per run.
    static Product FindOffline(std::string_view barcode);
    /// The number of products in the offline set, or 0 without "Offline/info".
    static int OfflineCount();
    /// Sets `Source` and, when it is empty, `Barcode`; null stays null.
    static Product Tag(Product p, std::string_view source, std::string_view barcode);

    using ImageDone = std::function<void(std::optional<engine::WebImage>)>;
    /// Downloads and decodes a picture; `done` gets none on any failure, at once for an empty url.
    static engine::RoutineId LoadImage(std::string_view url, ImageDone done);

    /// The data folder's "off": one file per barcode holding the API's answer verbatim.
    static std::filesystem::path CacheDir();
    static std::filesystem::path CacheFile(std::string_view barcode);

    /// Forgets the loaded shards and the offline count.
    static void ResetForTests();
};

} // namespace kavero
