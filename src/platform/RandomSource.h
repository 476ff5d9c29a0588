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

// A small uniform pseudo-random generator (splitmix64): one 64-bit state.
struct SplitMix64 {
    std::uint64_t State = 0;

    std::uint64_t Next()
    {
        std::uint64_t z = (State += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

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
