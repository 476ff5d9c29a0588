#include "experiment/stats/EnsembleStatistics.h"

#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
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
// nearest extended real at the end. One serves many quotients (a sweep asks for two a step and
// threshold), keeping its storage.
class Wide {
public:
    Wide()
    {
        mpfr_init2(Value, 512);
        mpfr_init2(Divisor, 512);
    }
    ~Wide()
    {
        mpfr_clear(Value);
        mpfr_clear(Divisor);
    }
    Wide(const Wide&) = delete;
    Wide& operator=(const Wide&) = delete;

    // numerator / denominator / 2^scaleBits
    Wide& Quotient(const mpz_class& numerator, const mpz_class& denominator, int scaleBits)
    {
        mpfr_set_z(Value, numerator.get_mpz_t(), MPFR_RNDN);
        mpfr_set_z(Divisor, denominator.get_mpz_t(), MPFR_RNDN);
        mpfr_div(Value, Value, Divisor, MPFR_RNDN);
        mpfr_div_2si(Value, Value, scaleBits, MPFR_RNDN);
        return *this;
    }
    Wide& Root()
    {
        mpfr_sqrt(Value, Value, MPFR_RNDN);
        return *this;
    }
    long double Extended() const { return mpfr_get_ld(Value, MPFR_RNDN); }

    // The sample standard deviation from the count, the sum and the sum of squares (squares in
    // twice the units of the sum), divided by `per`: sqrt((n·Q − S²) / (n(n − 1)·per²)).
    long double Deviation(std::uint64_t runs, const mpz_class& sum, const mpz_class& squares,
                          int scaleBits, std::uint64_t per = 1)
    {
        Spread = squares;
        Spread *= static_cast<unsigned long>(runs);
        mpz_submul(Spread.get_mpz_t(), sum.get_mpz_t(), sum.get_mpz_t());
        if (Spread < 0)
            Spread = 0;
        Count = static_cast<unsigned long>(runs);
        Count *= static_cast<unsigned long>(runs - 1);
        Count *= static_cast<unsigned long>(per);
        Count *= static_cast<unsigned long>(per);
        if (scaleBits == 0 && mpz_fits_ulong_p(Count.get_mpz_t()) != 0 && Spread < Limit)
            return RootOfQuotient(Count.get_ui());
        return Quotient(Spread, Count, scaleBits).Root().Extended();
    }

    // sum / (runs · per), for whole numbers: in one extended division where all three are below
    // 2^64 (then exact operands and one rounding, as the wide quotient rounds: a quotient of
    // 64-bit whole numbers lies either on a midpoint of extended reals or more than 2^-129 of
    // itself from every one, far beyond the wide quotient's error).
    long double Mean(const mpz_class& sum, std::uint64_t runs, std::uint64_t per)
    {
        unsigned long long count = 0;
        if (mpz_fits_ulong_p(sum.get_mpz_t()) != 0 &&
            !__builtin_mul_overflow(static_cast<unsigned long long>(runs),
                                    static_cast<unsigned long long>(per), &count))
            return static_cast<long double>(sum.get_ui()) / static_cast<long double>(count);
        Count = static_cast<unsigned long>(runs);
        Count *= static_cast<unsigned long>(per);
        return Quotient(sum, Count, 0).Extended();
    }

private:
    // √(Spread / divisor) rounded to the nearest extended real, for a quotient below 2^128 (white
    // cells, passage steps): a first guess in extended arithmetic, within a few units of its
    // last place, moved a unit at a time until the exact squares of the midpoints either side
    // bracket the quotient, compared in whole numbers.
    long double RootOfQuotient(std::uint64_t divisor)
    {
        if (Spread == 0)
            return 0.0L;
        // The spread's top 64 bits, placed: within 2^-63 of it.
        const auto length = static_cast<long>(mpz_sizeinbase(Spread.get_mpz_t(), 2));
        const long dropped = std::max(0L, length - 64);
        mpz_tdiv_q_2exp(Top.get_mpz_t(), Spread.get_mpz_t(), static_cast<unsigned long>(dropped));
        const long double spread =
            std::ldexp(static_cast<long double>(Top.get_ui()), static_cast<int>(dropped));
        long double root = std::sqrt(spread / static_cast<long double>(divisor));
        for (;;) {
            // root = R · 2^(e − 64); its midpoints in units of 2^(e − 66): 4R ± 2 (4R − 1 below
            // a power of two).
            int e = 0;
            const auto mantissa =
                static_cast<unsigned long>(std::ldexp(std::frexp(root, &e), 64));
            mpz_mul_2exp(Scaled.get_mpz_t(), Spread.get_mpz_t(), static_cast<unsigned long>(2 * (66 - e)));
            // The sign of m² · D − N · 2^(2 · (66 − e)) for the midpoint m = 4R − down + up.
            const auto against = [&](unsigned long down, unsigned long up) {
                Midpoint = mantissa;
                Midpoint <<= 2;
                Midpoint += up;
                Midpoint -= down;
                Midpoint *= Midpoint;
                Midpoint *= static_cast<unsigned long>(divisor);
                return cmp(Midpoint, Scaled);
            };
            // Never equal: a midpoint has 65 significant bits, its square an odd numerator of
            // 129 or more, which N / D with N below 2^128 cannot have.
            if (against(mantissa == 1ul << 63 ? 1 : 2, 0) > 0) {
                root = std::nextafter(root, 0.0L);
                continue;
            }
            if (against(0, 2) < 0) {
                root = std::nextafter(root, HUGE_VALL);
                continue;
            }
            return root;
        }
    }

