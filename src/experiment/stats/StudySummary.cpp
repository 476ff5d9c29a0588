/*
 * Turns one size's ensemble totals into rows, passage summaries, wrapped fractions and white
 * brackets, all computed in the constructor so that the accessors just look them up. The wrapped
 * fractions are written into rows that already exist, which fixes the order of the constructor's
 * steps. A study is the same work repeated for each size, in order.
 */
#include "experiment/stats/StudySummary.h"

#include "experiment/stats/ExactArithmetic.h"

SizeSummary::SizeSummary(const EnsembleStatistics& totals)
    : EventList(totals.PassageEvents()), PassageTimes(totals.Thresholds()),
      CellCount(totals.Cells()), Wraps(totals.WrapWhites())
{
    Rows.reserve(totals.Steps());
    for (std::uint64_t step = 1; step <= totals.Steps(); ++step)
        Rows.push_back(totals.Summarise(step));
    for (std::size_t t = 0; t < PassageTimes.size(); ++t)
        for (std::size_t event = 0; event < EventList.size(); ++event)
            PassageTimes[t].push_back(totals.SummarisePassage(t, event));
    // Must follow both loops above: it fills in Rows and takes the number of thresholds from
    // PassageTimes.
    SummariseWraps(totals);
    // The wrap event varies fastest, the layout WrapBracket's index relies on.
    for (std::size_t t = 0; t < Wraps.Thresholds(); ++t)
        for (std::size_t w = 0; w < Wraps.Events().size(); ++w)
            Brackets.push_back(Wraps.Summarise(t, w));
}

void SizeSummary::SummariseWraps(const EnsembleStatistics& totals)
{
    std::vector<std::size_t> wraps;
    for (std::size_t event = 0; event < EventList.size(); ++event)
        if (EventList[event].Kind != PassageKind::WhiteCells) {
            wraps.push_back(event);
            WrapEventList.push_back(EventList[event]);
        }
    const std::uint64_t runs = totals.Runs();
    // Without wrap events or runs there is nothing to divide by, and the rows keep the Wrapped
    // that Summarise gave them.
    if (wraps.empty() || runs == 0)
        return;
    // Over all the runs: a run that ended before a step keeps the white cells it had.
    Wide wide;
    for (EnsembleStatistics::Summary& row : Rows)
        row.Wrapped.assign(PassageTimes.size(),
                           std::vector<EnsembleStatistics::Summary::WrapFraction>(wraps.size()));
    for (std::size_t t = 0; t < PassageTimes.size(); ++t)
        for (std::size_t w = 0; w < wraps.size(); ++w) {
            const PassageHistogram& steps = totals.PassageCounts(t, wraps[w]);
            // One pass serves all the rows, as the cursor and the running count carry over from
            // step to step. With 4 runs and passages {3: 2, 5: 1}, the share is 0 up to step 2,
            // 2/4 at steps 3 and 4, and 3/4 from step 5.
            auto next = steps.begin();
            std::uint64_t wrapped = 0;
            for (EnsembleStatistics::Summary& row : Rows) {
                for (; next != steps.end() && next->first <= row.Step; ++next)
                    wrapped += next->second;
                const BinomialShare share = ShareOf(wrapped, runs, wide);
                row.Wrapped[t][w] = {share.Fraction, share.StandardError};
            }
        }
}

StudySummary Summarise(const std::vector<EnsembleStatistics>& totals)
{
    StudySummary summary;
    summary.reserve(totals.size());
    for (const EnsembleStatistics& size : totals)
        summary.emplace_back(size);
    return summary;
}
