// The exact arithmetic of a vector of cells: one step of each cell's state from the splits of its
// five states and its sign, to the last bit as the x87 unit makes it with extended additions.
// Compiled once for every instruction set the vector library targets (included by
// VectorKernels.cpp through the library's per-target inclusion), so no vector type is kept in a
// struct (scalable vectors cannot be).
//
// Why doubles can give the extended results exactly:
//  - every state and every partial sum of a step is a multiple of 2^-64 (when the fifth q has
//    |q| < 1/2, ±1 + q lies above 1/2 in magnitude and its rounding to 64 bits lands on that
//    grid; otherwise q is on it already), and magnitudes grow by at most 1 a step;
//  - each state is kept as a fixed split (F, f): F a multiple of 2^-20, |f| below about 2^-21.
//    The high parts of the five states of a neighbourhood then add exactly in doubles (below
//    2^33 with 2^-20 steps: at most 53 bits), and each of the four extended additions comes
//    down to rounding one small double L to the grid g = 2^(E(S) − 63) of the exact sum's
//    exponent, clamped at 2^-64: with C = 1.5 · 2^52 · g, (L + C) − C rounds with the
//    processor's own ties-to-even;
//  - the division by 5: q = s_h · 0.2, the remainder s_h − 5q exact by a fused multiply-add,
//    plus s_l; S / 5 never lies within a
//    tenth of a grid unit of a midpoint (S has 64 bits and 5 is odd), so the remainder's fifth
//    rounds to the grid exactly;
//  - the sign is added exactly (Fast2Sum) and the tail rounded to the grid, its own error
//    breaking an exact tie.
// A fast path takes each grid from a value known early and checks, off the critical path,
// whether a power of two lies within the tail's reach; such vectors are done again the exact
// way. The split holds magnitudes below 2^30 (VectorLattice::MostSteps).

#if defined(ORLENDA_MODEL_CELL_ARITHMETIC_INL_H) == defined(HWY_TARGET_TOGGLE)
#ifdef ORLENDA_MODEL_CELL_ARITHMETIC_INL_H
#undef ORLENDA_MODEL_CELL_ARITHMETIC_INL_H
#else
#define ORLENDA_MODEL_CELL_ARITHMETIC_INL_H
#endif

#include <hwy/highway.h>

#include <cstdint>

#include "model/VectorKernels.h"

