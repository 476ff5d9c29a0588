#include "model/VectorLattice.h"

// GCC 12's AVX-512 headers pass an undefined vector through unmasked operations, which its own
// uninitialised-value warnings then report where they are inlined (GCC bug 105593).
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "model/EnsembleLattice.h"

// Only the functions marked so use the vector instructions; the rest of the program, and every
// function of the standard library this file brings in, is compiled for any x86-64 processor.
#define ORLENDA_AVX512 __attribute__((target("avx512f,avx512dq,avx512vl,avx512bw,fma")))

namespace {

using Vector = __m512d;
using Mask = __mmask8;
constexpr std::size_t Lanes = 8;

ORLENDA_AVX512 inline Vector All(double x) { return _mm512_set1_pd(x); }
ORLENDA_AVX512 inline Vector AllBits(std::uint64_t bits)
{
    return _mm512_castsi512_pd(_mm512_set1_epi64(static_cast<long long>(bits)));
}
ORLENDA_AVX512 inline Vector Load(const double* p) { return _mm512_loadu_pd(p); }
ORLENDA_AVX512 inline void Store(double* p, Vector v) { _mm512_storeu_pd(p, v); }
ORLENDA_AVX512 inline Vector Add(Vector a, Vector b) { return _mm512_add_pd(a, b); }
ORLENDA_AVX512 inline Vector Sub(Vector a, Vector b) { return _mm512_sub_pd(a, b); }
ORLENDA_AVX512 inline Vector Mul(Vector a, Vector b) { return _mm512_mul_pd(a, b); }
ORLENDA_AVX512 inline Vector And(Vector a, Vector b) { return _mm512_and_pd(a, b); }
ORLENDA_AVX512 inline Vector Xor(Vector a, Vector b) { return _mm512_xor_pd(a, b); }
ORLENDA_AVX512 inline Mask Greater(Vector a, Vector b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
ORLENDA_AVX512 inline Vector Max(Vector a, Vector b) { return _mm512_max_pd(a, b); }
ORLENDA_AVX512 inline Mask Equal(Vector a, Vector b) { return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ); }
// Lanes where x & m is zero, or not zero.
ORLENDA_AVX512 inline Mask NoBits(Vector x, Vector m)
{
    return _mm512_testn_epi64_mask(_mm512_castpd_si512(x), _mm512_castpd_si512(m));
}
ORLENDA_AVX512 inline Mask SomeBits(Vector x, Vector m)
{
    return _mm512_test_epi64_mask(_mm512_castpd_si512(x), _mm512_castpd_si512(m));
}

// The constants of the roundings.
struct Constants {
    Vector ExponentBits, MagnitudeBits, Half, GridScale, HalfGridScale, Fifth, Five, Split20,
        Zero, Reach17, Reach19, HighMantissa;

