#include "experiment/formats/TotalsChecks.h"

#include <stdexcept>
#include <string>

namespace {

std::string Step(std::uint64_t step)
{
    return "step " + std::to_string(step) + ": ";
}

}  // namespace

// A run that reaches a step has reached every step before it. `before`: the runs that reached
// the step before (all the runs, for the first).
void CheckRunsReaching(std::uint64_t step, std::uint64_t runs, std::uint64_t before)
{
    if (runs > before)
        throw std::runtime_error(Step(step) + "reached by " + std::to_string(runs) +
                                 " runs, more than " +
                                 (step == 1 ? "the " + std::to_string(before) + " runs of the totals"
                                            : "the " + std::to_string(before) +
                                                  " of the step before"));
}

// A step's totals of the runs that reached it.
void CheckStep(std::uint64_t step, const EnsembleStatistics::StepTotals& totals,
               std::uint64_t cells)
{
    if (!(totals.Min > 0 && totals.Min <= totals.Max && IsFinite(totals.Max)))
        throw std::runtime_error(Step(step) + "the smallest magnitude is not between 0 and "
                                              "the largest");
    std::uint64_t counted = 0;
    for (const RoundedCounts::Entry& entry : totals.Rounded.Entries())
        counted += entry.Count;
    if (counted != totals.Runs)
        throw std::runtime_error(Step(step) + std::to_string(counted) +
                                 " magnitudes counted for " + std::to_string(totals.Runs) +
                                 " runs");
    // Each run's magnitude lies between the smallest and the largest, and the sums count the
    // magnitudes and their squares on grids that keep that order. Every magnitude other than 0
    // is at least 2^-64 (a state is ±1 plus a fifth rounded to 64 bits), where a square's units
    // are exactly the square of the magnitude's: so n·Σx² ≥ (Σx)² holds exactly.
    const mpz_class runs(static_cast<unsigned long>(totals.Runs));
    if (totals.Sum < runs * EnsembleStatistics::SumUnits(totals.Min) ||
        totals.Sum > runs * EnsembleStatistics::SumUnits(totals.Max))
        throw std::runtime_error(Step(step) + "the mean magnitude is not between the smallest "
                                              "and the largest");
    if (totals.Squares < runs * EnsembleStatistics::SquareUnits(totals.Min) ||
        totals.Squares > runs * EnsembleStatistics::SquareUnits(totals.Max) ||
        runs * totals.Squares < totals.Sum * totals.Sum)
        throw std::runtime_error(Step(step) + "the squares of the magnitudes do not fit their "
                                              "sum and extremes");
    const mpz_class most = runs * static_cast<unsigned long>(cells);
    for (std::size_t t = 0; t < totals.White.size(); ++t) {
        const mpz_class white = totals.White[t].Whole();
        const mpz_class squares = totals.WhiteSquares[t].Whole();
        if (white < 0 || white > most)
            throw std::runtime_error(Step(step) + "more white cells than the runs have");
        if (squares < white || squares > most * static_cast<unsigned long>(cells) ||
            runs * squares < white * white)
            throw std::runtime_error(Step(step) + "the squares of the white counts do not fit "
                                                  "their sum");
    }
    // A run's largest cluster, its number of clusters and its wrapping clusters' cells are each
    // at most its white cells (of some threshold: at most the whole lattice); the squared sizes
    // of all but the largest sum to at most the white cells squared.
    const std::size_t thresholds = totals.White.size();
    for (std::size_t m = 0; thresholds > 0 && m < totals.Cluster.size() / thresholds; ++m)
        for (std::size_t t = 0; t < thresholds; ++t) {
            const auto measure = static_cast<ClusterMeasure>(m);
            const mpz_class sum = totals.ClusterSum(measure, t).Whole();
            const mpz_class squares = totals.ClusterSquareSum(measure, t).Whole();
            const bool squared = measure == ClusterMeasure::SquaresBesideLargest;
            const mpz_class most = (squared ? totals.WhiteSquares[t] : totals.White[t]).Whole();
            const mpz_class mostSquare = squared ? sum * static_cast<unsigned long>(cells) *
                                                       static_cast<unsigned long>(cells)
                                                 : totals.WhiteSquares[t].Whole();
            if (sum < 0 || sum > most)
                throw std::runtime_error(Step(step) + "cluster measures of more cells than are white");
            if (squares < sum || squares > mostSquare || runs * squares < sum * sum)
                throw std::runtime_error(Step(step) + "the squares of the cluster measures do not "
                                                      "fit their sum");
        }
}

