#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

// Where a fresh seed comes from. The program takes it from a high-resolution clock; tests
// give a fixed one so that a run can be replayed.
using SeedSource = std::function<std::uint64_t()>;

inline std::uint64_t ClockSeed()
{
    return static_cast<std::uint64_t>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count());
}

// The output mix of the generator below: a bijection of 64-bit words that takes 0 to 0.
constexpr std::uint64_t MixBits(std::uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A small uniform pseudo-random generator (splitmix64): one 64-bit state.
struct SplitMix64 {
    static constexpr std::uint64_t Increment = 0x9E3779B97F4A7C15ull;
    std::uint64_t State = 0;

    std::uint64_t Next() { return MixBits(State += Increment); }

    // +1 or -1, each with probability one half: one draw.
    int Sign() { return static_cast<int>(Next() >> 63) * 2 - 1; }
};

// The program's random source: the generator and where its seeds come from.
class RandomSource {
public:
    explicit RandomSource(SeedSource seedSource = ClockSeed) : Seeds(std::move(seedSource))
    {
        Reseed();
    }

    // Re-seeds from the seed source.
    void Reseed() { Engine.State = Seeds(); }

    std::uint64_t Next() { return Engine.Next(); }
    int Sign() { return Engine.Sign(); }

    SplitMix64 Engine;

private:
    SeedSource Seeds;
};

// Where run `run` of a set of runs started from `seed` begins: 2^RunStreamBits draws after the
// start of run `run` − 1 on the generator's single cycle of 2^64 states, that is the seed moved
// on by run · 2^RunStreamBits steps of the generator's increment. Run 0 takes the seed itself
// and so repeats the window's run from that seed. Runs of a set never share a draw as long as
// no run takes more than 2^RunStreamBits draws and there are at most 2^(64 − RunStreamBits)
// runs; a run's numbers depend on the seed and its number alone.
constexpr int RunStreamBits = 36;
constexpr std::uint64_t MostRunsInASet = std::uint64_t{1} << (64 - RunStreamBits);
constexpr std::uint64_t MostDrawsInARun = std::uint64_t{1} << RunStreamBits;

// The generator's state `draws` draws after `state` (all arithmetic modulo 2^64).
constexpr std::uint64_t SkipDraws(std::uint64_t state, std::uint64_t draws)
{
    return state + draws * SplitMix64::Increment;
}

constexpr std::uint64_t RunSeed(std::uint64_t seed, std::uint64_t run)
{
    return SkipDraws(seed, run << RunStreamBits);
}
