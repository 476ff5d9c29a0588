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
// on the significands in 128-bit integers; everything else (zeros, subnormals, infinities, NaNs,
// results beyond the range) goes through MPFR at 64 bits in the x87's range.
class SoftExtended {
public:
    constexpr SoftExtended() = default;
    // Exact, from a double or any whole number.
    constexpr SoftExtended(double value);
    template <std::integral Whole>
    constexpr SoftExtended(Whole value)
    {
        const bool negative = value < 0;
        const auto magnitude = negative ? ~static_cast<std::uint64_t>(value) + 1
                                        : static_cast<std::uint64_t>(value);
        if (magnitude != 0) {
            const int lead = std::countl_zero(magnitude);
            Significand = magnitude << lead;
            SignExponent = static_cast<std::uint16_t>((negative ? 0x8000 : 0) | (63 - lead + Bias));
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
