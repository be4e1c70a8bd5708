/*
 * Suggests higher-scoring products from the same categories as a product with a modest score. For
 * loads a category index once, walks the product's last two categories and filters the listed
 * candidates by score, offline data and the user's profile. The index and the cached results share
 * one static state.
 */
#include "kavero/assessment/alternatives.h"

#include "engine/core/json.h"
#include "engine/core/log.h"
#include "engine/core/resources.h"
#include "engine/core/text.h"
#include "kavero/app/loc.h"
#include "kavero/assessment/profile.h"
#include "kavero/products/open_food_facts.h"
#include "kavero/products/package_search.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

namespace kavero {
namespace {

using Listed = std::vector<std::pair<std::string, int>>;

struct AlternativesState {
    // Absent means not yet loaded; an empty map means the load ran and found nothing.
    std::optional<std::unordered_map<std::string, Listed>> byCategory;
    std::map<std::string, std::vector<Alternatives::Suggestion>> cache;
};

AlternativesState& State()
{
    static AlternativesState state;
    return state;
}

// "barcode|score"; absent when there is no barcode before the bar or the score is no integer.
std::optional<std::pair<std::string, int>> ReadItem(const std::string& item)
{
    const std::size_t bar = item.find('|');
    if (bar == std::string::npos || bar == 0) {
        return std::nullopt;
    }
    std::string rest = engine::Text::Trim(std::string_view(item).substr(bar + 1));
    std::string_view digits = rest;
    // std::from_chars accepts no leading plus, so it is removed first.
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
    }
    int score = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), score);
    // The whole rest must be a number: "123|57" gives 57, while "123|57x" and a score too large
    // for int are refused.
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
        return std::nullopt;
    }
    return std::pair{item.substr(0, bar), score};
}

void Load()
{
    AlternativesState& state = State();
    if (state.byCategory) {
        return;
    }
    // Set before reading, so a missing or malformed resource is not tried again and For can
    // dereference the map.
    state.byCategory.emplace();
    std::string error;
    const auto root = engine::Resources::LoadJson("Offline/alternatives", &error);
    if (!root) {
        if (!error.empty()) {
            engine::Log::Warning("alternatives: " + error);
        }
        return;
    }
    if (!root->is_object() || !root->contains("cats") || !(*root)["cats"].is_array()) {
        return;
    }
    for (const engine::Json& entry : (*root)["cats"]) {
        if (!entry.is_object() || !entry.contains("c") || !entry["c"].is_string()) {
            continue;
        }
        Listed listed;
        if (entry.contains("i") && entry["i"].is_array()) {
            for (const engine::Json& item : entry["i"]) {
                if (!item.is_string()) {
                    continue;
                }
                // An unreadable item is dropped alone; the rest of its category stays.
                if (auto read = ReadItem(item.get<std::string>())) {
                    listed.push_back(std::move(*read));
                }
            }
        }
        (*state.byCategory)[entry["c"].get<std::string>()] = std::move(listed);
    }
}

} // namespace

std::vector<Alternatives::Suggestion> Alternatives::For(const ProductData* p, const ProductScore* s, int max)
{
    // A total of 74 still gets suggestions, 75 does not.
    if (!p || !s || !s->HasRating || s->Total > 74 || p->Categories.empty()) {
        return {};
    }
    const std::string key = p->Barcode + "|" + std::to_string(Profile::ActiveCount()) + "|" + Loc::Code() +
                            "|" + std::to_string(max);
    AlternativesState& state = State();
    if (const auto cached = state.cache.find(key); cached != state.cache.end()) {
        return cached->second;
    }
    Load();

    // A candidate must beat the product by 12 points and reach at least 50: a total of 30 asks for
    // 50, a total of 60 for 72.
    const int threshold = std::max(s->Total + 12, 50);
    // Starts with the product's own barcode so that it is not suggested to itself.
    std::vector<std::string> seen = {p->Barcode};
    std::vector<Suggestion> suggestions;
    // A negative max becomes 0; converted directly it would be a huge unsigned number.
    const std::size_t wanted = max > 0 ? static_cast<std::size_t>(max) : 0;
    const auto& categories = p->Categories;
    // Goes from the last category to the one before it: with three categories, index 2, then 1 if
    // places remain.
    for (std::size_t back = 1; back <= 2 && back <= categories.size() && suggestions.size() < wanted;
         ++back) {
        const auto listed = state.byCategory->find("en:" + categories[categories.size() - back]);
        if (listed == state.byCategory->end()) {
            continue;
        }
        for (const auto& [barcode, score] : listed->second) {
            if (suggestions.size() >= wanted) {
                break;
            }
            if (score < threshold || std::find(seen.begin(), seen.end(), barcode) != seen.end()) {
                continue;
            }
            // Marked before the checks below, so a candidate rejected in one category is not
            // examined again in the next.
            seen.push_back(barcode);
            const Product product = OpenFoodFacts::FindOffline(barcode);
            if (!product) {
                continue;
            }
            // Without a profile the score need not be computed; the suggestion carries the listed
            // score either way.
            if (Profile::IsSet()) {
                const ProductScore productScore = ProductScore::Compute(*product);
                if (Profile::Check(product.get(), &productScore).Verdict == Profile::Verdict::Unsuitable) {
                    continue;
                }
            }
            const auto indexed = PackageSearch::ByCode(barcode);
            // A non-empty image from the package index takes precedence over the product's own.
            std::string image =
                indexed && indexed->image && !indexed->image->empty() ? *indexed->image : product->ImageUrl;
            suggestions.push_back(
                Suggestion{barcode, product->Name, product->Brand, std::move(image), score});
        }
    }
    // Empty results are cached too, which spares a repeated fruitless search.
    state.cache[key] = suggestions;
    return suggestions;
}

void Alternatives::ResetForTests()
{
    // Clears the index along with the cache, so the next search loads it again.
    State() = AlternativesState{};
}

} // namespace kavero
