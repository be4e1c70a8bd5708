#pragma once

#include "kavero/products/nutrition_values.h"
#include "kavero/products/product_data.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace kavero {

/// Products entered by hand, one product document per file in the data folder's "custom"; the
/// lookup consults them before every other source but the demo products.
class CustomProducts {
public:
    static std::filesystem::path Dir();
    /// The code with every character that is not a letter or a digit replaced by "_", + ".json".
    static std::filesystem::path FileFor(std::string_view code);
    /// Writes the product's document and reads it back; a blank code becomes "manual-" + the local
    /// time (yyyyMMddHHmmss). The record comes back even when the file could not be written.
    static Product Save(std::string_view code, std::string_view name, float packageAmount, bool drink,
                        const NutritionValues& n);
    /// False after a `Save` whose file could not be written: that product is gone at the next start.
    static bool LastSaveWritten();
    static Product Find(std::string_view code);

    /// The local time `Save` reads as "now" (tests); an empty function restores the machine's.
    static void UseClock(std::function<std::int64_t()> nowLocal);
};

} // namespace kavero
