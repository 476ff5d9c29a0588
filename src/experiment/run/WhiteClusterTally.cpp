/*
 * Follows white clusters in two stages. During the run, `Record` only appends newly white cells to
 * per-level lists and notes where each step ends; afterwards `Finish` replays the lists through
 * union–find sets and writes the measures into the trace. `Clear` must come before the first
 * `Record` of a run, since it points `End` into the lists. `Record` must then be called once per
 * step of the trace, because the position in `StepEnds` serves as the trace's step index.
 */
#include "experiment/run/WhiteClusterTally.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <exception>
#include <stdexcept>
#include <thread>

#include "experiment/stats/PassageTimes.h"

WhiteClusterTally::WhiteClusterTally(int columns, int rows, const std::vector<double>& thresholds,
                                     const std::vector<double>& sizeFractions, unsigned threads)
    : Columns(static_cast<std::uint32_t>(columns)),
      Cells(static_cast<std::uint64_t>(columns) * static_cast<std::uint64_t>(rows)),
      Threads(std::max(threads, 1u)),
      Levels(WhiteTally::LevelThresholdsOf(thresholds).size())
{
    if (!WrappingClusters<std::uint32_t>::Holds(Cells))
        throw std::length_error("too many cells to keep clusters of");
    for (const double fraction : sizeFractions)
        SizesNeeded.push_back(FewestCells(fraction, Cells, true));
}

std::size_t WhiteClusterTally::CellBytes(std::uint64_t cells)
{
    // The 16-bit form holds up to 32767 cells: 181 x 181 = 32761 fits at 4 bytes a cell, 182 x 182
    // = 33124 takes 6. `Finish` chooses by the same test, so the two must change together.
    if (WrappingClusters<std::uint16_t>::Holds(cells))
        return WrappingClusters<std::uint16_t>::CellBytes;
    return WrappingClusters<std::uint32_t>::CellBytes;
}

std::uint64_t WhiteClusterTally::Bytes(std::uint64_t cells, const std::vector<double>& thresholds,
                                       unsigned threads)
{
    const std::size_t levels = WhiteTally::LevelThresholdsOf(thresholds).size();
    // No more sets than levels: 8 threads on 3 levels count 3 sets. The inner max keeps the upper
    // bound from falling below the lower when there are no levels.
    const std::size_t sets = std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(levels, 1));
    // A step's crossings: at most one record a cell, in the band's list and the step's. A
    // cell turns white once for each level at most.
    return cells * (sizeof(LevelCrossing) * 2 + sizeof(std::uint32_t) * levels +
                    CellBytes(cells) * sets);
}

void WhiteClusterTally::Clear()
{
    for (LevelCells& level : Levels) {
        // A cell turns white once for each level at most.
        level.Cells.resize(Cells);
        // Taken after the resize, which may move the memory. `Record` writes through this pointer
        // without a bounds check, relying on the room for every cell.
        level.End = level.Cells.data();
        level.StepEnds.clear();
    }
}

void WhiteClusterTally::Record(const WhiteTally& whites)
{
    // `To` is exclusive: a cell crossing from 1 to 3 goes into the lists of levels 1 and 2.
    for (const LevelCrossing& crossing : whites.StepCrossings())
        for (std::size_t level = crossing.From; level < crossing.To; ++level)
            *Levels[level].End++ = crossing.Cell;
    // Pushed even for a level that gained nothing, so that all levels keep one entry per step.
    for (LevelCells& level : Levels)
        level.StepEnds.push_back(level.Count());
}

template <typename Clusters>
void WhiteClusterTally::FollowLevel(Clusters& clusters, std::size_t level, RunTrace& trace) const
{
    const LevelCells& joined = Levels[level];
    const std::vector<std::size_t>& thresholds = ThresholdsOfLevel[level];
    std::vector<bool> sizesTaken(SizesNeeded.size(), false);
    // Runs on across steps, as `StepEnds` holds running totals: with {3, 3, 7}, the first step
    // adds cells 0 to 2, the second none, the third 3 to 6.
    std::size_t next = 0;
    for (std::size_t i = 0; i < joined.StepEnds.size(); ++i) {
        for (; next < joined.StepEnds[i]; ++next) {
            const std::uint32_t cell = joined.Cells[next];
            // Cells below 2^31: a 32-bit division.
            clusters.Add(cell, cell % Columns, cell / Columns);
        }
        const std::uint64_t largest = clusters.Largest();
        // Takes off one largest cluster only: sizes 4, 4 and 1 give 33 - 16 = 17. An empty set
        // gives 0.
        const std::uint64_t squares = clusters.SizeSquares() - largest * largest;
        const std::uint64_t white = trace.WhiteAt(i, thresholds.front());
        for (const std::size_t t : thresholds) {
            trace.SetCluster(i, t, ClusterMeasure::Largest, largest);
            trace.SetCluster(i, t, ClusterMeasure::Count, clusters.Count());
            trace.SetCluster(i, t, ClusterMeasure::Wrapping, clusters.WrappingCells());
            trace.SetCluster(i, t, ClusterMeasure::SquaresBesideLargest, squares);
            // The flags stay set once a loop has wrapped, so the mark is repeated at later steps.
            // Steps are counted from 1 here, `i` from 0.
            if (clusters.WrapsAlongRows())
                trace.MarkWrap(t, WrapWay::Rows, i + 1);
            if (clusters.WrapsAlongColumns())
                trace.MarkWrap(t, WrapWay::Columns, i + 1);
        }
        // The clusters by size, at the first step with enough cells white.
        for (std::size_t k = 0; k < SizesNeeded.size(); ++k) {
            if (sizesTaken[k] || white < SizesNeeded[k])
                continue;
            sizesTaken[k] = true;
            std::uint64_t* bins = trace.TakeClusterSizes(thresholds.front(), k);
            clusters.CountSizes(bins);
            // Thresholds on one level have the same clusters, so the bins are copied rather than
            // scanning all the nodes again.
            for (std::size_t j = 1; j < thresholds.size(); ++j)
                std::copy(bins, bins + RunTrace::SizeBins,
                          trace.TakeClusterSizes(thresholds[j], k));
        }
    }
    clusters.Clear(joined.Cells.data(), joined.Count());
}

