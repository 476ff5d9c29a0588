#pragma once

#include <bit>
#include <concepts>
#include <cstdint>

// The x87's 80-bit extended real as a type of the program's own, for processors without an x87
// unit (64-bit Arm, where long double is a 128-bit quad): the same values, the same results of
// every operation (rounded to nearest, ties to even, to a 64-bit significand, with the x87's
// exponent range and its subnormals), and the same bytes (a little-endian 64-bit significand with
// its integer bit, then the sign and 15-bit exponent).
//
// Sums, differences, products and quotients of normal values with a normal result are worked out
// on the significands: sums, and quotients by a divisor of 32 significant bits (such as 5), in
// 64-bit words and inline, the common case of a lattice's step; products and other quotients in
// 128-bit integers. Everything else (zeros, subnormals, infinities, NaNs, results beyond the
// range) goes through MPFR at 64 bits in the x87's range.
class SoftExtended {
public:
    constexpr SoftExtended() = default;
    // Exact, from a double or any whole number.
    constexpr SoftExtended(double value);
    template <std::integral Whole>
    constexpr SoftExtended(Whole value)
    {
        // Without a branch on the sign: a step's random signs come through here.
        const std::uint64_t negative = value < 0 ? 1 : 0;
        const std::uint64_t magnitude =
            (static_cast<std::uint64_t>(value) ^ (0 - negative)) + negative;
        if (magnitude != 0) {
            const int lead = std::countl_zero(magnitude);
            Significand = magnitude << lead;
            SignExponent = static_cast<std::uint16_t>((negative << 15) | (63 - lead + Bias));
        }
    }

    static constexpr SoftExtended FromBits(std::uint64_t significand, std::uint16_t signExponent)
    {
        SoftExtended x;
        x.Significand = significand;
        x.SignExponent = signExponent;
        return x;
    }
    std::uint64_t SignificandBits() const { return Significand; }
    std::uint16_t SignExponentBits() const { return SignExponent; }

    // Rounded to nearest, ties to even.
    explicit operator double() const;
    // The whole part (rounded toward zero), for values whose whole part the type holds.
    explicit operator std::uint64_t() const;
    explicit operator std::int64_t() const;

    // The decimal (or "inf", "nan") read as strtold reads it, rounded to nearest.
    static SoftExtended FromText(const char* text);

    friend SoftExtended operator+(SoftExtended a, SoftExtended b);
    friend SoftExtended operator-(SoftExtended a, SoftExtended b) { return a + -b; }
    friend SoftExtended operator*(SoftExtended a, SoftExtended b);
    friend SoftExtended operator/(SoftExtended a, SoftExtended b);
    SoftExtended operator-() const { return FromBits(Significand, SignExponent ^ 0x8000u); }
    SoftExtended& operator+=(SoftExtended b) { return *this = *this + b; }
    SoftExtended& operator-=(SoftExtended b) { return *this = *this - b; }
    SoftExtended& operator*=(SoftExtended b) { return *this = *this * b; }
    SoftExtended& operator/=(SoftExtended b) { return *this = *this / b; }

    // As IEEE compares: −0 equals 0, NaN is unordered.
    friend bool operator==(SoftExtended a, SoftExtended b);
    friend bool operator<(SoftExtended a, SoftExtended b);
    friend bool operator!=(SoftExtended a, SoftExtended b) { return !(a == b); }
    friend bool operator>(SoftExtended a, SoftExtended b) { return b < a; }
    friend bool operator<=(SoftExtended a, SoftExtended b) { return a < b || a == b; }
    friend bool operator>=(SoftExtended a, SoftExtended b) { return b < a || a == b; }

    bool IsNegative() const { return (SignExponent & 0x8000u) != 0; }
    bool IsNaN() const { return BiasedExponent() == MaxExponent && (Significand << 1) != 0; }
    bool IsInfinite() const { return BiasedExponent() == MaxExponent && (Significand << 1) == 0; }
    bool IsZero() const { return BiasedExponent() == 0 && Significand == 0; }
    SoftExtended Magnitude() const { return FromBits(Significand, SignExponent & 0x7FFFu); }
    // The whole number nearest, ties to even (as nearbyint in the default rounding).
    SoftExtended Nearest() const;
    // x · 2^power, rounded as any result.
    SoftExtended Scaled(int power) const;
    // x as f · 2^exponent with |f| in [1/2, 1) (as frexp splits it; 0, infinities and NaN stay
    // as they are, with exponent 0).
    SoftExtended Fraction(int& exponent) const;
    SoftExtended SquareRoot() const;
    // The next value toward +∞ (`up`) or −∞, as nextafter steps (finite values).
    SoftExtended Next(bool up) const;

