#include "experiment/run/WhiteClusterTally.h"

#include <algorithm>
#include <bit>
#include <thread>

#include "experiment/stats/PassageTimes.h"

WhiteClusterTally::WhiteClusterTally(int columns, int rows, const std::vector<double>& thresholds,
                                     const std::vector<double>& sizeFractions, unsigned threads)
    : Columns(static_cast<std::uint32_t>(columns)),
      Cells(static_cast<std::uint64_t>(columns) * static_cast<std::uint64_t>(rows)),
      Threads(std::max(threads, 1u)), Measures(thresholds.size() * ClusterMeasureCount)
{
    for (const double fraction : sizeFractions)
        SizesNeeded.push_back(FewestCells(fraction, Cells, true));
    const std::size_t levels = WhiteTally::LevelThresholdsOf(thresholds).size();
    for (std::size_t level = 0; level < levels; ++level)
        if (WrappingClusters<std::uint16_t>::Holds(Cells))
            SmallPerLevel.emplace_back(columns, rows);
        else
            PerLevel.emplace_back(columns, rows);
}

std::size_t WhiteClusterTally::CellBytes(std::uint64_t cells)
{
    if (WrappingClusters<std::uint16_t>::Holds(cells))
        return WrappingClusters<std::uint16_t>::CellBytes;
    return WrappingClusters<std::uint32_t>::CellBytes;
}

std::uint64_t WhiteClusterTally::Bytes(std::uint64_t cells, const std::vector<double>& thresholds)
{
    // The crossings of a step: at most one record a cell, in the band's list and the step's.
    return cells * (sizeof(LevelCrossing) * 2 +
                    CellBytes(cells) * WhiteTally::LevelThresholdsOf(thresholds).size());
}

void WhiteClusterTally::Clear()
{
    for (auto& clusters : SmallPerLevel)
        clusters.Clear();
    for (auto& clusters : PerLevel)
        clusters.Clear();
}

template <typename Levels>
void WhiteClusterTally::FollowLevels(Levels& levels, const std::vector<LevelCrossing>& crossings,
                                     std::size_t first, std::size_t stride) const
{
    for (const LevelCrossing& crossing : crossings) {
        // Cells below 2^31: a 32-bit division.
        const std::size_t column = crossing.Cell % Columns;
        const std::size_t row = crossing.Cell / Columns;
        // The levels first, first + stride, … that the crossing passed.
        std::size_t level = crossing.From;
        if (stride > 1)
            level += (first + stride - level % stride) % stride;
        for (; level < crossing.To; level += stride)
            levels[level].Add(crossing.Cell, column, row);
    }
}

template <typename Levels>
void WhiteClusterTally::Follow(Levels& levels, const std::vector<LevelCrossing>& crossings)
{
    // Each level's clusters are its own: in a step with crossings enough to pay for a thread,
    // the levels are dealt out among the threads (every parts-th to each: the lower levels,
    // which most cells pass, go to all).
    constexpr std::size_t CrossingsForAThread = std::size_t{1} << 14;
    const std::size_t parts = std::min<std::size_t>(
        {Threads, levels.size(), std::max<std::size_t>(crossings.size() / CrossingsForAThread, 1)});
    if (parts <= 1) {
        FollowLevels(levels, crossings, 0, 1);
        return;
    }
    std::vector<std::jthread> helpers;
    for (std::size_t p = 1; p < parts; ++p)
        helpers.emplace_back([&, p] { FollowLevels(levels, crossings, p, parts); });
    FollowLevels(levels, crossings, 0, parts);
}

template <typename Clusters>
void WhiteClusterTally::Tell(const WhiteTally& whites, const std::vector<Clusters>& levels,
                             RunTrace& trace)
{
    for (std::size_t t = 0; t < Measures.size() / ClusterMeasureCount; ++t) {
        std::uint64_t* measure = &Measures[t * ClusterMeasureCount];
        const auto set = [measure](ClusterMeasure which, std::uint64_t value) {
            measure[static_cast<std::size_t>(which)] = value;
        };
        const std::size_t level = whites.LevelOf(t);
        if (level == WhiteTally::NotANumber) {
            std::fill(measure, measure + ClusterMeasureCount, 0);
            continue;
        }
        bool rows = true;
        bool columns = true;
        if (level == WhiteTally::Negative) {
            // One cluster of every cell, which wraps both ways, once a step is made.
            const bool made = whites.AnyStepMade();
            set(ClusterMeasure::Largest, made ? Cells : 0);
            set(ClusterMeasure::Count, made ? 1 : 0);
            set(ClusterMeasure::Wrapping, made ? Cells : 0);
            set(ClusterMeasure::SquaresBesideLargest, 0);
            rows = columns = made;
        } else {
            const Clusters& clusters = levels[level];
            const std::uint64_t largest = clusters.Largest();
            set(ClusterMeasure::Largest, largest);
            set(ClusterMeasure::Count, clusters.Count());
            set(ClusterMeasure::Wrapping, clusters.WrappingCells());
            set(ClusterMeasure::SquaresBesideLargest, clusters.SizeSquares() - largest * largest);
            rows = clusters.WrapsAlongRows();
            columns = clusters.WrapsAlongColumns();
        }
        if (rows)
            trace.MarkWrap(t, WrapWay::Rows);
        if (columns)
            trace.MarkWrap(t, WrapWay::Columns);
        // The clusters by size, at the first step with enough cells white.
        const std::uint64_t white = trace.WhiteAt(trace.Steps() - 1, t);
        for (std::size_t k = 0; k < SizesNeeded.size(); ++k) {
            if (trace.ClusterSizesTaken(t, k) || white < SizesNeeded[k])
                continue;
            std::uint64_t* bins = trace.TakeClusterSizes(t, k);
            if (level == WhiteTally::Negative)
                ++bins[std::bit_width(Cells) - 1];
            else
                levels[level].CountSizes(bins);
        }
    }
    trace.AddClusters(Measures);
}

void WhiteClusterTally::Update(const WhiteTally& whites, RunTrace& trace)
{
    if (WrappingClusters<std::uint16_t>::Holds(Cells)) {
        Follow(SmallPerLevel, whites.StepCrossings());
        Tell(whites, SmallPerLevel, trace);
    } else {
        Follow(PerLevel, whites.StepCrossings());
        Tell(whites, PerLevel, trace);
    }
}
