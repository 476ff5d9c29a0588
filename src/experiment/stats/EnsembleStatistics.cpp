/*
 * Folds each run's trace into exact per-step totals and turns one step's totals into a table row.
 * Add and Merge first grow PerStep through the non-const Totals, then update its entries by index
 * and hand the rest to the passage, wrap and size tallies. Summarise changes nothing: it reads a
 * step through the const Totals, which falls back to the empty Unreached, and rounds only when it
 * forms a result. Steps count from 1 for callers, while PerStep and the trace are indexed from 0.
 */
#include "experiment/stats/EnsembleStatistics.h"

#include "experiment/stats/ExactArithmetic.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace {

// Adds n and n² to a sum and a sum of squares.
void AddCount(CountSum& sum, CountSum& squares, std::uint64_t count)
{
    sum.Add(count);
    squares.AddSquare(count);
}

// The cluster measures summed: none, the largest only, or every one.
std::size_t ClusterMeasuresKept(const PercolationTallies& asked)
{
    // With one measure kept, its block is at index 0, so ClusterMeasure::Largest has to be the
    // first enumerator.
    return !asked.Clusters ? 0 : asked.ClusterMeasures ? ClusterMeasureCount : 1;
}

// Sums of counts a threshold (white cells, and the cluster measures kept).
void SizeCounts(EnsembleStatistics::StepTotals& totals, std::size_t thresholds,
                const PercolationTallies& asked)
{
    // The cluster vectors hold one block of thresholds per measure: with 3 thresholds, measure 2
    // at threshold 1 is entry 2 · 3 + 1 = 7.
    totals.White.resize(thresholds);
    totals.WhiteSquares.resize(thresholds);
    totals.Cluster.resize(ClusterMeasuresKept(asked) * thresholds);
    totals.ClusterSquares.resize(ClusterMeasuresKept(asked) * thresholds);
}

}  // namespace

EnsembleStatistics::EnsembleStatistics(std::uint64_t steps, std::uint64_t cells,
                                       std::size_t thresholds, const PercolationTallies& asked)
    : CellCount(cells), ThresholdCount(thresholds), StepCount(steps), Asked(asked),
      Passages(cells, thresholds, asked), Wraps(cells, thresholds, asked),
      Sizes(cells, thresholds, asked)
{
    // Unreached gets full-length vectors too, so a reader can index it like the totals of any
    // reached step.
    SizeCounts(Unreached, thresholds, asked);
}

mpz_class EnsembleStatistics::SumUnits(Extended magnitude)
{
    return OnGrid(magnitude, FractionBits);
}

mpz_class EnsembleStatistics::SquareUnits(Extended magnitude)
{
    return SquareOnGrid(magnitude, FractionBits);
}

EnsembleStatistics::StepTotals& EnsembleStatistics::Totals(std::uint64_t step)
{
    if (step == 0 || step > StepCount)
        throw std::out_of_range("no such step");
    // Made empty rather than copied from Unreached: an empty whole number takes no memory.
    if (PerStep.size() < step) {
        // Reserving at least double keeps growth one step at a time from moving all the totals on
        // each call. Growth can still move them, so a reference from an earlier call may not
        // outlive a request for a later step.
        PerStep.reserve(std::max<std::size_t>(step, 2 * PerStep.size()));
        while (PerStep.size() < step) {
            SizeCounts(PerStep.emplace_back(), ThresholdCount, Asked);
        }
    }
    return PerStep[step - 1];
}

const EnsembleStatistics::StepTotals& EnsembleStatistics::Totals(std::uint64_t step) const
{
    return step >= 1 && step <= PerStep.size() ? PerStep[step - 1] : Unreached;
}

