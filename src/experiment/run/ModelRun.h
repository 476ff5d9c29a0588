#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include <variant>

#include "experiment/run/LatticeKernel.h"
#include "experiment/study/RunTrace.h"
#include "model/EnsembleLattice.h"
#include "model/VectorLattice.h"

// A lattice that runs one run after another, as the window runs one from each setup: fresh ±1
// states with nothing marked, then the window's step, until the steps are done or a step's
// largest magnitude is 0 (where the window's timer stops), counting the white cells of every
// threshold at once. The step is the ensemble's kernel (the x87 lattice or the vector one, as
// KernelForSteps chooses), which gives the window's results to the last bit; nothing is painted.
class ModelRun {
public:
    // `threads`: how many threads a step may spread a large lattice's rows over (the vector
    // lattice's; the x87 one steps on the calling thread).
    explicit ModelRun(const RunSettings& settings, unsigned threads = 1);
    ModelRun(const RunSettings& settings, LatticeKernel kernel, unsigned threads = 1);

    LatticeKernel Kernel() const { return KernelOf(Lattice); }

    // Runs run `index` of the set and leaves one record per step that went on in `trace`.
    // Returns false, with `trace` incomplete, when `stop` was raised meanwhile.
    bool Run(std::uint64_t index, const std::atomic<bool>& stop, RunTrace& trace);

    // The memory one lattice takes, for a check before any is made.
    static std::uint64_t LatticeBytes(int columns, int rows);

private:
    RunSettings Settings;
    KernelLattice Lattice;
};
