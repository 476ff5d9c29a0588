// The signs of a vector of cells' draws, each a mix of the generator's state as SplitMix64 makes
// it: the vector's way where the instruction set multiplies 64-bit words, else the scalar unit's.
// Compiled once for every instruction set the vector library targets (included by
// RowPass-inl.h).

#if defined(ORLENDA_MODEL_DRAWS_INL_H) == defined(HWY_TARGET_TOGGLE)
#ifdef ORLENDA_MODEL_DRAWS_INL_H
#undef ORLENDA_MODEL_DRAWS_INL_H
#else
#define ORLENDA_MODEL_DRAWS_INL_H
#endif

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

#include "model/CellArithmetic-inl.h"
#include "model/RandomSource.h"

// Nothing for the library's fallbacks without a vector unit: the x87 lattice serves there.
#if HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
HWY_BEFORE_NAMESPACE();
namespace orlenda {
namespace HWY_NAMESPACE {

// The signs of a vector's draws: lane i takes the generator's state `state` moved on by i + 1
// steps of its increment, mixed; +1 where the mix's top bit is 1, else −1.
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL || HWY_TARGET == HWY_SVE || \
    HWY_TARGET == HWY_SVE2
// With 64-bit products in the vector unit: mixed there, lane i moved on by laneDraws[i].
HWY_INLINE WordVector LaneDraws()
{
    return hn::Mul(hn::Iota(Words(), 1), hn::Set(Words(), SplitMix64::Increment));
}

HWY_INLINE Vector Signs(std::uint64_t state, WordVector laneDraws)
{
    const WordVector states = hn::Add(hn::Set(Words(), state), laneDraws);
    WordVector z = hn::Mul(hn::Xor(states, hn::ShiftRight<30>(states)),
                           hn::Set(Words(), 0xBF58476D1CE4E5B9ull));
    z = hn::Mul(hn::Xor(z, hn::ShiftRight<27>(z)), hn::Set(Words(), 0x94D049BB133111EBull));
    // (~z & sign bit) | the bits of 1.0; the mix's last shift leaves its top bit as it is.
    return hn::BitCast(Doubles(), hn::Or(hn::AndNot(z, hn::Set(Words(), 0x8000000000000000ull)),
                                         hn::Set(Words(), 0x3FF0000000000000ull)));
}
#else
// Without them (AVX2, NEON: a 64-bit product would take three 32-bit ones and their sums): mixed
// by the scalar unit, which the vector arithmetic leaves idle, and the signs of the lanes' top
// bits looked up, a vector of ±1 for each pattern.
constexpr std::size_t SignLanes = HWY_LANES(double);

struct SignPatterns {
    alignas(64) double Signs[(std::size_t{1} << SignLanes) * SignLanes];
    constexpr SignPatterns() : Signs()
    {
        for (std::size_t bits = 0; bits < (std::size_t{1} << SignLanes); ++bits)
            for (std::size_t lane = 0; lane < SignLanes; ++lane)
                Signs[bits * SignLanes + lane] = ((bits >> lane) & 1) != 0 ? 1.0 : -1.0;
    }
};
constexpr SignPatterns Patterns;

HWY_INLINE WordVector LaneDraws() { return hn::Zero(Words()); }

HWY_INLINE Vector Signs(std::uint64_t state, WordVector)
{
    std::size_t bits = 0;
    for (std::size_t lane = 0; lane < SignLanes; ++lane) {
        state += SplitMix64::Increment;
        bits |= static_cast<std::size_t>(MixBits(state) >> 63) << lane;
    }
    return hn::Load(Doubles(), Patterns.Signs + bits * SignLanes);
}
#endif

}  // namespace HWY_NAMESPACE
}  // namespace orlenda
HWY_AFTER_NAMESPACE();
#endif  // a vector target

#endif