void EnsembleStatistics::Add(const RunTrace& trace)
{
    // Checked before anything is added, so a refused trace leaves the totals as they were.
    if (Asked.Clusters && !trace.HasClusters())
        throw std::invalid_argument("a run's trace without its clusters");
    const std::size_t steps = std::min<std::size_t>(trace.Steps(), StepCount);
    // One call for the last step creates all the earlier ones, which makes PerStep[i] valid
    // throughout the loop.
    if (steps > 0)
        Totals(steps);
    for (std::size_t i = 0; i < steps; ++i) {
        StepTotals& totals = PerStep[i];
        const Extended largest = trace.LargestAt(i);
        // Min and Max start at 0, so the first run has to set them; otherwise the minimum of
        // positive magnitudes would stay 0. This must come before Runs is incremented.
        totals.Min = totals.Runs == 0 ? largest : std::min(totals.Min, largest);
        totals.Max = totals.Runs == 0 ? largest : std::max(totals.Max, largest);
        ++totals.Runs;
        totals.Sum += SumUnits(largest);
        totals.Squares += SquareUnits(largest);
        totals.Rounded.Add(largest);
        for (std::size_t t = 0; t < ThresholdCount; ++t)
            AddCount(totals.White[t], totals.WhiteSquares[t], trace.WhiteAt(i, t));
        for (std::size_t m = 0; m < totals.Cluster.size() / ThresholdCount; ++m)
            for (std::size_t t = 0; t < ThresholdCount; ++t)
                AddCount(totals.Cluster[m * ThresholdCount + t],
                         totals.ClusterSquares[m * ThresholdCount + t],
                         trace.ClusterAt(i, t, static_cast<ClusterMeasure>(m)));
    }
    Passages.Add(trace, steps);
    Wraps.Add(trace, steps);
    Sizes.Add(trace);
    // Counts the run even if it had no steps. SummarisePassage passes this number on as the runs
    // its results refer to.
    ++RunCount;
}

void EnsembleStatistics::Merge(const EnsembleStatistics& other)
{
    // The loops below index both sets with this one's sizes, so the shapes must agree. StepCount
    // is not compared.
    if (other.ThresholdCount != ThresholdCount || other.CellCount != CellCount ||
        !(other.Asked == Asked))
        throw std::invalid_argument("totals of another sweep");
    // If the other set has more steps than this one is made for, those past StepCount are left
    // out.
    const std::size_t reached = std::min<std::size_t>(other.PerStep.size(), StepCount);
    if (reached > 0)
        Totals(reached);
    for (std::size_t i = 0; i < reached; ++i) {
        StepTotals& totals = PerStep[i];
        const StepTotals& more = other.PerStep[i];
        // A step no run of the other set reached brings nothing, not even its extremes.
        if (more.Runs == 0)
            continue;
        totals.Min = totals.Runs == 0 ? more.Min : std::min(totals.Min, more.Min);
        totals.Max = totals.Runs == 0 ? more.Max : std::max(totals.Max, more.Max);
        totals.Runs += more.Runs;
        totals.Sum += more.Sum;
        totals.Squares += more.Squares;
        for (std::size_t t = 0; t < ThresholdCount; ++t) {
            totals.White[t] += more.White[t];
            totals.WhiteSquares[t] += more.WhiteSquares[t];
        }
        for (std::size_t t = 0; t < totals.Cluster.size(); ++t) {
            totals.Cluster[t] += more.Cluster[t];
            totals.ClusterSquares[t] += more.ClusterSquares[t];
        }
        totals.Rounded.Merge(more.Rounded);
    }
    Passages.Merge(other.Passages);
    Wraps.Merge(other.Wraps);
    Sizes.Merge(other.Sizes);
    RunCount += other.RunCount;
}

std::uint64_t EnsembleStatistics::TotalSteps() const
{
    std::uint64_t steps = 0;
    // A run adds one to Runs at each step it reached, so runs of 3 and 5 steps leave 2, 2, 2, 1,
    // 1, which sum to 8.
    for (const StepTotals& totals : PerStep)
        steps += totals.Runs;
    return steps;
}

