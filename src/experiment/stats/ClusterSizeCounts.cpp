/*
 * Sums, for each pair of threshold and fraction, the runs that got there and their clusters per
 * bin, in two flat arrays sized once by the constructor. Add and Merge touch only integers;
 * Density reads them and divides, so rounding never enters the sums.
 */
#include "experiment/stats/ClusterSizeCounts.h"

#include <bit>

#include "experiment/stats/ExactArithmetic.h"

// Runs and Counts take their lengths from FractionList and BinCount, so the members must stay
// declared in this order.
ClusterSizeCounts::ClusterSizeCounts(std::uint64_t cells, std::size_t thresholds,
                                     const PercolationTallies& asked)
    : CellCount(cells), ThresholdCount(thresholds),
      FractionList(asked.AllClusterMeasures() ? asked.ClusterSizeFractions : std::vector<double>()),
      BinCount(static_cast<std::size_t>(std::bit_width(cells))),
      Runs(thresholds * FractionList.size()), Counts(Runs.size() * BinCount)
{
}

void ClusterSizeCounts::Add(const RunTrace& trace)
{
    if (FractionList.empty())
        return;
    for (std::size_t t = 0; t < ThresholdCount; ++t)
        for (std::size_t k = 0; k < FractionList.size(); ++k) {
            // A run that never got there must not enter Reached, which Density divides by.
            if (!trace.ClusterSizesTaken(t, k))
                continue;
            ++Reached(t, k);
            const std::uint64_t* bins = trace.ClusterSizes(t, k);
            for (std::size_t b = 0; b < BinCount; ++b)
                Clusters(t, k, b) += bins[b];
        }
}

void ClusterSizeCounts::Merge(const ClusterSizeCounts& other)
{
    // Entries pair up by flat position, so both sets need the same thresholds, fractions and bins.
    for (std::size_t i = 0; i < Runs.size() && i < other.Runs.size(); ++i)
        Runs[i] += other.Runs[i];
    for (std::size_t i = 0; i < Counts.size() && i < other.Counts.size(); ++i)
        Counts[i] += other.Counts[i];
}

std::optional<Extended> ClusterSizeCounts::Density(std::size_t threshold, std::size_t fraction,
                                                   std::size_t bin) const
{
    const std::uint64_t runs = Reached(threshold, fraction);
    if (runs == 0)
        return std::nullopt;
    // For instance, 12 clusters in bin 2 (sizes 4 to 7) from 3 runs of 100 cells give 12 / (3 ·
    // 100 · 4) = 0.01.
    Wide wide;
    // Bin b holds the sizes 2^b to 2^(b+1) - 1: 2^b of them.
    return wide
        .Quotient(Whole(Clusters(threshold, fraction, bin)),
                  Whole(runs) * Whole(CellCount) * (mpz_class(1) << static_cast<unsigned>(bin)),
                  0)
        .Nearest();
}
