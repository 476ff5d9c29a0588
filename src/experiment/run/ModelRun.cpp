#include "experiment/run/ModelRun.h"

#include <algorithm>
#include <cmath>

ModelRun::ModelRun(const RunSettings& settings, unsigned threads)
    : ModelRun(settings, KernelForSteps(settings.Steps), threads)
{
}

ModelRun::ModelRun(const RunSettings& settings, LatticeKernel kernel, unsigned threads)
    : Settings(settings), Lattice(LatticeOn(kernel, settings.Columns, settings.Rows))
{
    if (VectorLattice* lattice = std::get_if<VectorLattice>(&Lattice))
        lattice->SetThreads(threads);
    // The same for every run: each run's setup leaves nothing white.
    std::visit([&](auto& lattice) { lattice.SetThresholds(Settings.Thresholds); }, Lattice);
}

bool ModelRun::Run(std::uint64_t index, const std::atomic<bool>& stop, RunTrace& trace,
                   const RunObserver* observer)
{
    const LatticeView view(Lattice, Settings.Thresholds);
    const auto looked = [&](std::uint64_t step) {
        return observer == nullptr || (step % observer->Every != 0) ||
               observer->Look(index, step, view);
    };
    return std::visit(
        [&](auto& lattice) {
            trace.Clear();
            SplitMix64 engine{RunSeed(Settings.Seed, index)};
            lattice.Randomise(engine);
            if (!looked(0))
                return false;
            for (std::uint64_t step = 0; step < Settings.Steps; ++step) {
                if (stop.load(std::memory_order_relaxed))
                    return false;
                const long double maxState = lattice.Step(engine);
                if (maxState == 0.0L)
                    break;
                trace.Add(std::fabs(maxState), lattice.WhiteCounts());
                if (!looked(step + 1))
                    return false;
            }
            return true;
        },
        Lattice);
}

std::uint64_t ModelRun::LatticeBytes(int columns, int rows)
{
    return std::max(EnsembleLattice::Bytes(columns, rows), VectorLattice::Bytes(columns, rows));
}
