// A row of a step, a vector of cells at a time, then the peaks of its cells raised to their new
// states: the loops around CellArithmetic-inl.h's arithmetic. Compiled once for every
// instruction set the vector library targets (included by VectorKernels.cpp).

#if defined(ORLENDA_MODEL_ROW_PASS_INL_H) == defined(HWY_TARGET_TOGGLE)
#ifdef ORLENDA_MODEL_ROW_PASS_INL_H
#undef ORLENDA_MODEL_ROW_PASS_INL_H
#else
#define ORLENDA_MODEL_ROW_PASS_INL_H
#endif

#include <hwy/cache_control.h>
#include <hwy/highway.h>

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "model/CellArithmetic-inl.h"
#include "model/Draws-inl.h"
#include "model/WhiteTally.h"
#include "model/VectorKernels.h"

// Nothing for the library's fallbacks without a vector unit: the x87 lattice serves there.
#if HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
HWY_BEFORE_NAMESPACE();
namespace orlenda {
namespace HWY_NAMESPACE {

// The most doubles a vector of this instruction set may hold.
constexpr std::size_t MostLanes = HWY_MAX_BYTES / sizeof(double);

// Whether this instruction set loads and stores the lanes of a mask alone, never touching the
// others' memory (so that a row's last cells, fewer than a vector, go the vector's way too), and
// whether its masked stores are fast (AVX2's take many times a store's time on AMD's processors).
constexpr bool MaskedMemory = HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL ||
                             HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_SVE ||
                             HWY_TARGET == HWY_SVE2;
constexpr bool FastMaskedStores = MaskedMemory && HWY_TARGET != HWY_AVX2;

// The splits of a vector of cells' neighbourhoods, lane i from place c + i: in a row of a lattice
// (RowOfCells: left and right beside each cell in its own arrays, fewer pointers for the loop to
// keep), or in arrays of their own (NeighbourPlaces: for the tests of the arithmetic).
template <typename Places>
struct NeighbourLoads {
    const Places& At;
    static constexpr bool Beside = std::is_same_v<Places, RowOfCells>;

    static HWY_INLINE Vector Load(const double* from) { return hn::LoadU(Doubles(), from); }
    HWY_INLINE Vector OwnH(std::size_t c) const { return Load(At.OwnH + c); }
    HWY_INLINE Vector OwnL(std::size_t c) const { return Load(At.OwnL + c); }
    HWY_INLINE Vector LowerH(std::size_t c) const { return Load(At.LowerH + c); }
    HWY_INLINE Vector LowerL(std::size_t c) const { return Load(At.LowerL + c); }
    HWY_INLINE Vector UpperH(std::size_t c) const { return Load(At.UpperH + c); }
    HWY_INLINE Vector UpperL(std::size_t c) const { return Load(At.UpperL + c); }
    HWY_INLINE Vector LeftH(std::size_t c) const
    {
        if constexpr (Beside)
            return Load(At.OwnH + c - 1);
        else
            return Load(At.LeftH + c);
    }
    HWY_INLINE Vector LeftL(std::size_t c) const
    {
        if constexpr (Beside)
            return Load(At.OwnL + c - 1);
        else
            return Load(At.LeftL + c);
    }
    HWY_INLINE Vector RightH(std::size_t c) const
    {
        if constexpr (Beside)
            return Load(At.OwnH + c + 1);
        else
            return Load(At.RightH + c);
    }
    HWY_INLINE Vector RightL(std::size_t c) const
    {
        if constexpr (Beside)
            return Load(At.OwnL + c + 1);
        else
            return Load(At.RightL + c);
    }
};

// The cells of a stretch of a row whose peaks passed the level threshold above their level,
// gathered a vector at a time without a branch, then counted by the tally a cell at a time
// (CountInto). Where thresholds lie close together, peaks pass one in many vectors, at random: a
// branch on each vector's would go either way as often.
struct PassedCells {
    static constexpr std::size_t Capacity = 256;
    std::int64_t Cells[Capacity + MostLanes];
    std::size_t Count = 0;

