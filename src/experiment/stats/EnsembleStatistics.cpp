#include "experiment/stats/EnsembleStatistics.h"

#include "experiment/stats/ExactArithmetic.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>



namespace {

// Adds n and n² to a sum and a sum of squares, without a whole number made for each: a sweep
// adds these for every threshold of every step of every run.
void AddCount(mpz_class& sum, mpz_class& squares, std::uint64_t count)
{
    static_assert(sizeof(unsigned long) == sizeof(std::uint64_t));
    const auto n = static_cast<unsigned long>(count);
    mpz_add_ui(sum.get_mpz_t(), sum.get_mpz_t(), n);
    if (n <= 0xFFFFFFFFul) {
        mpz_add_ui(squares.get_mpz_t(), squares.get_mpz_t(), n * n);
    } else {
        const mpz_class whole(n);
        mpz_addmul_ui(squares.get_mpz_t(), whole.get_mpz_t(), n);
    }
}

// Sums of counts a threshold (white cells, or the largest clusters), where kept.
void SizeCounts(EnsembleStatistics::StepTotals& totals, std::size_t thresholds, bool clusters)
{
    totals.White.resize(thresholds);
    totals.WhiteSquares.resize(thresholds);
    totals.Cluster.resize(clusters ? thresholds : 0);
    totals.ClusterSquares.resize(clusters ? thresholds : 0);
}

}  // namespace

EnsembleStatistics::EnsembleStatistics(std::uint64_t steps, std::uint64_t cells,
                                       std::size_t thresholds, const PercolationTallies& asked)
    : CellCount(cells), ThresholdCount(thresholds), StepCount(steps), Asked(asked),
      Passages(cells, thresholds, asked)
{
    SizeCounts(Unreached, thresholds, asked.Clusters);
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
        PerStep.reserve(std::max<std::size_t>(step, 2 * PerStep.size()));
        while (PerStep.size() < step) {
            SizeCounts(PerStep.emplace_back(), ThresholdCount, Asked.Clusters);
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
    if (Asked.Clusters && !trace.HasClusters())
        throw std::invalid_argument("a run's trace without its clusters");
    const std::size_t steps = std::min<std::size_t>(trace.Steps(), StepCount);
    if (steps > 0)
        Totals(steps);
    for (std::size_t i = 0; i < steps; ++i) {
        StepTotals& totals = PerStep[i];
        const Extended largest = trace.LargestAt(i);
        totals.Min = totals.Runs == 0 ? largest : std::min(totals.Min, largest);
        totals.Max = totals.Runs == 0 ? largest : std::max(totals.Max, largest);
        ++totals.Runs;
        totals.Sum += SumUnits(largest);
        totals.Squares += SquareUnits(largest);
        totals.Rounded.Add(largest);
        for (std::size_t t = 0; t < ThresholdCount; ++t)
            AddCount(totals.White[t], totals.WhiteSquares[t], trace.WhiteAt(i, t));
        if (Asked.Clusters)
            for (std::size_t t = 0; t < ThresholdCount; ++t)
                AddCount(totals.Cluster[t], totals.ClusterSquares[t], trace.LargestClusterAt(i, t));
    }
    Passages.Add(trace, steps);
    ++RunCount;
}

void EnsembleStatistics::Merge(const EnsembleStatistics& other)
{
    if (other.ThresholdCount != ThresholdCount || other.CellCount != CellCount ||
        !(other.Asked == Asked))
        throw std::invalid_argument("totals of another sweep");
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
    RunCount += other.RunCount;
}

std::uint64_t EnsembleStatistics::TotalSteps() const
{
    std::uint64_t steps = 0;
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
    row.ClusterMean.resize(totals.Cluster.size());
    row.ClusterDeviation.resize(totals.Cluster.size());
    if (totals.Runs == 0)
        return row;
    Wide wide;
    row.Mean = wide.Quotient(totals.Sum, Whole(totals.Runs), FractionBits).Nearest();
    row.Min = totals.Min;
    row.Max = totals.Max;
    const auto quantile = [&](std::uint64_t percent) {
        const Extended value = totals.Rounded.Ranked(NearestRank(totals.Runs, percent));
        return std::clamp(value, totals.Min, totals.Max);
    };
    row.Q05 = quantile(5);
    row.Q50 = quantile(50);
    row.Q95 = quantile(95);
    if (totals.Runs > 1)
        row.Deviation = wide.Deviation(totals.Runs, totals.Sum, totals.Squares, 2 * FractionBits);
    for (std::size_t t = 0; t < ThresholdCount; ++t) {
        row.WhiteMean[t] = wide.Mean(totals.White[t], totals.Runs, CellCount);
        if (totals.Runs > 1)
            row.WhiteDeviation[t] =
                wide.Deviation(totals.Runs, totals.White[t], totals.WhiteSquares[t], 0, CellCount);
    }
    for (std::size_t t = 0; t < totals.Cluster.size(); ++t) {
        row.ClusterMean[t] = wide.Mean(totals.Cluster[t], totals.Runs, CellCount);
        if (totals.Runs > 1)
            row.ClusterDeviation[t] = wide.Deviation(totals.Runs, totals.Cluster[t],
                                                     totals.ClusterSquares[t], 0, CellCount);
    }
    return row;
}
