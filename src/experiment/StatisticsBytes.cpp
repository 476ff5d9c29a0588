#include "experiment/StatisticsBytes.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace {

class ByteWriter {
public:
    explicit ByteWriter(std::vector<unsigned char>& to) : To(to) {}

    void Whole(std::uint64_t value)
    {
        for (int i = 0; i < 8; ++i)
            To.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
    void Signed(std::int64_t value) { Whole(static_cast<std::uint64_t>(value)); }
    void Real(long double value)
    {
        // frexp splits the value exactly; its 64-bit mantissa is a whole number.
        int exponent = 0;
        const long double fraction = std::frexp(value, &exponent);
        Whole(static_cast<std::uint64_t>(std::ldexp(fraction, 64)));
        Signed(exponent - 64);
    }
    void Big(const mpz_class& value)
    {
        const std::size_t bytes = (mpz_sizeinbase(value.get_mpz_t(), 2) + 7) / 8;
        const std::size_t at = To.size();
        Whole(value == 0 ? 0 : bytes);
        if (value == 0)
            return;
        To.resize(at + 8 + bytes);
        std::size_t written = 0;
        mpz_export(To.data() + at + 8, &written, -1, 1, 0, 0, value.get_mpz_t());
    }

private:
    std::vector<unsigned char>& To;
};

class ByteReader {
public:
    explicit ByteReader(const std::vector<unsigned char>& from) : From(from) {}

    std::uint64_t Whole()
    {
        Need(8);
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i)
            value |= static_cast<std::uint64_t>(From[At + i]) << (8 * i);
        At += 8;
        return value;
    }
    std::int64_t Signed() { return static_cast<std::int64_t>(Whole()); }
    long double Real()
    {
        const std::uint64_t mantissa = Whole();
        const std::int64_t exponent = Signed();
        if (exponent < -20000 || exponent > 20000)
            throw std::runtime_error("a garbled number");
        return std::ldexp(static_cast<long double>(mantissa), static_cast<int>(exponent));
    }
    mpz_class Big()
    {
        const std::uint64_t count = Whole();
        Need(count);
        mpz_class value;
        if (count > 0)
            mpz_import(value.get_mpz_t(), count, -1, 1, 0, 0, From.data() + At);
        At += count;
        return value;
    }
    bool AtEnd() const { return At == From.size(); }

private:
    void Need(std::uint64_t count) const
    {
        if (From.size() - At < count)
            throw std::runtime_error("totals cut short");
    }
    const std::vector<unsigned char>& From;
    std::size_t At = 0;
};

}  // namespace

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
        out.Whole(entries.size());
        for (const RoundedCounts::Entry& entry : entries) {
            out.Signed(entry.Key);
            out.Whole(entry.Count);
        }
    }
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
    if (in.Whole() != statistics.Steps())
        throw std::runtime_error("totals of another number of steps");
    if (in.Whole() != statistics.Thresholds())
        throw std::runtime_error("totals of another number of thresholds");
    EnsembleStatistics other(statistics.Steps(), statistics.Cells(), statistics.Thresholds());
    other.SetRuns(in.Whole());
    for (std::uint64_t step = 1; step <= other.Steps(); ++step) {
        EnsembleStatistics::StepTotals& totals = other.Totals(step);
        totals.Runs = in.Whole();
        if (totals.Runs == 0)
            continue;
        totals.Min = in.Real();
        totals.Max = in.Real();
        totals.Sum = in.Big();
        totals.Squares = in.Big();
        for (std::size_t t = 0; t < other.Thresholds(); ++t) {
            totals.White[t] = in.Big();
            totals.WhiteSquares[t] = in.Big();
        }
        const std::uint64_t entries = in.Whole();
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
            std::uint64_t previous = 0;
            for (std::uint64_t i = 0; i < entries; ++i) {
                const std::uint64_t step = in.Whole();
                if (step <= previous || step > other.Steps())
                    throw std::runtime_error("garbled totals: passage steps out of order");
                previous = step;
                counts[step] = in.Whole();
            }
        }
    if (!in.AtEnd())
        throw std::runtime_error("garbled totals: bytes left over");
    statistics.Merge(other);
}
