#include "model/ExactExtended.h"

#include <gmp.h>
#include <mpfr.h>

#include "model/ExtendedMpfr.h"

#include <bit>
#include <cstring>

namespace {

__extension__ typedef unsigned __int128 Wide;

constexpr int Bias = ExactExtended::Bias;
constexpr std::uint16_t SignBit = 0x8000u;

std::uint16_t SignOf(bool negative) { return negative ? SignBit : 0; }

// A normal result from a significand `wide` (not 0) worth wide · 2^(scale − Bias − 63): rounded
// to 64 bits, to nearest and ties to even (`sticky`: the exact value lies a little above
// `wide`). Returns false where the result would leave the normal range.
bool Round(bool negative, Wide wide, int scale, bool sticky, ExactExtended& result)
{
    const int top = wide >> 64 != 0 ? 127 - std::countl_zero(static_cast<std::uint64_t>(wide >> 64))
                                    : 63 - std::countl_zero(static_cast<std::uint64_t>(wide));
    std::uint64_t significand = 0;
    int exponent = scale + top - 63;
    if (top > 63) {
        const int shift = top - 63;
        const Wide rest = wide & ((Wide{1} << shift) - 1);
        const Wide half = Wide{1} << (shift - 1);
        significand = static_cast<std::uint64_t>(wide >> shift);
        if (rest > half || (rest == half && (sticky || (significand & 1) != 0))) {
            if (++significand == 0) {
                significand = std::uint64_t{1} << 63;
                ++exponent;
            }
        }
    } else {
        // Fewer bits than the significand holds: exact (a sticky remainder has none here).
        significand = static_cast<std::uint64_t>(wide) << (63 - top);
    }
    if (exponent <= 0 || exponent >= ExactExtended::MaxExponent)
        return false;
    result = ExactExtended::FromBits(significand,
                                     static_cast<std::uint16_t>(SignOf(negative) | exponent));
    return true;
}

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

void ToMpfr(ExactExtended x, mpfr_ptr to)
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
ExactExtended FromMpfr(mpfr_ptr from)
{
    const bool negative = mpfr_signbit(from) != 0;
    if (mpfr_nan_p(from))
        return ExactExtended::FromBits(std::uint64_t{3} << 62, 0xFFFF);  // the x87's default NaN
    if (mpfr_inf_p(from))
        return ExactExtended::FromBits(std::uint64_t{1} << 63, SignOf(negative) | 0x7FFF);
    if (mpfr_zero_p(from))
        return ExactExtended::FromBits(0, SignOf(negative));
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
    return ExactExtended::FromBits(significand,
                                   static_cast<std::uint16_t>(SignOf(negative) | exponent));
}

using MpfrOperation = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t);

// The operation as MPFR makes it: exact, then rounded once into the x87's format.
ExactExtended ByMpfr(MpfrOperation operation, ExactExtended a, ExactExtended b)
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

// A normal value's parts: significand · 2^(exponent − Bias − 63).
struct Parts {
    bool Negative;
    int Exponent;
    std::uint64_t Significand;
};

Parts PartsOf(ExactExtended x)
{
    return {x.IsNegative(), x.SignExponentBits() & 0x7FFF, x.SignificandBits()};
}

}  // namespace

ExactExtended::operator double() const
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

