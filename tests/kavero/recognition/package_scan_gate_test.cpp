/*
 * Checks when PackageScanGate lets a recognised text start a search: on its second read in a row,
 * and not again within thirty seconds of its last search. Observe carries state from call to call,
 * so the order and times of the steps matter.
 */
#include "kavero/recognition/package_scan_gate.h"

#include <gtest/gtest.h>
#include <string>

namespace kavero {
namespace {

TEST(PackageScanGate, SecondReadInARowSearchesOncePerThirtySeconds)
{
    struct Step {
        const char* query;
        double now;
        bool search;
    };
    // "Oat drink" is searched at 1, blocked at 2 and free again at 31, exactly 30 seconds later.
    // Case, double blanks and punctuation do not make a new text. At 36 it follows "Piens", so the
    // run starts over and 62 is its second read.
    const Step steps[] = {
        {"Oat drink", 0, false},   {"Oat drink", 1, true},   {"Oat drink", 2, false},
        {"oat  DRINK!", 3, false}, {"Oat drink", 31, true},  {"ab", 32, false},
        {"Oat drink", 33, false},  {"Oat drink", 34, false}, {"Piens", 35, false},
        {"Oat drink", 36, false},  {"Oat drink", 62, true},  {"да", 63, false},
        {"Молоко", 64, false},     {"молоко", 65, true},     {"", 66, false},
        {"Молоко", 67, false},     {"Молоко", 68, false},
    };
    PackageScanGate gate;
    for (const Step& step : steps) {
        EXPECT_EQ(gate.Observe(step.query, step.now), step.search) << step.query << " at " << step.now;
    }
}

TEST(PackageScanGate, RetryAndReset)
{
    PackageScanGate gate;
    gate.Observe("Oat drink", 0);
    ASSERT_TRUE(gate.Observe("Oat drink", 1));
    // Lifts the block but keeps the run, so a single read at 2 is enough.
    gate.Retry("OAT drink");
    EXPECT_TRUE(gate.Observe("Oat drink", 2));
    EXPECT_FALSE(gate.Observe("Oat drink", 3));
    // Forgets the run as well as the searches: 4 counts as a first read, and 5 passes only 3
    // seconds after the last search.
    gate.Reset();
    EXPECT_FALSE(gate.Observe("Oat drink", 4));
    EXPECT_TRUE(gate.Observe("Oat drink", 5));
}

TEST(PackageScanGate, MemoryIsClearedOnTheThirtyThirdSearch)
{
    PackageScanGate gate;
    // Two reads at the same moment satisfy the in-a-row rule, so the result depends on the memory
    // alone.
    const auto search = [&](const std::string& query, double now) {
        gate.Observe(query, now);
        return gate.Observe(query, now);
    };
    for (int i = 0; i < 32; ++i) {
        ASSERT_TRUE(search("product " + std::to_string(i), 0));
    }
    // 32 texts remembered: the first one is still blocked.
    EXPECT_FALSE(search("product 0", 1));
    // The 33rd distinct search clears the memory before it is stored...
    EXPECT_TRUE(search("product 32", 1));
    // ...so the earlier texts may be searched again at once.
    EXPECT_TRUE(search("product 1", 2));
    EXPECT_FALSE(search("product 32", 2));
}

} // namespace
} // namespace kavero