    ORLENDA_AVX512 Constants()
        : ExponentBits(AllBits(0x7FF0000000000000ull)),
          MagnitudeBits(AllBits(0x7FFFFFFFFFFFFFFFull)),
          Half(All(0.5)),
          GridScale(All(0x1.8p-11)),     // C = 1.5 · 2^52 · g for g = 2^(E − 63)
          HalfGridScale(All(0x1p-64)),   // g / 2
          Fifth(All(0.2)),
          Five(All(5.0)),
          Split20(All(0x1.8p32)),        // (x + this) − this: x to a multiple of 2^-20
          Zero(All(0.0)),
          Reach17(All(0x1p-17)),
          Reach19(All(0x1p-19)),
          HighMantissa(AllBits(0x000FFFFFFFFFFFF8ull))
    {
    }
};

// 2^E for the exponent E of the exact sum a + b: a + b rounded toward zero never rounds up
// across a power of two.
ORLENDA_AVX512 inline Vector PowerOfSum(Vector a, Vector b, const Constants& k)
{
    return And(_mm512_add_round_pd(a, b, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC), k.ExponentBits);
}

// The signs of eight draws after `state`: +1 where the mixed draw's top bit is 1, else −1.
ORLENDA_AVX512 inline Vector Signs(std::uint64_t state)
{
    const __m512i states = _mm512_add_epi64(
        _mm512_set1_epi64(static_cast<long long>(state)),
        _mm512_mullo_epi64(_mm512_set1_epi64(static_cast<long long>(SplitMix64::Increment)),
                           _mm512_setr_epi64(1, 2, 3, 4, 5, 6, 7, 8)));
    __m512i z = _mm512_xor_si512(states, _mm512_srli_epi64(states, 30));
    z = _mm512_mullo_epi64(z, _mm512_set1_epi64(static_cast<long long>(0xBF58476D1CE4E5B9ull)));
    z = _mm512_xor_si512(z, _mm512_srli_epi64(z, 27));
    z = _mm512_mullo_epi64(z, _mm512_set1_epi64(static_cast<long long>(0x94D049BB133111EBull)));
    // (~z & sign bit) | the bits of 1.0
    return _mm512_castsi512_pd(_mm512_ternarylogic_epi64(
        z, _mm512_set1_epi64(static_cast<long long>(0x8000000000000000ull)),
        _mm512_set1_epi64(0x3FF0000000000000ll), 0xAE));
}

// The 64-bit rounding of H + L, less H (H a multiple of 2g, the sum on the 2^-64 grid): L
// rounded to the sum's grid, ties to even; the grid clamped at 2^-64, where the sum is exact.
//
// No input has been found where the clamp changes a result, and none can exist: L is a sum of
// low parts, each a multiple of 2^-64 and below 2^-19 in size, so L is exact in a double and
// itself on the 2^-64 grid; rounding it to a finer grid leaves it as it is (and a sum of 0 gives
// C = 0, (L + 0) − 0 = L). The clamp is kept so that the grid never falls below the states' own.
ORLENDA_AVX512 inline Vector RoundTail(Vector high, Vector tail, const Constants& k)
{
    const Vector c = Mul(Max(PowerOfSum(high, tail, k), k.Half), k.GridScale);
    return Sub(Add(tail, c), c);
}

// The 64-bit rounding of S / 5 for S as a pair (sh, sl), as a pair (qh, ql).
ORLENDA_AVX512 inline void DivideByFive(Vector sh, Vector sl, const Constants& k, Vector& qh,
                                        Vector& ql)
{
    const Vector qa = Mul(sh, k.Fifth);
    const Vector remainder = Add(_mm512_fnmadd_pd(k.Five, qa, sh), sl);
    const Vector t = Mul(remainder, k.Fifth);
    const Vector c = Mul(PowerOfSum(qa, t, k), k.GridScale);
    const Vector kq = Sub(Add(t, c), c);
    qh = Add(qa, kq);
    ql = Sub(kq, Sub(qh, qa));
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
ORLENDA_AVX512 inline Vector TailOnGrid(Vector c, Vector e, Vector power, const Constants& k)
{
    const Vector grid = Mul(power, k.GridScale);
    const Vector rounded = Sub(Add(c, grid), grid);
    const Vector error = Sub(c, rounded);
    const Mask tie = _kand_mask8(Equal(And(error, k.MagnitudeBits), Mul(power, k.HalfGridScale)),
                                 Greater(Mul(error, e), k.Zero));
    return _mm512_mask_add_pd(rounded, tie, rounded, Add(error, error));
}

// The 64-bit rounding of s + q (s = ±1, q a pair), as a split (high, low): s plus q's part on
// the 2^-20 grid is exact; the rest c (rounded, with its error e) is rounded to the result's
// grid, e breaking an exact tie.
ORLENDA_AVX512 inline void AddSign(Vector s, Vector qh, Vector ql, const Constants& k,
                                   Vector& high, Vector& low)
{
    const Vector qf = Sub(Add(qh, k.Split20), k.Split20);
    const Vector d = Sub(qh, qf);
    const Vector c = Add(d, ql);
    const Vector e = Sub(ql, Sub(c, d));
    high = Add(s, qf);
    const Vector power = Max(PowerOfSum(high, c, k), k.Half);
    low = TailOnGrid(c, e, power, k);
}

// Eight cells' neighbourhoods, each state as its split.
struct Neighbourhood {
    Vector OwnH, OwnL, LeftH, LeftL, RightH, RightL, LowerH, LowerL, UpperH, UpperL, Sign;
};

// One step of eight cells the exact way: every grid from the exact sum.
ORLENDA_AVX512 inline void ExactCells(const Neighbourhood& n, const Constants& k, Vector& high,
                                      Vector& low)
{
    // own + left + right + lower + upper, each addition rounded to 64 bits, in that order.
    const Vector h1 = Add(n.OwnH, n.LeftH), h2 = Add(h1, n.RightH), h3 = Add(h2, n.LowerH),
                 h4 = Add(h3, n.UpperH);
    Vector tail = RoundTail(h1, Add(n.OwnL, n.LeftL), k);
    tail = RoundTail(h2, Add(tail, n.RightL), k);
    tail = RoundTail(h3, Add(tail, n.LowerL), k);
    tail = RoundTail(h4, Add(tail, n.UpperL), k);
    const Vector sh = Add(h4, tail);
    const Vector sl = Add(Sub(h4, sh), tail);
    Vector qh, ql;
    DivideByFive(sh, sl, k, qh, ql);
    AddSign(n.Sign, qh, ql, k, high, low);
}

// The sum of eight cells' neighbourhoods the fast way, each grid from the exact high part:
// exact unless a power of two lies within the tail's reach of a high part (`near`).
struct Sum {
    Vector High, Low, Sign;
    Mask Near;
};

ORLENDA_AVX512 inline Mask PowerWithin(Vector x, Vector reach, const Constants& k)
{
    // x − reach and x + reach (both exact) differ in their exponents.
    return SomeBits(Xor(Sub(x, reach), Add(x, reach)), k.ExponentBits);
}

// The grid of a sum whose high part is h, clamped at 2^-64, as the constant C.
ORLENDA_AVX512 inline Vector GridOf(Vector h, const Constants& k)
{
    return Mul(Max(And(h, k.ExponentBits), k.Half), k.GridScale);
}

ORLENDA_AVX512 inline Sum FastSum(const Neighbourhood& n, const Constants& k)
{
    const Vector h1 = Add(n.OwnH, n.LeftH), h2 = Add(h1, n.RightH), h3 = Add(h2, n.LowerH),
                 h4 = Add(h3, n.UpperH);
    Sum sum;
    sum.Near = _kor_mask8(_kor_mask8(PowerWithin(h1, k.Reach17, k), PowerWithin(h2, k.Reach17, k)),
                          _kor_mask8(PowerWithin(h3, k.Reach17, k), PowerWithin(h4, k.Reach17, k)));
    const Vector c1 = GridOf(h1, k), c2 = GridOf(h2, k), c3 = GridOf(h3, k), c4 = GridOf(h4, k);
    Vector tail = Sub(Add(Add(n.OwnL, n.LeftL), c1), c1);
    tail = Sub(Add(Add(tail, n.RightL), c2), c2);
    tail = Sub(Add(Add(tail, n.LowerL), c3), c3);
    tail = Sub(Add(Add(tail, n.UpperL), c4), c4);
    sum.High = Add(h4, tail);
    sum.Low = Add(Sub(h4, sum.High), tail);
    sum.Sign = n.Sign;
    return sum;
}

// The fifth of the sum and the sign added the fast way, grids from qa and s + qf.
ORLENDA_AVX512 inline void FastFinish(const Sum& sum, const Constants& k, Vector& high,
                                      Vector& low, Mask& near)
{
    const Vector qa = Mul(sum.High, k.Fifth);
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
    near = _kor_mask8(sum.Near, _kor_mask8(NoBits(qa, k.HighMantissa),
                                           NoBits(Xor(qa, k.HighMantissa), k.HighMantissa)));
    const Vector cq = Mul(And(qa, k.ExponentBits), k.GridScale);
    const Vector remainder = Add(_mm512_fnmadd_pd(k.Five, qa, sum.High), sum.Low);
    const Vector t = Mul(remainder, k.Fifth);
    const Vector kq = Sub(Add(t, cq), cq);
    const Vector qf = Sub(Add(qa, k.Split20), k.Split20);
    const Vector d = Sub(qa, qf);
    const Vector c = Add(d, kq);
    const Vector e = Sub(kq, Sub(c, d));
    high = Add(sum.Sign, qf);
    near = _kor_mask8(near, PowerWithin(high, k.Reach19, k));
    const Vector power = Max(And(high, k.ExponentBits), k.Half);
    low = TailOnGrid(c, e, power, k);
}

// A row's old states and where the new ones go, each pointing at the first cell of a padded
// row, with the generator's state before the row's first draw.
struct RowOfCells {
    const double *OwnH, *OwnL, *LowerH, *LowerL, *UpperH, *UpperL;
    double *OutH, *OutL;
    std::uint64_t Draws;
};

ORLENDA_AVX512 inline Neighbourhood NeighbourhoodAt(const RowOfCells& row, std::size_t c)
{
    return Neighbourhood{Load(row.OwnH + c),     Load(row.OwnL + c),     Load(row.OwnH + c - 1),
                         Load(row.OwnL + c - 1), Load(row.OwnH + c + 1), Load(row.OwnL + c + 1),
                         Load(row.LowerH + c),   Load(row.LowerL + c),   Load(row.UpperH + c),
                         Load(row.UpperL + c),   Signs(row.Draws + c * SplitMix64::Increment)};
}

// The peaks of eight cells raised to their new states (as pairs hi, lo) where these are larger,
// as RaisePeaks compares them, in the lanes `valid`, from cell `at` on. A raised peak is
// compared with the next threshold up from those it exceeded, gathered by its count; only one
// that passed it is counted on its own (rare: a peak passes each threshold once a run).
// Returns the new magnitudes' |hi| (0 outside `valid`).
ORLENDA_AVX512 inline Vector RaiseEight(Vector hi, Vector lo, Mask valid, std::size_t at,
                                        WhiteTally& tally, const WhiteTally::Arrays& peaks,
                                        WhiteTally::Crossings& crossed)
{
    const Vector signBit = AllBits(0x8000000000000000ull);
    const Vector magnitude = _mm512_maskz_andnot_pd(valid, signBit, hi);
    // lo turned with hi's sign, so that the magnitude is |hi| + it.
    const Vector oriented = Xor(lo, And(hi, signBit));
    const Vector oldHi = _mm512_maskz_loadu_pd(valid, peaks.Hi + at);
    // Most cells are below their peaks.
    if (__builtin_expect(_mm512_mask_cmp_pd_mask(valid, magnitude, oldHi, _CMP_GE_OQ) == 0, 1))
        return magnitude;
    Mask rises = _mm512_mask_cmp_pd_mask(valid, magnitude, oldHi, _CMP_GT_OQ);
    // Only an equal |hi| needs the lo (a masked load still brings its cache line in).
    const Mask level = _mm512_mask_cmp_pd_mask(valid, magnitude, oldHi, _CMP_EQ_OQ);
    if (level != 0)
        rises = _kor_mask8(rises, _mm512_mask_cmp_pd_mask(
                                      level, oriented, _mm512_maskz_loadu_pd(level, peaks.Lo + at),
                                      _CMP_GT_OQ));
    _mm512_mask_storeu_pd(peaks.Hi + at, rises, magnitude);
    _mm512_mask_storeu_pd(peaks.Lo + at, rises, oriented);
    // Each raised peak against the next threshold up from those it exceeded.
    const __m256i above = _mm256_cvtepu16_epi32(_mm_maskz_loadu_epi16(rises, peaks.Exceeded + at));
    const Vector next = _mm512_mask_i32gather_pd(magnitude, rises, above, peaks.NextUp, 8);
    const Mask passed = _kor_mask8(
        _mm512_mask_cmp_pd_mask(rises, magnitude, next, _CMP_GT_OQ),
        _kand_mask8(_mm512_mask_cmp_pd_mask(rises, magnitude, next, _CMP_EQ_OQ),
                    _mm512_cmp_pd_mask(oriented, _mm512_setzero_pd(), _CMP_GT_OQ)));
    if (__builtin_expect(passed != 0, 0)) {
        alignas(64) double magnitudes[Lanes], orientedLows[Lanes];
        _mm512_store_pd(magnitudes, magnitude);
        _mm512_store_pd(orientedLows, oriented);
        for (unsigned lanes = passed; lanes != 0; lanes &= lanes - 1) {
            const auto lane = static_cast<std::size_t>(__builtin_ctz(lanes));
            tally.Cross(at + lane, magnitudes[lane], orientedLows[lane], crossed);
        }
    }
    return magnitude;
}

// How far ahead of the cells a step makes their tally arrays are fetched (measured on 2048²).
constexpr std::size_t PrefetchCells = 128;

// Asks for the cache line of an address that may lie past an array's end (a hint, never an
// access).
template <typename T>
inline void FetchAhead(const T* from, std::size_t ahead)
{
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(from) +
                                               ahead * sizeof(T)),
                 _MM_HINT_T0);
}

