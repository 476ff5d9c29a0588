// SoftExtended's operations that MPFR makes: exact, then rounded once into the x87's format, with
// its range and subnormals; and the way between the two.
#include "model/ExtendedMpfr.h"

#include <gmp.h>

namespace {

constexpr int Bias = SoftExtended::Bias;

std::uint16_t SignOf(bool negative) { return negative ? SoftExtended::SignBit : 0; }

// The x87's range for MPFR: the smallest subnormal 2^-16445 is 0.1 · 2^-16444, the largest
// finite value below 2^16384; set for one operation, then as it was.
class ExtendedRange {
public:
    ExtendedRange() : Emin(mpfr_get_emin()), Emax(mpfr_get_emax())
    {
        mpfr_set_emin(-16444);
        mpfr_set_emax(16384);
    }
    ~ExtendedRange()
    {
        mpfr_set_emin(Emin);
        mpfr_set_emax(Emax);
    }
    ExtendedRange(const ExtendedRange&) = delete;
    ExtendedRange& operator=(const ExtendedRange&) = delete;

private:
    mpfr_exp_t Emin, Emax;
};

// An MPFR number of 64 bits.
class Number {
public:
    Number() { mpfr_init2(Value, 64); }
    ~Number() { mpfr_clear(Value); }
    Number(const Number&) = delete;
    Number& operator=(const Number&) = delete;
    mpfr_ptr operator*() { return Value; }

private:
    mpfr_t Value;
};

void ToMpfr(SoftExtended x, mpfr_ptr to)
{
    const int exponent = x.SignExponentBits() & 0x7FFF;
    if (x.IsNaN()) {
        mpfr_set_nan(to);
        return;
    }
    if (x.IsInfinite())
        mpfr_set_inf(to, x.IsNegative() ? -1 : 1);
    else if (x.IsZero())
        mpfr_set_zero(to, x.IsNegative() ? -1 : 1);
    else {
        // A subnormal's exponent is that of the smallest normal.
        const int scale = (exponent == 0 ? 1 : exponent) - Bias - 63;
        mpfr_set_uj_2exp(to, x.SignificandBits(), scale, MPFR_RNDN);  // exact: 64 bits
        if (x.IsNegative())
            mpfr_neg(to, to, MPFR_RNDN);
    }
}

// A value MPFR rounded to 64 bits in the x87's range (subnormals rounded to their own grid).
SoftExtended FromMpfr(mpfr_ptr from)
{
    const bool negative = mpfr_signbit(from) != 0;
    if (mpfr_nan_p(from))
        return SoftExtended::FromBits(std::uint64_t{3} << 62, 0xFFFF);  // the x87's default NaN
    if (mpfr_inf_p(from))
        return SoftExtended::FromBits(std::uint64_t{1} << 63, SignOf(negative) | 0x7FFF);
    if (mpfr_zero_p(from))
        return SoftExtended::FromBits(0, SignOf(negative));
    mpz_t whole;
    mpz_init(whole);
    long scale = mpfr_get_z_2exp(whole, from);  // |from| = |whole| · 2^scale
    mpz_abs(whole, whole);
    // At most 64 bits: as high as they go, down to the subnormals' grid.
    const long bits = static_cast<long>(mpz_sizeinbase(whole, 2));
    long shift = 64 - bits;
    long exponent = scale - shift + Bias + 63;
    if (exponent < 1) {
        shift -= 1 - exponent;
        exponent = 0;
    }
    if (shift >= 0)
        mpz_mul_2exp(whole, whole, static_cast<mp_bitcnt_t>(shift));
    else
        mpz_fdiv_q_2exp(whole, whole, static_cast<mp_bitcnt_t>(-shift));  // only zeros go
    std::uint64_t significand = 0;
    mpz_export(&significand, nullptr, -1, sizeof significand, 0, 0, whole);
    mpz_clear(whole);
    return SoftExtended::FromBits(significand,
                                   static_cast<std::uint16_t>(SignOf(negative) | exponent));
}

}  // namespace

SoftExtended ByMpfr(MpfrOperation operation, SoftExtended a, SoftExtended b)
{
    const ExtendedRange range;
    Number x, y, z;
    ToMpfr(a, *x);
    ToMpfr(b, *y);
    int inexact = operation(*z, *x, *y, MPFR_RNDN);
    inexact = mpfr_check_range(*z, inexact, MPFR_RNDN);
    mpfr_subnormalize(*z, inexact, MPFR_RNDN);
    return FromMpfr(*z);
}

SoftExtended::operator double() const
{
    if (IsNormal()) {
        const int exponent = BiasedExponent() - Bias + 1023;
        if (exponent >= 1 && exponent <= 2046) {
            // 64 bits to 53: the last 11 rounded away, to nearest, ties to even.
            std::uint64_t fraction = Significand >> 11;
            const std::uint64_t rest = Significand & 0x7FF;
            int biased = exponent;
            if (rest > 0x400 || (rest == 0x400 && (fraction & 1) != 0)) {
                if (++fraction == std::uint64_t{1} << 53) {
                    fraction >>= 1;
                    ++biased;
                }
            }
            if (biased <= 2046) {
                const std::uint64_t bits = (static_cast<std::uint64_t>(IsNegative()) << 63) |
                                           (static_cast<std::uint64_t>(biased) << 52) |
                                           (fraction & ((std::uint64_t{1} << 52) - 1));
                double value = 0.0;
                std::memcpy(&value, &bits, sizeof value);
                return value;
            }
        }
    }
    // Zeros, NaNs, infinities, and values beyond a double's normal range: MPFR rounds them,
    // to the double's subnormals too.
    const ExtendedRange range;
    Number x;
    ToMpfr(*this, *x);
    return mpfr_get_d(*x, MPFR_RNDN);
}

SoftExtended SoftExtended::Scaled(int power) const
{
    const ExtendedRange range;
    Number x;
    ToMpfr(*this, *x);
    int inexact = mpfr_mul_2si(*x, *x, power, MPFR_RNDN);
    inexact = mpfr_check_range(*x, inexact, MPFR_RNDN);
    mpfr_subnormalize(*x, inexact, MPFR_RNDN);
    return FromMpfr(*x);
}

SoftExtended SoftExtended::Nearest() const
{
    const ExtendedRange range;
    Number x;
    ToMpfr(*this, *x);
    mpfr_rint(*x, *x, MPFR_RNDN);
    return FromMpfr(*x);
}

SoftExtended SoftExtended::SquareRoot() const
{
    const ExtendedRange range;
    Number x;
    ToMpfr(*this, *x);
    mpfr_sqrt(*x, *x, MPFR_RNDN);  // never beyond the range, never subnormal from a normal
    return FromMpfr(*x);
}

SoftExtended SoftExtended::FromText(const char* text)
{
    const ExtendedRange range;
    Number x;
    int inexact = mpfr_strtofr(*x, text, nullptr, 10, MPFR_RNDN);
    inexact = mpfr_check_range(*x, inexact, MPFR_RNDN);
    mpfr_subnormalize(*x, inexact, MPFR_RNDN);
    return FromMpfr(*x);
}

void SetMpfr(mpfr_ptr to, SoftExtended x)
{
    ToMpfr(x, to);
}

SoftExtended SoftExtendedOf(mpfr_srcptr from)
{
    const ExtendedRange range;
    Number x;
    int inexact = mpfr_set(*x, from, MPFR_RNDN);
    inexact = mpfr_check_range(*x, inexact, MPFR_RNDN);
    mpfr_subnormalize(*x, inexact, MPFR_RNDN);
    return FromMpfr(*x);
}
