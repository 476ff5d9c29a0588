#pragma once

#include <cstdint>
#include <vector>

#include "experiment/stats/EnsembleStatistics.h"

// What one lattice size's totals say, worked out once from them: every step's row and every
// threshold's first-passage times. The tables, the picture and every other front end read
// these; none works them out again.
class SizeSummary {
public:
    explicit SizeSummary(const EnsembleStatistics& totals);

    // The steps a run was asked for; each has a row, empty where no run reached it.
    std::uint64_t Steps() const { return Rows.size(); }
    // Step `step`'s row, from 1 to Steps().
    const EnsembleStatistics::Summary& Step(std::uint64_t step) const { return Rows[step - 1]; }
    std::size_t Thresholds() const { return PassageTimes.size(); }
    // The passage events, in the order of the tables.
    const std::vector<PassageEvent>& Events() const { return EventList; }
    const EnsembleStatistics::PassageSummary& Passage(std::size_t threshold,
                                                      std::size_t event) const
    {
        return PassageTimes[threshold][event];
    }
    const EnsembleStatistics::PassageSummary& Passage(std::size_t threshold,
                                                      EnsembleStatistics::Passage event) const
    {
        return Passage(threshold, static_cast<std::size_t>(event));
    }
    std::uint64_t Cells() const { return CellCount; }
    // The wrap events, in the order of each row's Wrapped (none where clusters are not counted).
    const std::vector<PassageEvent>& WrapEvents() const { return WrapEventList; }
    // Whether the white fractions at first wrap are known (every cluster measure kept).
    bool HasWrapWhites() const { return !Wraps.Events().empty(); }
    // The white fraction at a wrap event (in WrapEvents' order), where HasWrapWhites.
    const WrapWhiteCounts::Bracket& WrapBracket(std::size_t threshold, std::size_t wrap) const
    {
        return Brackets[threshold * WrapEventList.size() + wrap];
    }
    // The fraction of runs wrapped by the time `fraction` of the cells were white.
    WrapWhiteCounts::WrappedBy WrappedBy(std::size_t threshold, std::size_t wrap,
                                         double fraction) const
    {
        return Wraps.WrappedByFraction(threshold, wrap, fraction);
    }

private:
    void SummariseWraps(const EnsembleStatistics& totals);

    std::vector<EnsembleStatistics::Summary> Rows;
    std::vector<PassageEvent> EventList, WrapEventList;
    std::vector<std::vector<EnsembleStatistics::PassageSummary>> PassageTimes;
    std::uint64_t CellCount = 0;
    WrapWhiteCounts Wraps;
    std::vector<WrapWhiteCounts::Bracket> Brackets;
};

// A study's summaries: one per lattice size, in the order of the totals.
using StudySummary = std::vector<SizeSummary>;
StudySummary Summarise(const std::vector<EnsembleStatistics>& totals);