// One row of a step, eight cells at a time, the sums of the next eight formed beside the
// fifths of these. With a tally (the row's own cells from `at` on, `width` of them), it raises
// their peaks as it goes, and returns the row's largest |hi| (0 without one).
ORLENDA_AVX512 double StepRow(const RowOfCells& row, std::size_t vectors, WhiteTally* tally = nullptr,
                              std::size_t at = 0, std::size_t width = 0,
                              WhiteTally::Crossings* crossed = nullptr)
{
    const Constants k;
    const WhiteTally::Arrays peaks = tally != nullptr ? tally->ArraysAt(0) : WhiteTally::Arrays{};
    Vector largest = _mm512_setzero_pd();
    Sum next = FastSum(NeighbourhoodAt(row, 0), k);
    for (std::size_t v = 0; v < vectors; ++v) {
        const std::size_t c = v * Lanes;
        const Sum sum = next;
        // One vector past the row reads its padding, and is not used.
        next = FastSum(NeighbourhoodAt(row, c + Lanes), k);
        Vector high, low;
        Mask near;
        FastFinish(sum, k, high, low, near);
        if (__builtin_expect(near != 0, 0))
            ExactCells(NeighbourhoodAt(row, c), k, high, low);
        Store(row.OutH + c, high);
        Store(row.OutL + c, low);
        if (tally != nullptr) {
            // The arrays a rising peak needs, fetched ahead: a large lattice's are not in the
            // cache, and a masked access stalls on them.
            FetchAhead(peaks.Lo + at + c, PrefetchCells);
            FetchAhead(peaks.Exceeded + at + c, PrefetchCells);
            const Mask valid = c + Lanes <= width ? Mask{0xFF}
                                                  : static_cast<Mask>((1u << (width - c)) - 1);
            const Vector hi = Add(high, low);
            largest = Max(largest, RaiseEight(hi, Add(Sub(high, hi), low), valid, at + c, *tally,
                                              peaks, *crossed));
        }
    }
    return _mm512_reduce_max_pd(largest);
}

}  // namespace