// Passage times: no more runs reach an event than there are runs.
void CheckPassages(const EnsembleStatistics& statistics)
{
    const std::uint64_t runs = statistics.Runs();
    for (std::size_t t = 0; t < statistics.Thresholds(); ++t)
        for (std::size_t event = 0; event < statistics.PassageEvents().size(); ++event) {
            std::uint64_t reached = 0;
            for (const auto& [step, count] : statistics.PassageCounts(t, event)) {
                if (count > runs - reached)
                    throw std::runtime_error("passage times of more runs than the " +
                                             std::to_string(runs) + " of the totals");
                reached += count;
            }
        }
}

// White counts at first wrap: each at most the cells; per wrap event, as many runs after the
// wrap step as after the step before, as many as the passage times say wrapped, and with those
// that did not, all the runs.
void CheckWrapWhites(const EnsembleStatistics& statistics)
{
    const WrapWhiteCounts& wraps = statistics.WrapWhites();
    const std::vector<PassageEvent>& events = statistics.PassageEvents();
    for (std::size_t t = 0; t < wraps.Thresholds(); ++t)
        for (std::size_t w = 0; w < wraps.Events().size(); ++w) {
            std::uint64_t kept[WrapWhiteCounts::KeptCount] = {};
            for (std::size_t k = 0; k < WrapWhiteCounts::KeptCount; ++k)
                for (const auto& [white, count] :
                     wraps.Counts(t, w, static_cast<WrapWhiteCounts::Kept>(k))) {
                    if (white > statistics.Cells() || count == 0 ||
                        count > statistics.Runs() - kept[k])
                        throw std::runtime_error("garbled totals: white counts at wrap out of range");
                    kept[k] += count;
                }
            std::uint64_t reached = 0;
            for (std::size_t e = 0; e < events.size(); ++e)
                if (events[e].Name == wraps.Events()[w].Name)
                    for (const auto& [step, count] : statistics.PassageCounts(t, e))
                        reached += count;
            if (kept[0] != kept[1] || kept[0] != reached || kept[0] + kept[2] != statistics.Runs())
                throw std::runtime_error("garbled totals: white counts at wrap of another number "
                                         "of runs");
        }
}

// Clusters by size: no more runs than there are, and no more cells in a run's clusters than
// the lattice has (a cluster of bin b holds at least 2^b cells).
void CheckClusterSizes(const EnsembleStatistics& statistics)
{
    const ClusterSizeCounts& sizes = statistics.ClusterSizes();
    for (std::size_t t = 0; t < sizes.Thresholds(); ++t)
        for (std::size_t k = 0; k < sizes.Fractions().size(); ++k) {
            const std::uint64_t runs = sizes.Reached(t, k);
            if (runs > statistics.Runs())
                throw std::runtime_error("garbled totals: clusters by size of more runs than "
                                         "there are");
            mpz_class least;
            for (std::size_t b = 0; b < sizes.Bins(); ++b)
                least += mpz_class(static_cast<unsigned long>(sizes.Clusters(t, k, b))) << b;
            if (least > mpz_class(static_cast<unsigned long>(runs)) *
                            static_cast<unsigned long>(statistics.Cells()))
                throw std::runtime_error("garbled totals: clusters by size of more cells than "
                                         "the runs have");
        }
}
