#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "WorkShare.h"
#include "model/RandomSource.h"
#include "model/VectorLattice.h"
#include "VectorKernelsUnderTest.h"

// The vector kernel's arithmetic against the extended arithmetic it stands for,
// sign + ((((own + left) + right) + lower) + upper) / 5 with every operation rounded to 64 bits,
// on millions of neighbourhoods built to meet its edges: partial sums within a tail's reach of a
// power of two, fifths near a power of two, results near a power of two and cancelling to 0,
// magnitudes near 2^-64 and near the split's bound of 2^30.

namespace {

constexpr Extended Finest = Extended(0x1p-64);   // every state is a multiple of this
constexpr Extended Coarse = Extended(0x1p-20);   // the grid of a split's high part
constexpr Extended MostState = Extended(0x1p30);  // states stay below this in magnitude

struct Neighbourhood {
    Extended State[5];  // own, left, right, lower, upper
    double Sign;
};

// How a split's tails lean: against the sum's sign by nearly all they can (−2^-21 for a positive
// sum), with it, or anywhere.
enum class Tails { Inward, Outward, Anywhere };

class Cases {
public:
    explicit Cases(std::uint64_t seed) : Random{seed} {}

    std::uint64_t Next() { return Random.Next(); }
    // A whole number from `low` to `high`.
    long long Between(long long low, long long high)
    {
        return low + static_cast<long long>(Next() % static_cast<std::uint64_t>(high - low + 1));
    }
    double Sign() { return Next() % 2 ? 1.0 : -1.0; }

    // Five states whose first `parts` high parts add up to `target` (on the 2^-20 grid), the
    // rest with high parts of 0, every tail leaning as asked.
    Neighbourhood Around(Extended target, int parts, Tails tails)
    {
        Neighbourhood n{};
        Extended rest = NearestWhole(target / Coarse) * Coarse;
        for (int i = 0; i < 5; ++i) {
            Extended high = 0;
            if (i + 1 == parts) {
                high = rest;
            } else if (i < parts) {
                // A random share of what is left, on the high parts' grid.
                const Extended share =
                    rest * static_cast<Extended>(Between(-1024, 2048)) / Extended(1024.0);
                high = NearestWhole(share / Coarse) * Coarse;
            }
            rest -= high;
            const Extended toward = target < 0 ? Extended(1.0) : -Extended(1.0);
            const Extended slack = static_cast<Extended>(Next() % (1u << 12)) * Finest;
            Extended tail = 0;
            switch (tails) {
            case Tails::Inward: tail = toward * (Extended(0x1p-21) - slack); break;
            case Tails::Outward: tail = -toward * (Extended(0x1p-21) - slack); break;
            case Tails::Anywhere:
                tail = static_cast<Extended>(static_cast<std::int64_t>(Next()) >> 20) * Finest;
                break;
            }
            n.State[i] = OnFinestGrid(high + tail);
        }
        n.Sign = Sign();
        return n;
    }

