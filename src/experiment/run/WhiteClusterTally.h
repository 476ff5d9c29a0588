#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "experiment/run/WrappingClusters.h"
#include "experiment/study/RunTrace.h"
#include "model/WhiteTally.h"

// The white cells' clusters of a run, for every threshold counted, followed step by step: after
// each step, the cells whose level rose (peaks only rise, so cells only turn white; the lattice
// records them, RecordCrossings) join the clusters of every threshold they now exceed; the
// trace gets each threshold's cluster measures and the first steps at which white wrapped the
// torus. Thresholds that share a value share
// their clusters; a negative threshold's white cells are the whole lattice from the first step
// on (which wraps both ways), a NaN's none.
class WhiteClusterTally {
public:
    // `sizeFractions`: the fractions of the cells white at which the clusters are counted by
    // size (the first step with at least that many). `threads`: how many may follow the levels'
    // clusters side by side, in a step with many crossings.
    WhiteClusterTally(int columns, int rows, const std::vector<double>& thresholds,
                      const std::vector<double>& sizeFractions = {}, unsigned threads = 1);

    // A fresh setup: nothing white.
    void Clear();
    // After a step the trace has just recorded, from the white cells as `whites` holds them.
    void Update(const WhiteTally& whites, RunTrace& trace);

    // What one takes for a lattice and thresholds: per cell, the clusters of each distinct
    // threshold that is neither negative nor NaN, and room for a step's crossings.
    static std::uint64_t Bytes(std::uint64_t cells, const std::vector<double>& thresholds);
    // What the clusters of one threshold take per cell, on a lattice of that many cells.
    static std::size_t CellBytes(std::uint64_t cells);

private:
    std::uint32_t Columns;
    std::uint64_t Cells;
    // One per level of the tally (its level thresholds), in the smaller
    // form where the lattice allows.
    std::vector<WrappingClusters<std::uint16_t>> SmallPerLevel;
    std::vector<WrappingClusters<std::uint32_t>> PerLevel;
    template <typename Levels>
    void Follow(Levels& levels, const std::vector<LevelCrossing>& crossings);
    // The crossings into the levels first, first + stride, …
    template <typename Levels>
    void FollowLevels(Levels& levels, const std::vector<LevelCrossing>& crossings,
                      std::size_t first, std::size_t stride) const;
    unsigned Threads;
    template <typename Clusters>
    void Tell(const WhiteTally& whites, const std::vector<Clusters>& levels, RunTrace& trace);
    // The step's measures, per threshold in ClusterMeasure's order.
    std::vector<std::uint64_t> Measures;
    // Per cluster-size fraction, the fewest white cells that make it.
    std::vector<std::uint64_t> SizesNeeded;
};
