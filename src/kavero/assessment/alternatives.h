#pragma once

#include "kavero/assessment/product_score.h"
#include "kavero/products/product_data.h"

#include <string>
#include <vector>

namespace kavero {

/// Better products of the same kind: from the built-in list of well-scoring products per category
/// ("Offline/alternatives"), those that score clearly higher, that the offline set holds and that
/// the dietary profile does not rule out, in the list's order. Results are kept per product,
/// profile size, language and number asked.
class Alternatives {
public:
    struct Suggestion {
        std::string Code;
        std::string Name;
        std::string Brand;
        /// Address of a front picture; empty when there is none.
        std::string Image;
        /// The alternative's score as stored in the list.
        int Score = 0;
    };

    /// At most `max` suggestions; none for a product without a rating, an excellent one (above 74)
    /// or one without categories.
    static std::vector<Suggestion> For(const ProductData* p, const ProductScore* s, int max);

    /// Forgets the loaded list and the kept results.
    static void ResetForTests();
};

} // namespace kavero