    // A state's value as a lattice holds it: 64 bits, on the 2^-64 grid, below 2^30.
    static Extended OnFinestGrid(Extended x)
    {
        x = NearestWhole(x / Finest) * Finest;
        return AbsoluteValue(x) < MostState ? x : SignBitOf(x) ? -(MostState - 1) : MostState - 1;
    }

private:
    SplitMix64 Random;
};

Extended Expected(const Neighbourhood& n)
{
    Extended sum = n.State[0];
    for (int i = 1; i < 5; ++i)
        sum += n.State[i];
    return static_cast<Extended>(n.Sign) + sum / Extended(5.0);
}

// An extended real's bits: its significand, then its sign and exponent.
std::string Bits(Extended x)
{
    std::uint64_t significand = 0;
    std::uint16_t signExponent = 0;
    std::memcpy(&significand, &x, sizeof significand);
    std::memcpy(&signExponent, reinterpret_cast<const char*>(&x) + sizeof significand,
                sizeof signExponent);
    char text[32];
    std::snprintf(text, sizeof text, "%04x:%016llx", signExponent,
                  static_cast<unsigned long long>(significand));
    return text;
}

// The kernel's results for all, compared; the first few differences described.
std::string Differences(const VectorKernel& kernel, const std::vector<Neighbourhood>& cases)
{
    const std::size_t count = (cases.size() + 7) / 8 * 8;
    std::vector<Extended> states[5];
    std::vector<double> signs(count, 1.0);
    for (auto& column : states)
        column.assign(count, Extended(0.0));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        for (int j = 0; j < 5; ++j)
            states[j][i] = cases[i].State[j];
        signs[i] = cases[i].Sign;
    }
    const Extended* const neighbours[5] = {states[0].data(), states[1].data(),
                                               states[2].data(), states[3].data(),
                                               states[4].data()};
    std::vector<Extended> out(count);
    VectorLattice::NextStates(kernel, count, neighbours, signs.data(), out.data());
    std::string report;
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < cases.size(); ++i)
        if (out[i] != Expected(cases[i]) && ++wrong <= 3) {
            char line[256];
            const Neighbourhood& n = cases[i];
            std::snprintf(line, sizeof line, "case %zu: %s %s %s %s %s sign %g: %s, not %s\n", i,
                          Bits(n.State[0]).c_str(), Bits(n.State[1]).c_str(),
                          Bits(n.State[2]).c_str(), Bits(n.State[3]).c_str(),
                          Bits(n.State[4]).c_str(), n.Sign, Bits(out[i]).c_str(),
                          Bits(Expected(n)).c_str());
            report += line;
        }
    if (wrong > 0)
        report += std::to_string(wrong) + " of " + std::to_string(cases.size()) + " differ\n";
    return report;
}

class VectorArithmeticTest : public OnEachVectorKernel {};
ORLENDA_EACH_VECTOR_KERNEL(VectorArithmeticTest);

}  // namespace

TEST_P(VectorArithmeticTest, EdgesInTheirMillionsAgreeWithExtendedArithmetic)
{
    Cases make(31);
    std::vector<Neighbourhood> cases;
    const auto power = [&](int lowest, int highest) {
        return Scaled(Extended(1.0), static_cast<int>(make.Between(lowest, highest)));
    };
    // A partial sum's high part a few 2^-20 from a power of two, its tails leaning across it:
    // the grid of the exact sum is not the high part's.
    for (int i = 0; i < WorkShared(1'500'000); ++i) {
        const Extended target = make.Sign() * power(-3, 27) +
                                   static_cast<Extended>(make.Between(-9, 9)) * Coarse;
        const Tails tails = i % 4 == 3 ? Tails::Anywhere : i % 4 == 2 ? Tails::Outward : Tails::Inward;
        cases.push_back(make.Around(target, static_cast<int>(make.Between(2, 5)), tails));
    }
    // Sums near five times a power of two: fifths near a power of two, either side.
    for (int i = 0; i < WorkShared(600'000); ++i) {
        const Extended fifth = make.Sign() * power(-4, 26);
        const Extended target =
            5 * fifth + static_cast<Extended>(make.Between(-40, 40)) * Coarse;
        cases.push_back(make.Around(target, static_cast<int>(make.Between(1, 5)),
                                    static_cast<Tails>(i % 3)));
    }
    // Fifths that bring the sign near a power of two or near 0: ±1 + q near 0, ±2^-m and ±2^m.
    for (int i = 0; i < WorkShared(600'000); ++i) {
        const double sign = make.Sign();
        const Extended result = i % 3 == 0 ? Extended(0.0) : make.Sign() * power(-30, 27);
        const Extended q = result - sign + static_cast<Extended>(make.Between(-3, 3)) * Coarse;
        Neighbourhood n = make.Around(5 * q, static_cast<int>(make.Between(1, 5)),
                                      static_cast<Tails>(i % 3));
        n.Sign = sign;
        cases.push_back(n);
    }
    // Magnitudes near 2^-64, and near the split's bound.
    for (int i = 0; i < 300'000; ++i) {
        Neighbourhood n{};
        for (Extended& state : n.State)
            state = i % 2 == 0
                        ? static_cast<Extended>(make.Between(-4096, 4096)) * Finest
                        : Cases::OnFinestGrid(make.Sign() * (MostState - power(0, 29) *
                                              static_cast<Extended>(make.Between(0, 1024)) / Extended(1024.0) -
                                              static_cast<Extended>(make.Next() % 4096) * Finest));
        n.Sign = make.Sign();
        cases.push_back(n);
    }
    EXPECT_EQ(Differences(*Kernel(), cases), "");
}