    // Whether another vector's may not fit.
    bool Full() const { return Count + MostLanes > Capacity; }
    // Counts the crossings of the cells gathered, from the peaks they were raised to: each
    // cell's new level found among the next level thresholds up a vector at a time, without a
    // branch where it is less than a vector above the level passed (a peak's rise past how
    // many of them is as random as whether it passes one).
    void CountInto(WhiteTally& tally, const WhiteTally::Arrays& peaks,
                   WhiteTally::Crossings& crossed)
    {
        static_assert(MostLanes <= WhiteTally::FarAbove);
        const Doubles d;
        for (std::size_t i = 0; i < Count; ++i) {
            const auto cell = static_cast<std::size_t>(Cells[i]);
            const Vector magnitude = hn::Set(d, peaks.Hi[cell]);
            // Exceeds, lane by lane: an equal |hi| exceeds where the turned lo is positive.
            const Mask equalExceeds = hn::FirstN(d, peaks.Lo[cell] > 0.0 ? hn::Lanes(d) : 0);
            const std::size_t before = peaks.Levels[cell];
            std::size_t after = before + 1;
            for (;;) {
                const Vector above = hn::LoadU(d, peaks.NextUp + after);
                const Mask exceeded = hn::Or(hn::Gt(magnitude, above),
                                             hn::And(equalExceeds, hn::Eq(magnitude, above)));
                // The thresholds ascend: those exceeded come first.
                const std::size_t passed = hn::CountTrue(d, exceeded);
                after += passed;
                if (HWY_LIKELY(passed < hn::Lanes(d)))
                    break;
            }
            tally.Climb(cell, before, after, crossed);
        }
        Count = 0;
    }
};

// The peaks of a vector of cells (the row's own, from cell `at` on: all its lanes where `Whole`,
// else the lanes `valid`, the first `count`) raised to their new states (as pairs hi, lo) where
// these are larger, as the tally's reference (WhiteTally::RaiseCells) compares them. A raised peak
// is compared with the level threshold above its level, gathered by it; the cells that passed it
// join `passed`, to be counted by the tally. Returns the new magnitudes' |hi| (0 outside
// `valid`).
template <bool Whole>
HWY_INLINE Vector RaiseLanes(Vector hi, Vector lo, Mask valid, std::size_t count, std::size_t at,
                             const WhiteTally::Arrays& peaks, PassedCells& passedCells)
{
    const Doubles d;
    const auto load = [&](const double* from) HWY_ATTR {
        if constexpr (Whole)
            return hn::LoadU(d, from);
        else
            return hn::MaskedLoad(valid, d, from);
    };
    Vector magnitude = hn::AndNot(SignBit(), hi);
    if constexpr (!Whole)
        magnitude = hn::IfThenElseZero(valid, magnitude);
    // lo turned with hi's sign, so that the magnitude is |hi| + it.
    const Vector oriented = hn::Xor(lo, hn::And(hi, SignBit()));
    const Vector oldHi = load(peaks.Hi + at);
    // Most cells are below their peaks (the lanes outside `valid` are 0 against 0: not risen).
    const Mask reached = Whole ? hn::Ge(magnitude, oldHi) : hn::And(valid, hn::Ge(magnitude, oldHi));
    if (HWY_LIKELY(hn::AllFalse(d, reached)))
        return magnitude;
    Mask rises = hn::Gt(magnitude, oldHi);
    // Only an equal |hi| needs the lo.
    const Mask level = hn::And(reached, hn::Eq(magnitude, oldHi));
    if (!hn::AllFalse(d, level))
        rises = hn::Or(rises, hn::And(level, hn::Gt(oriented, load(peaks.Lo + at))));
    if (FastMaskedStores || !Whole) {
        hn::BlendedStore(magnitude, rises, d, peaks.Hi + at);
        hn::BlendedStore(oriented, rises, d, peaks.Lo + at);
    } else {
        // The vector's peaks as they are where they do not rise (every lane the row's own).
        hn::StoreU(hn::IfThenElse(rises, magnitude, oldHi), d, peaks.Hi + at);
        hn::StoreU(hn::IfThenElse(rises, oriented, hn::LoadU(d, peaks.Lo + at)), d, peaks.Lo + at);
    }
    // Each raised peak against the level threshold above its level.
    const hn::Rebind<std::uint16_t, Doubles> counts;
    std::uint16_t few[MostLanes] = {};
    const std::uint16_t* levels = peaks.Levels + at;
    if constexpr (!Whole) {
        std::copy(levels, levels + count, few);
        levels = few;
    }
    const auto above = hn::PromoteTo(hn::RebindToSigned<Doubles>(),
                                     hn::PromoteTo(hn::Rebind<std::int32_t, Doubles>(),
                                                   hn::LoadU(counts, levels)));
    const Vector next = hn::GatherIndex(d, peaks.NextUp, above);
    const Mask passed =
        hn::And(rises, hn::Or(hn::Gt(magnitude, next),
                              hn::And(hn::Eq(magnitude, next), hn::Gt(oriented, hn::Zero(d)))));
    const hn::RebindToSigned<Doubles> places;
    passedCells.Count += hn::CompressStore(hn::Iota(places, static_cast<std::int64_t>(at)),
                                           hn::RebindMask(places, passed), places,
                                           passedCells.Cells + passedCells.Count);
    return magnitude;
}

// Raises the peaks of the vector of cells at `c` of a row (`width` cells from `at` on) to their
// new states, a split (high, low). A row's last cells, fewer than a vector, go the tally's own
// way where masked loads might touch the next row's memory.
HWY_INLINE Vector RaiseVector(Vector high, Vector low, std::size_t at, std::size_t c,
                              std::size_t width, WhiteTally& tally,
                              const WhiteTally::Arrays& peaks, PassedCells& passed,
                              WhiteTally::Crossings& crossed)
{
    const Doubles d;
    const Vector hi = hn::Add(high, low);
    const Vector lo = hn::Add(hn::Sub(high, hi), low);
    if (HWY_LIKELY(c + hn::Lanes(d) <= width))
        return RaiseLanes<true>(hi, lo, hn::FirstN(d, hn::Lanes(d)), hn::Lanes(d), at + c, peaks,
                                passed);
    const std::size_t count = width - c;
    if constexpr (MaskedMemory) {
        return RaiseLanes<false>(hi, lo, hn::FirstN(d, count), count, at + c, peaks, passed);
    } else {
        double his[MostLanes], los[MostLanes];
        hn::StoreU(hi, d, his);
        hn::StoreU(lo, d, los);
        tally.RaiseCells(his, los, at + c, count, crossed);
        return hn::IfThenElseZero(hn::FirstN(d, count), hn::Abs(hi));
    }
}

// How far ahead of the cells a step makes their tally arrays are fetched (the distance that ran
// fastest on 2048 × 2048; see the performance page).
constexpr std::size_t PrefetchCells = 128;

// Asks for the cache line of an address that may lie past an array's end (a hint, never an
// access).
template <typename T>
HWY_INLINE void FetchAhead(const T* from, std::size_t ahead)
{
    hwy::Prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(from) +
                                                ahead * sizeof(T)));
}