EnsembleStatistics::Summary EnsembleStatistics::Summarise(std::uint64_t step) const
{
    Summary row;
    row.Step = step;
    const StepTotals& totals = Totals(step);
    row.Runs = totals.Runs;
    row.WhiteMean.resize(ThresholdCount);
    row.WhiteDeviation.resize(ThresholdCount);
    // Taken from what is stored, so the largest cluster is reported even when it is the only
    // measure kept.
    const std::size_t clustered = totals.Cluster.empty() ? 0 : ThresholdCount;
    row.ClusterMean.resize(clustered);
    row.ClusterDeviation.resize(clustered);
    row.Clusters.resize(Asked.AllClusterMeasures() ? ThresholdCount : 0);
    // The vectors already have their lengths, so a caller can index an unreached step's row and
    // find empty values; going on would divide by zero runs.
    if (totals.Runs == 0)
        return row;
    Wide wide;
    // Sum is in units of 2^-FractionBits and Squares in units of 2^-2·FractionBits, hence the
    // different scales given here and to Deviation.
    row.Mean = wide.Quotient(totals.Sum, Whole(totals.Runs), FractionBits).Nearest();
    row.Min = totals.Min;
    row.Max = totals.Max;
    const auto quantile = [&](std::uint64_t percent) {
        const Extended value = totals.Rounded.Ranked(NearestRank(totals.Runs, percent));
        // The ranked values are rounded while Min and Max are exact, so a low quantile could
        // otherwise come out just below the minimum, or a high one above the maximum.
        return std::clamp(value, totals.Min, totals.Max);
    };
    row.Q05 = quantile(5);
    row.Q50 = quantile(50);
    row.Q95 = quantile(95);
    if (totals.Runs > 1)
        row.Deviation = wide.Deviation(totals.Runs, totals.Sum, totals.Squares, 2 * FractionBits);
    for (std::size_t t = 0; t < ThresholdCount; ++t) {
        // White cells are summed as counts and become a fraction only here: 30 and 50 white of 100
        // cells give 80 / (2 · 100) = 0.4.
        row.WhiteMean[t] = wide.Mean(totals.White[t], totals.Runs, CellCount);
        if (totals.Runs > 1)
            row.WhiteDeviation[t] =
                wide.Deviation(totals.Runs, totals.White[t], totals.WhiteSquares[t], 0, CellCount);
    }
    // A measure's mean and sd over the runs, per `per` (1 for counts, the cells for fractions).
    const auto spread = [&](ClusterMeasure measure, std::size_t t, std::uint64_t per,
                            std::optional<Extended>& mean, std::optional<Extended>& deviation) {
        // The measure must be one that is kept, since ClusterSum indexes its block without a
        // check.
        const CountSum& sum = totals.ClusterSum(measure, t);
        mean = wide.Mean(sum, totals.Runs, per);
        if (totals.Runs > 1)
            deviation = wide.Deviation(totals.Runs, sum, totals.ClusterSquareSum(measure, t), 0, per);
    };
    for (std::size_t t = 0; t < clustered; ++t)
        spread(ClusterMeasure::Largest, t, CellCount, row.ClusterMean[t], row.ClusterDeviation[t]);
    // Runs only where AllClusterMeasures gave row.Clusters a length, as it reads measures beyond
    // the largest.
    for (std::size_t t = 0; t < row.Clusters.size(); ++t) {
        Summary::ClusterStatistics& clusters = row.Clusters[t];
        spread(ClusterMeasure::Count, t, 1, clusters.CountMean, clusters.CountDeviation);
        spread(ClusterMeasure::Wrapping, t, CellCount, clusters.WrappingMean,
               clusters.WrappingDeviation);
        spread(ClusterMeasure::SquaresBesideLargest, t, CellCount, clusters.SusceptibilityMean,
               clusters.SusceptibilityDeviation);
        // White cells outside the largest cluster, over all runs. The subtraction is done in GMP
        // integers because CountSum has none. One run with clusters of 5, 3 and 2 cells gives 10 -
        // 5 = 5 here and squares of 9 + 4 = 13, so a mean size of 13 / 5 = 2.6.
        const mpz_class beside =
            totals.White[t].Whole() - totals.ClusterSum(ClusterMeasure::Largest, t).Whole();
        // Zero when no run had a second cluster at this step; MeanSize then stays empty instead of
        // dividing by zero.
        if (beside > 0)
            clusters.MeanSize =
                wide.Quotient(totals.ClusterSum(ClusterMeasure::SquaresBesideLargest, t).Whole(),
                              beside, 0)
                    .Nearest();
    }
    return row;
}
