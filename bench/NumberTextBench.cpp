// What writing the tables' numbers costs: extended reals as the statistics tables write them
// (the shortest text that reads back), for the kinds of value the tables hold.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "experiment/study/NumberText.h"

namespace {

// Means of counts over runs (a whole number over a smaller one: 153.25), fractions of the cells
// (a count over runs times cells: long fractions below 1), and whole numbers (0, 1, counts).
enum class Kind { MeansOfCounts, Fractions, WholeNumbers };

std::vector<Extended> ValuesOf(Kind kind)
{
    std::mt19937_64 random(3);
    std::vector<Extended> values;
    for (int i = 0; i < 4096; ++i) {
        const std::uint64_t word = random();
        switch (kind) {
        case Kind::MeansOfCounts:
            values.push_back(Extended(static_cast<double>(word % 1000000)) /
                             Extended(static_cast<double>(1 + (word >> 32) % 1000)));
            break;
        case Kind::Fractions:
            // 24 runs of 135 x 135.
            values.push_back(Extended(static_cast<double>(word % 437400)) / Extended(437400.0));
            break;
        case Kind::WholeNumbers:
            values.push_back(Extended(static_cast<double>(word % 3 == 0 ? word % 20000 : word % 2)));
            break;
        }
    }
    return values;
}

void BM_WriteNumbers(benchmark::State& state)
{
    const std::vector<Extended> values = ValuesOf(static_cast<Kind>(state.range(0)));
    std::string text;
    for (auto _ : state) {
        text.clear();
        for (const Extended value : values) {
            AppendReal(text, value);
            text += ',';
        }
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_WriteNumbers)
    ->ArgName("kind")
    ->Arg(static_cast<int>(Kind::MeansOfCounts))
    ->Arg(static_cast<int>(Kind::Fractions))
    ->Arg(static_cast<int>(Kind::WholeNumbers));

}  // namespace

BENCHMARK_MAIN();
