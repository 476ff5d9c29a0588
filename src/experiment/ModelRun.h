#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "model/EnsembleLattice.h"

// What every run of a set shares.
struct RunSettings {
    int Columns = 135;
    int Rows = 135;
    std::uint64_t Steps = 999;
    double Threshold = 4.5;
    std::uint64_t Seed = 0;
};

// One step of one run: the step's largest magnitude and how many cells are white after it.
struct StepRecord {
    long double Largest = 0.0L;
    std::uint64_t White = 0;
};

// A lattice that runs one run after another, as the window runs one from each setup: fresh ±1
// states with nothing marked, then the window's step with the given threshold, until the steps
// are done or a step's largest magnitude is 0 (where the window's timer stops). The step is the
// ensemble's kernel, which gives the window's results to the last bit; nothing is painted.
class ModelRun {
public:
    explicit ModelRun(const RunSettings& settings);

    // Runs run `index` of the set and leaves one record per step that went on in `trace`.
    // Returns false, with `trace` incomplete, when `stop` was raised meanwhile.
    bool Run(std::uint64_t index, const std::atomic<bool>& stop, std::vector<StepRecord>& trace);

    // The memory one lattice takes, for a check before any is made.
    static std::uint64_t LatticeBytes(int columns, int rows);

private:
    RunSettings Settings;
    EnsembleLattice Lattice;
};