    static constexpr int Bias = 16383;
    static constexpr int MaxExponent = 0x7FFF;
    static constexpr std::uint16_t SignBit = 0x8000;

private:
    // A significand of 64 bits and the 64 bits below its last place (a fraction of it, over
    // 2^64), with a sticky bit for anything further below: the exact value lies a little above.
    struct Unrounded {
        std::uint64_t Top;
        std::uint64_t Rest;
        bool Sticky;
    };
    // Rounded to nearest, ties to even, into a normal value of biased exponent `exponent` (the
    // top's integer bit set); false where it leaves the normal range.
    static bool RoundTop(bool negative, Unrounded value, int exponent, SoftExtended& result);
    // x where `condition` holds, else y, without a branch.
    static constexpr std::uint64_t Pick(bool condition, std::uint64_t x, std::uint64_t y)
    {
        const std::uint64_t mask = ~std::uint64_t{0} * condition;
        return (x & mask) | (y & ~mask);
    }
    // What the inline arithmetic leaves to the rest (SoftExtended.cpp).
    static SoftExtended RareSum(SoftExtended a, SoftExtended b);
    static SoftExtended RareQuotient(SoftExtended a, SoftExtended b);
    static bool RareLess(SoftExtended a, SoftExtended b);

    int BiasedExponent() const { return SignExponent & 0x7FFF; }
    // A finite value other than 0 with its integer bit set and a biased exponent in 1 … 32766.
    bool IsNormal() const
    {
        return BiasedExponent() != 0 && BiasedExponent() != MaxExponent &&
               (Significand >> 63) != 0;
    }

    std::uint64_t Significand = 0;
    std::uint16_t SignExponent = 0;
};

constexpr SoftExtended::SoftExtended(double value)
{
    // The compiler's own bit cast, which std::bit_cast is made of: the C++ library of the web
    // page's WebAssembly build has no std::bit_cast.
    const auto bits = __builtin_bit_cast(std::uint64_t, value);
    const bool negative = (bits >> 63) != 0;
    const int exponent = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    SignExponent = negative ? 0x8000 : 0;
    if (exponent == 0x7FF) {
        // Infinity, or a NaN with its payload in the same high bits, made quiet.
        SignExponent |= MaxExponent;
        Significand = (std::uint64_t{1} << 63) | (fraction << 11) |
                      (fraction != 0 ? std::uint64_t{1} << 62 : 0);
    } else if (exponent != 0) {
        SignExponent |= static_cast<std::uint16_t>(exponent - 1023 + Bias);
        Significand = (std::uint64_t{1} << 63) | (fraction << 11);
    } else if (fraction != 0) {
        // A double's subnormal is an extended normal.
        const int lead = std::countl_zero(fraction);
        Significand = fraction << lead;
        SignExponent |= static_cast<std::uint16_t>(-1074 + 63 - lead + Bias);
    }
}

inline bool SoftExtended::RoundTop(bool negative, Unrounded value, int exponent,
                                   SoftExtended& result)
{
    // Without a branch on the bits: rounding up is as likely as not.
    constexpr std::uint64_t half = std::uint64_t{1} << 63;
    const bool up = (value.Rest > half) |
                    ((value.Rest == half) & (value.Sticky | ((value.Top & 1) != 0)));
    std::uint64_t significand = value.Top + (up ? 1 : 0);
    // Rounded up past the largest significand: the next binade's smallest.
    const bool over = significand == 0;
    significand |= std::uint64_t{over} << 63;
    exponent += over ? 1 : 0;
    if (exponent <= 0 || exponent >= MaxExponent) [[unlikely]]
        return false;
    result = FromBits(significand, static_cast<std::uint16_t>((negative ? SignBit : 0) | exponent));
    return true;
}

