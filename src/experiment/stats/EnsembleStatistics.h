#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "experiment/study/PercolationTallies.h"
#include "experiment/study/RunTrace.h"
#include "experiment/stats/PassageTimes.h"
#include "experiment/stats/ClusterSizeCounts.h"
#include "experiment/stats/CountSum.h"
#include "experiment/stats/RoundedCounts.h"
#include "experiment/stats/WrapWhiteCounts.h"

// Per step, over the runs that reached it: how many, and the sums, extremes and rounded counts
// from which the mean, spread and quantiles of the largest magnitude and of the white fraction
// follow, and, where clusters are counted, of the cluster measures; and every run's
// first-passage times and the white counts at which it first wrapped. Every sum is an exact integer (magnitudes on a fixed binary grid, fine enough to hold
// them whole), so runs can be added, and sets of runs merged, in any order with the same result
// to the last bit; memory grows with the steps, not with the runs.
class EnsembleStatistics {
public:
    // Magnitudes are summed in units of 2^-FractionBits, their squares in 2^-2·FractionBits;
    // a magnitude of at least 2^-64 lies on that grid exactly.
    static constexpr int FractionBits = 128;

    EnsembleStatistics(std::uint64_t steps, std::uint64_t cells, std::size_t thresholds = 1,
                       const PercolationTallies& asked = {});
    // Empty totals of the same steps, cells, thresholds and tallies.
    EnsembleStatistics EmptyLike() const
    {
        return EnsembleStatistics(StepCount, CellCount, ThresholdCount, Asked);
    }

    // A positive magnitude as the sums count it (whole units of 2^-FractionBits), and its square
    // (units of 2^-2·FractionBits). Both keep the order of magnitudes.
    static mpz_class SumUnits(Extended magnitude);
    static mpz_class SquareUnits(Extended magnitude);

    void Add(const RunTrace& trace);
    // Adds another set's totals of the same cells, thresholds and tallies (std::invalid_argument
    // else).
    void Merge(const EnsembleStatistics& other);

    // What one row of the table says; a statistic that is not defined (no run reached the step,
    // or a spread from one run) is empty.
    struct Summary {
        std::uint64_t Step = 0;
        std::uint64_t Runs = 0;
        std::optional<Extended> Mean, Deviation, Min, Q05, Q50, Q95, Max;
        // Per threshold.
        std::vector<std::optional<Extended>> WhiteMean, WhiteDeviation;
        // Per threshold, where clusters are counted: the largest cluster as a fraction of the
        // cells.
        std::vector<std::optional<Extended>> ClusterMean, ClusterDeviation;
        // Per threshold, where every cluster measure is kept: the number of clusters; the cells
        // of the clusters that wrap as a fraction of the cells; the susceptibility (the sum of
        // the squared sizes of the clusters but the largest, over the cells), each with its mean
        // and sd over the runs; and the mean size of a cluster other than the largest over the
        // runs' clusters (the sum of those squared sizes over their cells, both summed over the
        // runs).
        struct ClusterStatistics {
            std::optional<Extended> CountMean, CountDeviation, WrappingMean, WrappingDeviation,
                SusceptibilityMean, SusceptibilityDeviation, MeanSize;
        };
        std::vector<ClusterStatistics> Clusters;
        // Per threshold, where clusters are counted, for each wrap event in the passage events'
        // order (wrap, wrap_rows, wrap_columns, wrap_both): the fraction of the runs whose white
        // cells had wrapped the torus that way by this step, and its binomial standard error.
        // Filled in by SizeSummary, which goes through the steps in order.
        struct WrapFraction {
            std::optional<Extended> Fraction, StandardError;
        };
        std::vector<std::vector<WrapFraction>> Wrapped;
    };
    Summary Summarise(std::uint64_t step) const;

