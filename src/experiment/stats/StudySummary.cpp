#include "experiment/stats/StudySummary.h"

SizeSummary::SizeSummary(const EnsembleStatistics& totals)
    : EventList(totals.PassageEvents()), PassageTimes(totals.Thresholds()),
      CellCount(totals.Cells())
{
    Rows.reserve(totals.Steps());
    for (std::uint64_t step = 1; step <= totals.Steps(); ++step)
        Rows.push_back(totals.Summarise(step));
    for (std::size_t t = 0; t < PassageTimes.size(); ++t)
        for (std::size_t event = 0; event < EventList.size(); ++event)
            PassageTimes[t].push_back(totals.SummarisePassage(t, event));
}

StudySummary Summarise(const std::vector<EnsembleStatistics>& totals)
{
    StudySummary summary;
    summary.reserve(totals.size());
    for (const EnsembleStatistics& size : totals)
        summary.emplace_back(size);
    return summary;
}
