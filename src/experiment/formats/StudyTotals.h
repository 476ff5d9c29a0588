#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "experiment/stats/EnsembleStatistics.h"
#include "experiment/study/LatticeSize.h"
#include "experiment/study/PercolationTallies.h"
#include "experiment/study/RunSet.h"

// The exact totals of the runs of a study made so far, with everything needed to tell whether
// two sets of totals belong to the same study: what a totals file (--totals-out, --checkpoint)
// holds, and what merging adds up.
struct StudyTotals {
    std::string Version;
    std::uint64_t Seed = 0;
    std::uint64_t Steps = 0;
    std::vector<double> Thresholds;
    std::vector<LatticeSize> Sizes;
    // What the runs count of their white cells besides.
    PercolationTallies Percolation;
    // Per size: the runs whose totals are in, and their totals.
    std::vector<RunSet> Done;
    std::vector<EnsembleStatistics> Statistics;
    // What observers saw in the runs, as pieces of bytes this program carries but does not read
    // (the Python module writes and reads them): merging keeps every piece.
    std::vector<std::vector<unsigned char>> Observations;

    // Empty totals for these options: no run done.
    static StudyTotals For(const std::string& version, std::uint64_t seed, std::uint64_t steps,
                           const std::vector<double>& thresholds,
                           const std::vector<LatticeSize>& sizes,
                           const PercolationTallies& percolation = {});

    // Whether no size has a run done (a checkpoint of a study interrupted before any run
    // finished).
    bool NoRunDone() const;
    // Why two sets of totals cannot be added up (another study or another version), or "".
    std::string Mismatch(const StudyTotals& other) const;
    // Adds another's totals; the runs must not overlap (std::invalid_argument else).
    void Add(const StudyTotals& other);
};

// Whether totals made by version `made` of this program add up with those of version
// `version`: the same version, or two between which the runs, their statistics and the totals'
// bytes stayed the same (1.4.0 changed only how thresholds are written as text; 1.5.0 how
// passage fractions are counted, and 1.6.0 what is kept of the clusters, both of which the
// totals' format tells).
bool TotalsAddUp(const std::string& made, const std::string& version);