// The common case (two normal values at most 63 places apart, a normal result other than 0)
// in 64-bit words alone and without a branch on the operands' signs or bits, which a lattice's
// states make as random as a coin: where 128-bit integers are library calls (WebAssembly) they
// would be the whole cost of a step, and a mispredicted branch costs as much as the arithmetic.
inline SoftExtended operator+(SoftExtended a, SoftExtended b)
{
    if (!a.IsNormal() || !b.IsNormal()) [[unlikely]]
        return SoftExtended::RareSum(a, b);
    // Chosen by masks, not by branches that compilers would otherwise make of the choices.
    const auto higher = static_cast<unsigned>(b.BiasedExponent() > a.BiasedExponent());
    const auto level = static_cast<unsigned>(b.BiasedExponent() == a.BiasedExponent());
    const auto greater = static_cast<unsigned>(b.Significand > a.Significand);
    const bool bLarger = (higher | (level & greater)) != 0;
    const std::uint64_t bigSignificand = SoftExtended::Pick(bLarger, b.Significand, a.Significand);
    const std::uint64_t smallSignificand =
        SoftExtended::Pick(bLarger, a.Significand, b.Significand);
    const auto bigSignExponent = static_cast<std::uint16_t>(
        SoftExtended::Pick(bLarger, b.SignExponent, a.SignExponent));
    const int bigExponent = bigSignExponent & 0x7FFF;
    const bool negative = (bigSignExponent & SoftExtended::SignBit) != 0;
    const int distance = bigExponent - static_cast<int>(SoftExtended::Pick(
                                           bLarger, a.BiasedExponent(), b.BiasedExponent()));
    if (distance > 63) [[unlikely]]
        return SoftExtended::RareSum(a, b);
    // The smaller, aligned to the larger's last place: its whole part and the fraction below it
    // (exact: nothing falls off below 64 places).
    const std::uint64_t whole = smallSignificand >> distance;
    const std::uint64_t fraction = (smallSignificand << 1) << (63 - distance);
    const bool alike = a.IsNegative() == b.IsNegative();

    // The same signs: a carry out of the top moves the sum one place to the right.
    const std::uint64_t added = bigSignificand + whole;
    const unsigned carry = added < whole ? 1 : 0;
    const std::uint64_t addedTop = (added >> carry) | (std::uint64_t{carry} << 63);
    const std::uint64_t addedRest = (fraction >> carry) | ((added & carry) << 63);
    const bool addedSticky = (fraction & carry) != 0;

    // Opposite signs: the fraction taken off borrows one from the top; normalised to the top's
    // integer bit, more than one place only when the two were at most one place apart (exact).
    const std::uint64_t taken = bigSignificand - whole - (fraction != 0 ? 1 : 0);
    const std::uint64_t takenFraction = ~fraction + 1;
    // One test, not a branch on the signs first.
    if ((taken | std::uint64_t{alike}) == 0) [[unlikely]]
        return SoftExtended::RareSum(a, b);  // x − x, or a difference of half a last place
    const int lead = std::countl_zero(taken | 1);
    const std::uint64_t takenTop = (taken << lead) | ((takenFraction >> 1) >> (63 - lead));
    const std::uint64_t takenRest = takenFraction << lead;

    const SoftExtended::Unrounded sum{SoftExtended::Pick(alike, addedTop, takenTop),
                                      SoftExtended::Pick(alike, addedRest, takenRest),
                                      static_cast<bool>(alike & addedSticky)};
    const int exponent = bigExponent + (alike ? static_cast<int>(carry) : 0) - (alike ? 0 : lead);
    SoftExtended result;
    if (SoftExtended::RoundTop(negative, sum, exponent, result)) [[likely]]
        return result;
    return SoftExtended::RareSum(a, b);
}

// A divisor whose significand ends in 32 zero bits (a fifth's 5, and every divisor of 32
// significant bits or fewer) divides by long division in 64-bit words; others go the long way.
inline SoftExtended operator/(SoftExtended a, SoftExtended b)
{
    if (!a.IsNormal() || !b.IsNormal() || (b.Significand & 0xFFFFFFFFu) != 0) [[unlikely]]
        return SoftExtended::RareQuotient(a, b);
    const std::uint64_t x = a.Significand;
    const std::uint64_t y = b.Significand;
    const std::uint64_t divisor = y >> 32;
    // x / y in [1, 2): floor(x · 2^63 / y), 64 bits; in [1/2, 1): floor(x · 2^64 / y), and the
    // result a binade lower.
    const int below = x < y ? 1 : 0;
    const int shift = 31 + below;
    const int exponent = a.BiasedExponent() - b.BiasedExponent() + SoftExtended::Bias - below;
    const std::uint64_t high = x / divisor;
    const std::uint64_t rest = (x % divisor) << shift;
    const std::uint64_t low = rest / divisor;
    const std::uint64_t remainder = rest % divisor;
    // Above or below half the last place, never on it: a quotient of two 64-bit significands
    // with more than 64 bits has infinitely many.
    const SoftExtended::Unrounded quotient{(high << shift) + low,
                                           remainder == 0                     ? 0
                                           : remainder > divisor - remainder ? ~std::uint64_t{0}
                                                                              : 1,
                                           false};
    SoftExtended result;
    if (SoftExtended::RoundTop(a.IsNegative() != b.IsNegative(), quotient, exponent, result))
        [[likely]]
        return result;
    return SoftExtended::RareQuotient(a, b);
}

// Two normal values compare inline (a lattice's step compares every new state twice).
inline bool operator<(SoftExtended a, SoftExtended b)
{
    if (!a.IsNormal() || !b.IsNormal()) [[unlikely]]
        return SoftExtended::RareLess(a, b);
    const SoftExtended lower = a.IsNegative() ? b : a;
    const SoftExtended upper = a.IsNegative() ? a : b;
    const bool magnitudeLess = lower.BiasedExponent() != upper.BiasedExponent()
                                   ? lower.BiasedExponent() < upper.BiasedExponent()
                                   : lower.Significand < upper.Significand;
    return a.IsNegative() != b.IsNegative() ? a.IsNegative() : magnitudeLess;
}