ORLENDA_AVX512 void VectorLattice::RaisePeaks(const double* hi, const double* lo,
                                              std::size_t width, WhiteTally& tally,
                                              std::size_t at, WhiteTally::Crossings& crossed)
{
    const WhiteTally::Arrays peaks = tally.ArraysAt(0);
    for (std::size_t c = 0; c < width; c += Lanes) {
        const Mask valid = c + Lanes <= width ? Mask{0xFF}
                                              : static_cast<Mask>((1u << (width - c)) - 1);
        RaiseEight(_mm512_maskz_loadu_pd(valid, hi + c), _mm512_maskz_loadu_pd(valid, lo + c),
                   valid, at + c, tally, peaks, crossed);
    }
}

namespace {

// For the tests: the fast way checked and, where it may be wrong, the exact way.
ORLENDA_AVX512 void NextStatesOfSplits(const double* const highs[5], const double* const lows[5],
                                       const double* signs, double* outH, double* outL)
{
    const Constants k;
    const Neighbourhood n{Load(highs[0]), Load(lows[0]), Load(highs[1]), Load(lows[1]),
                          Load(highs[2]), Load(lows[2]), Load(highs[3]), Load(lows[3]),
                          Load(highs[4]), Load(lows[4]), Load(signs)};
    Vector high, low;
    Mask near;
    FastFinish(FastSum(n, k), k, high, low, near);
    if (near != 0)
        ExactCells(n, k, high, low);
    Store(outH, high);
    Store(outL, low);
}

// A state's fixed split: F = x rounded to a multiple of 2^-20, f = x − F (exact).
void SplitFixed(long double x, double& high, double& low)
{
    const StatePair pair = SplitState(x);
    high = (pair.Hi + 0x1.8p32) - 0x1.8p32;
    low = (pair.Hi - high) + pair.Lo;
}

// A split as the pair the rest of the program keeps: hi = x rounded to double, lo = x − hi.
inline void PairOfSplit(double high, double low, double& hi, double& lo)
{
    hi = high + low;
    lo = (high - hi) + low;
}

}  // namespace

