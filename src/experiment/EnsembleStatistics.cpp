#include "experiment/EnsembleStatistics.h"

#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

// units · 2^shift as a whole number, rounded half up where the shift cuts bits off.
mpz_class Shifted(mpz_class units, int shift)
{
    if (shift >= 0) {
        units <<= shift;
    } else {
        units += mpz_class(1) << (-shift - 1);
        units >>= -shift;
    }
    return units;
}

// A positive x as mantissa · 2^exponent, the mantissa a whole 64-bit number.
mpz_class Mantissa(long double x, int& exponent)
{
    const long double fraction = std::frexp(x, &exponent);
    exponent -= 64;
    return mpz_class(static_cast<unsigned long>(std::ldexp(fraction, 64)));
}

// x as a whole number of 2^-fractionBits.
mpz_class OnGrid(long double x, int fractionBits)
{
    int exponent = 0;
    const mpz_class mantissa = Mantissa(x, exponent);
    return Shifted(mantissa, exponent + fractionBits);
}

// x² as a whole number of 2^-2·fractionBits: the mantissa squared exactly, then placed.
mpz_class SquareOnGrid(long double x, int fractionBits)
{
    int exponent = 0;
    const mpz_class mantissa = Mantissa(x, exponent);
    return Shifted(mantissa * mantissa, 2 * (exponent + fractionBits));
}

// Arithmetic on the exact totals, carried at many more bits than the result and rounded to the
// nearest extended real at the end.
class Wide {
public:
    Wide() { mpfr_init2(Value, 512); }
    ~Wide() { mpfr_clear(Value); }
    Wide(const Wide&) = delete;
    Wide& operator=(const Wide&) = delete;

    // numerator / denominator / 2^scaleBits
    Wide& Quotient(const mpz_class& numerator, const mpz_class& denominator, int scaleBits)
    {
        Wide divisor;
        mpfr_set_z(Value, numerator.get_mpz_t(), MPFR_RNDN);
        mpfr_set_z(divisor.Value, denominator.get_mpz_t(), MPFR_RNDN);
        mpfr_div(Value, Value, divisor.Value, MPFR_RNDN);
        mpfr_div_2si(Value, Value, scaleBits, MPFR_RNDN);
        return *this;
    }
    Wide& Root()
    {
        mpfr_sqrt(Value, Value, MPFR_RNDN);
        return *this;
    }
    long double Extended() const { return mpfr_get_ld(Value, MPFR_RNDN); }

private:
    mpfr_t Value;
};

mpz_class Whole(std::uint64_t n)
{
    return mpz_class(static_cast<unsigned long>(n));
}

// The sample standard deviation from the count, the sum and the sum of squares (squares in twice
// the units of the sum), divided by `per`: sqrt((n·Q − S²) / (n(n − 1)·per²)).
long double Deviation(std::uint64_t runs, const mpz_class& sum, const mpz_class& squares,
                      int scaleBits, std::uint64_t per = 1)
{
    mpz_class spread = Whole(runs) * squares - sum * sum;
    if (spread < 0)
        spread = 0;
    const mpz_class divisor = Whole(runs) * Whole(runs - 1) * Whole(per) * Whole(per);
    return Wide().Quotient(spread, divisor, scaleBits).Root().Extended();
}

// The nearest-rank quantile percent/100: the ceil(n·percent/100)-th smallest, 1-based.
std::uint64_t NearestRank(std::uint64_t runs, std::uint64_t percent)
{
    const mpz_class rank = (Whole(runs) * Whole(percent) + 99) / 100;
    return std::max<std::uint64_t>(rank.get_ui(), 1);
}

}  // namespace

EnsembleStatistics::EnsembleStatistics(std::uint64_t steps, std::uint64_t cells)
    : CellCount(cells), PerStep(steps)
{
}

void EnsembleStatistics::Add(const std::vector<StepRecord>& trace)
{
    for (std::size_t i = 0; i < trace.size() && i < PerStep.size(); ++i) {
        StepTotals& totals = PerStep[i];
        const StepRecord& record = trace[i];
        totals.Min = totals.Runs == 0 ? record.Largest : std::min(totals.Min, record.Largest);
        totals.Max = totals.Runs == 0 ? record.Largest : std::max(totals.Max, record.Largest);
        ++totals.Runs;
        totals.Sum += OnGrid(record.Largest, FractionBits);
        totals.Squares += SquareOnGrid(record.Largest, FractionBits);
        const mpz_class white = Whole(record.White);
        totals.White += white;
        totals.WhiteSquares += white * white;
        totals.Rounded.Add(record.Largest);
    }
}

void EnsembleStatistics::Merge(const EnsembleStatistics& other)
{
    for (std::size_t i = 0; i < PerStep.size() && i < other.PerStep.size(); ++i) {
        StepTotals& totals = PerStep[i];
        const StepTotals& more = other.PerStep[i];
        if (more.Runs == 0)
            continue;
        totals.Min = totals.Runs == 0 ? more.Min : std::min(totals.Min, more.Min);
        totals.Max = totals.Runs == 0 ? more.Max : std::max(totals.Max, more.Max);
        totals.Runs += more.Runs;
        totals.Sum += more.Sum;
        totals.Squares += more.Squares;
        totals.White += more.White;
        totals.WhiteSquares += more.WhiteSquares;
        totals.Rounded.Merge(more.Rounded);
    }
}

