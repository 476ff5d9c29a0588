#include <gtest/gtest.h>

#include <cstdint>

#include "model/RandomSource.h"

namespace {

// Skipping draws moves the state as drawing them does, and skips add up, so run i's stream is
// the generator's own from draw i·2^RunStreamBits on: runs of a set lie one after another on the
// generator's single cycle, 2^RunStreamBits draws apart, and never share a draw while no run
// takes more than that many.
TEST(RandomSourceTest, RunsStartFarApartOnTheGeneratorsOwnStream)
{
    constexpr std::uint64_t seed = 0xFEEDFACE12345678ull;
    SplitMix64 walked{seed};
    for (std::uint64_t draws = 1; draws <= (1u << 20); ++draws) {
        walked.Next();
        if ((draws & (draws - 1)) == 0 || draws % 997 == 0) {
            ASSERT_EQ(SkipDraws(seed, draws), walked.State) << draws << " draws";
        }
    }
    for (const auto& [a, b] : {std::pair<std::uint64_t, std::uint64_t>{1, 2},
                               {std::uint64_t{1} << 36, 12345},
                               {~std::uint64_t{0}, 1}})
        EXPECT_EQ(SkipDraws(SkipDraws(seed, a), b), SkipDraws(seed, a + b));

    EXPECT_EQ(RunSeed(seed, 0), seed);
    for (const std::uint64_t run : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{77},
                                   MostRunsInASet - 1}) {
        EXPECT_EQ(RunSeed(seed, run), SkipDraws(seed, run * MostDrawsInARun)) << "run " << run;
        // The next run starts exactly where this run's 2^RunStreamBits draws end.
        EXPECT_EQ(SkipDraws(RunSeed(seed, run - 1), MostDrawsInARun), RunSeed(seed, run));
    }
    // The last run's stream ends where run 0's begins: the cycle is shared out whole.
    EXPECT_EQ(SkipDraws(RunSeed(seed, MostRunsInASet - 1), MostDrawsInARun), seed);
}

}  // namespace
