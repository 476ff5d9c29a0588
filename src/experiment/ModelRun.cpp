#include "experiment/ModelRun.h"

#include <cmath>

ModelRun::ModelRun(const RunSettings& settings)
    : Settings(settings), Lattice(settings.Columns, settings.Rows)
{
}

bool ModelRun::Run(std::uint64_t index, const std::atomic<bool>& stop, RunTrace& trace)
{
    trace.Clear();
    SplitMix64 engine{RunSeed(Settings.Seed, index)};
    Lattice.Randomise(engine);
    Lattice.SetThresholds(Settings.Thresholds);
    for (std::uint64_t step = 0; step < Settings.Steps; ++step) {
        if (stop.load(std::memory_order_relaxed))
            return false;
        const long double maxState = Lattice.Step(engine);
        if (maxState == 0.0L)
            break;
        trace.Add(std::fabs(maxState), Lattice.WhiteCounts());
    }
    return true;
}

std::uint64_t ModelRun::LatticeBytes(int columns, int rows)
{
    return EnsembleLattice::Bytes(columns, rows);
}
