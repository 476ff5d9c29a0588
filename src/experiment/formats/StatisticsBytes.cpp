/*
 * Turns the totals of an ensemble into bytes and adds such bytes to another ensemble. The bytes
 * carry no names or tags, so writer and reader must go through the same parts in the same order:
 * the head, the steps, the passages, the white counts at wrap and the cluster sizes. A change to
 * one needs the same change to the other. Reading fills a separate object, which is merged only
 * after every check, so refused bytes leave the target as it was.
 */
#include "experiment/formats/StatisticsBytes.h"

#include "experiment/formats/ByteFormat.h"
#include "experiment/formats/TotalsChecks.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

CountSum ReadCountSum(ByteReader& in)
{
    // CountSum::Of gives nothing for a number it cannot hold, and this is reported as garbled
    // input.
    const std::optional<CountSum> sum = CountSum::Of(in.Big());
    if (!sum)
        throw std::runtime_error("garbled totals: a sum of counts beyond any study's");
    return *sum;
}

// As a whole number, through `whole`'s storage (kept from one sum to the next).
void WriteCountSum(ByteWriter& out, const CountSum& sum, mpz_class& whole)
{
    sum.Into(whole);
    out.Big(whole);
}

}  // namespace

// Only steps, thresholds and runs stand in the head. Cells, passage events, wrap events and
// cluster-size fractions are not written, so the reader has to be set up with the same ones or it
// would take one part's bytes for another's.
std::vector<unsigned char> StatisticsBytes(const EnsembleStatistics& statistics)
{
    std::vector<unsigned char> bytes;
    ByteWriter out(bytes);
    mpz_class whole;
    out.Whole(statistics.Steps());
    out.Whole(statistics.Thresholds());
    out.Whole(statistics.Runs());
    for (std::uint64_t step = 1; step <= statistics.Steps(); ++step) {
        const EnsembleStatistics::StepTotals& totals = statistics.Totals(step);
        // A step that no run reached is this one zero, 8 bytes, with nothing after it.
        out.Whole(totals.Runs);
        if (totals.Runs == 0)
            continue;
        out.Real(totals.Min);
        out.Real(totals.Max);
        out.Big(totals.Sum);
        out.Big(totals.Squares);
        for (std::size_t t = 0; t < statistics.Thresholds(); ++t) {
            WriteCountSum(out, totals.White[t], whole);
            WriteCountSum(out, totals.WhiteSquares[t], whole);
        }
        // The list's length is not written; the reader goes by the length of its own list.
        for (std::size_t t = 0; t < totals.Cluster.size(); ++t) {
            WriteCountSum(out, totals.Cluster[t], whole);
            WriteCountSum(out, totals.ClusterSquares[t], whole);
        }
        const std::vector<RoundedCounts::Entry>& entries = totals.Rounded.Entries();
        // Each entry takes 16 bytes after the 8 of the count, so three entries make 56 bytes.
        out.Whole(entries.size());
        for (const RoundedCounts::Entry& entry : entries) {
            out.Signed(entry.Key);
            out.Whole(entry.Count);
        }
    }
    for (std::size_t t = 0; t < statistics.Thresholds(); ++t)
        for (std::size_t event = 0; event < statistics.PassageEvents().size(); ++event) {
            const auto& counts = statistics.PassageCounts(t, event);
            // The count is written even when it is 0, as it tells the reader where the next event
            // begins.
            out.Whole(counts.size());
            for (const auto& [step, count] : counts) {
                out.Whole(step);
                out.Whole(count);
            }
        }
    const WrapWhiteCounts& wraps = statistics.WrapWhites();
    for (std::size_t t = 0; t < wraps.Thresholds(); ++t)
        for (std::size_t w = 0; w < wraps.Events().size(); ++w)
            for (std::size_t k = 0; k < WrapWhiteCounts::KeptCount; ++k) {
                const auto& counts = wraps.Counts(t, w, static_cast<WrapWhiteCounts::Kept>(k));
                out.Whole(counts.size());
                for (const auto& [white, count] : counts) {
                    out.Whole(white);
                    out.Whole(count);
                }
            }
    const ClusterSizeCounts& sizes = statistics.ClusterSizes();
    for (std::size_t t = 0; t < sizes.Thresholds(); ++t)
        for (std::size_t k = 0; k < sizes.Fractions().size(); ++k) {
            out.Whole(sizes.Reached(t, k));
            // The bins up to the last that holds a cluster.
            std::size_t bins = sizes.Bins();
            // Counts of 4, 0, 2, 0, 0 are written as 3, 4, 0, 2. The zero in the middle stays
            // because a bin is known by its place alone, and if every bin is empty only a 0 is
            // written.
            while (bins > 0 && sizes.Clusters(t, k, bins - 1) == 0)
                --bins;
            out.Whole(bins);
            for (std::size_t b = 0; b < bins; ++b)
                out.Whole(sizes.Clusters(t, k, b));
        }
    return bytes;
}

