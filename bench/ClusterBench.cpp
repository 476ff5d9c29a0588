// The union–find that follows the white cells' clusters, alone: the crossings of real runs
// (135 x 135, 999 steps, four runs) replayed into one set of clusters per level, as a study
// follows them step by step, for 8 thresholds (2.5 to 6) and for a sweep of 32 (1 to 4.1), whose
// lower levels turn white early and densely. Reports the time per cell added to a level's set.
// The clusters stay in the caches here, as they do not all in a study, where the step's own
// memory passes between.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "experiment/run/WrappingClusters.h"
#include "model/RandomSource.h"
#include "model/VectorLattice.h"

namespace {

constexpr int Side = 135;

struct Recorded {
    // Per step, its crossings; an empty list where a run starts.
    std::vector<std::vector<LevelCrossing>> Steps;
    std::size_t Levels = 0;
    std::size_t Adds = 0;
};

Recorded Record(const std::vector<double>& thresholds)
{
    Recorded recorded;
    recorded.Levels = thresholds.size();
    VectorLattice lattice(Side, Side);
    lattice.SetThresholds(thresholds);
    lattice.RecordCrossings(true);
    for (std::uint64_t run = 0; run < 4; ++run) {
        SplitMix64 engine{RunSeed(1, run)};
        lattice.Randomise(engine);
        recorded.Steps.emplace_back();
        for (std::size_t made = 0; made < 999;)
            made += lattice.StepBlock(engine, 999 - made, [&](Extended, const auto&) {
                recorded.Steps.push_back(lattice.Whites().StepCrossings());
                for (const LevelCrossing& crossing : recorded.Steps.back())
                    recorded.Adds += crossing.To - crossing.From;
            });
    }
    return recorded;
}

void Replay(benchmark::State& state, const Recorded& recorded)
{
    std::vector<WrappingClusters<std::uint16_t>> levels;
    for (std::size_t level = 0; level < recorded.Levels; ++level)
        levels.emplace_back(Side, Side);
    std::uint64_t seen = 0;
    for (auto _ : state)
        for (const auto& crossings : recorded.Steps) {
            if (crossings.empty())
                for (auto& clusters : levels)
                    clusters.Clear();
            for (const LevelCrossing& crossing : crossings)
                for (std::size_t level = crossing.From; level < crossing.To; ++level)
                    levels[level].Add(crossing.Cell, crossing.Cell % Side, crossing.Cell / Side);
            seen += levels[0].Count();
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
