#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include <variant>

#include "experiment/LatticeKernel.h"
#include "model/EnsembleLattice.h"
#include "model/VectorLattice.h"

// What every run of one lattice size shares.
struct RunSettings {
    int Columns = 135;
    int Rows = 135;
    std::uint64_t Steps = 999;
    // The thresholds whose white cells are counted, all from the same runs.
    std::vector<double> Thresholds{4.5};
    std::uint64_t Seed = 0;

    std::uint64_t Cells() const
    {
        return static_cast<std::uint64_t>(Columns) * static_cast<std::uint64_t>(Rows);
    }
};

// What one run leaves: per step it went on, the largest magnitude and, for every threshold, how
// many cells are white after it.
class RunTrace {
public:
    explicit RunTrace(std::size_t thresholds = 1) : PerStep(thresholds) {}

    void Clear()
    {
        Largest.clear();
        White.clear();
    }
    void Add(long double largest, const std::vector<std::uint64_t>& white)
    {
        Largest.push_back(largest);
        White.insert(White.end(), white.begin(), white.end());
    }

    std::size_t Steps() const { return Largest.size(); }
    std::size_t Thresholds() const { return PerStep; }
    // Step i + 1's.
    long double LargestAt(std::size_t i) const { return Largest[i]; }
    std::uint64_t WhiteAt(std::size_t i, std::size_t threshold) const
    {
        return White[i * PerStep + threshold];
    }

private:
    std::size_t PerStep;
    std::vector<long double> Largest;
    std::vector<std::uint64_t> White;
};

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

    LatticeKernel Kernel() const
    {
        return std::holds_alternative<VectorLattice>(Lattice) ? LatticeKernel::Avx512
                                                              : LatticeKernel::X87;
    }

    // Runs run `index` of the set and leaves one record per step that went on in `trace`.
    // Returns false, with `trace` incomplete, when `stop` was raised meanwhile.
    bool Run(std::uint64_t index, const std::atomic<bool>& stop, RunTrace& trace);

    // The memory one lattice takes, for a check before any is made.
    static std::uint64_t LatticeBytes(int columns, int rows);

private:
    RunSettings Settings;
    std::variant<EnsembleLattice, VectorLattice> Lattice;
};
