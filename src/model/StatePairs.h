#pragma once

#include <cmath>
#include <cstddef>

#include "model/Extended.h"

// A lattice's state x, an extended real, kept as a pair of doubles: hi = x rounded to double and
// lo = x − hi. The pair gives x back exactly as hi + lo added in extended precision:
//  - x − hi is exact: hi is x rounded to 53 bits, so x − hi is a multiple of x's last bit
//    (2^(e−63) for 2^e ≤ |x| < 2^(e+1)) no larger than half a unit of hi's last place,
//    2^(e−53): at most 11 significant bits, which an extended real and a double both hold;
//  - no double over- or underflows: every state is 0, or ±1 plus a fifth of a sum, rounded.
//    When that fifth q has |q| < 1/2, |x| > 1/2; otherwise the exact sum lies on the grid of
//    q's last bit, at least 2^-64, and rounding keeps it there, so a state that is not 0 has
//    |x| ≥ 2^-64 and lo, when not 0, at least 2^-127, far above the smallest double. Magnitudes
//    grow by at most 1 a step, so they stay far below the largest double;
//  - −0 never arises: ±1 + q is −0 only when both are −0, and x − hi is +0 when x = hi.
struct StatePair {
    double Hi = 0.0;
    double Lo = 0.0;
};
inline StatePair SplitState(Extended state)
{
    const double hi = static_cast<double>(state);
    return {hi, static_cast<double>(state - static_cast<Extended>(hi))};
}
inline Extended JoinState(double hi, double lo)
{
    return static_cast<Extended>(hi) + static_cast<Extended>(lo);
}

// A step's state of largest magnitude so far among states kept as pairs (the first in scan
// order of equal magnitudes), and its |hi|.
struct LargestPairState {
    Extended State = Extended(0.0);
    Extended Magnitude = Extended(0.0);
    double Hi = 0.0;

    // A new row's states as pairs, whose largest |hi| is `rowHi`: rounding to double keeps the
    // order of magnitudes, so a row whose largest |hi| is below the best so far holds no
    // larger state, and only the others are looked at exactly.
    void Consider(const double* hi, const double* lo, std::size_t width, double rowHi)
    {
        if (rowHi < Hi || !(rowHi > 0.0))
            return;
        for (std::size_t c = 0; c < width; ++c) {
            const Extended state = JoinState(hi[c], lo[c]);
            const Extended magnitude = AbsoluteValue(state);
            if (magnitude > Magnitude) {
                Magnitude = magnitude;
                State = state;
                Hi = std::fabs(hi[c]);
            }
        }
    }
};