VectorLattice::VectorLattice(int columns, int rows)
    : Columns(columns > 0 && rows > 0 ? columns : 0), Rows(columns > 0 && rows > 0 ? rows : 0),
      Tally(static_cast<std::size_t>(Columns) * static_cast<std::size_t>(Rows))
{
    Vectors = (static_cast<std::size_t>(Columns) + Lanes - 1) / Lanes;
    // The row, its halo and a vector of padding past it (read by the vector after the last).
    Stride = (Offset + Vectors * Lanes + 2 * Lanes + 7) & ~std::size_t{7};
    const std::size_t plane = Stride * static_cast<std::size_t>(Rows);
    // Rows that start on a cache line: a vector load never straddles two.
    // Written first by Randomise (on the step's threads), not here.
    Storage.resize(4 * plane + 2 * Lanes);
    PlacePlanes();
    RowLargest.assign(static_cast<std::size_t>(Rows), 0.0);
}

double* VectorLattice::PlacePlanes()
{
    const std::size_t plane = Stride * static_cast<std::size_t>(Rows);
    double* base = Storage.data();
    while (reinterpret_cast<std::uintptr_t>(base) % 64 != 0)
        ++base;
    for (int g = 0; g < 2; ++g) {
        High[g] = base + (2 * g) * plane;
        Low[g] = base + (2 * g + 1) * plane;
    }
    return base;
}

VectorLattice::VectorLattice(const VectorLattice& other)
    : Columns(other.Columns), Rows(other.Rows), Vectors(other.Vectors), Stride(other.Stride),
      Storage(other.Storage), Current(other.Current), Threads(other.Threads),
      BlockLength(other.BlockLength), BlockFrom(other.BlockFrom), Bands(other.Bands),
      RowLargest(other.RowLargest), Tally(other.Tally)
{
    if (Storage.empty())
        return;
    // The planes lie as far past the storage's start as the original's did; the copy's first
    // cache line may lie elsewhere, so they move there.
    const auto from = static_cast<std::size_t>(other.High[0] - other.Storage.data());
    const double* base = PlacePlanes();
    const auto to = static_cast<std::size_t>(base - Storage.data());
    const std::size_t planes = 4 * Stride * static_cast<std::size_t>(Rows);
    if (from != to)
        std::memmove(Storage.data() + to, Storage.data() + from, planes * sizeof(double));
}

