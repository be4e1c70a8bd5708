// The shared score card, killed with SIGKILL at random moments of `kavero share`: the card in the cache
// folder and its copy among the pictures are the old or the new picture, never a torn one, and the next
// share leaves no temporary file behind. KAVERO_STRESS=1 kills it 200 times instead of a few.
#include "crash/store_writer.h"
#include "engine/core/files.h"
#include "support/child_process.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <thread>

namespace kavero::testing {
namespace {

constexpr const char* Codes[] = {"3017620422003", "5449000000996"};

class ShareRun {
public:
    explicit ShareRun(const TempDir& home)
        : _home(home)
    {
    }

    std::filesystem::path Card() const { return _home / "cache/kavero_score.png"; }
    std::filesystem::path Copy(const std::string& code) const { return _home / ("Pictures/Kavero/" + code + ".png"); }

    std::unique_ptr<ChildProcess> Start(const std::string& code) const
    {
        ChildProcess::Options options;
        options.environment = {"HOME=" + _home.Path().string(), "KAVERO_IMAGE_VIEWER=true",
                               "XDG_CONFIG_HOME=" + (_home / "config").string()};
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{std::getenv("KAVERO_BIN"), "--data-dir", (_home / "data").string(), "--cache-dir",
                                     (_home / "cache").string(), "--offline", "--lang", "en", "share", code},
            options);
    }

private:
    const TempDir& _home;
};

std::string Bytes(const std::filesystem::path& path)
{
    return engine::Files::ReadAll(path).value_or("(none)");
}

TEST(ShareCardKillTest, EveryKillLeavesTheOldOrTheNewCard)
{
    TempDir home;
    const ShareRun run(home);
    // The card of each product, from a run that was not killed, and how long such a run takes.
    std::map<std::string, std::string> cards;
    double seconds = 0;
    for (const std::string code : Codes) {
        const auto start = std::chrono::steady_clock::now();
        const auto share = run.Start(code);
        ASSERT_EQ(share->Wait(60), 0) << share->Err();
        seconds = std::max(seconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        cards[code] = Bytes(run.Card());
        ASSERT_EQ(Bytes(run.Copy(code)).size() > cards[code].size(), true) << "the copy carries the card's text";
    }
    ASSERT_NE(cards[Codes[0]], cards[Codes[1]]);

    std::mt19937 random(std::random_device{}());
    const int trials = StressRun() ? 200 : 3;
    int torn = 0;
    int unchanged = 0;
    for (int trial = 0; trial < trials; ++trial) {
        const std::string code = Codes[trial % 2];
        SCOPED_TRACE("trial " + std::to_string(trial) + ", " + code);
        const std::string before = Bytes(run.Card());
        const std::string copyBefore = Bytes(run.Copy(code));
        const auto share = run.Start(code);
        ASSERT_TRUE(share->Started()) << share->Err();
        // The card is written at the end of the run: most kills aim there.
        const double from = random() % 4 == 0 ? 0.0 : 0.6;
        const double moment = seconds * (from + (1.1 - from) * std::uniform_real_distribution<>(0, 1)(random));
        std::this_thread::sleep_for(std::chrono::duration<double>(moment));
        share->Kill();
        const std::string after = Bytes(run.Card());
        unchanged += after == before ? 1 : 0;
        if (after != before && after != cards[code]) {
            ++torn;
            ADD_FAILURE() << "the card is neither the old nor the new one (" << after.size() << " bytes)";
        }
        const std::string copy = Bytes(run.Copy(code));
        if (copy != copyBefore) {
            EXPECT_EQ(copy, copyBefore) << "the copy among the pictures changed; every run makes the same one";
            ++torn;
        }
    }
    // The next share replaces the card whole and clears what killed runs left.
    const auto share = run.Start(Codes[0]);
    ASSERT_EQ(share->Wait(60), 0) << share->Err();
    EXPECT_EQ(Bytes(run.Card()), cards[Codes[0]]);
    EXPECT_EQ(Leftovers(home / "cache"), std::vector<std::string>{});
    EXPECT_EQ(Leftovers(home / "Pictures/Kavero"), std::vector<std::string>{});
    std::cout << "share card: " << trials << " kills, " << unchanged << " left the old card, " << torn << " torn\n";
}

} // namespace
} // namespace kavero::testing