ExactExtended operator+(ExactExtended a, ExactExtended b)
{
    if (!a.IsNormal() || !b.IsNormal())
        return ByMpfr(mpfr_add, a, b);
    const bool bLarger = b.Magnitude() > a.Magnitude();
    const Parts big = PartsOf(bLarger ? b : a), small = PartsOf(bLarger ? a : b);
    const int distance = big.Exponent - small.Exponent;
    // Below a quarter of the larger's last place (a half of it below a power of two): the sum
    // rounds to the larger.
    if (distance > 65)
        return bLarger ? b : a;
    // 62 bits of room below the significands: a shift of up to 62 loses nothing.
    const Wide high = Wide{big.Significand} << 62;
    Wide low = Wide{small.Significand} << 62;
    bool sticky = false;
    if (distance > 0) {
        sticky = (low & ((Wide{1} << distance) - 1)) != 0;
        low >>= distance;
    }
    Wide sum = 0;
    if (big.Negative == small.Negative) {
        sum = high + low;
    } else {
        // The part lost below the smaller lies between 0 and 1 of the last bit kept.
        sum = high - low - (sticky ? 1 : 0);
        if (sum == 0 && !sticky)
            return ExactExtended::FromBits(0, 0);  // x − x is +0
    }
    ExactExtended result;
    if (Round(big.Negative, sum, big.Exponent - 62, sticky, result))
        return result;
    return ByMpfr(mpfr_add, a, b);
}

ExactExtended operator*(ExactExtended a, ExactExtended b)
{
    if (a.IsNormal() && b.IsNormal()) {
        const Parts x = PartsOf(a), y = PartsOf(b);
        // (mx · 2^(ex − Bias − 63)) (my · 2^(ey − Bias − 63)) = p · 2^((ex + ey − Bias − 63) − Bias − 63)
        ExactExtended result;
        if (Round(x.Negative != y.Negative, Wide{x.Significand} * y.Significand,
                  x.Exponent + y.Exponent - Bias - 63, false, result))
            return result;
    }
    return ByMpfr(mpfr_mul, a, b);
}

ExactExtended operator/(ExactExtended a, ExactExtended b)
{
    if (a.IsNormal() && b.IsNormal()) {
        const Parts x = PartsOf(a), y = PartsOf(b);
        // (mx · 2^64) / my lies between 2^63 and 2^65; with the remainder's sign of being more
        // than half the divisor, enough to round.
        const Wide numerator = Wide{x.Significand} << 64;
        Wide quotient = numerator / y.Significand;
        const Wide remainder = numerator % y.Significand;
        // quotient · 2^(ex − ey − 64) = q · 2^(scale − Bias − 63) with scale = ex − ey + Bias − 1.
        int scale = x.Exponent - y.Exponent + Bias - 1;
        bool sticky = remainder != 0;
        if (quotient >> 64 == 0) {
            // 64 bits: one more from the remainder, the rest sticky.
            const Wide twice = remainder << 1;
            quotient = (quotient << 1) | (twice >= y.Significand ? 1 : 0);
            sticky = twice != y.Significand && twice != 0;
            --scale;
        }
        ExactExtended result;
        if (Round(x.Negative != y.Negative, quotient, scale, sticky, result))
            return result;
    }
    return ByMpfr(mpfr_div, a, b);
}

bool operator==(ExactExtended a, ExactExtended b)
{
    if (a.IsNaN() || b.IsNaN())
        return false;
    if (a.IsZero() && b.IsZero())
        return true;
    return a.Significand == b.Significand && a.SignExponent == b.SignExponent;
}

bool operator<(ExactExtended a, ExactExtended b)
{
    if (a.IsNaN() || b.IsNaN() || (a.IsZero() && b.IsZero()))
        return false;
    if (a.IsNegative() != b.IsNegative())
        return a.IsNegative();
    const auto magnitudeLess = [](ExactExtended x, ExactExtended y) {
        return x.BiasedExponent() != y.BiasedExponent() ? x.BiasedExponent() < y.BiasedExponent()
                                                        : x.Significand < y.Significand;
    };
    return a.IsNegative() ? magnitudeLess(b, a) : magnitudeLess(a, b);
}

ExactExtended ExactExtended::Scaled(int power) const
{
    const ExtendedRange range;
    Number x;
    ToMpfr(*this, *x);
    int inexact = mpfr_mul_2si(*x, *x, power, MPFR_RNDN);
    inexact = mpfr_check_range(*x, inexact, MPFR_RNDN);
    mpfr_subnormalize(*x, inexact, MPFR_RNDN);
    return FromMpfr(*x);
}

