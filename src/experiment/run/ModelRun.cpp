/*
 * Keeps one lattice, on the kernel picked at construction, and reuses it for run after run. A
 * single generic loop serves both kernels through std::visit: the x87 lattice advances one step
 * per pass, the vector lattice a block, and both report their steps to the same callback, which
 * fills the trace and the cluster tally. Thresholds and the recording of crossings are set once in
 * the constructor and must outlast each run's setup.
 */
#include "experiment/run/ModelRun.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <type_traits>

ModelRun::ModelRun(const RunSettings& settings, unsigned threads)
    : ModelRun(settings, KernelForSteps(settings.Steps), threads)
{
}

ModelRun::ModelRun(const RunSettings& settings, LatticeKernel kernel, unsigned threads)
    : Settings(settings), Lattice(LatticeOn(kernel, settings.Columns, settings.Rows))
{
    if (VectorLattice* lattice = std::get_if<VectorLattice>(&Lattice)) {
        lattice->SetThreads(threads);
        // For measurements: blocks of another length (1: a step at a time).
        if (const char* length = std::getenv("ORLENDA_BLOCK_STEPS"))
            if (const long steps = std::strtol(length, nullptr, 10); steps > 0)
                lattice->SetBlocking(static_cast<std::size_t>(steps), VectorLattice::BlockFromCells);
    }
    if (settings.Percolation.Clusters) {
        Clusters.emplace(settings.Columns, settings.Rows, settings.Thresholds,
                         settings.Percolation.ClusterSizeFractions, threads);
        std::visit([](auto& lattice) { lattice.RecordCrossings(true); }, Lattice);
    }
    // The same for every run: each run's setup leaves nothing white.
    std::visit([&](auto& lattice) { lattice.SetThresholds(Settings.Thresholds); }, Lattice);
}

bool ModelRun::Run(std::uint64_t index, const std::atomic<bool>& stop, RunTrace& trace,
                   const RunObserver* observer)
{
    const LatticeView view(Lattice, Settings.Thresholds);
    // Every step where no gap is given.
    const std::uint64_t every = observer != nullptr ? std::max<std::uint64_t>(observer->Every, 1) : 1;
    // True means go on. Look is called only at multiples of `every`, step 0 included.
    const auto looked = [&](std::uint64_t step) {
        return observer == nullptr || (step % every != 0) ||
               observer->Look(index, step, view);
    };
    return std::visit(
        [&](auto& lattice) {
            trace.Clear();
            // The seed comes from the study's seed and the index alone, so a run draws the same
            // numbers whichever thread makes it and whatever ran before.
            SplitMix64 engine{RunSeed(Settings.Seed, index)};
            lattice.Randomise(engine);
            if (Clusters)
                Clusters->Clear();
            if (!looked(0))
                return false;
            std::uint64_t step = 0;
            bool ended = false;
            // A step of magnitude 0 is counted in `step` but leaves no record in the trace, and
            // ends the run as complete.
            const auto made = [&](Extended maxState, const std::vector<std::uint64_t>& white) {
                ++step;
                if (maxState == 0)
                    ended = true;
                else {
                    trace.Add(AbsoluteValue(maxState), white);
                    if (Clusters)
                        Clusters->Record(lattice.Whites());
                }
            };
            while (step < Settings.Steps && !ended) {
                // Checked once per pass, so a vector block under way is finished before a stop is
                // noticed.
                if (stop.load(std::memory_order_relaxed))
                    return false;
                if constexpr (std::is_same_v<std::decay_t<decltype(lattice)>, VectorLattice>) {
                    // Blocks of steps, each ending where the observer looks.
                    std::uint64_t ahead = Settings.Steps - step;
                    // Never 0: with every = 10, step 23 leaves 7, up to step 30, and step 30
                    // leaves a full 10.
                    if (observer != nullptr)
                        ahead = std::min(ahead, every - step % every);
                    lattice.StepBlock(engine, static_cast<std::size_t>(ahead), made);
                } else {
                    const Extended maxState = lattice.Step(engine);
                    made(maxState, lattice.WhiteCounts());
                }
                if (!ended && !looked(step))
                    return false;
            }
            if (Clusters)
                Clusters->Finish(lattice.Whites(), trace);
            return true;
        },
        Lattice);
}

std::uint64_t ModelRun::LatticeBytes(int columns, int rows)
{
    // The larger of the two, so the figure holds whichever kernel is chosen.
    return std::max(EnsembleLattice::Bytes(columns, rows), VectorLattice::Bytes(columns, rows));
}

std::uint64_t ModelRun::RunBytes(const RunSettings& settings, unsigned threads)
{
    return LatticeBytes(settings.Columns, settings.Rows) +
           (settings.Percolation.Clusters
                ? WhiteClusterTally::Bytes(settings.Cells(), settings.Thresholds, threads)
                : 0);
}
