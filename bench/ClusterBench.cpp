// The union–find that follows the white cells' clusters, alone: the crossings of real runs
// (135 x 135, 8 thresholds, 999 steps) replayed into one set of clusters per level as a study
// follows them, step by step. "Evicted": between steps, a sweep through memory as large as the
// lattice's, as the step itself makes, so that the clusters' nodes are where a study finds them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "experiment/run/WrappingClusters.h"
#include "model/RandomSource.h"
#include "model/VectorLattice.h"

namespace {

constexpr int Side = 135;

struct Recorded {
    // Per step, its crossings.
    std::vector<std::vector<LevelCrossing>> Steps;
    std::size_t Levels = 0;
    std::size_t Adds = 0;
};

Recorded Record(const std::vector<double>& thresholds)
{
    {
        Recorded r;
        r.Levels = thresholds.size();
        VectorLattice lattice(Side, Side);
        lattice.SetThresholds(thresholds);
        lattice.RecordCrossings(true);
        for (std::uint64_t run = 0; run < 4; ++run) {
            SplitMix64 engine{RunSeed(1, run)};
            lattice.Randomise(engine);
            r.Steps.emplace_back();  // a run's start: the clusters cleared
            for (std::size_t made = 0; made < 999;)
                made += lattice.StepBlock(engine, 999 - made, [&](Extended, const auto&) {
                    r.Steps.push_back(lattice.Whites().StepCrossings());
                    for (const LevelCrossing& c : r.Steps.back())
                        r.Adds += c.To - c.From;
                });
        }
        return r;
    }
}

std::vector<double> Sweep()
{
    std::vector<double> thresholds;
    for (int i = 0; i < 32; ++i)
        thresholds.push_back(1.0 + 0.1 * i);
    return thresholds;
}

const Recorded& Runs(bool sweep)
{
    static const Recorded eight = Record({2.5, 3, 3.5, 4, 4.5, 5, 5.5, 6});
    static const Recorded many = Record(Sweep());
    return sweep ? many : eight;
}

void Replay(benchmark::State& state, bool evicted, bool sweep = false)
{
    const std::size_t Ahead = static_cast<std::size_t>(state.range(0));
    const Recorded& recorded = Runs(sweep);
    std::vector<WrappingClusters<std::uint16_t>> levels;
    for (std::size_t level = 0; level < recorded.Levels; ++level)
        levels.emplace_back(Side, Side);
    std::vector<std::uint64_t> traffic(std::size_t{1} << 17, 1);
    std::uint64_t seen = 0;
    for (auto _ : state) {
        for (const auto& crossings : recorded.Steps) {
            if (crossings.empty())
                for (auto& clusters : levels)
                    clusters.Clear();
            for (std::size_t i = 0; i < crossings.size(); ++i) {
                const LevelCrossing& c = crossings[i];
                if (Ahead > 0 && i + Ahead < crossings.size()) {
                    const LevelCrossing& next = crossings[i + Ahead];
                    for (std::size_t level = next.From; level < next.To; ++level)
                        levels[level].Prefetch(next.Cell);
                }
                for (std::size_t level = c.From; level < c.To; ++level)
                    levels[level].Add(c.Cell, c.Cell % Side, c.Cell / Side);
            }
            if (evicted)
                for (std::uint64_t& word : traffic)
                    word += seen;
            seen += levels[0].Count();
        }
    }
    benchmark::DoNotOptimize(seen);
    state.counters["ns_per_add"] = benchmark::Counter(
        static_cast<double>(recorded.Adds) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ClusterReplay_Hot(benchmark::State& state) { Replay(state, false); }
void BM_ClusterReplay_Evicted(benchmark::State& state) { Replay(state, true); }
void BM_ClusterReplay_Sweep(benchmark::State& state) { Replay(state, false, true); }
BENCHMARK(BM_ClusterReplay_Sweep)->Unit(benchmark::kMillisecond)->Arg(0);
BENCHMARK(BM_ClusterReplay_Hot)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(4)->Arg(8);
BENCHMARK(BM_ClusterReplay_Evicted)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(4)->Arg(8);
void BM_Sweep(benchmark::State& state)
{
    std::vector<std::uint64_t> sweep(std::size_t{1} << 17, 1);
    std::uint64_t seen = 0;
    for (auto _ : state) {
        for (std::size_t s = 0; s < Runs(false).Steps.size(); ++s) {
            for (std::uint64_t& word : sweep)
                word += seen;
            seen += sweep[s];
        }
    }
    benchmark::DoNotOptimize(seen);
}
BENCHMARK(BM_Sweep)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
