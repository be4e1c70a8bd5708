// Product documents come from the network, the cache and hand-entered files: any bytes must read as a
// record or as none, without a crash, a hang or an exception.
#include "engine/core/log.h"
#include "kavero/assessment/product_score.h"
#include "kavero/products/open_food_facts.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        engine::Log::SetSink([](engine::LogLevel, std::string_view) {});
        return true;
    }();
    (void)quiet;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const kavero::Product p = kavero::OpenFoodFacts::Parse(text)) {
        // What the reader lets through must also be safe to score.
        const kavero::ProductScore score = kavero::ProductScore::Compute(*p);
        (void)score;
    }
    bool volume = false;
    (void)kavero::OpenFoodFacts::ParseQuantity(text, volume);
    return 0;
}
