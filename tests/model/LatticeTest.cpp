#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "model/Lattice.h"

namespace {

RandomSource FixedRandom(std::uint64_t seed)
{
    return RandomSource([seed] { return seed; });
}

// A lattice with given states, laid out in scan order (rows outer).
CellGrid GridOf(int columns, int rows, const std::vector<Extended>& states)
{
    CellGrid cells(columns, rows);
    std::size_t i = 0;
    for (Cell& cell : cells)
        cell.SetState(states.at(i++));
    return cells;
}

TEST(LatticeTest, CountsRoundThePanelSizeOverThree)
{
    struct Case { int pixels; int count; };
    for (const Case c : {Case{404, 135}, Case{403, 134}, Case{405, 135}, Case{0, 0}, Case{2, 1},
                         Case{1, 0}})
        EXPECT_EQ(LatticeCount(c.pixels), c.count) << c.pixels;
}

// Each neighbour gets a distinct power of two, so the sum tells exactly which were read.
TEST(LatticeTest, NeighbourhoodWrapsEachAxisWithinItsOwnCount)
{
    struct Case { int columns, rows, c, r; std::vector<std::pair<int, int>> reads; };
    const std::vector<Case> cases = {
        // a corner of a non-square lattice
        {4, 3, 0, 0, {{0, 0}, {3, 0}, {1, 0}, {0, 1}, {0, 2}}},
        {4, 3, 3, 2, {{3, 2}, {2, 2}, {0, 2}, {3, 0}, {3, 1}}},
        // a single column: left and right are the cell itself
        {1, 3, 0, 1, {{0, 1}, {0, 1}, {0, 1}, {0, 2}, {0, 0}}},
    };
    for (const Case& k : cases) {
        std::vector<Extended> states;
        for (int i = 0; i < k.columns * k.rows; ++i)
            states.push_back(Scaled(Extended(1.0), i));
        const CellGrid cells = GridOf(k.columns, k.rows, states);
        SumGrid sums(k.columns, k.rows);
        AddNeighbourhood(cells, sums, k.c, k.r);
        Extended expected = 0;
        for (auto [c, r] : k.reads)
            expected += cells(c, r).State();
        EXPECT_EQ(sums(k.c, k.r), expected) << k.columns << "x" << k.rows << " at " << k.c << ","
                                            << k.r;
    }
}

// Additions in extended precision do not commute once they round: 2^64 + 1 rounds to 2^64.
TEST(LatticeTest, NeighbourhoodAddsOwnLeftRightLowerUpperInThatOrder)
{
    const Extended big = Extended(0x1p64);
    // own (1,1), left (0,1), right (2,1), lower (1,2), upper (1,0)
    const CellGrid leftRight = GridOf(3, 3, {0, 0, 0, big, 1, -big, 0, 1, 0});
    const CellGrid lowerUpper = GridOf(3, 3, {0, -big, 0, 0, 1, 0, 0, big, 0});
    SumGrid sums(3, 3);
    AddNeighbourhood(leftRight, sums, 1, 1);
    EXPECT_EQ(sums(1, 1), Extended(1.0));  // ((((0 + 1) + 2^64) - 2^64) + 1) + 0
    sums(1, 1) = 0;
    AddNeighbourhood(lowerUpper, sums, 1, 1);
    EXPECT_EQ(sums(1, 1), Extended(0.0));  // ((((0 + 1) + 0) + 0) + 2^64) - 2^64
}

TEST(LatticeTest, StepIsSynchronousAndDividesTheSumByFive)
{
    // Cell (1,1) sums 5 + 1 + 1 + 1 + 1 = 9, and 9 / 5 differs from 9 * 0.2 in extended.
    CellGrid cells = GridOf(3, 3, {Extended(0.5), 1, -Extended(2.25), 1, 5, 1, 3, 1, -1});
    SumGrid sums(3, 3);
    SumsPass(cells, sums);
    EXPECT_EQ(sums(1, 1), Extended(9.0));
    // (0,0) wraps: its left is (2,0), its upper (0,2); all from the states before the step.
    EXPECT_EQ(sums(0, 0), Extended(0.5) + -Extended(2.25) + 1 + 1 + 3);
    EXPECT_EQ(sums(2, 2), -Extended(1.0) + 1 + 3 + -Extended(2.25) + 1);

    RandomSource random = FixedRandom(42);
    RandomSource replay = FixedRandom(42);
    const std::vector<Extended> expectedSums(sums.begin(), sums.end());
    UpdatePass(cells, sums, random);

    const Extended nine = Extended(9.0);
    const Extended ninth = nine / Extended(5.0);
    EXPECT_NE(ninth, nine * Extended(0.2));
    std::size_t i = 0;
    for (const Cell& cell : cells) {
        const Extended s = replay.Sign();  // one draw per cell, in scan order
        EXPECT_TRUE(s == 1 || s == -1);
        const Extended sum = expectedSums[i++];
        EXPECT_EQ(cell.State(), s + sum / Extended(5.0)) << "cell " << i - 1;
    }
    EXPECT_TRUE(cells(1, 1).State() == 1 + ninth || cells(1, 1).State() == -1 + ninth);
}

TEST(LatticeTest, MaxStateKeepsItsSignAndTheFirstInScanOrderWins)
{
    // With all sums zero each new state is its random sign; all magnitudes tie at 1, so the
    // first cell's state wins, whatever its sign.
    for (std::uint64_t seed : {1u, 2u, 3u, 4u}) {
        CellGrid cells = GridOf(3, 2, {0, 0, 0, 0, 0, 0});
        SumGrid sums(3, 2);
        RandomSource random = FixedRandom(seed);
        RandomSource replay = FixedRandom(seed);
        EXPECT_EQ(UpdatePass(cells, sums, random), static_cast<Extended>(replay.Sign()));
    }
    // A larger magnitude later in scan order wins, with its sign kept.
    CellGrid cells = GridOf(2, 2, {0, 0, 0, 0});
    SumGrid sums(2, 2);
    sums(0, 1) = -20;
    RandomSource random = FixedRandom(7);
    const Extended maxState = UpdatePass(cells, sums, random);
    EXPECT_EQ(maxState, cells(0, 1).State());
    EXPECT_LT(maxState, -2);
}

TEST(LatticeTest, AStepOnALatticeWithoutCellsFindsNoMaximum)
{
    CellGrid cells(0, 0);
    SumGrid sums(0, 0);
    RandomSource random = FixedRandom(1);
    SumsPass(cells, sums);
    EXPECT_EQ(UpdatePass(cells, sums, random), Extended(0.0));
}

// The step against the rule written out here on its own: every new state is the cell's random
// sign plus the sum of own, left, right, lower and upper state, added in that order in extended
// precision, divided by 5. After a few steps the states use all 64 bits of their mantissas, so
// any rounding through double, and any other order of the additions, shows.
TEST(LatticeTest, StepsMatchTheRuleComputedIndependently)
{
    constexpr int columns = 9;
    constexpr int rows = 7;
    CellGrid cells(columns, rows);
    RandomSource random = FixedRandom(2026);
    RandomiseCells(cells, random);

    std::vector<Extended> expected;
    for (const Cell& cell : cells)
        expected.push_back(cell.State());
    RandomSource replay = random;
    const auto at = [&](const std::vector<Extended>& states, int c, int r) {
        const int column = (c + columns) % columns;
        const int row = (r + rows) % rows;
        return states[static_cast<std::size_t>(row * columns + column)];
    };
    bool beyondDouble = false;
    for (int step = 1; step <= 30; ++step) {
        const std::vector<Extended> before = expected;
        Extended largest = Extended(0.0);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                const Extended sign = replay.Sign();
                Extended sum = Extended(0.0);
                sum += at(before, c, r);
                sum += at(before, c - 1, r);
                sum += at(before, c + 1, r);
                sum += at(before, c, r + 1);
                sum += at(before, c, r - 1);
                const Extended state = sign + sum / Extended(5.0);
                expected[static_cast<std::size_t>(r * columns + c)] = state;
                if (AbsoluteValue(state) > AbsoluteValue(largest))
                    largest = state;
            }
        }
        ASSERT_EQ(StepLattice(cells, random, 100.0), largest) << "step " << step;
        std::size_t i = 0;
        for (const Cell& cell : cells) {
            ASSERT_EQ(cell.State(), expected[i]) << "step " << step << ", cell " << i;
            beyondDouble |= static_cast<double>(expected[i]) != expected[i];
            ++i;
        }
    }
    EXPECT_TRUE(beyondDouble);
}