// One row of a step, the sums of the next vector formed beside the fifths of this one; the new
// states stored as pairs.
HWY_INLINE void PassRow(const RowOfCells& row, std::size_t vectors)
{
    const Doubles d;
    const std::size_t lanes = hn::Lanes(d);
    const NeighbourLoads<RowOfCells> places{row};
    const WordVector laneDraws = LaneDraws();
    Vector nextHigh = hn::Zero(d), nextLow = nextHigh;
    Mask nextNear = hn::FirstN(d, 0);
    FastSum(places, 0, nextHigh, nextLow, nextNear);
    for (std::size_t v = 0; v < vectors; ++v) {
        const std::size_t c = v * lanes;
        const Vector sumHigh = nextHigh, sumLow = nextLow;
        Mask near = nextNear;
        // One vector past the row reads its padding, and is not used.
        FastSum(places, c + lanes, nextHigh, nextLow, nextNear);
        const Vector sign = Signs(row.Draws + c * SplitMix64::Increment, laneDraws);
        Vector high = sumHigh, low = sumLow;
        FastFinish(sumHigh, sumLow, sign, high, low, near);
        if (HWY_UNLIKELY(!hn::AllFalse(d, near)))
            ExactCells(places, c, sign, high, low);
        hn::StoreU(high, d, row.OutH + c);
        hn::StoreU(low, d, row.OutL + c);
    }
}

