#pragma once

#include <gmpxx.h>
#include <mpfr.h>

#include <cstdint>
#include <string>

#include "model/Extended.h"
#include "model/ExtendedMpfr.h"
#include "experiment/stats/CountSum.h"

// Exact arithmetic for the statistics: magnitudes as whole numbers on a binary grid, and
// quotients and roots of exact totals rounded once to the nearest extended real.

// units · 2^shift as a whole number, rounded half up where the shift cuts bits off.
mpz_class Shifted(mpz_class units, int shift);
// x > 0 as a whole number of 2^-fractionBits, and x² as one of 2^-2·fractionBits.
mpz_class OnGrid(Extended x, int fractionBits);
mpz_class SquareOnGrid(Extended x, int fractionBits);

inline mpz_class Whole(std::uint64_t n)
{
    return mpz_class(static_cast<unsigned long>(n));
}

// A double's value, exactly.
mpq_class BinaryValue(double x);
// The value of a decimal as the program writes numbers ("0.1", "1e-05", "-2.5e+30": digits with
// a point perhaps, an exponent perhaps), exactly; std::invalid_argument for any other text.
mpq_class DecimalValue(const std::string& text);

// The nearest-rank quantile percent/100 of n values: the ceil(n·percent/100)-th smallest,
// 1-based.
std::uint64_t NearestRank(std::uint64_t runs, std::uint64_t percent);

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
    // Rounded to the nearest extended real.
    Extended Nearest() const { return ExtendedOf(Value); }

    // The sample standard deviation from the count, the sum and the sum of squares (squares in
    // twice the units of the sum), divided by `per`: sqrt((n·Q − S²) / (n(n − 1)·per²)).
    Extended Deviation(std::uint64_t runs, const mpz_class& sum, const mpz_class& squares,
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
        return Quotient(Spread, Count, scaleBits).Root().Nearest();
    }

    // sum / (runs · per), for whole numbers: in one extended division where all three are below
    // 2^64 (then exact operands and one rounding, as the wide quotient rounds: a quotient of
    // 64-bit whole numbers lies either on a midpoint of extended reals or more than 2^-129 of
    // itself from every one, far beyond the wide quotient's error).
    Extended Mean(const mpz_class& sum, std::uint64_t runs, std::uint64_t per)
    {
        unsigned long long count = 0;
        if (mpz_fits_ulong_p(sum.get_mpz_t()) != 0 &&
            !__builtin_mul_overflow(static_cast<unsigned long long>(runs),
                                    static_cast<unsigned long long>(per), &count))
            return Extended(sum.get_ui()) / Extended(count);
        Count = static_cast<unsigned long>(runs);
        Count *= static_cast<unsigned long>(per);
        return Quotient(sum, Count, 0).Nearest();
    }

    // The same of sums of counts.
    Extended Deviation(std::uint64_t runs, const CountSum& sum, const CountSum& squares,
                       int scaleBits, std::uint64_t per = 1)
    {
        sum.Into(Counted);
        squares.Into(CountedSquares);
        return Deviation(runs, Counted, CountedSquares, scaleBits, per);
    }
    Extended Mean(const CountSum& sum, std::uint64_t runs, std::uint64_t per)
    {
        sum.Into(Counted);
        return Mean(Counted, runs, per);
    }

private:
    // √(Spread / divisor) rounded to the nearest extended real, for a quotient below 2^128 (white
    // cells, passage steps).
    Extended RootOfQuotient(std::uint64_t divisor);

    mpfr_t Value, Divisor;
    mpz_class Top, Scaled, Midpoint;
    const mpz_class Limit = mpz_class(1) << 128;
    mpz_class Spread, Count;
    // Sums of counts as whole numbers, their storage kept.
    mpz_class Counted, CountedSquares;
};

// k of n runs as a fraction, rounded once, and its binomial standard error
// √(p (1 − p) / n) = √(k (n − k) / n³); n > 0.
struct BinomialShare {
    Extended Fraction, StandardError;
};
BinomialShare ShareOf(std::uint64_t k, std::uint64_t n, Wide& wide);