TEST(LatticeTest, TurningWhiteIsStrictAndOneWay)
{
    CellGrid cells = GridOf(4, 2, {Extended(4.5), Extended(4.5) + Extended(0x1p-61), -Extended(4.6), 0, 1, 2, 3, -4});
    TurnedWhite turned;
    WhitePass(cells, 4.5, &turned);
    EXPECT_EQ(turned, (TurnedWhite{1, 2}));
    const std::vector<bool> white = {false, true, true, false, false, false, false, false};
    std::size_t i = 0;
    for (const Cell& cell : cells)
        EXPECT_EQ(cell.IsWhite(), white[i++]);

    // A higher threshold and fallen magnitudes never turn a cell back.
    cells(1, 0).SetState(0);
    turned.clear();
    WhitePass(cells, 100.0, &turned);
    EXPECT_TRUE(cells(1, 0).IsWhite());
    EXPECT_TRUE(turned.empty());

    // A negative threshold turns every cell white, even those at 0.
    WhitePass(cells, -0.5, &turned);
    EXPECT_EQ(turned, (TurnedWhite{0, 3, 4, 5, 6, 7}));
    for (const Cell& cell : cells)
        EXPECT_TRUE(cell.IsWhite());
}

// The step's single sweep must give exactly what the three passes give one after the other:
// states, the cells turned white, and where the random generator has got to.
TEST(LatticeTest, AStepInOneSweepMatchesTheThreePasses)
{
    struct Lattice {
        Lattice(int columns, int rows, std::uint64_t seed)
            : Cells(columns, rows), Sums(columns, rows), Random(FixedRandom(seed))
        {
            RandomiseCells(Cells, Random);
        }
        CellGrid Cells;
        SumGrid Sums;
        RandomSource Random;
    };
    struct Case { int columns, rows; double threshold; };
    const double nan = std::nan("");
    const std::vector<Case> cases = {
        {135, 135, 2.5}, {9, 7, 0.0}, {9, 7, -1.0}, {9, 7, nan}, {9, 7, HUGE_VAL},
        {1, 1, 0.5},     {1, 1, -0.5}, {2, 3, 1.0}, {3, 2, 1.0}, {1, 5, 1.5}, {5, 1, 1.5},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.columns << "x" << k.rows << " at " << k.threshold);
        Lattice swept(k.columns, k.rows, 31);
        Lattice passes(k.columns, k.rows, 31);
        for (int step = 0; step < 8; ++step) {
            TurnedWhite turned;
            const Extended maxState = StepLattice(swept.Cells, swept.Random, k.threshold,
                                                  &turned);
            SumsPass(passes.Cells, passes.Sums);
            const Extended expected = UpdatePass(passes.Cells, passes.Sums, passes.Random);
            TurnedWhite turnedByPass;
            WhitePass(passes.Cells, k.threshold, &turnedByPass);
            ASSERT_EQ(maxState, expected) << "step " << step;
            ASSERT_EQ(turned, turnedByPass) << "step " << step;
            for (std::size_t i = 0; i < swept.Cells.Count(); ++i) {
                const Cell& a = swept.Cells.begin()[i];
                const Cell& b = passes.Cells.begin()[i];
                ASSERT_EQ(a.State(), b.State()) << "cell " << i;
                ASSERT_EQ(a.IsWhite(), b.IsWhite()) << "cell " << i;
            }
            EXPECT_EQ(swept.Random.Next(), passes.Random.Next());
        }
    }
}

