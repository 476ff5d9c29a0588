/*
 * Each run is played on one lattice that is made once and refilled with fresh states. The
 * constructor settles which of the two lattice types the variant holds, and Run visits it once, so
 * the step loop is compiled for each type.
 */
#include "experiment/ModelRun.h"

#include <algorithm>
#include <cmath>

namespace {

std::variant<EnsembleLattice, VectorLattice> LatticeOf(const RunSettings& settings,
                                                       LatticeKernel kernel)
{
    if (kernel == LatticeKernel::Avx512)
        return std::variant<EnsembleLattice, VectorLattice>(
            std::in_place_type<VectorLattice>, settings.Columns, settings.Rows);
    return std::variant<EnsembleLattice, VectorLattice>(std::in_place_type<EnsembleLattice>,
                                                        settings.Columns, settings.Rows);
}

}  // namespace

ModelRun::ModelRun(const RunSettings& settings)
    : ModelRun(settings, KernelForSteps(settings.Steps))
{
}

ModelRun::ModelRun(const RunSettings& settings, LatticeKernel kernel)
    : Settings(settings), Lattice(LatticeOf(settings, kernel))
{
}

bool ModelRun::Run(std::uint64_t index, const std::atomic<bool>& stop, RunTrace& trace)
{
    return std::visit(
        [&](auto& lattice) {
            trace.Clear();
            // The seed comes from the set's seed and the index alone, and the same engine then
            // drives the steps.
            SplitMix64 engine{RunSeed(Settings.Seed, index)};
            lattice.Randomise(engine);
            lattice.SetThresholds(Settings.Thresholds);
            for (std::uint64_t step = 0; step < Settings.Steps; ++step) {
                if (stop.load(std::memory_order_relaxed))
                    return false;
                const long double maxState = lattice.Step(engine);
                // The step that reaches 0 is not recorded: if step 40 does, the trace holds 39 and
                // the run counts as complete.
                if (maxState == 0.0L)
                    break;
                trace.Add(std::fabs(maxState), lattice.WhiteCounts());
            }
            return true;
        },
        Lattice);
}

std::uint64_t ModelRun::LatticeBytes(int columns, int rows)
{
    // The larger of the two, as the kernel is not known here.
    return std::max(EnsembleLattice::Bytes(columns, rows), VectorLattice::Bytes(columns, rows));
}
