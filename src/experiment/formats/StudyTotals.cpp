/*
 * Builds the totals of a study, tells whether two of them belong to the same study, and adds them.
 * Done and Statistics run parallel to Sizes, one entry for each size under the same index.
 * Mismatch compares what defines the study and gives the first difference as text, while Add looks
 * only for runs held twice. Add uses its own sizes to index the other's lists, so a caller must
 * have found no mismatch before adding.
 */
#include "experiment/formats/StudyTotals.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <stdexcept>

#include "experiment/study/NumberText.h"

namespace {

// Compares bit patterns, in order: 0.3 and the double sum 0.1 + 0.2 differ, and so do 0.0 and
// -0.0, which == would call equal.
bool SameThresholds(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i]))
            return false;
    return true;
}

}  // namespace

bool TotalsAddUp(const std::string& made, const std::string& version)
{
    static const std::string sameRuns[] = {"1.3.0", "1.4.0", "1.5.0", "1.6.0"};
    const auto among = [](const std::string& name) {
        return std::find(std::begin(sameRuns), std::end(sameRuns), name) != std::end(sameRuns);
    };
    return made == version || (among(made) && among(version));
}

StudyTotals StudyTotals::For(const std::string& version, std::uint64_t seed, std::uint64_t steps,
                             const std::vector<double>& thresholds,
                             const std::vector<LatticeSize>& sizes,
                             const PercolationTallies& percolation)
{
    StudyTotals totals{version, seed, steps, thresholds, sizes, percolation, {}, {}, {}};
    // Entries are made in the order of Sizes, which keeps the shared index right.
    for (const LatticeSize& size : sizes) {
        totals.Done.emplace_back();
        // Both factors are widened before they are multiplied: 70000 × 70000 = 4900000000 cells
        // would not fit in 32 bits.
        totals.Statistics.emplace_back(steps,
                                       static_cast<std::uint64_t>(size.Columns) *
                                           static_cast<std::uint64_t>(size.Rows),
                                       thresholds.size(), percolation);
    }
    return totals;
}

// Also true when there are no sizes, as all_of holds for an empty range.
bool StudyTotals::NoRunDone() const
{
    return std::all_of(Done.begin(), Done.end(), [](const RunSet& runs) { return runs.Empty(); });
}

// The text completes a sentence such as "the file is ...", with the other's value first: with seed
// 7 here and 9 there it says "of seed 9, not 7". An empty text means that the two match. The runs
// done are not compared, since totals to be added hold different ones.
std::string StudyTotals::Mismatch(const StudyTotals& other) const
{
    if (!TotalsAddUp(other.Version, Version))
        return "made by orlenda-experiment " + other.Version + ", not " + Version;
    if (Seed != other.Seed)
        return "of seed " + std::to_string(other.Seed) + ", not " + std::to_string(Seed);
    if (Steps != other.Steps)
        return "of " + std::to_string(other.Steps) + " steps, not " + std::to_string(Steps);
    if (!SameThresholds(Thresholds, other.Thresholds))
        return "of thresholds " + ThresholdsText(other.Thresholds) + ", not " +
               ThresholdsText(Thresholds);
    if (Sizes != other.Sizes)
        return "of sizes " + SizesText(other.Sizes) + ", not " + SizesText(Sizes);
    const auto fractions = [](const PercolationTallies& tallies) {
        return tallies.PassageFractions.empty() ? std::string("none")
                                                : ThresholdsText(tallies.PassageFractions);
    };
    if (!SameThresholds(Percolation.PassageFractions, other.Percolation.PassageFractions))
        return "of passage fractions " + fractions(other.Percolation) + ", not " +
               fractions(Percolation);
    // The fractions are known to be equal here, so testing this side's list is enough. With no
    // fractions, the way of counting them makes no difference and is passed over.
    if (!Percolation.PassageFractions.empty() &&
        Percolation.DecimalFractions != other.Percolation.DecimalFractions) {
        const auto way = [](const PercolationTallies& tallies) {
            return tallies.DecimalFractions ? std::string("as the decimals written")
                                            : std::string("as doubles (totals format 3)");
        };
        return "of passage fractions counted " + way(other.Percolation) + ", not " +
               way(Percolation);
    }
    if (Percolation.Clusters != other.Percolation.Clusters)
        return std::string(other.Percolation.Clusters ? "with" : "without") +
               " clusters, not " + (Percolation.Clusters ? "with" : "without");
    // Both sides agree on clusters by now; without clusters the measures kept are not compared.
    if (Percolation.Clusters && Percolation.ClusterMeasures != other.Percolation.ClusterMeasures) {
        const auto kept = [](const PercolationTallies& tallies) {
            return tallies.ClusterMeasures ? std::string("every cluster measure")
                                           : std::string("only the largest cluster (totals "
                                                         "formats 3 and 4)");
        };
        return "keeping " + kept(other.Percolation) + ", not " + kept(Percolation);
    }
    if (!SameThresholds(Percolation.ClusterSizeFractions, other.Percolation.ClusterSizeFractions)) {
        const auto fractions = [](const PercolationTallies& tallies) {
            return tallies.ClusterSizeFractions.empty()
                       ? std::string("none")
                       : ThresholdsText(tallies.ClusterSizeFractions);
        };
        return "of cluster-size fractions " + fractions(other.Percolation) + ", not " +
               fractions(Percolation);
    }
    return {};
}

void StudyTotals::Add(const StudyTotals& other)
{
    // All sizes are checked before any is changed, so an overlap in the last one leaves these
    // totals whole. Runs 1 to 10 and 10 to 20 share run 10 and throw.
    for (std::size_t s = 0; s < Sizes.size(); ++s)
        if (Done[s].Overlaps(other.Done[s]))
            throw std::invalid_argument("runs " + other.Done[s].Text() + " overlap runs " +
                                        Done[s].Text());
    for (std::size_t s = 0; s < Sizes.size(); ++s) {
        // The run set and the statistics of a size change together, so that Done keeps telling
        // which runs the statistics hold.
        Done[s].Add(other.Done[s]);
        Statistics[s].Merge(other.Statistics[s]);
    }
    // The other's observations go after this one's own, neither sorted nor compared.
    Observations.insert(Observations.end(), other.Observations.begin(), other.Observations.end());
}