ExactExtended ExactExtended::Nearest() const
{
    const ExtendedRange range;
    Number x;
    ToMpfr(*this, *x);
    mpfr_rint(*x, *x, MPFR_RNDN);
    return FromMpfr(*x);
}

ExactExtended::operator std::uint64_t() const
{
    const int exponent = BiasedExponent() - Bias;  // of the integer bit
    if (!IsNormal() || exponent < 0)
        return 0;
    return exponent >= 63 ? Significand : Significand >> (63 - exponent);
}

ExactExtended::operator std::int64_t() const
{
    const auto magnitude = static_cast<std::uint64_t>(Magnitude());
    return IsNegative() ? static_cast<std::int64_t>(~magnitude + 1)
                        : static_cast<std::int64_t>(magnitude);
}

ExactExtended ExactExtended::Fraction(int& exponent) const
{
    exponent = 0;
    if (IsNaN() || IsInfinite() || IsZero())
        return *this;
    std::uint64_t significand = Significand;
    int biased = BiasedExponent();
    if (biased == 0) {
        // A subnormal: its bits moved up to the integer bit.
        const int lead = std::countl_zero(significand);
        significand <<= lead;
        biased = 1 - lead;
    }
    exponent = biased - Bias + 1;
    return FromBits(significand, static_cast<std::uint16_t>((SignExponent & SignBit) | (Bias - 1)));
}

ExactExtended ExactExtended::SquareRoot() const
{
    const ExtendedRange range;
    Number x;
    ToMpfr(*this, *x);
    mpfr_sqrt(*x, *x, MPFR_RNDN);  // never beyond the range, never subnormal from a normal
    return FromMpfr(*x);
}

ExactExtended ExactExtended::FromText(const char* text)
{
    const ExtendedRange range;
    Number x;
    int inexact = mpfr_strtofr(*x, text, nullptr, 10, MPFR_RNDN);
    inexact = mpfr_check_range(*x, inexact, MPFR_RNDN);
    mpfr_subnormalize(*x, inexact, MPFR_RNDN);
    return FromMpfr(*x);
}

void SetMpfr(mpfr_ptr to, ExactExtended x)
{
    ToMpfr(x, to);
}

ExactExtended ExactExtendedOf(mpfr_srcptr from)
{
    const ExtendedRange range;
    Number x;
    int inexact = mpfr_set(*x, from, MPFR_RNDN);
    inexact = mpfr_check_range(*x, inexact, MPFR_RNDN);
    mpfr_subnormalize(*x, inexact, MPFR_RNDN);
    return FromMpfr(*x);
}

ExactExtended ExactExtended::Next(bool up) const
{
    if (IsNaN() || (IsInfinite() && up != IsNegative()))
        return *this;
    if (IsInfinite())  // toward 0: the largest finite value
        return FromBits(~std::uint64_t{0},
                        static_cast<std::uint16_t>((SignExponent & SignBit) | (MaxExponent - 1)));
    if (IsZero())
        return FromBits(1, up ? 0 : SignBit);  // the smallest subnormal
    std::uint64_t significand = Significand;
    int biased = BiasedExponent();
    if (up != IsNegative()) {
        // Away from 0: into the next binade past the largest significand (to ∞ past the last).
        if (++significand == 0) {
            significand = std::uint64_t{1} << 63;
            ++biased;
        } else if (biased == 0 && significand == std::uint64_t{1} << 63) {
            biased = 1;  // the smallest normal
        }
    } else if (biased != 0 && significand == std::uint64_t{1} << 63) {
        // Toward 0 from a power of two: the largest significand a binade lower (a subnormal's
        // below the smallest normal).
        significand = biased == 1 ? significand - 1 : ~std::uint64_t{0};
        --biased;
    } else {
        --significand;
    }
    return FromBits(significand, static_cast<std::uint16_t>((SignExponent & SignBit) | biased));
}
