#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "model/SoftExtended.h"

// The model's extended real: the x87's 80-bit format, its 64-bit significand rounded to nearest
// at every operation. Where long double is that format (x86-64 with GCC), it is long double and
// the x87 unit does the arithmetic; elsewhere (64-bit Arm: a 128-bit quad) the program's own
// exact form, which gives the same values and bytes.
#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384
using Extended = long double;
inline long double AbsoluteValue(long double x) { return std::fabs(x); }
inline bool SignBitOf(long double x) { return std::signbit(x); }
inline bool IsFinite(long double x) { return std::isfinite(x); }
// The whole number nearest, ties to even.
inline long double NearestWhole(long double x) { return std::nearbyint(x); }
// x · 2^power, exactly where the result is in range.
inline long double Scaled(long double x, int power) { return std::ldexp(x, power); }
// x as f · 2^exponent with |f| in [1/2, 1), as frexp splits it.
inline long double Fraction(long double x, int& exponent) { return std::frexp(x, &exponent); }
inline long double SquareRoot(long double x) { return std::sqrt(x); }
// The next value toward +∞ or −∞.
inline long double NextUp(long double x) { return std::nextafter(x, HUGE_VALL); }
inline long double NextDown(long double x) { return std::nextafter(x, -HUGE_VALL); }
// A decimal (or "inf", "nan") read as strtold reads it, rounded to nearest.
inline long double ExtendedFromText(const char* text) { return std::strtold(text, nullptr); }
// The same value (and bytes) as the program's own extended real.
inline SoftExtended AsSoftExtended(long double x)
{
    std::uint64_t significand = 0;
    std::uint16_t signExponent = 0;
    std::memcpy(&significand, &x, sizeof significand);
    std::memcpy(&signExponent, reinterpret_cast<const unsigned char*>(&x) + sizeof significand,
                sizeof signExponent);
    return SoftExtended::FromBits(significand, signExponent);
}
inline long double FromSoftExtended(SoftExtended x)
{
    long double value = 0.0L;
    const std::uint64_t significand = x.SignificandBits();
    const std::uint16_t signExponent = x.SignExponentBits();
    std::memcpy(&value, &significand, sizeof significand);
    std::memcpy(reinterpret_cast<unsigned char*>(&value) + sizeof significand, &signExponent,
                sizeof signExponent);
    return value;
}
#else
using Extended = SoftExtended;
inline SoftExtended AbsoluteValue(SoftExtended x) { return x.Magnitude(); }
inline bool SignBitOf(SoftExtended x) { return x.IsNegative(); }
inline bool IsFinite(SoftExtended x) { return !x.IsNaN() && !x.IsInfinite(); }
inline SoftExtended NearestWhole(SoftExtended x) { return x.Nearest(); }
inline SoftExtended Scaled(SoftExtended x, int power) { return x.Scaled(power); }
inline SoftExtended Fraction(SoftExtended x, int& exponent) { return x.Fraction(exponent); }
inline SoftExtended SquareRoot(SoftExtended x) { return x.SquareRoot(); }
inline SoftExtended NextUp(SoftExtended x) { return x.Next(true); }
inline SoftExtended NextDown(SoftExtended x) { return x.Next(false); }
inline SoftExtended ExtendedFromText(const char* text) { return SoftExtended::FromText(text); }
inline SoftExtended AsSoftExtended(SoftExtended x) { return x; }
inline SoftExtended FromSoftExtended(SoftExtended x) { return x; }
#endif
