#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "model/RandomSource.h"
#include "model/VectorLattice.h"
#include "VectorKernelsUnderTest.h"

// The vector kernel's arithmetic against the extended arithmetic it stands for,
// sign + ((((own + left) + right) + lower) + upper) / 5 with every operation rounded to 64 bits,
// on millions of neighbourhoods built to meet its edges: partial sums within a tail's reach of a
// power of two, fifths near a power of two, results near a power of two and cancelling to 0,
// magnitudes near 2^-64 and near the split's bound of 2^30.

namespace {

constexpr long double Finest = 0x1p-64L;   // every state is a multiple of this
constexpr long double Coarse = 0x1p-20L;   // the grid of a split's high part
constexpr long double MostState = 0x1p30L;  // states stay below this in magnitude

struct Neighbourhood {
    long double State[5];  // own, left, right, lower, upper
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
    Neighbourhood Around(long double target, int parts, Tails tails)
    {
        Neighbourhood n{};
        long double rest = std::nearbyint(target / Coarse) * Coarse;
        for (int i = 0; i < 5; ++i) {
            long double high = 0;
            if (i + 1 == parts) {
                high = rest;
            } else if (i < parts) {
                // A random share of what is left, on the high parts' grid.
                const long double share =
                    rest * static_cast<long double>(Between(-1024, 2048)) / 1024.0L;
                high = std::nearbyint(share / Coarse) * Coarse;
            }
            rest -= high;
            const long double toward = target < 0 ? 1.0L : -1.0L;
            const long double slack = static_cast<long double>(Next() % (1u << 12)) * Finest;
            long double tail = 0;
            switch (tails) {
            case Tails::Inward: tail = toward * (0x1p-21L - slack); break;
            case Tails::Outward: tail = -toward * (0x1p-21L - slack); break;
            case Tails::Anywhere:
                tail = static_cast<long double>(static_cast<std::int64_t>(Next()) >> 20) * Finest;
                break;
            }
            n.State[i] = OnFinestGrid(high + tail);
        }
        n.Sign = Sign();
        return n;
    }

    // A state's value as a lattice holds it: 64 bits, on the 2^-64 grid, below 2^30.
    static long double OnFinestGrid(long double x)
    {
        x = std::nearbyint(x / Finest) * Finest;
        return std::fabs(x) < MostState ? x : std::copysign(MostState - 1, x);
    }

private:
    SplitMix64 Random;
};

long double Expected(const Neighbourhood& n)
{
    long double sum = n.State[0];
    for (int i = 1; i < 5; ++i)
        sum += n.State[i];
    return static_cast<long double>(n.Sign) + sum / 5.0L;
}

// The kernel's results for all, compared; the first few differences described.
std::string Differences(const VectorKernel& kernel, const std::vector<Neighbourhood>& cases)
{
    const std::size_t count = (cases.size() + 7) / 8 * 8;
    std::vector<long double> states[5];
    std::vector<double> signs(count, 1.0);
    for (auto& column : states)
        column.assign(count, 0.0L);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        for (int j = 0; j < 5; ++j)
            states[j][i] = cases[i].State[j];
        signs[i] = cases[i].Sign;
    }
    const long double* const neighbours[5] = {states[0].data(), states[1].data(),
                                               states[2].data(), states[3].data(),
                                               states[4].data()};
    std::vector<long double> out(count);
    VectorLattice::NextStates(kernel, count, neighbours, signs.data(), out.data());
    std::string report;
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < cases.size(); ++i)
        if (out[i] != Expected(cases[i]) && ++wrong <= 3) {
            char line[256];
            const Neighbourhood& n = cases[i];
            std::snprintf(line, sizeof line, "case %zu: %La %La %La %La %La sign %g: %La, not %La\n",
                          i, n.State[0], n.State[1], n.State[2], n.State[3], n.State[4], n.Sign,
                          out[i], Expected(n));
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
        return std::ldexp(1.0L, static_cast<int>(make.Between(lowest, highest)));
    };
    // A partial sum's high part a few 2^-20 from a power of two, its tails leaning across it:
    // the grid of the exact sum is not the high part's.
    for (int i = 0; i < 1'500'000; ++i) {
        const long double target = make.Sign() * power(-3, 27) +
                                   static_cast<long double>(make.Between(-9, 9)) * Coarse;
        const Tails tails = i % 4 == 3 ? Tails::Anywhere : i % 4 == 2 ? Tails::Outward : Tails::Inward;
        cases.push_back(make.Around(target, static_cast<int>(make.Between(2, 5)), tails));
    }
    // Sums near five times a power of two: fifths near a power of two, either side.
    for (int i = 0; i < 600'000; ++i) {
        const long double fifth = make.Sign() * power(-4, 26);
        const long double target =
            5 * fifth + static_cast<long double>(make.Between(-40, 40)) * Coarse;
        cases.push_back(make.Around(target, static_cast<int>(make.Between(1, 5)),
                                    static_cast<Tails>(i % 3)));
    }
    // Fifths that bring the sign near a power of two or near 0: ±1 + q near 0, ±2^-m and ±2^m.
    for (int i = 0; i < 600'000; ++i) {
        const double sign = make.Sign();
        const long double result = i % 3 == 0 ? 0.0L : make.Sign() * power(-30, 27);
        const long double q = result - sign + static_cast<long double>(make.Between(-3, 3)) * Coarse;
        Neighbourhood n = make.Around(5 * q, static_cast<int>(make.Between(1, 5)),
                                      static_cast<Tails>(i % 3));
        n.Sign = sign;
        cases.push_back(n);
    }
    // Magnitudes near 2^-64, and near the split's bound.
    for (int i = 0; i < 300'000; ++i) {
        Neighbourhood n{};
        for (long double& state : n.State)
            state = i % 2 == 0
                        ? static_cast<long double>(make.Between(-4096, 4096)) * Finest
                        : Cases::OnFinestGrid(make.Sign() * (MostState - power(0, 29) *
                                              static_cast<long double>(make.Between(0, 1024)) / 1024.0L -
                                              static_cast<long double>(make.Next() % 4096) * Finest));
        n.Sign = make.Sign();
        cases.push_back(n);
    }
    EXPECT_EQ(Differences(*Kernel(), cases), "");
}
