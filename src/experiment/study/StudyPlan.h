#pragma once

#include <cstdint>
#include <vector>

#include "experiment/study/LatticeSize.h"
#include "experiment/study/RunSet.h"
#include "experiment/study/RunTrace.h"

// What a study runs: runs FirstRun … FirstRun + Runs − 1 of every lattice size, each of at most
// Steps steps, counting the white cells of every threshold, seeded from Seed, on Threads
// threads of each process. Checked once, where it is read (the command line's options, or
// another front end reading them the same way).
struct StudyPlan {
    std::vector<LatticeSize> Sizes{{135, 135}};
    std::vector<double> Thresholds{4.5};
    std::uint64_t Steps = 999;
    std::uint64_t Seed = 0;
    std::uint64_t Runs = 100;
    std::uint64_t FirstRun = 0;
    unsigned Threads = 1;
    PercolationTallies Percolation;

    // What every run of one size shares.
    RunSettings RunFor(const LatticeSize& size) const
    {
        return {size.Columns, size.Rows, Steps, Thresholds, Seed, Percolation};
    }
    // The runs asked for.
    RunSet Asked() const { return RunSet::Span(FirstRun, Runs); }
};
