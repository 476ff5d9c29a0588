#include "experiment/run/WhiteClusterTally.h"

#include <algorithm>

namespace {

std::size_t DistinctOrdinary(const std::vector<double>& thresholds)
{
    std::vector<double> ordinary;
    for (const double threshold : thresholds)
        if (threshold >= 0.0)
            ordinary.push_back(threshold);
    std::sort(ordinary.begin(), ordinary.end());
    return static_cast<std::size_t>(std::unique(ordinary.begin(), ordinary.end()) -
                                    ordinary.begin());
}

}  // namespace

WhiteClusterTally::WhiteClusterTally(int columns, int rows, const std::vector<double>& thresholds)
    : Columns(static_cast<std::uint32_t>(columns)),
      Cells(static_cast<std::uint64_t>(columns) * static_cast<std::uint64_t>(rows)),
      Largest(thresholds.size())
{
    const std::size_t levels = DistinctOrdinary(thresholds);
    PerLevel.reserve(levels);
    for (std::size_t level = 0; level < levels; ++level)
        PerLevel.emplace_back(columns, rows);
}

std::uint64_t WhiteClusterTally::Bytes(std::uint64_t cells, const std::vector<double>& thresholds)
{
    // The crossings of a step: at most one record a cell.
    return cells * (sizeof(LevelCrossing) * 2 +
                    WrappingClusters::CellBytes * DistinctOrdinary(thresholds));
}

void WhiteClusterTally::Clear()
{
    for (WrappingClusters& clusters : PerLevel)
        clusters.Clear();
}

void WhiteClusterTally::Update(const WhiteTally& whites, RunTrace& trace)
{
    // One level's clusters at a time, so that its cells stay in the nearer caches.
    const std::vector<LevelCrossing>& crossings = whites.StepCrossings();
    for (std::size_t level = 0; level < PerLevel.size() && !crossings.empty(); ++level)
        for (const LevelCrossing& crossing : crossings)
            if (crossing.From <= level && level < crossing.To) {
                // Cells below 2^31: a 32-bit division.
                PerLevel[level].Add(crossing.Cell, crossing.Cell % Columns,
                                    crossing.Cell / Columns);
            }
    for (std::size_t t = 0; t < Largest.size(); ++t) {
        const std::size_t level = whites.LevelOf(t);
        if (level == WhiteTally::NotANumber) {
            Largest[t] = 0;
            continue;
        }
        bool rows = true;
        bool columns = true;
        if (level == WhiteTally::Negative) {
            Largest[t] = whites.AnyStepMade() ? Cells : 0;
            rows = columns = whites.AnyStepMade();
        } else {
            const WrappingClusters& clusters = PerLevel[level];
            Largest[t] = clusters.Largest();
            rows = clusters.WrapsAlongRows();
            columns = clusters.WrapsAlongColumns();
        }
        if (rows)
            trace.MarkWrap(t, WrapWay::Rows);
        if (columns)
            trace.MarkWrap(t, WrapWay::Columns);
    }
    trace.AddClusters(Largest);
}
