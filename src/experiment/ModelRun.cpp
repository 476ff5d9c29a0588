#include "experiment/ModelRun.h"

#include <cmath>

ModelRun::ModelRun(const RunSettings& settings)
    : Settings(settings), Cells(settings.Columns, settings.Rows)
{
    CreateCells(Cells);
}

bool ModelRun::Run(std::uint64_t index, const std::atomic<bool>& stop,
                   std::vector<StepRecord>& trace)
{
    trace.clear();
    const std::uint64_t seed = RunSeed(Settings.Seed, index);
    RandomSource random([seed] { return seed; });
    RandomiseCells(Cells, random, NoPixels);
    std::size_t white = 0;
    for (std::uint64_t step = 0; step < Settings.Steps; ++step) {
        if (stop.load(std::memory_order_relaxed))
            return false;
        const long double maxState =
            StepLattice(Cells, random, Settings.Threshold, NoPixels, &white);
        if (maxState == 0.0L)
            break;
        trace.push_back({std::fabs(maxState), white});
    }
    return true;
}

std::uint64_t ModelRun::LatticeBytes(int columns, int rows)
{
    const auto cells = static_cast<std::uint64_t>(columns) * static_cast<std::uint64_t>(rows);
    // The cells, and the copies of four rows a step keeps.
    return cells * sizeof(TCell) + 4 * static_cast<std::uint64_t>(columns) * sizeof(long double);
}
