#include "experiment/run/WhiteClusterTally.h"

#include <algorithm>
#include <cmath>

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
    : Cells(static_cast<std::uint64_t>(columns) * static_cast<std::uint64_t>(rows)),
      Seen(Cells), Largest(thresholds.size())
{
    const std::size_t levels = DistinctOrdinary(thresholds);
    PerLevel.reserve(levels);
    for (std::size_t level = 0; level < levels; ++level)
        PerLevel.emplace_back(columns, rows);
}

std::uint64_t WhiteClusterTally::Bytes(std::uint64_t cells, const std::vector<double>& thresholds)
{
    return cells * (sizeof(std::uint16_t) +
                    WrappingClusters::CellBytes * DistinctOrdinary(thresholds));
}

void WhiteClusterTally::Clear()
{
    std::fill(Seen.begin(), Seen.end(), std::uint16_t{0});
    SeenCounts.clear();
    for (WrappingClusters& clusters : PerLevel)
        clusters.Clear();
}

void WhiteClusterTally::Update(const WhiteTally& whites, RunTrace& trace)
{
    // Counts that did not change: no cell turned white.
    if (whites.Counts() != SeenCounts) {
        SeenCounts = whites.Counts();
        const std::uint16_t* levels = whites.Levels();
        for (std::size_t cell = 0; cell < Cells; ++cell) {
            if (levels[cell] == Seen[cell])
                continue;
            for (std::size_t level = Seen[cell]; level < levels[cell]; ++level)
                PerLevel[level].Add(cell);
            Seen[cell] = levels[cell];
        }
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