VectorLattice& VectorLattice::operator=(const VectorLattice& other)
{
    if (this != &other)
        *this = VectorLattice(other);
    return *this;
}

bool VectorLattice::Supported()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("fma");
}

std::uint64_t VectorLattice::Bytes(int columns, int rows)
{
    const auto vectors = (static_cast<std::uint64_t>(columns) + Lanes - 1) / Lanes;
    const std::uint64_t stride = Offset + vectors * Lanes + 2 * Lanes + 8;
    const auto cells = static_cast<std::uint64_t>(columns) * static_cast<std::uint64_t>(rows);
    return 4 * stride * static_cast<std::uint64_t>(rows) * sizeof(double) +
           cells * (2 * sizeof(double) + sizeof(std::uint16_t));
}

void VectorLattice::Randomise(SplitMix64& engine)
{
    Current = 0;
    MakeBands();
    const std::uint64_t start = engine.State;
    {
        std::vector<std::jthread> helpers;
        for (std::size_t b = 1; b < Bands.size(); ++b)
            helpers.emplace_back([this, b, start] { RandomiseBand(Bands[b], start); });
        RandomiseBand(Bands[0], start);
    }
    engine.State = SkipDraws(start, static_cast<std::uint64_t>(Columns) *
                                        static_cast<std::uint64_t>(Rows));
    Tally.Reset();
}

void VectorLattice::RandomiseBand(const Band& band, std::uint64_t start)
{
    const std::size_t width = static_cast<std::size_t>(Columns);
    for (int r = band.First; r < band.End; ++r) {
        // Each row's draws from their place on the generator, in scan order.
        SplitMix64 engine{SkipDraws(start, static_cast<std::uint64_t>(r) * width)};
        double* high = High[0] + At(0, r);
        double* low = Low[0] + At(0, r);
        for (std::size_t c = 0; c < width; ++c) {
            high[c] = engine.Sign();
            low[c] = 0.0;
        }
        high[-1] = high[width - 1];
        high[width] = high[0];
        low[-1] = low[width] = 0.0;
        // Everything else of the row's place, padding included, which steps read past a row's
        // end and fill with what they make there: it starts every run at 0 again.
        for (double* generation : {High[0], Low[0], High[1], Low[1]}) {
            double* row = generation + At(0, r);
            std::fill(row - Offset, row - 1, 0.0);
            std::fill(row + width + 1, row - Offset + Stride, 0.0);
        }
        for (double* generation : {High[1], Low[1]}) {
            double* row = generation + At(0, r);
            std::fill(row - 1, row + width + 1, 0.0);
        }
    }
}

bool VectorLattice::Holds(long double state)
{
    const long double units = state * 0x1p64L;  // exact: a power of two
    return std::fabs(state) <= 0x1p29L && units == std::nearbyint(units) &&
           !(state == 0.0L && std::signbit(state));
}

void VectorLattice::SetState(int column, int row, long double state)
{
    double high = 0.0, low = 0.0;
    SplitFixed(state, high, low);
    const std::size_t i = At(column, row);
    High[Current][i] = high;
    Low[Current][i] = low;
    // The row's copies of its first and last states, beside it.
    const std::size_t width = static_cast<std::size_t>(Columns);
    const std::size_t first = At(0, row);
    if (column == 0) {
        High[Current][first + width] = high;
        Low[Current][first + width] = low;
    }
    if (static_cast<std::size_t>(column) + 1 == width) {
        High[Current][first - 1] = high;
        Low[Current][first - 1] = low;
    }
}

long double VectorLattice::State(int column, int row) const
{
    const std::size_t i = At(column, row);
    return static_cast<long double>(High[Current][i]) + static_cast<long double>(Low[Current][i]);
}

void VectorLattice::MakeBands()
{
    const std::uint64_t cells =
        static_cast<std::uint64_t>(Columns) * static_cast<std::uint64_t>(Rows);
    const auto count = static_cast<int>(std::clamp<std::uint64_t>(
        std::min<std::uint64_t>(Threads, cells / BandCells), 1, static_cast<std::uint64_t>(Rows)));
    if (Bands.size() == static_cast<std::size_t>(count))
        return;
    Bands.assign(static_cast<std::size_t>(count), Band{});
    for (int b = 0; b < count; ++b) {
        Band& band = Bands[static_cast<std::size_t>(b)];
        band.First = Rows * b / count;
        band.End = Rows * (b + 1) / count;
        band.RowHi.assign(Vectors * Lanes, 0.0);
        band.RowLo.assign(Vectors * Lanes, 0.0);
        Tally.Prepare(band.Crossed);
    }
    Tally.SetThreads(static_cast<unsigned>(count));
}