std::uint64_t EnsembleStatistics::TotalSteps() const
{
    std::uint64_t steps = 0;
    for (const StepTotals& totals : PerStep)
        steps += totals.Runs;
    return steps;
}

EnsembleStatistics::Summary EnsembleStatistics::Summarise(std::uint64_t step) const
{
    Summary row;
    row.Step = step;
    const StepTotals& totals = PerStep[step - 1];
    row.Runs = totals.Runs;
    if (totals.Runs == 0)
        return row;
    const mpz_class runs = Whole(totals.Runs);
    row.Mean = Wide().Quotient(totals.Sum, runs, FractionBits).Extended();
    row.Min = totals.Min;
    row.Max = totals.Max;
    const auto quantile = [&](std::uint64_t percent) {
        const long double value = totals.Rounded.Ranked(NearestRank(totals.Runs, percent));
        return std::clamp(value, totals.Min, totals.Max);
    };
    row.Q05 = quantile(5);
    row.Q50 = quantile(50);
    row.Q95 = quantile(95);
    row.WhiteMean = Wide().Quotient(totals.White, runs * Whole(CellCount), 0).Extended();
    if (totals.Runs > 1) {
        row.Deviation = Deviation(totals.Runs, totals.Sum, totals.Squares, 2 * FractionBits);
        row.WhiteDeviation =
            Deviation(totals.Runs, totals.White, totals.WhiteSquares, 0, CellCount);
    }
    return row;
}

namespace {

// Plain bytes in this machine's own layout: both ends run the same program on the same kind
// of machine.
class ByteWriter {
public:
    explicit ByteWriter(std::vector<unsigned char>& to) : To(to) {}
    template <typename Plain>
    void Put(const Plain& value)
    {
        Append(&value, sizeof value);
    }
    void Put(const mpz_class& value)
    {
        std::size_t count = 0;
        void* words = mpz_export(nullptr, &count, -1, 1, 0, 0, value.get_mpz_t());
        Put(static_cast<std::uint64_t>(count));
        Append(words, count);
        if (words != nullptr) {
            void (*release)(void*, std::size_t) = nullptr;
            mp_get_memory_functions(nullptr, nullptr, &release);
            release(words, count);
        }
    }

private:
    void Append(const void* bytes, std::size_t count)
    {
        if (count == 0)
            return;
        const std::size_t at = To.size();
        To.resize(at + count);
        std::memcpy(To.data() + at, bytes, count);
    }

    std::vector<unsigned char>& To;
};

class ByteReader {
public:
    explicit ByteReader(const std::vector<unsigned char>& from) : From(from) {}
    template <typename Plain>
    Plain Get()
    {
        Plain value;
        Need(sizeof value);
        std::memcpy(&value, From.data() + At, sizeof value);
        At += sizeof value;
        return value;
    }
    mpz_class GetWhole()
    {
        const auto count = static_cast<std::size_t>(Get<std::uint64_t>());
        Need(count);
        mpz_class value;
        mpz_import(value.get_mpz_t(), count, -1, 1, 0, 0, From.data() + At);
        At += count;
        return value;
    }
    const unsigned char* Take(std::size_t count)
    {
        Need(count);
        const unsigned char* start = From.data() + At;
        At += count;
        return start;
    }

private:
    void Need(std::size_t count) const
    {
        if (From.size() - At < count)
            throw std::runtime_error("statistics from another process are cut short");
    }
    const std::vector<unsigned char>& From;
    std::size_t At = 0;
};

}  // namespace

std::vector<unsigned char> EnsembleStatistics::Serialise() const
{
    std::vector<unsigned char> bytes;
    ByteWriter out(bytes);
    out.Put(static_cast<std::uint64_t>(PerStep.size()));
    for (const StepTotals& totals : PerStep) {
        out.Put(totals.Runs);
        if (totals.Runs == 0)
            continue;
        out.Put(totals.Min);
        out.Put(totals.Max);
        out.Put(totals.Sum);
        out.Put(totals.Squares);
        out.Put(totals.White);
        out.Put(totals.WhiteSquares);
        out.Put(totals.Rounded.FirstKey());
        const std::vector<std::uint64_t>& counts = totals.Rounded.Counts();
        out.Put(static_cast<std::uint64_t>(counts.size()));
        for (std::uint64_t count : counts)
            out.Put(count);
    }
    return bytes;
}

void EnsembleStatistics::Merge(const std::vector<unsigned char>& bytes)
{
    ByteReader in(bytes);
    EnsembleStatistics other(in.Get<std::uint64_t>(), CellCount);
    for (StepTotals& totals : other.PerStep) {
        totals.Runs = in.Get<std::uint64_t>();
        if (totals.Runs == 0)
            continue;
        totals.Min = in.Get<long double>();
        totals.Max = in.Get<long double>();
        totals.Sum = in.GetWhole();
        totals.Squares = in.GetWhole();
        totals.White = in.GetWhole();
        totals.WhiteSquares = in.GetWhole();
        const auto first = in.Get<std::int64_t>();
        const auto size = static_cast<std::size_t>(in.Get<std::uint64_t>());
        if (size > bytes.size())
            throw std::runtime_error("statistics from another process are garbled");
        std::vector<std::uint64_t> counts(size);
        if (size > 0)
            std::memcpy(counts.data(), in.Take(size * sizeof(std::uint64_t)),
                        size * sizeof(std::uint64_t));
        totals.Rounded.AddCounts(first, counts.data(), counts.size());
    }
    Merge(other);
}
