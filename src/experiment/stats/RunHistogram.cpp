/*
 * Adds up a histogram's runs and moments in big integers, and finds a ranked run by accumulating
 * counts in order of the values.
 */
#include "experiment/stats/RunHistogram.h"

#include "experiment/stats/ExactArithmetic.h"

HistogramSums SumsOf(const RunHistogram& histogram)
{
    HistogramSums sums;
    for (const auto& [value, runs] : histogram) {
        sums.Runs += runs;
        sums.Sum += Whole(value) * Whole(runs);
        sums.Squares += Whole(value) * Whole(value) * Whole(runs);
    }
    return sums;
}

std::uint64_t RankedValue(const RunHistogram& histogram, std::uint64_t rank)
{
    std::uint64_t seen = 0;
    for (const auto& [value, runs] : histogram) {
        seen += runs;
        // With {3: 2, 5: 1}, rank 2 gives 3 and rank 3 gives 5.
        if (seen >= rank)
            return value;
    }
    return histogram.rbegin()->first;
}