// A step whose new states are all 0 turns nothing white, even at a negative threshold, which
// would turn every cell of a step that goes on white.
TEST(LatticeTest, AStepThatFindsOnlyZerosMarksNothing)
{
    // On a 2 × 1 lattice each neighbourhood holds its own cell three times and the other one
    // twice, so with both states at x every sum is 5x and every new state s + x: with x = -s,
    // for a seed whose first two draws agree, every new state is 0.
    std::uint64_t seed = 1;
    int sign = 0;
    for (;; ++seed) {
        RandomSource probe = FixedRandom(seed);
        sign = probe.Sign();
        if (probe.Sign() == sign)
            break;
    }
    for (const double threshold : {-1.0, 0.0, 4.5}) {
        SCOPED_TRACE(threshold);
        const Extended x = -sign;
        CellGrid cells = GridOf(2, 1, {x, x});
        RandomSource random = FixedRandom(seed);
        TurnedWhite turned;
        EXPECT_EQ(StepLattice(cells, random, threshold, &turned), Extended(0.0));
        for (const Cell& cell : cells) {
            EXPECT_EQ(cell.State(), Extended(0.0));
            EXPECT_FALSE(cell.IsWhite());
        }
        EXPECT_TRUE(turned.empty());
    }
}

TEST(LatticeTest, RandomisingGivesPlusOrMinusOneAndNoWhiteCell)
{
    CellGrid cells(7, 7);
    for (Cell& cell : cells) {
        cell.SetWhite(true);
        cell.SetState(17);
    }
    RandomSource random = FixedRandom(99);
    RandomiseCells(cells, random);
    // One draw per cell, in scan order.
    RandomSource replay = FixedRandom(99);
    int positive = 0;
    for (const Cell& cell : cells) {
        EXPECT_EQ(cell.State(), static_cast<Extended>(replay.Sign()));
        EXPECT_FALSE(cell.IsWhite());
        positive += cell.State() > 0;
    }
    EXPECT_GT(positive, 0);
    EXPECT_LT(positive, 49);
}

}  // namespace