    // First-passage times over the runs, per threshold and event (PassageEventsOf the tallies;
    // the first two always the first white cell and half of the cells white).
    enum class Passage { FirstWhite = 0, HalfWhite = 1 };
    using PassageSummary = ::PassageSummary;
    using PassageHistogram = ::PassageHistogram;
    const std::vector<PassageEvent>& PassageEvents() const { return Passages.Events(); }
    PassageSummary SummarisePassage(std::size_t threshold, std::size_t event) const
    {
        return Passages.Summarise(threshold, event, RunCount);
    }
    PassageSummary SummarisePassage(std::size_t threshold, Passage event) const
    {
        return SummarisePassage(threshold, static_cast<std::size_t>(event));
    }
    const PassageHistogram& PassageCounts(std::size_t threshold, std::size_t event) const
    {
        return Passages.Counts(threshold, event);
    }
    PassageHistogram& PassageCounts(std::size_t threshold, std::size_t event)
    {
        return Passages.Counts(threshold, event);
    }
    PassageHistogram& PassageCounts(std::size_t threshold, Passage event)
    {
        return PassageCounts(threshold, static_cast<std::size_t>(event));
    }

    // The white counts at which white first wrapped (none where not every cluster measure is
    // kept).
    const WrapWhiteCounts& WrapWhites() const { return Wraps; }
    WrapWhiteCounts& WrapWhites() { return Wraps; }
    // The clusters by size at the cluster-size fractions (none where not asked).
    const ClusterSizeCounts& ClusterSizes() const { return Sizes; }
    ClusterSizeCounts& ClusterSizes() { return Sizes; }

    std::uint64_t Steps() const { return StepCount; }
    // Steps done by all the runs added.
    std::uint64_t TotalSteps() const;
    std::uint64_t Cells() const { return CellCount; }
    std::size_t Thresholds() const { return ThresholdCount; }
    const PercolationTallies& Tallies() const { return Asked; }
    // The runs added.
    std::uint64_t Runs() const { return RunCount; }
    void SetRuns(std::uint64_t runs) { RunCount = runs; }

    // The state of one step, for exchange between processes.
    struct StepTotals {
        std::uint64_t Runs = 0;
        mpz_class Sum, Squares;
        // Per threshold.
        std::vector<CountSum> White, WhiteSquares;
        // Where clusters are counted, per cluster measure (ClusterMeasure's order: the largest
        // only, or every one), per threshold: the sum of the runs' values and of their squares.
        std::vector<CountSum> Cluster, ClusterSquares;
        const CountSum& ClusterSum(ClusterMeasure measure, std::size_t threshold) const
        {
            return Cluster[static_cast<std::size_t>(measure) * White.size() + threshold];
        }
        const CountSum& ClusterSquareSum(ClusterMeasure measure, std::size_t threshold) const
        {
            return ClusterSquares[static_cast<std::size_t>(measure) * White.size() + threshold];
        }
        Extended Min = 0;
        Extended Max = 0;
        RoundedCounts Rounded;
    };
    // About what one step's totals take before any magnitude is counted, and what each
    // threshold adds to them (the counts then add RoundedCounts::EntryBytes per distinct
    // rounded magnitude).
    static constexpr std::size_t StepBytes = 256;
    static constexpr std::size_t ThresholdStepBytes = 96;
    static constexpr std::size_t ClusterStepBytes = 64;

    // A step's totals, made when first asked for; the const form gives empty totals for a step
    // no run has reached. Totals are kept only up to the last step some run reached, so that a
    // study of many steps takes memory for those its runs go through.
    StepTotals& Totals(std::uint64_t step);
    const StepTotals& Totals(std::uint64_t step) const;

private:
    std::uint64_t CellCount;
    std::size_t ThresholdCount;
    std::uint64_t StepCount;
    PercolationTallies Asked;
    std::vector<StepTotals> PerStep;
    StepTotals Unreached;
    PassageTimes Passages;
    WrapWhiteCounts Wraps;
    ClusterSizeCounts Sizes;
    std::uint64_t RunCount = 0;
};