template <typename Clusters>
void WhiteClusterTally::Follow(std::vector<Clusters>& sets, RunTrace& trace)
{
    // The levels, most cells first (the lowest), taken in turn by whichever thread is free; a
    // thread only where there are cells enough to pay for it.
    std::uint64_t joined = 0;
    for (const LevelCells& level : Levels)
        joined += level.Count();
    constexpr std::uint64_t CellsForAThread = std::uint64_t{1} << 15;
    // With 100000 cells joined, 100000 / 32768 gives 3 parts, if there are that many threads and
    // levels.
    const std::size_t parts = std::min<std::uint64_t>(
        {Threads, Levels.size(), std::max<std::uint64_t>(joined / CellsForAThread, 1)});
    // All sets exist before a helper starts, as growing the vector later could move those in use.
    // They are kept for later runs.
    while (sets.size() < std::max<std::size_t>(parts, 1))
        sets.emplace_back(static_cast<int>(Columns), static_cast<int>(Cells / Columns));
    std::atomic<std::size_t> taken{0};
    // A thread's failure leaves the levels not yet taken to nobody and is raised here once
    // every thread has ended.
    std::vector<std::exception_ptr> failures(std::max<std::size_t>(parts, 1));
    // Each part uses its own set, and the counter hands out a level once, so two threads never
    // write for the same threshold. Relaxed order suffices: starting and joining the threads
    // orders the rest.
    const auto follow = [&](std::size_t part) {
        try {
            for (std::size_t level;
                 (level = taken.fetch_add(1, std::memory_order_relaxed)) < Levels.size();)
                FollowLevel(sets[part], level, trace);
        } catch (...) {
            // An exception leaving a thread's function would end the program, so it is carried
            // over to the calling thread.
            failures[part] = std::current_exception();
            taken = Levels.size();
        }
    };
    {
        // The block's end joins the helpers, which must happen before `failures` is read.
        std::vector<std::jthread> helpers;
        for (std::size_t p = 1; p < parts; ++p)
            helpers.emplace_back(follow, p);
        follow(0);
    }
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

void WhiteClusterTally::Finish(const WhiteTally& whites, RunTrace& trace)
{
    const std::size_t steps = trace.Steps();
    trace.MakeClusterRoom();
    // Rebuilt for each run; otherwise the thresholds of the last one would be listed twice.
    ThresholdsOfLevel.assign(Levels.size(), {});
    for (std::size_t t = 0; t < trace.Thresholds(); ++t) {
        const std::size_t level = whites.LevelOf(t);
        if (level == WhiteTally::Negative) {
            // One cluster of every cell, which wraps both ways, from the first step on (each
            // step in the trace has a largest magnitude other than 0).
            for (std::size_t i = 0; i < steps; ++i) {
                trace.SetCluster(i, t, ClusterMeasure::Largest, Cells);
                trace.SetCluster(i, t, ClusterMeasure::Count, 1);
                trace.SetCluster(i, t, ClusterMeasure::Wrapping, Cells);
            }
            if (steps > 0) {
                trace.MarkWrap(t, WrapWay::Rows, 1);
                trace.MarkWrap(t, WrapWay::Columns, 1);
                // The lattice is white from the first step, so sizes are taken there: 135 x 135 =
                // 18225 cells have bit width 15 and count in bin 14.
                for (std::size_t k = 0; k < SizesNeeded.size(); ++k)
                    if (trace.WhiteAt(0, t) >= SizesNeeded[k])
                        ++trace.TakeClusterSizes(t, k)[std::bit_width(Cells) - 1];
            }
        } else if (level != WhiteTally::NotANumber) {
            ThresholdsOfLevel[level].push_back(t);
        }
    }
    if (WrappingClusters<std::uint16_t>::Holds(Cells))
        Follow(SmallSets, trace);
    else
        Follow(Sets, trace);
}