// A run of the window's step from a fixed seed, fingerprinted: every state's bytes in the x87's
// format, the largest state and every cell's grey (0, or 255 once white) after each of 300 steps (FNV-1a). The
// fingerprint was taken on x86-64 with the x87 unit; a processor without one (64-bit Arm, the
// program's own extended real) must give the same.
TEST(LatticeTest, AFixedSeedGivesTheSameRunOnEveryProcessor)
{
    constexpr int columns = 45;
    constexpr int rows = 40;
    CellGrid cells(columns, rows);
    RandomSource random = FixedRandom(4242);
    RandomiseCells(cells, random);
    std::uint64_t fingerprint = 14695981039346656037ull;
    const auto add = [&](std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            fingerprint ^= (value >> (8 * i)) & 0xFF;
            fingerprint *= 1099511628211ull;
        }
    };
    const auto addReal = [&](Extended x) {
        const SoftExtended bits = AsSoftExtended(x);
        add(bits.SignificandBits(), 8);
        add(bits.SignExponentBits(), 2);
    };
    for (int step = 0; step < 300; ++step) {
        addReal(StepLattice(cells, random, 2.5));
        for (const Cell& cell : cells) {
            addReal(cell.State());
            add(cell.IsWhite() ? 255 : 0, 4);
        }
    }
    EXPECT_EQ(fingerprint, 7615124359379594558u);
    // The run went past the threshold.
    EXPECT_TRUE(std::any_of(cells.begin(), cells.end(),
                            [](const Cell& cell) { return cell.IsWhite(); }));
}
