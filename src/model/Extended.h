#pragma once

#include <cfloat>
#include <cmath>

#include "model/ExactExtended.h"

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
#else
using Extended = ExactExtended;
inline ExactExtended AbsoluteValue(ExactExtended x) { return x.Magnitude(); }
inline bool SignBitOf(ExactExtended x) { return x.IsNegative(); }
inline bool IsFinite(ExactExtended x) { return !x.IsNaN() && !x.IsInfinite(); }
inline ExactExtended NearestWhole(ExactExtended x) { return x.Nearest(); }
inline ExactExtended Scaled(ExactExtended x, int power) { return x.Scaled(power); }
#endif
