// The union–find that follows the white cells' clusters, alone: the cells that turned white in
// real runs (135 x 135, 999 steps, four runs), level by level, replayed into one set of
// clusters as a study follows them once a run ends, each level through every step before the
// next, for 8 thresholds (2.5 to 6) and for a sweep of 32 (1 to 4.1), whose lower levels turn
// white early and densely. Reports the time per cell added to a level's set.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "experiment/run/WrappingClusters.h"
#include "model/RandomSource.h"
#include "model/VectorLattice.h"

namespace {

constexpr int Side = 135;

// One level of one run: the cells in the order they turned white, and each step's end in it.
struct LevelCells {
    std::vector<std::uint32_t> Cells;
    std::vector<std::size_t> StepEnds;
};

struct Recorded {
    std::vector<LevelCells> Levels;
    std::size_t Adds = 0;
};

Recorded Record(const std::vector<double>& thresholds)
{
    Recorded recorded;
    VectorLattice lattice(Side, Side);
    lattice.SetThresholds(thresholds);
    lattice.RecordCrossings(true);
    for (std::uint64_t run = 0; run < 4; ++run) {
        SplitMix64 engine{RunSeed(1, run)};
        lattice.Randomise(engine);
        std::vector<LevelCells> levels(thresholds.size());
        for (std::size_t made = 0; made < 999;)
            made += lattice.StepBlock(engine, 999 - made, [&](Extended, const auto&) {
                for (const LevelCrossing& crossing : lattice.Whites().StepCrossings())
                    for (std::size_t level = crossing.From; level < crossing.To; ++level)
                        levels[level].Cells.push_back(crossing.Cell);
                for (LevelCells& level : levels)
                    level.StepEnds.push_back(level.Cells.size());
            });
        for (LevelCells& level : levels) {
            recorded.Adds += level.Cells.size();
            recorded.Levels.push_back(std::move(level));
        }
    }
    return recorded;
}

void Replay(benchmark::State& state, const Recorded& recorded)
{
    WrappingClusters<std::uint16_t> clusters(Side, Side);
    std::uint64_t seen = 0;
    for (auto _ : state)
        for (const LevelCells& level : recorded.Levels) {
            std::size_t next = 0;
            for (const std::size_t end : level.StepEnds) {
                for (; next < end; ++next) {
                    const std::uint32_t cell = level.Cells[next];
                    clusters.Add(cell, cell % Side, cell / Side);
                }
                seen += clusters.Count();
            }
            clusters.Clear(level.Cells.data(), level.Cells.size());
        }
    benchmark::DoNotOptimize(seen);
    state.counters["ns_per_add"] = benchmark::Counter(
        static_cast<double>(recorded.Adds) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ClusterReplay_EightThresholds(benchmark::State& state)
{
    static const Recorded recorded = Record({2.5, 3, 3.5, 4, 4.5, 5, 5.5, 6});
    Replay(state, recorded);
}
BENCHMARK(BM_ClusterReplay_EightThresholds)->Unit(benchmark::kMillisecond);

void BM_ClusterReplay_SweepOf32(benchmark::State& state)
{
    static const Recorded recorded = [] {
        std::vector<double> thresholds;
        for (int i = 0; i < 32; ++i)
            thresholds.push_back(1.0 + 0.1 * i);
        return Record(thresholds);
    }();
    Replay(state, recorded);
}
BENCHMARK(BM_ClusterReplay_SweepOf32)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
