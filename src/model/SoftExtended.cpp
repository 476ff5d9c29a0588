// SoftExtended's arithmetic on the significands, in 128-bit integers; what it leaves to MPFR is
// in SoftExtendedMpfr.cpp.
#include "model/SoftExtended.h"

#include <bit>
#include <cstring>

#include "model/ExtendedMpfr.h"

namespace {

__extension__ typedef unsigned __int128 Wide;

constexpr int Bias = SoftExtended::Bias;

std::uint16_t SignOf(bool negative) { return negative ? SoftExtended::SignBit : 0; }

// A normal result from a significand `wide` (not 0) worth wide · 2^(scale − Bias − 63): rounded
// to 64 bits, to nearest and ties to even (`sticky`: the exact value lies a little above
// `wide`). Returns false where the result would leave the normal range.
bool Round(bool negative, Wide wide, int scale, bool sticky, SoftExtended& result)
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
    if (exponent <= 0 || exponent >= SoftExtended::MaxExponent)
        return false;
    result = SoftExtended::FromBits(significand,
                                     static_cast<std::uint16_t>(SignOf(negative) | exponent));
    return true;
}

// A normal value's parts: significand · 2^(exponent − Bias − 63).
struct Parts {
    bool Negative;
    int Exponent;
    std::uint64_t Significand;
};

Parts PartsOf(SoftExtended x)
{
    return {x.IsNegative(), x.SignExponentBits() & 0x7FFF, x.SignificandBits()};
}

}  // namespace

// Zeros, subnormals, infinities and NaNs, values more than 63 places apart, and results that are
// 0 or leave the normal range: MPFR's, exactly.
SoftExtended SoftExtended::RareSum(SoftExtended a, SoftExtended b)
{
    return ByMpfr(mpfr_add, a, b);
}

SoftExtended operator*(SoftExtended a, SoftExtended b)
{
    if (a.IsNormal() && b.IsNormal()) {
        const Parts x = PartsOf(a), y = PartsOf(b);
        // (mx · 2^(ex − Bias − 63)) (my · 2^(ey − Bias − 63)) = p · 2^((ex + ey − Bias − 63) − Bias − 63)
        SoftExtended result;
        if (Round(x.Negative != y.Negative, Wide{x.Significand} * y.Significand,
                  x.Exponent + y.Exponent - Bias - 63, false, result))
            return result;
    }
    return ByMpfr(mpfr_mul, a, b);
}

SoftExtended SoftExtended::RareQuotient(SoftExtended a, SoftExtended b)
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
        SoftExtended result;
        if (Round(x.Negative != y.Negative, quotient, scale, sticky, result))
            return result;
    }
    return ByMpfr(mpfr_div, a, b);
}

bool operator==(SoftExtended a, SoftExtended b)
{
    if (a.IsNaN() || b.IsNaN())
        return false;
    if (a.IsZero() && b.IsZero())
        return true;
    return a.Significand == b.Significand && a.SignExponent == b.SignExponent;
}

bool SoftExtended::RareLess(SoftExtended a, SoftExtended b)
{
    if (a.IsNaN() || b.IsNaN() || (a.IsZero() && b.IsZero()))
        return false;
    if (a.IsNegative() != b.IsNegative())
        return a.IsNegative();
    const auto magnitudeLess = [](SoftExtended x, SoftExtended y) {
        return x.BiasedExponent() != y.BiasedExponent() ? x.BiasedExponent() < y.BiasedExponent()
                                                        : x.Significand < y.Significand;
    };
    return a.IsNegative() ? magnitudeLess(b, a) : magnitudeLess(a, b);
}

SoftExtended::operator std::uint64_t() const
{
    const int exponent = BiasedExponent() - Bias;  // of the integer bit
    if (!IsNormal() || exponent < 0)
        return 0;
    return exponent >= 63 ? Significand : Significand >> (63 - exponent);
}

SoftExtended::operator std::int64_t() const
{
    const auto magnitude = static_cast<std::uint64_t>(Magnitude());
    return IsNegative() ? static_cast<std::int64_t>(~magnitude + 1)
                        : static_cast<std::int64_t>(magnitude);
}

SoftExtended SoftExtended::Fraction(int& exponent) const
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

SoftExtended SoftExtended::Next(bool up) const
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
