#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "experiment/run/WrappingClusters.h"
#include "experiment/study/RunTrace.h"
#include "model/LargeBuffer.h"
#include "model/WhiteTally.h"

// The white cells' clusters of a run, for every threshold counted, at every step: the trace gets
// each threshold's cluster measures after each step, the first steps at which white wrapped the
// torus, and the clusters by size at the white fractions asked for. Thresholds that share a
// value share their clusters; a negative threshold's white cells are the whole lattice from the
// first step on (which wraps both ways), a NaN's none.
//
// Peaks only rise, so cells only turn white. While the run goes on, the cells each step turned
// white (the lattice records them, RecordCrossings) are only kept, in the order they turned,
// per level of the tally; once it ends, each level's cells join its clusters step by step, one
// level after another. So a level's clusters are followed at one go while they stay in the
// nearer caches, rather than a step at a time between the step's own memory and every other
// level's, and one set of clusters serves every level in turn (one per thread where levels are
// followed side by side).
class WhiteClusterTally {
public:
    // `sizeFractions`: the fractions of the cells white at which the clusters are counted by
    // size (the first step with at least that many). `threads`: how many may follow levels'
    // clusters side by side.
    WhiteClusterTally(int columns, int rows, const std::vector<double>& thresholds,
                      const std::vector<double>& sizeFractions = {}, unsigned threads = 1);

    // A fresh setup: nothing white.
    void Clear();
    // After each step that goes into the trace: keeps the cells it turned white.
    void Record(const WhiteTally& whites);
    // After the run's last step: every step's clusters into the trace.
    void Finish(const WhiteTally& whites, RunTrace& trace);

    // What one takes for a lattice, thresholds and threads: per cell, its place in the list of
    // each distinct threshold that is neither negative nor NaN, room for a step's crossings and
    // a set of clusters for each thread that follows levels.
    static std::uint64_t Bytes(std::uint64_t cells, const std::vector<double>& thresholds,
                               unsigned threads);
    // What a set of clusters takes per cell, on a lattice of that many cells.
    static std::size_t CellBytes(std::uint64_t cells);

private:
    // The cells that turned white for one level, in turn (those before End, in room for every
    // cell, which the system gives as it is first written), and after each step how many.
    struct LevelCells {
        LargeVector<std::uint32_t> Cells;
        std::uint32_t* End = nullptr;
        std::vector<std::uint32_t> StepEnds;
        std::uint32_t Count() const { return static_cast<std::uint32_t>(End - Cells.data()); }
    };
    // Every level's clusters, on as many of the sets as pay.
    template <typename Clusters>
    void Follow(std::vector<Clusters>& sets, RunTrace& trace);
    // One level's clusters through every step, into the trace for the thresholds on it: from
    // an empty set, which it leaves empty.
    template <typename Clusters>
    void FollowLevel(Clusters& clusters, std::size_t level, RunTrace& trace) const;

    std::uint32_t Columns;
    std::uint64_t Cells;
    unsigned Threads;
    std::vector<LevelCells> Levels;
    // Per level, the thresholds (their places in the list given) it serves: one at least, as
    // the levels are the thresholds' distinct values.
    std::vector<std::vector<std::size_t>> ThresholdsOfLevel;
    // The sets of clusters the levels are followed in, one per thread that follows them, in
    // the smaller form where the lattice allows; made when first needed.
    std::vector<WrappingClusters<std::uint16_t>> SmallSets;
    std::vector<WrappingClusters<std::uint32_t>> Sets;
    // Per cluster-size fraction, the fewest white cells that make it.
    std::vector<std::uint64_t> SizesNeeded;
};