// Nothing for the library's fallbacks without a vector unit: the x87 lattice serves there.
#if HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
HWY_BEFORE_NAMESPACE();
namespace orlenda {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using Doubles = hn::ScalableTag<double>;
using Words = hn::RebindToUnsigned<Doubles>;
using Vector = hn::Vec<Doubles>;
using WordVector = hn::Vec<Words>;
using Mask = hn::Mask<Doubles>;

HWY_INLINE Vector All(double x) { return hn::Set(Doubles(), x); }
HWY_INLINE Vector AllBits(std::uint64_t bits)
{
    return hn::BitCast(Doubles(), hn::Set(Words(), bits));
}
HWY_INLINE Vector ExponentBits() { return AllBits(0x7FF0000000000000ull); }
HWY_INLINE Vector SignBit() { return AllBits(0x8000000000000000ull); }
// C = 1.5 · 2^52 · g for g = 2^(E − 63), and g / 2.
HWY_INLINE Vector GridScale() { return All(0x1.8p-11); }
HWY_INLINE Vector HalfGridScale() { return All(0x1p-64); }
// (x + this) − this: x to a multiple of 2^-20.
HWY_INLINE Vector Split20() { return All(0x1.8p32); }

// 2^E for the exponent E of the exact sum a + b. The sum rounded to nearest has that exponent,
// except where it rounded up in magnitude onto a power of two: its error (TwoSum, exact) then
// has the other sign, and E is one less.
HWY_INLINE Vector PowerOfSum(Vector a, Vector b)
{
    const Vector s = hn::Add(a, b);
    const Vector bPart = hn::Sub(s, a);
    const Vector error = hn::Add(hn::Sub(a, hn::Sub(s, bPart)), hn::Sub(b, bPart));
    const Vector power = hn::And(s, ExponentBits());
    const Mask down = hn::And(hn::Eq(hn::Abs(s), power), hn::Lt(hn::Mul(error, s), hn::Zero(Doubles())));
    return hn::IfThenElse(down, hn::Mul(power, All(0.5)), power);
}

// sh − 5 · qa exactly, for qa = sh · 0.2 rounded: one fused multiply-add (every target kept has
// them).
#if !HWY_NATIVE_FMA
#error "the remainder of a fifth needs a fused multiply-add"
#endif
HWY_INLINE Vector RemainderOfFifth(Vector sh, Vector qa)
{
    return hn::NegMulAdd(All(5.0), qa, sh);
}

// The 64-bit rounding of H + L, less H (H a multiple of 2g, the sum on the 2^-64 grid): L
// rounded to the sum's grid, ties to even; the grid clamped at 2^-64, where the sum is exact.
//
// No input has been found where the clamp changes a result, and none can exist: L is a sum of
// low parts, each a multiple of 2^-64 and below 2^-19 in size, so L is exact in a double and
// itself on the 2^-64 grid; rounding it to a finer grid leaves it as it is (and a sum of 0 gives
// C = 0, (L + 0) − 0 = L). The clamp is kept so that the grid never falls below the states' own.
HWY_INLINE Vector RoundTail(Vector high, Vector tail)
{
    const Vector c = hn::Mul(hn::Max(PowerOfSum(high, tail), All(0.5)), GridScale());
    return hn::Sub(hn::Add(tail, c), c);
}

// The 64-bit rounding of S / 5 for S as a pair (sh, sl), as a pair (qh, ql).
HWY_INLINE void DivideByFive(Vector sh, Vector sl, Vector& qh, Vector& ql)
{
    const Vector qa = hn::Mul(sh, All(0.2));
    const Vector t = hn::Mul(hn::Add(RemainderOfFifth(sh, qa), sl), All(0.2));
    const Vector c = hn::Mul(PowerOfSum(qa, t), GridScale());
    const Vector kq = hn::Sub(hn::Add(t, c), c);
    qh = hn::Add(qa, kq);
    ql = hn::Sub(kq, hn::Sub(qh, qa));
}

// A sum's tail c (with e, the error of c's own rounding) rounded to the grid of a result of
// exponent `power`: ties to even, except where e says the exact tail lies off the tie.
//
// The exception never fires for a lattice's states, and so neither its direction nor its sign
// test is seen by any input (both were broken on purpose and every test passed; millions of
// targeted cases never reach it). Why: the exact tail v = c + e is q − qf, q the fifth rounded
// to 64 bits and qf a multiple of 2^-20, and the result's grid g is at least 2^-64 (|±1 + q| is
// above 1/2, or q is on that grid already). A tie puts c on an odd multiple of g/2, so on the
// 2^-65 grid. If e ≠ 0, v has more than 53 bits while |v| ≤ 2^-21, so q's last bit is at most
// 2^-75 (|q| < 2^-11), and q lies within |e| ≤ 2^-74 of a multiple M of 2^-65 without being
// it. But q is S/5 rounded, S a multiple of 2^-64: S/5 is either a multiple of 2^-65 or at
// least 2^-64/10 from every one, so q would have to be M itself. Hence e = 0 at every tie, and
// the processor's ties-to-even is the answer. The branch is kept: it costs two operations off
// the critical path, and it makes the rounding right for any tail, not only a lattice's.
HWY_INLINE Vector TailOnGrid(Vector c, Vector e, Vector power)
{
    const Vector grid = hn::Mul(power, GridScale());
    const Vector rounded = hn::Sub(hn::Add(c, grid), grid);
    const Vector error = hn::Sub(c, rounded);
    const Mask tie = hn::And(hn::Eq(hn::Abs(error), hn::Mul(power, HalfGridScale())),
                             hn::Gt(hn::Mul(error, e), hn::Zero(Doubles())));
    return hn::IfThenElse(tie, hn::Add(rounded, hn::Add(error, error)), rounded);
}

// The 64-bit rounding of s + q (s = ±1, q a pair), as a split (high, low): s plus q's part on
// the 2^-20 grid is exact; the rest c (rounded, with its error e) is rounded to the result's
// grid, e breaking an exact tie.
HWY_INLINE void AddSign(Vector s, Vector qh, Vector ql, Vector& high, Vector& low)
{
    const Vector qf = hn::Sub(hn::Add(qh, Split20()), Split20());
    const Vector d = hn::Sub(qh, qf);
    const Vector c = hn::Add(d, ql);
    const Vector e = hn::Sub(ql, hn::Sub(c, d));
    high = hn::Add(s, qf);
    low = TailOnGrid(c, e, hn::Max(PowerOfSum(high, c), All(0.5)));
}

// One step of the vector of cells at `c` the exact way: every grid from the exact sum.
template <class Places>
HWY_INLINE void ExactCells(const Places& n, std::size_t c, Vector sign, Vector& high, Vector& low)
{
    // own + left + right + lower + upper, each addition rounded to 64 bits, in that order.
    const Vector h1 = hn::Add(n.OwnH(c), n.LeftH(c));
    const Vector h2 = hn::Add(h1, n.RightH(c));
    const Vector h3 = hn::Add(h2, n.LowerH(c));
    const Vector h4 = hn::Add(h3, n.UpperH(c));
    Vector tail = RoundTail(h1, hn::Add(n.OwnL(c), n.LeftL(c)));
    tail = RoundTail(h2, hn::Add(tail, n.RightL(c)));
    tail = RoundTail(h3, hn::Add(tail, n.LowerL(c)));
    tail = RoundTail(h4, hn::Add(tail, n.UpperL(c)));
    const Vector sh = hn::Add(h4, tail);
    const Vector sl = hn::Add(hn::Sub(h4, sh), tail);
    Vector qh = sh, ql = sl;
    DivideByFive(sh, sl, qh, ql);
    AddSign(sign, qh, ql, high, low);
}

// The bits in which x − reach and x + reach (both exact) differ: among them exponent bits where
// a power of two lies within `reach` of x.
HWY_INLINE Vector Straddle(Vector x, Vector reach)
{
    return hn::Xor(hn::Sub(x, reach), hn::Add(x, reach));
}

// Lanes where a power of two lies within `reach` of x: x − reach and x + reach (both exact)
// differ in their exponents.
HWY_INLINE Mask PowerWithin(Vector x, Vector reach)
{
    // The exponents kept as doubles (powers of two, or 0) and compared as such.
    return hn::Ne(hn::And(hn::Sub(x, reach), ExponentBits()),
                  hn::And(hn::Add(x, reach), ExponentBits()));
}

// The grid of a sum whose high part is h, as the constant C. Unlike the exact way's, it needs no
// clamp at 2^-64: below |h| = 1/2 the grid is finer than 2^-64, and the tail L it rounds (a sum
// of low parts: a multiple of 2^-64 below 2^-17) comes through (L + C) − C unchanged, as the
// clamped grid leaves it (L + C stays below 2^-12, so both operations are exact); that is the
// extended sum's tail too, which lies on the 2^-64 grid (and for h = 0, C = 0).
HWY_INLINE Vector GridOf(Vector h)
{
    return hn::Mul(hn::And(h, ExponentBits()), GridScale());
}

// The sum of the neighbourhoods of the vector of cells at `c` the fast way, each grid from the
// exact high part, as a pair (high, low): exact unless a power of two lies within the tail's
// reach of a high part (`near`).
template <class Places>
HWY_INLINE void FastSum(const Places& n, std::size_t c, Vector& high, Vector& low, Mask& near)
{
    const Vector reach = All(0x1p-17);
    const Vector h1 = hn::Add(n.OwnH(c), n.LeftH(c));
    const Vector h2 = hn::Add(h1, n.RightH(c));
    const Vector h3 = hn::Add(h2, n.LowerH(c));
    const Vector h4 = hn::Add(h3, n.UpperH(c));
    // Whether any of the four does: their differing bits together, the exponents' tested once.
    const Vector differ = hn::Or(hn::Or(Straddle(h1, reach), Straddle(h2, reach)),
                                 hn::Or(Straddle(h3, reach), Straddle(h4, reach)));
    near = hn::RebindMask(Doubles(), hn::Ne(hn::BitCast(Words(), hn::And(differ, ExponentBits())),
                                            hn::Zero(Words())));
    const Vector c1 = GridOf(h1), c2 = GridOf(h2), c3 = GridOf(h3), c4 = GridOf(h4);
    Vector tail = hn::Sub(hn::Add(hn::Add(n.OwnL(c), n.LeftL(c)), c1), c1);
    tail = hn::Sub(hn::Add(hn::Add(tail, n.RightL(c)), c2), c2);
    tail = hn::Sub(hn::Add(hn::Add(tail, n.LowerL(c)), c3), c3);
    tail = hn::Sub(hn::Add(hn::Add(tail, n.UpperL(c)), c4), c4);
    high = hn::Add(h4, tail);
    low = hn::Add(hn::Sub(h4, high), tail);
}

// The fifth of a sum (sh, sl) and the sign added the fast way, grids from qa and s + qf; `near`
// gains the lanes where that may be wrong.
HWY_INLINE void FastFinish(Vector sh, Vector sl, Vector sign, Vector& high, Vector& low,
                           Mask& near)
{
    const Vector highMantissa = AllBits(0x000FFFFFFFFFFFF8ull);
    const Vector qa = hn::Mul(sh, All(0.2));
    // qa's grid is q's unless q and qa lie either side of a power of two 2^j: flagged where qa
    // is within 8 units of its last place above a power of two (mantissa bits 3–51 all 0) or
    // below one (all 1).
    //
    // The second flag is kept though no input needs it: q at or above 2^j with qa below it
    // cannot happen. With S = sh + sl (|sl| at most half a unit of sh's last place, 2^(j−51) for
    // sh near 5 · 2^j), S/5 ≥ 2^j gives sh/5 ≥ 2^j − 1.6 · 2^(j−54); and 0.2 as a double is
    // above 1/5 by a factor 1 + 2^-54, so sh · 0.2 ≥ 2^j − 0.6 · 2^(j−54), less than a third of
    // the spacing 2^(j−53) below 2^j: it rounds to 2^j itself, which the first flag catches.
    // (Breaking the second flag on purpose passed every test, millions of targeted cases
    // included.)
    const auto mantissa = hn::BitCast(Words(), hn::And(qa, highMantissa));
    near = hn::Or(near, hn::RebindMask(Doubles(),
                                       hn::Or(hn::Eq(mantissa, hn::Zero(Words())),
                                              hn::Eq(mantissa, hn::BitCast(Words(), highMantissa)))));
    const Vector cq = hn::Mul(hn::And(qa, ExponentBits()), GridScale());
    const Vector t = hn::Mul(hn::Add(RemainderOfFifth(sh, qa), sl), All(0.2));
    const Vector kq = hn::Sub(hn::Add(t, cq), cq);
    const Vector qf = hn::Sub(hn::Add(qa, Split20()), Split20());
    const Vector d = hn::Sub(qa, qf);
    const Vector c = hn::Add(d, kq);
    const Vector e = hn::Sub(kq, hn::Sub(c, d));
    high = hn::Add(sign, qf);
    near = hn::Or(near, PowerWithin(high, All(0x1p-19)));
    low = TailOnGrid(c, e, hn::Max(hn::And(high, ExponentBits()), All(0.5)));
}

}  // namespace HWY_NAMESPACE
}  // namespace orlenda
HWY_AFTER_NAMESPACE();
#endif  // a vector target

#endif