    mpfr_t Value, Divisor;
    mpz_class Top, Scaled, Midpoint;
    const mpz_class Limit = mpz_class(1) << 128;
    mpz_class Spread, Count;
};

mpz_class Whole(std::uint64_t n)
{
    return mpz_class(static_cast<unsigned long>(n));
}

// The nearest-rank quantile percent/100: the ceil(n·percent/100)-th smallest, 1-based.
std::uint64_t NearestRank(std::uint64_t runs, std::uint64_t percent)
{
    const mpz_class rank = (Whole(runs) * Whole(percent) + 99) / 100;
    return std::max<std::uint64_t>(rank.get_ui(), 1);
}

}  // namespace

EnsembleStatistics::EnsembleStatistics(std::uint64_t steps, std::uint64_t cells,
                                       std::size_t thresholds)
    : CellCount(cells), ThresholdCount(thresholds), StepCount(steps), Passages(2 * thresholds)
{
    Unreached.White.resize(thresholds);
    Unreached.WhiteSquares.resize(thresholds);
}

mpz_class EnsembleStatistics::SumUnits(long double magnitude)
{
    return OnGrid(magnitude, FractionBits);
}

mpz_class EnsembleStatistics::SquareUnits(long double magnitude)
{
    return SquareOnGrid(magnitude, FractionBits);
}

EnsembleStatistics::StepTotals& EnsembleStatistics::Totals(std::uint64_t step)
{
    if (step == 0 || step > StepCount)
        throw std::out_of_range("no such step");
    // Made empty rather than copied from Unreached: an empty whole number takes no memory.
    if (PerStep.size() < step) {
        PerStep.reserve(std::max<std::size_t>(step, 2 * PerStep.size()));
        while (PerStep.size() < step) {
            StepTotals& totals = PerStep.emplace_back();
            totals.White.resize(ThresholdCount);
            totals.WhiteSquares.resize(ThresholdCount);
        }
    }
    return PerStep[step - 1];
}

const EnsembleStatistics::StepTotals& EnsembleStatistics::Totals(std::uint64_t step) const
{
    return step >= 1 && step <= PerStep.size() ? PerStep[step - 1] : Unreached;
}

void EnsembleStatistics::Add(const RunTrace& trace)
{
    const std::size_t steps = std::min<std::size_t>(trace.Steps(), StepCount);
    if (steps > 0)
        Totals(steps);
    for (std::size_t i = 0; i < steps; ++i) {
        StepTotals& totals = PerStep[i];
        const long double largest = trace.LargestAt(i);
        totals.Min = totals.Runs == 0 ? largest : std::min(totals.Min, largest);
        totals.Max = totals.Runs == 0 ? largest : std::max(totals.Max, largest);
        ++totals.Runs;
        totals.Sum += SumUnits(largest);
        totals.Squares += SquareUnits(largest);
        totals.Rounded.Add(largest);
        for (std::size_t t = 0; t < ThresholdCount; ++t) {
            // Straight into the totals, without a whole number made for each: a sweep adds
            // these for every threshold of every step of every run.
            static_assert(sizeof(unsigned long) == sizeof(std::uint64_t));
            const auto white = static_cast<unsigned long>(trace.WhiteAt(i, t));
            mpz_add_ui(totals.White[t].get_mpz_t(), totals.White[t].get_mpz_t(), white);
            if (white <= 0xFFFFFFFFul) {
                mpz_add_ui(totals.WhiteSquares[t].get_mpz_t(), totals.WhiteSquares[t].get_mpz_t(),
                           white * white);
            } else {
                const mpz_class whole(white);
                mpz_addmul_ui(totals.WhiteSquares[t].get_mpz_t(), whole.get_mpz_t(), white);
            }
        }
    }
    // The first step with a white cell, and the first with half of the cells white or more.
    for (std::size_t t = 0; t < ThresholdCount; ++t) {
        std::optional<std::uint64_t> first, half;
        for (std::size_t i = 0; i < steps && !half; ++i) {
            const std::uint64_t white = trace.WhiteAt(i, t);
            if (!first && white > 0)
                first = i + 1;
            if (!half && white >= CellCount - CellCount / 2)
                half = i + 1;
        }
        if (first)
            ++Passages[2 * t + static_cast<std::size_t>(Passage::FirstWhite)][*first];
        if (half)
            ++Passages[2 * t + static_cast<std::size_t>(Passage::HalfWhite)][*half];
    }
    ++RunCount;
}