void MergeStatisticsBytes(EnsembleStatistics& statistics, const std::vector<unsigned char>& bytes)
{
    ByteReader in(bytes);
    if (in.Whole() != statistics.Steps())
        throw std::runtime_error("totals of another number of steps");
    if (in.Whole() != statistics.Thresholds())
        throw std::runtime_error("totals of another number of thresholds");
    // Takes its shape from the target, which supplies what the bytes do not say.
    EnsembleStatistics other = statistics.EmptyLike();
    other.SetRuns(in.Whole());
    // Steps are checked as they arrive: the runs never grow from one step to the next, so a
    // step's totals are made only once its bytes are there.
    std::uint64_t before = other.Runs();
    for (std::uint64_t step = 1; step <= other.Steps(); ++step) {
        const std::uint64_t runs = in.Whole();
        CheckRunsReaching(step, runs, before);
        before = runs;
        // The writer put nothing more for such a step, so reading on would eat into the next one.
        if (runs == 0)
            continue;
        EnsembleStatistics::StepTotals& totals = other.Totals(step);
        totals.Runs = runs;
        totals.Min = in.Real();
        totals.Max = in.Real();
        totals.Sum = in.Big();
        totals.Squares = in.Big();
        for (std::size_t t = 0; t < other.Thresholds(); ++t) {
            totals.White[t] = ReadCountSum(in);
            totals.WhiteSquares[t] = ReadCountSum(in);
        }
        for (std::size_t t = 0; t < totals.Cluster.size(); ++t) {
            totals.Cluster[t] = ReadCountSum(in);
            totals.ClusterSquares[t] = ReadCountSum(in);
        }
        const std::uint64_t entries = in.Whole();
        // Starting at -1 lets 0 be the first key and refuses negative ones. Keys must rise
        // strictly, so a repeated key is refused too.
        std::int64_t previous = -1;
        // The count is not checked beforehand: each entry takes 16 bytes, so one that is too large
        // ends in the reader's exception when the bytes run out.
        for (std::uint64_t i = 0; i < entries; ++i) {
            const std::int64_t key = in.Signed();
            if (key <= previous)
                throw std::runtime_error("garbled totals: rounded values out of order");
            previous = key;
            totals.Rounded.AddEntry(key, in.Whole());
        }
        // Runs once the step is fully read, as it is handed all of the step's totals.
        CheckStep(step, totals, other.Cells());
    }
    for (std::size_t t = 0; t < other.Thresholds(); ++t)
        for (std::size_t event = 0; event < other.PassageEvents().size(); ++event) {
            auto& counts = other.PassageCounts(t, event);
            const std::uint64_t entries = in.Whole();
            // Steps count from 1, so starting at 0 refuses a step 0 as well as a repeated or
            // falling one: 3 after 3 throws.
            std::uint64_t previous = 0;
            for (std::uint64_t i = 0; i < entries; ++i) {
                const std::uint64_t step = in.Whole();
                if (step <= previous || step > other.Steps())
                    throw std::runtime_error("garbled totals: passage steps out of order");
                previous = step;
                counts[step] = in.Whole();
            }
        }
    WrapWhiteCounts& wraps = other.WrapWhites();
    for (std::size_t t = 0; t < wraps.Thresholds(); ++t)
        for (std::size_t w = 0; w < wraps.Events().size(); ++w)
            for (std::size_t k = 0; k < WrapWhiteCounts::KeptCount; ++k) {
                auto& counts = wraps.Counts(t, w, static_cast<WrapWhiteCounts::Kept>(k));
                const std::uint64_t entries = in.Whole();
                // An entry is two 8-byte numbers: with 100 bytes left at most 6 fit, and a count
                // of 7 is refused before the loop.
                if (entries > in.Left() / 16)
                    throw std::runtime_error("garbled totals: more white counts than bytes");
                std::uint64_t previous = 0;
                for (std::uint64_t i = 0; i < entries; ++i) {
                    const std::uint64_t white = in.Whole();
                    // Unlike a step, a white count may be 0, so the first entry is not compared
                    // with the starting value.
                    if (i > 0 && white <= previous)
                        throw std::runtime_error("garbled totals: white counts out of order");
                    previous = white;
                    counts[white] = in.Whole();
                }
            }
    ClusterSizeCounts& sizes = other.ClusterSizes();
    for (std::size_t t = 0; t < sizes.Thresholds(); ++t)
        for (std::size_t k = 0; k < sizes.Fractions().size(); ++k) {
            sizes.Reached(t, k) = in.Whole();
            const std::uint64_t bins = in.Whole();
            // Keeps the bin index below within the table. Fewer bins are normal, as the writer
            // leaves out the empty ones at the end, and those keep the value they have in the
            // empty object.
            if (bins > sizes.Bins())
                throw std::runtime_error("garbled totals: clusters larger than the lattice");
            for (std::size_t b = 0; b < bins; ++b)
                sizes.Clusters(t, k, b) = in.Whole();
        }
    // Bytes beyond the last part mean that the two sides disagree on the layout, even if each
    // number read well.
    if (!in.AtEnd())
        throw std::runtime_error("garbled totals: bytes left over");
    // These look at the totals as a whole and so wait until all parts are in; they must come
    // before the merge, which cannot be taken back here.
    CheckPassages(other);
    CheckWrapWhites(other);
    CheckClusterSizes(other);
    statistics.Merge(other);
}