void VectorLattice::SetThresholds(const std::vector<double>& thresholds)
{
    Tally.SetThresholds(thresholds);
    for (Band& band : Bands)
        Tally.Prepare(band.Crossed);
}

void VectorLattice::StepBand(Band& band, int from, std::uint64_t start)
{
    const int to = 1 - from;
    const std::size_t width = static_cast<std::size_t>(Columns);
    for (int r = band.First; r < band.End; ++r) {
        const int lower = r + 1 == Rows ? 0 : r + 1;
        const int upper = r == 0 ? Rows - 1 : r - 1;
        double* outH = High[to] + At(0, r);
        double* outL = Low[to] + At(0, r);
        // The peaks raised as the row is made.
        RowLargest[static_cast<std::size_t>(r)] =
            StepRow({High[from] + At(0, r), Low[from] + At(0, r), High[from] + At(0, lower),
                     Low[from] + At(0, lower), High[from] + At(0, upper), Low[from] + At(0, upper),
                     outH, outL, SkipDraws(start, static_cast<std::uint64_t>(r) * width)},
                    Vectors, &Tally, static_cast<std::size_t>(r) * width, width, &band.Crossed);
        outH[-1] = outH[width - 1];
        outL[-1] = outL[width - 1];
        outH[width] = outH[0];
        outL[width] = outL[0];
    }
}

void VectorLattice::ConsiderRow(Band& band, LargestState& largest, const double* high,
                                const double* low, double rowHi)
{
    const std::size_t width = static_cast<std::size_t>(Columns);
    for (std::size_t c = 0; c < width; ++c)
        PairOfSplit(high[c], low[c], band.RowHi[c], band.RowLo[c]);
    largest.Consider(band.RowHi.data(), band.RowLo.data(), width, rowHi);
}

long double VectorLattice::Step(SplitMix64& engine)
{
    const int from = Current;
    const int to = 1 - Current;
    Current = to;
    const std::size_t width = static_cast<std::size_t>(Columns);
    const std::uint64_t start = engine.State;
    MakeBands();
    {
        // The other bands on threads of their own, joined before the step goes on.
        std::vector<std::jthread> helpers;
        for (std::size_t b = 1; b < Bands.size(); ++b)
            helpers.emplace_back([this, b, from, start] { StepBand(Bands[b], from, start); });
        StepBand(Bands[0], from, start);
    }
    for (Band& band : Bands)
        Tally.AddCrossings(band.Crossed);
    engine.State = SkipDraws(start, static_cast<std::uint64_t>(Rows) * width);
    // The largest state, the first in scan order of equal magnitudes: only the rows whose
    // largest |hi| is the step's can hold it (rounding to double keeps the order of magnitudes).
    const double top = *std::max_element(RowLargest.begin(), RowLargest.end());
    if (!(top > 0.0))
        return 0.0L;
    LargestState largest;
    for (int r = 0; r < Rows; ++r)
        if (RowLargest[static_cast<std::size_t>(r)] == top)
            ConsiderRow(Bands[0], largest, High[to] + At(0, r), Low[to] + At(0, r), top);
    Tally.FinishStep();
    return largest.State;
}

