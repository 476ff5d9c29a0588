#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "experiment/study/PercolationTallies.h"
#include "experiment/study/RunTrace.h"
#include "model/Extended.h"

// The white clusters by size, summed over the runs, per threshold and cluster-size fraction: at
// the first step with at least that fraction of the cells white, how many runs got there and
// how many clusters of 2^b to 2^(b+1) - 1 cells they had, per bin b. From these the
// cluster-size distribution n_s: clusters of size s per cell and run, averaged over each bin.
class ClusterSizeCounts {
public:
    ClusterSizeCounts(std::uint64_t cells, std::size_t thresholds, const PercolationTallies& asked);

    std::size_t Thresholds() const { return ThresholdCount; }
    const std::vector<double>& Fractions() const { return FractionList; }
    // The bins a lattice of these cells can fill: its largest cluster is in the last.
    std::size_t Bins() const { return BinCount; }

    void Add(const RunTrace& trace);
    void Merge(const ClusterSizeCounts& other);

    std::uint64_t& Reached(std::size_t threshold, std::size_t fraction)
    {
        return Runs[threshold * FractionList.size() + fraction];
    }
    std::uint64_t Reached(std::size_t threshold, std::size_t fraction) const
    {
        return Runs[threshold * FractionList.size() + fraction];
    }
    std::uint64_t& Clusters(std::size_t threshold, std::size_t fraction, std::size_t bin)
    {
        return Counts[(threshold * FractionList.size() + fraction) * BinCount + bin];
    }
    std::uint64_t Clusters(std::size_t threshold, std::size_t fraction, std::size_t bin) const
    {
        return Counts[(threshold * FractionList.size() + fraction) * BinCount + bin];
    }
    // n_s over a bin: its clusters over the runs that got there, the cells and the sizes the bin
    // holds, rounded once; none where no run got there.
    std::optional<Extended> Density(std::size_t threshold, std::size_t fraction,
                                    std::size_t bin) const;

private:
    std::uint64_t CellCount;
    std::size_t ThresholdCount;
    std::vector<double> FractionList;
    std::size_t BinCount;
    std::vector<std::uint64_t> Runs;
    std::vector<std::uint64_t> Counts;
};
