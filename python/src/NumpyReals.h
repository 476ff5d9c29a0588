#pragma once

#include <cfloat>

#include "model/Extended.h"

// The model's extended reals as numpy holds them: its longdouble, which is the x87's format on
// x86-64 (the same type: nothing to convert), and IEEE's 128-bit format on 64-bit Arm Linux,
// which holds every extended real exactly (converted through MPFR; a longdouble with more bits
// than an extended real holds is not one, and is refused). Where numpy's longdouble is a
// double (macOS on Arm, Windows), states would be rounded: the module is not built there.
using NumpyReal = long double;

#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384
inline NumpyReal ToNumpy(Extended x) { return x; }
// Whether x is an extended real, and it as one (rounded to nearest where it is not).
inline bool FromNumpy(NumpyReal x, Extended& to)
{
    to = x;
    return true;
}
#elif LDBL_MANT_DIG == 113
#include <mpfr.h>

#include "model/ExtendedMpfr.h"

inline NumpyReal ToNumpy(Extended x)
{
    mpfr_t value;
    mpfr_init2(value, 64);
    SetMpfr(value, x);
    const NumpyReal wide = mpfr_get_ld(value, MPFR_RNDN);  // exact: 113 bits hold 64
    mpfr_clear(value);
    return wide;
}
inline bool FromNumpy(NumpyReal x, Extended& to)
{
    mpfr_t value;
    mpfr_init2(value, LDBL_MANT_DIG);
    mpfr_set_ld(value, x, MPFR_RNDN);  // exact
    to = ExtendedOf(value);
    const bool same = x != x || ToNumpy(to) == x;  // NaN: as NaN
    mpfr_clear(value);
    return same;
}
#endif

inline Extended RoundedFromNumpy(NumpyReal x)
{
    Extended rounded;
    FromNumpy(x, rounded);
    return rounded;
}

#if LDBL_MANT_DIG != 64 && LDBL_MANT_DIG != 113
#error "numpy's longdouble here cannot hold the model's extended reals"
#endif
