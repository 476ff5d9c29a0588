#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <variant>

#include "experiment/run/LatticeKernel.h"
#include "experiment/run/LatticeView.h"
#include "experiment/run/WhiteClusterTally.h"
#include "experiment/study/RunTrace.h"
#include "model/EnsembleLattice.h"
#include "model/VectorLattice.h"

// A look at each run's lattice while it runs: at its setup (step 0) and after every `Every`
// steps it makes (every step for 0; not after a step whose largest magnitude is 0, where the
// run ends), on the run's own thread. Look returns false to end the run there, unfinished.
struct RunObserver {
    std::uint64_t Every = 1;
    std::function<bool(std::uint64_t run, std::uint64_t step, const LatticeView& lattice)> Look;
};

// A lattice that runs one run after another, as the window runs one from each setup: fresh ±1
// states with nothing marked, then the window's step, until the steps are done or a step's
// largest magnitude is 0 (where the window's timer stops), counting the white cells of every
// threshold at once. The step is the ensemble's kernel (the x87 lattice or the vector one, as
// KernelForSteps chooses), which gives the window's results to the last bit; nothing is painted.
// Where the settings ask for clusters, the white cells' clusters are followed after every step,
// from the cells the step turned white.
class ModelRun {
public:
    // `threads`: how many threads a step may spread a large lattice's rows over (the vector
    // lattice's; the x87 one steps on the calling thread).
    explicit ModelRun(const RunSettings& settings, unsigned threads = 1);
    ModelRun(const RunSettings& settings, LatticeKernel kernel, unsigned threads = 1);

    LatticeKernel Kernel() const { return KernelOf(Lattice); }

    // Runs run `index` of the set and leaves one record per step that went on in `trace`.
    // Returns false, with `trace` incomplete, when `stop` was raised meanwhile.
    // `observer`, when given, looks at the run as it goes.
    bool Run(std::uint64_t index, const std::atomic<bool>& stop, RunTrace& trace,
             const RunObserver* observer = nullptr);

    // The memory one lattice takes, for a check before any is made.
    static std::uint64_t LatticeBytes(int columns, int rows);
    // The same with what the settings ask to follow besides, for a run on that many threads.
    static std::uint64_t RunBytes(const RunSettings& settings, unsigned threads);

private:
    RunSettings Settings;
    KernelLattice Lattice;
    std::optional<WhiteClusterTally> Clusters;
};