void VectorLattice::StepBlockBand(Band& band, int from, std::uint64_t start, std::size_t levels)
{
    const int to = 1 - from;
    const std::size_t width = static_cast<std::size_t>(Columns);
    const std::uint64_t cells = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(Rows);
    const std::size_t ringRow = 2 * Stride;
    band.Rings.resize((levels - 1) * 3 * ringRow, 0.0);
    band.BlockCrossed.resize(levels);
    for (WhiteTally::Crossings& crossed : band.BlockCrossed)
        Tally.Prepare(crossed);
    band.BlockLargest.assign(levels, LargestState{});
    const long k = static_cast<long>(levels);
    const long rows = Rows;
    // Rows are numbered beyond the band's and the lattice's edges (the torus wraps them).
    const auto real = [rows](long row) { return static_cast<int>(((row % rows) + rows) % rows); };
    // Row `row` of step j of the block: step 0 the old generation, the last the new one, those
    // between in their step's ring.
    const auto rowOf = [&](long j, long row, double*& high, double*& low) {
        if (j == 0 || j == k) {
            const int generation = j == 0 ? from : to;
            high = High[generation] + At(0, real(row));
            low = Low[generation] + At(0, real(row));
            return;
        }
        double* slot = band.Rings.data() +
                       (static_cast<std::size_t>(j - 1) * 3 + static_cast<std::size_t>(((row % 3) + 3) % 3)) *
                           ringRow;
        high = slot + Offset;
        low = slot + Stride + Offset;
    };
    const long first = band.First, end = band.End;
    // A wavefront: row f of step 1, then row f − 1 of step 2, and so on; step j makes the rows
    // from k − j before the band to k − j after it, which step j + 1 reads.
    for (long f = first - k; f < end + 2 * k; ++f)
        for (long j = 1; j <= k; ++j) {
            const long row = f - (j - 1);
            if (row < first - (k - j) || row >= end + (k - j))
                continue;
            double *ownH, *ownL, *lowerH, *lowerL, *upperH, *upperL, *outH, *outL;
            rowOf(j - 1, row, ownH, ownL);
            rowOf(j - 1, row + 1, lowerH, lowerL);
            rowOf(j - 1, row - 1, upperH, upperL);
            rowOf(j, row, outH, outL);
            // The band's own rows raise their peaks as they are made.
            const bool own = row >= first && row < end;
            const double largestHi = StepRow(
                {ownH, ownL, lowerH, lowerL, upperH, upperL, outH, outL,
                 SkipDraws(start, static_cast<std::uint64_t>(j - 1) * cells +
                                      static_cast<std::uint64_t>(real(row)) * width)},
                Vectors, own ? &Tally : nullptr, static_cast<std::size_t>(real(row)) * width, width,
                &band.BlockCrossed[static_cast<std::size_t>(j - 1)]);
            outH[-1] = outH[width - 1];
            outL[-1] = outL[width - 1];
            outH[width] = outH[0];
            outL[width] = outL[0];
            // The step's largest state, in scan order.
            LargestState& largest = band.BlockLargest[static_cast<std::size_t>(j - 1)];
            if (own && largestHi >= largest.Hi && largestHi > 0.0)
                ConsiderRow(band, largest, outH, outL, largestHi);
        }
}

std::size_t VectorLattice::StepBlock(SplitMix64& engine, std::size_t count, const StepSeen& each)
{
    const std::uint64_t cells =
        static_cast<std::uint64_t>(Columns) * static_cast<std::uint64_t>(Rows);
    if (count <= 1 || BlockLength <= 1 || cells < BlockFrom) {
        // One step: the caller looks between steps (for a stop, say) as before.
        const long double largest = Step(engine);
        each(largest, Tally.Counts());
        return 1;
    }
    const std::size_t levels = std::min(count, BlockLength);
    const int from = Current;
    Current = 1 - Current;
    const std::uint64_t start = engine.State;
    MakeBands();
    {
        std::vector<std::jthread> helpers;
        for (std::size_t b = 1; b < Bands.size(); ++b)
            helpers.emplace_back(
                [this, b, from, start, levels] { StepBlockBand(Bands[b], from, start, levels); });
        StepBlockBand(Bands[0], from, start, levels);
    }
    for (std::size_t j = 0; j < levels; ++j) {
        // The first of the largest magnitudes in scan order: a later band's only where larger.
        LargestState largest;
        for (Band& band : Bands) {
            if (band.BlockLargest[j].Magnitude > largest.Magnitude)
                largest = band.BlockLargest[j];
            Tally.AddCrossings(band.BlockCrossed[j]);
        }
        if (largest.State == 0.0L) {
            engine.State = SkipDraws(start, (j + 1) * cells);
            each(0.0L, Tally.Counts());
            return j + 1;
        }
        Tally.FinishStep();
        each(largest.State, Tally.Counts());
    }
    engine.State = SkipDraws(start, levels * cells);
    return levels;
}

void VectorLattice::NextStates(std::size_t count, const long double* const neighbours[5],
                               const double* signs, long double* out)
{
    for (std::size_t i = 0; i < count; i += Lanes) {
        double highs[5][Lanes], lows[5][Lanes], outH[Lanes], outL[Lanes];
        for (int j = 0; j < 5; ++j)
            for (std::size_t lane = 0; lane < Lanes; ++lane)
                SplitFixed(neighbours[j][i + lane], highs[j][lane], lows[j][lane]);
        const double* const h[5] = {highs[0], highs[1], highs[2], highs[3], highs[4]};
        const double* const l[5] = {lows[0], lows[1], lows[2], lows[3], lows[4]};
        NextStatesOfSplits(h, l, signs + i, outH, outL);
        for (std::size_t lane = 0; lane < Lanes; ++lane)
            out[i + lane] = static_cast<long double>(outH[lane]) + static_cast<long double>(outL[lane]);
    }
}
