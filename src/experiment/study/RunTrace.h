#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/Extended.h"
#include "experiment/study/PercolationTallies.h"

// What every run of one lattice size shares.
struct RunSettings {
    int Columns = 135;
    int Rows = 135;
    std::uint64_t Steps = 999;
    // The thresholds whose white cells are counted, all from the same runs.
    std::vector<double> Thresholds{4.5};
    std::uint64_t Seed = 0;
    PercolationTallies Percolation;

    std::uint64_t Cells() const
    {
        return static_cast<std::uint64_t>(Columns) * static_cast<std::uint64_t>(Rows);
    }
};

// The ways a set of cells can wrap the torus: along the rows (a loop of its cells goes round
// the lattice from left to right) and along the columns (from top to bottom).
enum class WrapWay { Rows = 0, Columns = 1 };

// What is counted of one threshold's white clusters after a step: the cells of the largest, how
// many clusters there are, the cells of those that wrap the torus (either way; 0 where none
// does), and the sum of the squared sizes of all but the largest (the susceptibility's
// numerator: divided by the cells, it is the susceptibility, and by the white cells outside the
// largest, the mean size of a cluster other than the largest).
enum class ClusterMeasure { Largest = 0, Count = 1, Wrapping = 2, SquaresBesideLargest = 3 };
constexpr std::size_t ClusterMeasureCount = 4;

// What one run leaves: per step it went on, the largest magnitude and, for every threshold, how
// many cells are white after it; where clusters are counted, also the measures of the white
// clusters after it, and the steps at which white first wrapped each way.
class RunTrace {
public:
    // `sizeFractions`: the cluster-size fractions, where clusters are counted by size.
    explicit RunTrace(std::size_t thresholds = 1, bool clusters = false,
                      std::size_t sizeFractions = 0)
        : PerStep(thresholds), Clustered(clusters), Wraps(clusters ? 2 * thresholds : 0),
          SizeFractions(clusters ? sizeFractions : 0),
          Sizes(thresholds * SizeFractions * SizeBins), SizesTaken(thresholds * SizeFractions)
    {
    }

    void Clear()
    {
        Largest.clear();
        White.clear();
        Cluster.clear();
        std::fill(Wraps.begin(), Wraps.end(), 0);
        std::fill(Sizes.begin(), Sizes.end(), 0);
        std::fill(SizesTaken.begin(), SizesTaken.end(), 0);
    }
    void Add(Extended largest, const std::vector<std::uint64_t>& white)
    {
        Largest.push_back(largest);
        White.insert(White.end(), white.begin(), white.end());
    }
    // Room for every step's cluster measures, once the run's steps are all added; then each is
    // set (threads may set different thresholds' side by side).
    void MakeClusterRoom() { Cluster.assign(Largest.size() * PerStep * ClusterMeasureCount, 0); }
    void SetCluster(std::size_t i, std::size_t threshold, ClusterMeasure measure,
                    std::uint64_t value)
    {
        Cluster[(i * PerStep + threshold) * ClusterMeasureCount +
                static_cast<std::size_t>(measure)] = value;
    }
    // That white first wrapped that way at that step, unless an earlier one was marked.
    void MarkWrap(std::size_t threshold, WrapWay way, std::uint64_t step)
    {
        std::uint64_t& first = Wraps[2 * threshold + static_cast<std::size_t>(way)];
        if (first == 0)
            first = step;
    }

    std::size_t Steps() const { return Largest.size(); }
    std::size_t Thresholds() const { return PerStep; }
    // Step i + 1's.
    Extended LargestAt(std::size_t i) const { return Largest[i]; }
    std::uint64_t WhiteAt(std::size_t i, std::size_t threshold) const
    {
        return White[i * PerStep + threshold];
    }
    bool HasClusters() const { return Clustered; }
    std::uint64_t ClusterAt(std::size_t i, std::size_t threshold, ClusterMeasure measure) const
    {
        return Cluster[(i * PerStep + threshold) * ClusterMeasureCount +
                       static_cast<std::size_t>(measure)];
    }
    std::uint64_t LargestClusterAt(std::size_t i, std::size_t threshold) const
    {
        return ClusterAt(i, threshold, ClusterMeasure::Largest);
    }
    // The step at which white first wrapped that way, or 0 where it never did.
    std::uint64_t WrapStep(std::size_t threshold, WrapWay way) const
    {
        return Wraps[2 * threshold + static_cast<std::size_t>(way)];
    }

    // A threshold's clusters counted by size at the first step with at least a cluster-size
    // fraction of the cells white: bin b counts those of 2^b to 2^(b+1) - 1 cells.
    static constexpr std::size_t SizeBins = 32;
    std::size_t ClusterSizeFractions() const { return SizeFractions; }
    bool ClusterSizesTaken(std::size_t threshold, std::size_t fraction) const
    {
        return SizesTaken[threshold * SizeFractions + fraction] != 0;
    }
    const std::uint64_t* ClusterSizes(std::size_t threshold, std::size_t fraction) const
    {
        return &Sizes[(threshold * SizeFractions + fraction) * SizeBins];
    }
    // The bins to count them into, now: marks them taken.
    std::uint64_t* TakeClusterSizes(std::size_t threshold, std::size_t fraction)
    {
        SizesTaken[threshold * SizeFractions + fraction] = 1;
        return &Sizes[(threshold * SizeFractions + fraction) * SizeBins];
    }

private:
    std::size_t PerStep;
    bool Clustered;
    std::vector<Extended> Largest;
    std::vector<std::uint64_t> White;
    std::vector<std::uint64_t> Cluster;
    std::vector<std::uint64_t> Wraps;
    std::size_t SizeFractions;
    std::vector<std::uint64_t> Sizes;
    // Bytes, not bits: threads may take different thresholds' side by side.
    std::vector<std::uint8_t> SizesTaken;
};
