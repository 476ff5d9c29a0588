#pragma once

// Before MPFR, so that it declares its functions of intmax_t and uintmax_t.
#include <cstdint>
#include <mpfr.h>

#include "model/SoftExtended.h"
#include "model/Extended.h"

// Extended reals into MPFR numbers and back. Into a number of at least 64 bits the value goes in
// exactly (its precision to set beforehand, mpfr_set_ld's way); back, it is rounded to nearest
// into the extended format, with its range and subnormals.
void SetMpfr(mpfr_ptr to, SoftExtended x);
SoftExtended SoftExtendedOf(mpfr_srcptr from);

// An operation of two values as MPFR makes it: exact, then rounded once into the extended
// format.
using MpfrOperation = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t);
SoftExtended ByMpfr(MpfrOperation operation, SoftExtended a, SoftExtended b);

#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384
inline void SetMpfr(mpfr_ptr to, long double x) { mpfr_set_ld(to, x, MPFR_RNDN); }
inline long double ExtendedOf(mpfr_srcptr from) { return mpfr_get_ld(from, MPFR_RNDN); }
#else
inline SoftExtended ExtendedOf(mpfr_srcptr from) { return SoftExtendedOf(from); }
#endif
