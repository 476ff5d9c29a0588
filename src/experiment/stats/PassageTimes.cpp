/*
 * Records, for each threshold and event, the step at which each run first reached it, and
 * summarises those steps over the runs. The constructor fixes the event list and turns fractions
 * of cells into whole counts; Add then looks up each event's step in a trace and counts it in a
 * histogram, Merge sums histograms gathered apart, and Summarise reads one. Steps count from 1
 * throughout, 0 standing for an event not reached.
 */
#include "experiment/stats/PassageTimes.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "experiment/stats/ExactArithmetic.h"
#include "experiment/study/NumberText.h"

// The ceiling is taken on the exact rational, so a product that is already whole is never pushed
// up by rounding error.
std::uint64_t FewestCells(double fraction, std::uint64_t cells, bool decimal)
{
    const mpq_class exact = CellsOfFraction(fraction, cells, decimal);
    mpz_class fewest;
    mpz_cdiv_q(fewest.get_mpz_t(), exact.get_num_mpz_t(), exact.get_den_mpz_t());
    return fewest.get_ui();
}

// The choice of reading can move the ceiling: 0.1 of 1000 cells is exactly 100 as a decimal, but
// the double nearest 0.1 lies slightly above it, so FewestCells then gives 101.
mpq_class CellsOfFraction(double fraction, std::uint64_t cells, bool decimal)
{
    mpq_class exact = decimal ? DecimalValue(ThresholdText(fraction)) : BinaryValue(fraction);
    exact *= Whole(cells);
    return exact;
}

std::uint64_t WrapStepOf(PassageKind kind, std::uint64_t rows, std::uint64_t columns,
                         std::uint64_t steps)
{
    // Drops both a wrap that never came (0) and one after the steps asked for. With rows 3,
    // columns 8 and steps 5, Wrap and WrapRows give 3, WrapColumns and WrapBoth 0.
    const auto within = [&](std::uint64_t step) { return step > 0 && step <= steps; };
    switch (kind) {
    case PassageKind::Wrap:
        return within(rows) && within(columns) ? std::min(rows, columns)
               : within(rows)                  ? rows
                                               : (within(columns) ? columns : 0);
    case PassageKind::WrapRows:
        return within(rows) ? rows : 0;
    case PassageKind::WrapColumns:
        return within(columns) ? columns : 0;
    case PassageKind::WrapBoth:
        return within(rows) && within(columns) ? std::max(rows, columns) : 0;
    case PassageKind::WhiteCells:
        break;
    }
    return 0;
}

std::vector<PassageEvent> PassageEventsOf(const PercolationTallies& asked)
{
    std::vector<PassageEvent> events{{PassageKind::WhiteCells, 0.0, "first_white"},
                                     {PassageKind::WhiteCells, 0.5, "half_white"}};
    for (const double fraction : asked.PassageFractions)
        events.push_back({PassageKind::WhiteCells, fraction, "white_" + ThresholdText(fraction)});
    if (asked.Clusters) {
        events.push_back({PassageKind::Wrap, 0.0, "wrap"});
        events.push_back({PassageKind::WrapRows, 0.0, "wrap_rows"});
        events.push_back({PassageKind::WrapColumns, 0.0, "wrap_columns"});
        events.push_back({PassageKind::WrapBoth, 0.0, "wrap_both"});
    }
    return events;
}

// The histograms are sized from EventList, which must therefore stay declared before them in the
// class.
PassageTimes::PassageTimes(std::uint64_t cells, std::size_t thresholds,
                           const PercolationTallies& asked)
    : EventList(PassageEventsOf(asked)), Histograms(thresholds * EventList.size())
{
    // Wrap events get an entry too, unused, so that Needed shares EventList's indices. A fraction
    // of 0 needs one cell, since a count of 0 would be met at the first step.
    for (const PassageEvent& event : EventList)
        Needed.push_back(event.Fraction == 0.0
                             ? 1
                             : FewestCells(event.Fraction, cells, asked.DecimalFractions));
}

void PassageTimes::Add(const RunTrace& trace, std::size_t steps)
{
    const std::size_t thresholds = Histograms.size() / EventList.size();
    for (std::size_t t = 0; t < thresholds; ++t) {
        const std::uint64_t rows = trace.HasClusters() ? trace.WrapStep(t, WrapWay::Rows) : 0;
        const std::uint64_t columns =
            trace.HasClusters() ? trace.WrapStep(t, WrapWay::Columns) : 0;
        for (std::size_t e = 0; e < EventList.size(); ++e) {
            std::uint64_t step = 0;
            if (EventList[e].Kind == PassageKind::WhiteCells) {
                // White cells never turn back: the counts only grow, and the first step with
                // enough of them is found by halving.
                std::size_t low = 0, high = steps;
                // The first index with enough cells stays within low … high, where high = steps
                // means none. Counts 0, 0, 3, 5 with 1 needed narrow to index 2, hence step 3.
                while (low < high) {
                    const std::size_t middle = low + (high - low) / 2;
                    if (trace.WhiteAt(middle, t) >= Needed[e])
                        high = middle;
                    else
                        low = middle + 1;
                }
                step = low < steps ? low + 1 : 0;
            } else {
                step = WrapStepOf(EventList[e].Kind, rows, columns, steps);
            }
            // Runs that did not get there leave no trace in the histogram; Summarise finds them by
            // subtraction.
            if (step > 0)
                ++Counts(t, e)[step];
        }
    }
}

// Histograms are paired by position, so both sides need the same thresholds and events in the same
// order.
void PassageTimes::Merge(const PassageTimes& other)
{
    for (std::size_t p = 0; p < Histograms.size() && p < other.Histograms.size(); ++p)
        for (const auto& [step, count] : other.Histograms[p])
            Histograms[p][step] += count;
}

PassageSummary PassageTimes::Summarise(std::size_t threshold, std::size_t event,
                                       std::uint64_t runs) const
{
    const PassageHistogram& reached = Counts(threshold, event);
    PassageSummary summary;
    summary.Runs = runs;
    const HistogramSums sums = SumsOf(reached);
    summary.Reached = sums.Runs;
    // `runs` must count every run added, reached or not: below Reached, this unsigned difference
    // would wrap round.
    summary.Never = runs - summary.Reached;
    if (summary.Reached == 0)
        return summary;
    Wide wide;
    summary.Mean = wide.Quotient(sums.Sum, Whole(summary.Reached), 0).Nearest();
    // One run has no sample deviation: its divisor n(n − 1) would be 0, so the field stays empty.
    if (summary.Reached > 1)
        summary.Deviation = wide.Deviation(summary.Reached, sums.Sum, sums.Squares, 0);
    // Ranks are among the runs that reached the event: for 10 of them, the 1st, 5th and 10th
    // smallest steps.
    const auto quantile = [&](std::uint64_t percent) {
        return RankedValue(reached, NearestRank(summary.Reached, percent));
    };
    summary.Q05 = quantile(5);
    summary.Q50 = quantile(50);
    summary.Q95 = quantile(95);
    return summary;
}
