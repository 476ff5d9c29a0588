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

