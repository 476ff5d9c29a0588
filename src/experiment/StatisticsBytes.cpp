/*
 * Writes the totals of a set of runs as one flat sequence of bytes and adds such a sequence to
 * other totals. The bytes carry no field names, so writer and reader must go through the same
 * fields in the same order: sizes and run count, then the steps, then the passage counts. The
 * reader checks the sizes and the order of keys as it goes, and merges at the very end.
 */
#include "experiment/StatisticsBytes.h"

#include "experiment/ByteFormat.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>


std::vector<unsigned char> StatisticsBytes(const EnsembleStatistics& statistics)
{
    std::vector<unsigned char> bytes;
    ByteWriter out(bytes);
    out.Whole(statistics.Steps());
    out.Whole(statistics.Thresholds());
    out.Whole(statistics.Runs());
    for (std::uint64_t step = 1; step <= statistics.Steps(); ++step) {
        const EnsembleStatistics::StepTotals& totals = statistics.Totals(step);
        out.Whole(totals.Runs);
        // A step without runs is nothing but its zero. The reader skips on the same zero, or all
        // that follows would be read out of place.
        if (totals.Runs == 0)
            continue;
        out.Real(totals.Min);
        out.Real(totals.Max);
        out.Big(totals.Sum);
        out.Big(totals.Squares);
        for (std::size_t t = 0; t < statistics.Thresholds(); ++t) {
            out.Big(totals.White[t]);
            out.Big(totals.WhiteSquares[t]);
        }
        const std::vector<RoundedCounts::Entry>& entries = totals.Rounded.Entries();
        // The number of entries goes ahead of them, as nothing marks their end.
        out.Whole(entries.size());
        for (const RoundedCounts::Entry& entry : entries) {
            out.Signed(entry.Key);
            out.Whole(entry.Count);
        }
    }
    // The events are told apart by their place alone: for each threshold FirstWhite comes first,
    // then HalfWhite, here and in the reader.
    for (std::size_t t = 0; t < statistics.Thresholds(); ++t)
        for (const auto event : {EnsembleStatistics::Passage::FirstWhite,
                                 EnsembleStatistics::Passage::HalfWhite}) {
            const auto& counts = statistics.PassageCounts(t, event);
            out.Whole(counts.size());
            for (const auto& [step, count] : counts) {
                out.Whole(step);
                out.Whole(count);
            }
        }
    return bytes;
}

void MergeStatisticsBytes(EnsembleStatistics& statistics, const std::vector<unsigned char>& bytes)
{
    ByteReader in(bytes);
    // Another number of steps or thresholds would shift the place of every later field, so both
    // are compared before anything else is read.
    if (in.Whole() != statistics.Steps())
        throw std::runtime_error("totals of another number of steps");
    if (in.Whole() != statistics.Thresholds())
        throw std::runtime_error("totals of another number of thresholds");
    // Everything is read into separate totals, so an exception halfway leaves `statistics` as it
    // was. The cell count is not among the bytes and is taken from the receiver.
    EnsembleStatistics other(statistics.Steps(), statistics.Cells(), statistics.Thresholds());
    other.SetRuns(in.Whole());
    for (std::uint64_t step = 1; step <= other.Steps(); ++step) {
        const std::uint64_t runs = in.Whole();
        if (runs == 0)
            continue;
        EnsembleStatistics::StepTotals& totals = other.Totals(step);
        totals.Runs = runs;
        totals.Min = in.Real();
        totals.Max = in.Real();
        totals.Sum = in.Big();
        totals.Squares = in.Big();
        for (std::size_t t = 0; t < other.Thresholds(); ++t) {
            totals.White[t] = in.Big();
            totals.WhiteSquares[t] = in.Big();
        }
        const std::uint64_t entries = in.Whole();
        // Starting at -1 makes 0 the lowest key accepted. Keys must rise strictly: 7, 9 passes,
        // while 7, 7 and 9, 7 are refused.
        std::int64_t previous = -1;
        for (std::uint64_t i = 0; i < entries; ++i) {
            const std::int64_t key = in.Signed();
            if (key <= previous)
                throw std::runtime_error("garbled totals: rounded values out of order");
            previous = key;
            totals.Rounded.AddEntry(key, in.Whole());
        }
    }
    for (std::size_t t = 0; t < other.Thresholds(); ++t)
        for (const auto event : {EnsembleStatistics::Passage::FirstWhite,
                                 EnsembleStatistics::Passage::HalfWhite}) {
            auto& counts = other.PassageCounts(t, event);
            const std::uint64_t entries = in.Whole();
            // Starting at 0 refuses step 0. With the upper bound, the accepted steps run from 1 to
            // Steps(), each at most once.
            std::uint64_t previous = 0;
            for (std::uint64_t i = 0; i < entries; ++i) {
                const std::uint64_t step = in.Whole();
                if (step <= previous || step > other.Steps())
                    throw std::runtime_error("garbled totals: passage steps out of order");
                previous = step;
                counts[step] = in.Whole();
            }
        }
    // Bytes left here mean that the sender's layout was not the one just read, even if every field
    // looked plausible.
    if (!in.AtEnd())
        throw std::runtime_error("garbled totals: bytes left over");
    statistics.Merge(other);
}
