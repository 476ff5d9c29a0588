#pragma once

#include <mpfr.h>

#include "model/ExactExtended.h"
#include "model/Extended.h"

// Extended reals into MPFR numbers and back. Into a number of at least 64 bits the value goes in
// exactly (its precision to set beforehand, mpfr_set_ld's way); back, it is rounded to nearest
// into the extended format, with its range and subnormals.
void SetMpfr(mpfr_ptr to, ExactExtended x);
ExactExtended ExactExtendedOf(mpfr_srcptr from);

#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384
inline void SetMpfr(mpfr_ptr to, long double x) { mpfr_set_ld(to, x, MPFR_RNDN); }
inline long double ExtendedOf(mpfr_srcptr from) { return mpfr_get_ld(from, MPFR_RNDN); }
#else
inline ExactExtended ExtendedOf(mpfr_srcptr from) { return ExactExtendedOf(from); }
#endif