// The peaks of a row's cells raised to the new states its pass stored: its largest magnitude.
// A pass of its own, after the row's: the step's loop then keeps fewer vectors live (AVX2 has
// 16 registers) and none of the peaks' rare paths, which is faster with every target (the
// performance page has the figures).
HWY_INLINE double RaiseStoredRow(const RowOfCells& row, std::size_t vectors, WhiteTally& tally,
                                 std::size_t at, std::size_t width, WhiteTally::Crossings& crossed)
{
    const Doubles d;
    const WhiteTally::Arrays peaks = tally.ArraysAt(0);
    Vector largest = hn::Zero(d);
    PassedCells passed;
    for (std::size_t v = 0; v < vectors; ++v) {
        const std::size_t c = v * hn::Lanes(d);
        // The arrays a rising peak needs, fetched ahead: a large lattice's are not in the cache,
        // and the rare path stalls on them.
        FetchAhead(peaks.Lo + at + c, PrefetchCells);
        FetchAhead(peaks.Levels + at + c, PrefetchCells);
        largest = hn::Max(largest, RaiseVector(hn::LoadU(d, row.OutH + c),
                                               hn::LoadU(d, row.OutL + c), at, c, width, tally,
                                               peaks, passed, crossed));
        if (passed.Full())
            passed.CountInto(tally, peaks, crossed);
    }
    passed.CountInto(tally, peaks, crossed);
    return hn::GetLane(hn::MaxOfLanes(d, largest));
}

double StepRow(const RowOfCells& row, std::size_t vectors, const RowPeaks* peaks)
{
    PassRow(row, vectors);
    return peaks != nullptr ? RaiseStoredRow(row, vectors, peaks->Tally, peaks->At, peaks->Width,
                                             peaks->Crossed)
                            : 0.0;
}

double RaisePeaks(const double* hi, const double* lo, std::size_t width, WhiteTally& tally,
                  std::size_t at, WhiteTally::Crossings& crossed)
{
    const Doubles d;
    const std::size_t lanes = hn::Lanes(d);
    const WhiteTally::Arrays peaks = tally.ArraysAt(0);
    Vector largest = hn::Zero(d);
    PassedCells passed;
    std::size_t c = 0;
    for (; c + lanes <= width; c += lanes) {
        largest = hn::Max(largest, RaiseVector(hn::LoadU(d, hi + c), hn::LoadU(d, lo + c), at, c,
                                               width, tally, peaks, passed, crossed));
        if (passed.Full())
            passed.CountInto(tally, peaks, crossed);
    }
    if (c < width) {
        // The last cells, fewer than a vector, from a copy: the arrays may end with them.
        double his[MostLanes] = {}, los[MostLanes] = {};
        std::copy(hi + c, hi + width, his);
        std::copy(lo + c, lo + width, los);
        largest = hn::Max(largest, RaiseVector(hn::LoadU(d, his), hn::LoadU(d, los), at, c, width,
                                               tally, peaks, passed, crossed));
    }
    passed.CountInto(tally, peaks, crossed);
    return hn::GetLane(hn::MaxOfLanes(d, largest));
}

void NextStates(std::size_t count, const NeighbourPlaces& arrays, const double* signs,
                double* outH, double* outL)
{
    const Doubles d;
    const NeighbourLoads<NeighbourPlaces> places{arrays};
    for (std::size_t c = 0; c < count; c += hn::Lanes(d)) {
        Vector high = hn::Zero(d), low = high;
        Mask near = hn::FirstN(d, 0);
        FastSum(places, c, high, low, near);
        const Vector sign = hn::LoadU(d, signs + c);
        FastFinish(high, low, sign, high, low, near);
        if (!hn::AllFalse(d, near))
            ExactCells(places, c, sign, high, low);
        hn::StoreU(high, d, outH + c);
        hn::StoreU(low, d, outL + c);
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace orlenda
HWY_AFTER_NAMESPACE();
#endif  // a vector target

#endif
