/*
 * Sorts each run, per threshold and wrap event, either into the At and Before histograms together
 * or into Unwrapped, keyed by its white cells. Summarise reads the first two for the bracket
 * around the first wrap; WrappedByFraction sets At against Unwrapped to estimate the share wrapped
 * by a given fraction. Cell counts stay whole until a result is divided by CellCount, so merging
 * loses nothing.
 */
#include "experiment/stats/WrapWhiteCounts.h"

#include "experiment/stats/ExactArithmetic.h"

WrapWhiteCounts::WrapWhiteCounts(std::uint64_t cells, std::size_t thresholds,
                                 const PercolationTallies& asked)
    : CellCount(cells), ThresholdCount(thresholds)
{
    if (asked.AllClusterMeasures())
        for (const PassageEvent& event : PassageEventsOf(asked))
            if (event.Kind != PassageKind::WhiteCells)
                WrapEvents.push_back(event);
    // Laid out as Index computes it. Without wrap events this is empty, and Counts has no valid
    // index.
    Histograms.resize(thresholds * WrapEvents.size() * KeptCount);
}

void WrapWhiteCounts::Add(const RunTrace& trace, std::size_t steps)
{
    if (WrapEvents.empty())
        return;
    for (std::size_t t = 0; t < ThresholdCount; ++t) {
        const std::uint64_t rows = trace.WrapStep(t, WrapWay::Rows);
        const std::uint64_t columns = trace.WrapStep(t, WrapWay::Columns);
        for (std::size_t w = 0; w < WrapEvents.size(); ++w) {
            const std::uint64_t step = WrapStepOf(WrapEvents[w].Kind, rows, columns, steps);
            // WhiteAt counts steps from 0, so the state after `done` steps is at done - 1, and
            // before the first step no cell is white. A wrap at step 1 thus records WhiteAt(0)
            // under At and 0 under Before.
            const auto whiteAfter = [&](std::uint64_t done) {
                return done == 0 ? 0 : trace.WhiteAt(done - 1, t);
            };
            if (step > 0) {
                ++Counts(t, w, Kept::At)[whiteAfter(step)];
                ++Counts(t, w, Kept::Before)[whiteAfter(step - 1)];
            } else {
                ++Counts(t, w, Kept::Unwrapped)[whiteAfter(steps)];
            }
        }
    }
}

void WrapWhiteCounts::Merge(const WrapWhiteCounts& other)
{
    // Histograms are matched by position, so both sides need the same thresholds and wrap events.
    for (std::size_t h = 0; h < Histograms.size() && h < other.Histograms.size(); ++h)
        for (const auto& [white, runs] : other.Histograms[h])
            Histograms[h][white] += runs;
}

WrapWhiteCounts::Bracket WrapWhiteCounts::Summarise(std::size_t threshold, std::size_t wrap) const
{
    Bracket bracket;
    Wide wide;
    // A mean needs one run and a deviation two; with fewer they stay empty.
    const auto spread = [&](const Histogram& counts, std::optional<Extended>& mean,
                            std::optional<Extended>& deviation) {
        const HistogramSums sums = SumsOf(counts);
        if (sums.Runs > 0)
            mean = wide.Mean(sums.Sum, sums.Runs, CellCount);
        if (sums.Runs > 1)
            deviation = wide.Deviation(sums.Runs, sums.Sum, sums.Squares, 0, CellCount);
        return sums.Runs;
    };
    const Histogram& at = Counts(threshold, wrap, Kept::At);
    bracket.Wrapped = spread(at, bracket.AtMean, bracket.AtDeviation);
    // Add enters each wrapped run in both At and Before, so this count would repeat the one above.
    spread(Counts(threshold, wrap, Kept::Before), bracket.BeforeMean, bracket.BeforeDeviation);
    // RankedValue needs a histogram that isn't empty.
    if (bracket.Wrapped == 0)
        return bracket;
    const auto quantile = [&](std::uint64_t percent) {
        // Whole numbers below 2^64, exact as extended reals: one rounding.
        return Extended(RankedValue(at, NearestRank(bracket.Wrapped, percent))) /
               Extended(CellCount);
    };
    bracket.AtQ05 = quantile(5);
    bracket.AtQ50 = quantile(50);
    bracket.AtQ95 = quantile(95);
    return bracket;
}

WrapWhiteCounts::WrappedBy WrapWhiteCounts::WrappedByFraction(std::size_t threshold,
                                                              std::size_t wrap,
                                                              double fraction) const
{
    const mpq_class cells = CellsOfFraction(fraction, CellCount, true);
    WrappedBy wrapped;
    for (const auto& [white, count] : Counts(threshold, wrap, Kept::At)) {
        wrapped.Runs += count;
        if (Whole(white) <= cells)
            wrapped.Wrapped += count;
    }
    // A run that ended unwrapped with at least `cells` white had not wrapped by then, so it joins
    // the denominator; one that ended with fewer cannot tell. For 50 cells, At {40: 3, 60: 1} and
    // Unwrapped {45: 2, 50: 1} give 3 wrapped of 5 runs, with 2 undecided.
    for (const auto& [white, count] : Counts(threshold, wrap, Kept::Unwrapped)) {
        if (Whole(white) < cells)
            wrapped.Undecided += count;
        else
            wrapped.Runs += count;
    }
    // Where no run tells, the fraction and its error stay empty.
    if (wrapped.Runs > 0) {
        Wide wide;
        const BinomialShare share = ShareOf(wrapped.Wrapped, wrapped.Runs, wide);
        wrapped.Fraction = share.Fraction;
        wrapped.StandardError = share.StandardError;
    }
    return wrapped;
}
