#pragma once

#include <string>

#include "model/SoftExtended.h"

// figures · 10^exponent (figures: whole decimal digits) as std::to_chars writes a number: fixed
// or scientific, whichever is shorter (fixed where they tie), without trailing zeros.
std::string DecimalText(bool negative, std::string figures, int exponent);

// The shortest decimal that reads back as x (read as strtold reads, rounded to nearest), the
// nearest to x where several are as short, written as std::to_chars writes it ("inf", "-nan").
// Worked out with MPFR on the program's own extended real, for where std::to_chars has no x87
// format (64-bit Arm); on x86-64 it gives std::to_chars's text for long double.
std::string ShortestText(SoftExtended x);