void EnsembleStatistics::Merge(const EnsembleStatistics& other)
{
    if (other.ThresholdCount != ThresholdCount || other.CellCount != CellCount)
        throw std::invalid_argument("totals of another sweep");
    const std::size_t reached = std::min<std::size_t>(other.PerStep.size(), StepCount);
    if (reached > 0)
        Totals(reached);
    for (std::size_t i = 0; i < reached; ++i) {
        StepTotals& totals = PerStep[i];
        const StepTotals& more = other.PerStep[i];
        // A step no run of the other set reached brings nothing, not even its extremes.
        if (more.Runs == 0)
            continue;
        totals.Min = totals.Runs == 0 ? more.Min : std::min(totals.Min, more.Min);
        totals.Max = totals.Runs == 0 ? more.Max : std::max(totals.Max, more.Max);
        totals.Runs += more.Runs;
        totals.Sum += more.Sum;
        totals.Squares += more.Squares;
        for (std::size_t t = 0; t < ThresholdCount; ++t) {
            totals.White[t] += more.White[t];
            totals.WhiteSquares[t] += more.WhiteSquares[t];
        }
        totals.Rounded.Merge(more.Rounded);
    }
    for (std::size_t p = 0; p < Passages.size(); ++p)
        for (const auto& [step, count] : other.Passages[p])
            Passages[p][step] += count;
    RunCount += other.RunCount;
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
    const StepTotals& totals = Totals(step);
    row.Runs = totals.Runs;
    row.WhiteMean.resize(ThresholdCount);
    row.WhiteDeviation.resize(ThresholdCount);
    if (totals.Runs == 0)
        return row;
    Wide wide;
    row.Mean = wide.Quotient(totals.Sum, Whole(totals.Runs), FractionBits).Extended();
    row.Min = totals.Min;
    row.Max = totals.Max;
    const auto quantile = [&](std::uint64_t percent) {
        const long double value = totals.Rounded.Ranked(NearestRank(totals.Runs, percent));
        return std::clamp(value, totals.Min, totals.Max);
    };
    row.Q05 = quantile(5);
    row.Q50 = quantile(50);
    row.Q95 = quantile(95);
    if (totals.Runs > 1)
        row.Deviation = wide.Deviation(totals.Runs, totals.Sum, totals.Squares, 2 * FractionBits);
    for (std::size_t t = 0; t < ThresholdCount; ++t) {
        row.WhiteMean[t] = wide.Mean(totals.White[t], totals.Runs, CellCount);
        if (totals.Runs > 1)
            row.WhiteDeviation[t] =
                wide.Deviation(totals.Runs, totals.White[t], totals.WhiteSquares[t], 0, CellCount);
    }
    return row;
}

EnsembleStatistics::PassageSummary EnsembleStatistics::SummarisePassage(std::size_t threshold,
                                                                        Passage event) const
{
    const auto& reached = PassageCounts(threshold, event);
    PassageSummary summary;
    summary.Runs = RunCount;
    mpz_class sum, squares;
    for (const auto& [step, count] : reached) {
        summary.Reached += count;
        sum += Whole(step) * Whole(count);
        squares += Whole(step) * Whole(step) * Whole(count);
    }
    summary.Never = RunCount - summary.Reached;
    if (summary.Reached == 0)
        return summary;
    Wide wide;
    summary.Mean = wide.Quotient(sum, Whole(summary.Reached), 0).Extended();
    if (summary.Reached > 1)
        summary.Deviation = wide.Deviation(summary.Reached, sum, squares, 0);
    const auto quantile = [&](std::uint64_t percent) {
        const std::uint64_t rank = NearestRank(summary.Reached, percent);
        std::uint64_t seen = 0;
        for (const auto& [step, count] : reached) {
            seen += count;
            if (seen >= rank)
                return step;
        }
        return reached.rbegin()->first;
    };
    summary.Q05 = quantile(5);
    summary.Q50 = quantile(50);
    summary.Q95 = quantile(95);
    return summary;
}
