#pragma once

#include <cstdint>

#include "experiment/stats/EnsembleStatistics.h"

// What totals made by runs always satisfy, checked as their bytes are read: a file edited with
// its checksum made anew must not pass for a study, nor make the reader take memory that its
// bytes do not hold. Each throws std::runtime_error saying what does not hold.

// A run that reaches a step has reached every step before it. `before`: the runs that reached
// the step before (all the runs, for the first).
void CheckRunsReaching(std::uint64_t step, std::uint64_t runs, std::uint64_t before);
// A step's totals of the runs that reached it, on a lattice of `cells`.
void CheckStep(std::uint64_t step, const EnsembleStatistics::StepTotals& totals,
               std::uint64_t cells);
// Passage times: no more runs reach an event than there are runs.
void CheckPassages(const EnsembleStatistics& statistics);
// White counts at first wrap: at most the cells, and as many runs as the passage times say.
void CheckWrapWhites(const EnsembleStatistics& statistics);
// Clusters by size: no more runs than there are, no more cells than the lattice has.
void CheckClusterSizes(const EnsembleStatistics& statistics);
