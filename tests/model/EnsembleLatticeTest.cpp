#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <type_traits>
#include <memory>
#include <set>
#include <vector>

#include "WorkShare.h"
#include "model/EnsembleLattice.h"
#include "model/WhiteTally.h"
#include "model/Lattice.h"
#include "model/VectorLattice.h"
#include "VectorKernelsUnderTest.h"

namespace {

class VectorLatticeTest : public OnEachVectorKernel {};
ORLENDA_EACH_VECTOR_KERNEL(VectorLatticeTest);

// The kernels this processor runs are the ones it has the instructions for, fastest first, where
// the test is told which those are (ORLENDA_EXPECT_KERNELS: under an emulator of a processor
// with and without SVE, say).
TEST(VectorKernelsTest, EachProcessorGetsTheKernelsItRuns)
{
    const char* expected = std::getenv("ORLENDA_EXPECT_KERNELS");
    if (expected == nullptr)
        GTEST_SKIP() << "ORLENDA_EXPECT_KERNELS not set";
    std::string names;
    for (const std::string& name : VectorKernelNamesHere())
        names += (names.empty() ? "" : ",") + name;
    EXPECT_EQ(names, expected);
}

// Every instruction set in the kernel's table of targets is built, the kernels this processor
// runs are dispatched under their names in the table's order, and each of those is a parameter of
// the kernels' tests.
TEST(VectorKernelsTest, EveryTargetIsBuiltDispatchedAndTested)
{
    std::vector<std::string> running;
    for (const VectorTarget& target : VectorTargets()) {
        SCOPED_TRACE(target.Name);
        EXPECT_TRUE(target.Built);
        const VectorKernel* kernel = VectorKernelNamed(target.Name);
        EXPECT_EQ(kernel != nullptr, target.Built && target.RunsHere);
        if (kernel == nullptr)
            continue;
        running.emplace_back(target.Name);
        EXPECT_STREQ(kernel->Name, target.Name);
        EXPECT_GT(kernel->Lanes, 0u);
        EXPECT_TRUE(kernel->StepRow != nullptr && kernel->RaisePeaks != nullptr &&
                    kernel->NextStates != nullptr);
    }
    EXPECT_FALSE(VectorTargets().empty());
    EXPECT_EQ(VectorKernelNamesHere(), running);
    // The kernels' tests, by the kernel they run on (their names' last part).
    std::set<std::string> tested;
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const testing::TestSuite& suite = *unit.GetTestSuite(i);
        if (std::string(suite.name()) != "Kernels/VectorLatticeTest")
            continue;
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const std::string test = suite.GetTestInfo(j)->name();
            tested.insert(test.substr(test.rfind('/') + 1));
        }
    }
    for (const std::string& name : running)
        EXPECT_EQ(tested.count(name), 1u) << name << " is not among the kernels' tests";
}

// A state kept as a pair of doubles comes back exactly, over the whole range states take:
// values with all 64 bits in use, from 2^-64 to far beyond any magnitude a run reaches.
TEST(EnsembleLatticeTest, StatePairsHoldEveryStateExactly)
{
    const Extended cases[] = {
        Extended(0.0), Extended(1.0), -Extended(1.0), Extended(1.0) + Extended(0x1p-63), -(Extended(1.0) - Extended(0x1p-64)), Extended(0x1p-64), -Extended(0x3p-64),
        Extended(0x1.fffffffffffffffep-1), Extended(1.0) / Extended(3.0), -Extended(1.0) + Extended(4.0) / Extended(15.0), Extended(0x1.23456789abcdef12p+10),
        Extended(0x1.fffffffffffffffep+21), Extended(6.0) - Extended(0x1p-61), Extended(0.2) + Extended(1.0),
    };
    for (const Extended state : cases) {
        const StatePair pair = SplitState(state);
        EXPECT_EQ(pair.Hi, static_cast<double>(state));
        EXPECT_EQ(JoinState(pair.Hi, pair.Lo), state) << static_cast<double>(state);
        EXPECT_FALSE(std::signbit(pair.Lo) && pair.Lo == 0.0);
        EXPECT_FALSE(std::signbit(pair.Hi) && pair.Hi == 0.0);
    }
}

// The window's lattice and an ensemble's, from the same seed, for hundreds of steps: every
// state, the generator after every step, every largest state with its sign and every white
// cell agree to the last bit, on lattices of every shape the torus wraps differently (and rows
// of every length against the vector kernel's eight lanes), for thresholds that mark nothing,
// everything, or some of the cells.
template <typename Kernel>
void AgreesWithTheWindowsStep()
{
    const struct {
        int Columns, Rows, Steps;
    } sizes[] = {{1, 1, 300}, {1, 6, 300}, {7, 1, 300}, {2, 3, 300}, {9, 7, 400},
                 {2, 2, 300}, {8, 8, 200}, {17, 4, 200}, {33, 31, 100},
                 {135, 135, WorkShared(300)}};
    // 2 is a state of the first step (±1 plus the fifth of five equal states): cells at it
    // exactly are not past it.
    const double thresholds[] = {-1.0, 0.0, std::numeric_limits<double>::quiet_NaN(), 1.5,
                                 2.0, 2.75, 4.5};
    for (const auto& size : sizes)
        for (const double threshold : thresholds) {
            SCOPED_TRACE(testing::Message() << size.Columns << "x" << size.Rows
                                            << ", threshold " << threshold);
            const std::uint64_t seed = 1000003u * static_cast<std::uint64_t>(size.Columns) +
                                       static_cast<std::uint64_t>(size.Rows);
            CellGrid cells(size.Columns, size.Rows);
            RandomSource window([seed] { return seed; });
            RandomiseCells(cells, window);
            Kernel ensemble(size.Columns, size.Rows);
            SplitMix64 engine{seed};
            ensemble.Randomise(engine);
            ensemble.SetThreshold(threshold);
            TurnedWhite turned;
            int zeroSteps = 0, whiteSteps = 0;
            for (int step = 1; step <= size.Steps; ++step) {
                const Extended expected = StepLattice(cells, window, threshold, &turned);
                const std::size_t white = turned.size();
                const Extended largest = ensemble.Step(engine);
                ASSERT_EQ(largest, expected) << "step " << step;
                ASSERT_EQ(SignBitOf(largest), SignBitOf(expected)) << "step " << step;
                ASSERT_EQ(engine.State, window.Engine.State) << "step " << step;
                ASSERT_EQ(ensemble.WhiteCount(), white) << "step " << step;
                for (int r = 0; r < size.Rows; ++r)
                    for (int c = 0; c < size.Columns; ++c) {
                        ASSERT_EQ(ensemble.State(c, r), cells(c, r).State())
                            << "step " << step << " cell " << c << "," << r;
                        ASSERT_EQ(ensemble.IsWhite(c, r), cells(c, r).IsWhite())
                            << "step " << step << " cell " << c << "," << r;
                    }
                zeroSteps += expected == Extended(0.0);
                whiteSteps += white > 0 && white < cells.Count();
            }
            // The cases meant: a 1 × 1 lattice meets zero steps; thresholds that mark some
            // cells leave others black for a while.
            if (size.Columns == 1 && size.Rows == 1) {
                EXPECT_GT(zeroSteps, 0);
            }
            if (threshold == 2.75 && size.Columns * size.Rows > 4) {
                EXPECT_GT(whiteSteps, 0);
            }
        }
}

// The x87 lattice with its peaks raised by the tally's plain reference, as on a processor
// without a vector kernel.
class EnsembleLatticeOnTheReference : public EnsembleLattice {
public:
    EnsembleLatticeOnTheReference(int columns, int rows) : EnsembleLattice(columns, rows, nullptr)
    {
    }
};

TEST(EnsembleLatticeTest, AgreesWithTheWindowsStepBitForBit)
{
    AgreesWithTheWindowsStep<EnsembleLattice>();
    AgreesWithTheWindowsStep<EnsembleLatticeOnTheReference>();
}

TEST_P(VectorLatticeTest, AgreesWithTheWindowsStepBitForBit)
{
    AgreesWithTheWindowsStep<VectorLatticeUnderTest>();
}

// A large lattice's rows spread over threads give the same states, largest states, generator
// and white cells as one thread, for several thresholds at once.
TEST_P(VectorLatticeTest, RowsOnSeveralThreadsGiveTheSameBits)
{
    const int columns = 203, rows = 331;  // 67193 cells: two bands, an odd row count
    const std::vector<double> thresholds = {2.5, 4.0, -1.0, 3.25};
    for (const unsigned threads : {2u, 3u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        EnsembleLattice reference(columns, rows);
        SplitMix64 engine{77};
        reference.Randomise(engine);
        reference.SetThresholds(thresholds);
        VectorLattice spread(columns, rows, Kernel());
        spread.SetThreads(threads);
        SplitMix64 spreadEngine{77};
        spread.Randomise(spreadEngine);
        spread.SetThresholds(thresholds);
        for (int step = 1; step <= 40; ++step) {
            const Extended expected = reference.Step(engine);
            ASSERT_EQ(spread.Step(spreadEngine), expected) << "step " << step;
            ASSERT_EQ(spreadEngine.State, engine.State);
            ASSERT_EQ(spread.WhiteCounts(), reference.WhiteCounts()) << "step " << step;
        }
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                ASSERT_EQ(spread.State(c, r), reference.State(c, r)) << c << "," << r;
    }
}

// A step that finds every state 0 marks nothing, as the window's does, even for a threshold
// below 0 and even as the first step (where no cell has been counted white yet): a 1 × 1 lattice
// whose first draw undoes its setup.
template <typename Kernel>
void AnAllZeroFirstStepMarksNothing()
{
    const std::vector<double> thresholds = {-1.0, 0.5};
    int zeroFirstSteps = 0;
    for (std::uint64_t seed = 1; seed <= 16; ++seed) {
        CellGrid cells(1, 1);
        RandomSource window([seed] { return seed; });
        RandomiseCells(cells, window);
        Kernel ensemble(1, 1);
        SplitMix64 engine{seed};
        ensemble.Randomise(engine);
        ensemble.SetThresholds(thresholds);
        const Extended largest = ensemble.Step(engine);
        TurnedWhite turned;
        ASSERT_EQ(StepLattice(cells, window, thresholds[0], &turned), largest);
        const std::size_t white = turned.size();
        if (largest != Extended(0.0))
            continue;
        ++zeroFirstSteps;
        EXPECT_EQ(white, 0u) << "seed " << seed;
        EXPECT_EQ(ensemble.WhiteCounts(), (std::vector<std::uint64_t>{0, 0})) << "seed " << seed;
        EXPECT_FALSE(ensemble.IsWhite(0, 0, 0)) << "seed " << seed;
        // The next step is ±1 and marks the cell for −1.
        ensemble.Step(engine);
        EXPECT_EQ(ensemble.WhiteCounts()[0], 1u) << "seed " << seed;
    }
    EXPECT_GT(zeroFirstSteps, 0);
}

TEST(EnsembleLatticeTest, AnAllZeroFirstStepMarksNothing)
{
    AnAllZeroFirstStepMarksNothing<EnsembleLattice>();
    AnAllZeroFirstStepMarksNothing<EnsembleLatticeOnTheReference>();
}

TEST_P(VectorLatticeTest, AnAllZeroFirstStepMarksNothing)
{
    AnAllZeroFirstStepMarksNothing<VectorLatticeUnderTest>();
}

// A cell whose magnitude equals a threshold exactly is not past it, however its peak is raised
// (a step at a time or in blocks): after one step of this lattice six cells stand at exactly ±2,
// and the next steps pass 2 and 3 by all amounts.
template <typename Kernel>
void ACellAtAThresholdIsNotPastIt(std::size_t block)
{
    const std::vector<double> thresholds = {2.0, 3.0};
    Kernel lattice(16, 16);
    EnsembleLattice alone[] = {{16, 16}, {16, 16}};
    SplitMix64 engine{7}, engines[] = {{7}, {7}};
    lattice.Randomise(engine);
    lattice.SetThresholds(thresholds);
    for (std::size_t t = 0; t < 2; ++t) {
        alone[t].Randomise(engines[t]);
        alone[t].SetThreshold(thresholds[t]);
    }
    std::vector<std::vector<std::uint64_t>> seen;
    const auto step = [&] {
        if constexpr (std::is_base_of_v<VectorLattice, Kernel>) {
            lattice.SetBlocking(block, 0);
            lattice.StepBlock(engine, block, [&](Extended, const std::vector<std::uint64_t>& white) {
                seen.push_back(white);
            });
        } else {
            lattice.Step(engine);
            seen.push_back(lattice.WhiteCounts());
        }
    };
    step();
    if (block == 1) {
        int atTwo = 0;
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 16; ++c)
                atTwo += AbsoluteValue(lattice.State(c, r)) == Extended(2.0) ? 1 : 0;
        EXPECT_EQ(atTwo, 6);
    }
    EXPECT_EQ(seen.front(), (std::vector<std::uint64_t>{0, 0}));
    while (seen.size() < 40)
        step();
    // Each threshold counted alone by the x87 lattice, which compares the extended magnitudes.
    for (std::size_t s = 0; s < seen.size(); ++s)
        for (std::size_t t = 0; t < 2; ++t) {
            alone[t].Step(engines[t]);
            ASSERT_EQ(seen[s][t], alone[t].WhiteCount()) << "step " << s + 1 << ", threshold "
                                                         << thresholds[t];
        }
    EXPECT_GT(seen.back()[1], 0u);
}

TEST(EnsembleLatticeTest, ACellAtAThresholdIsNotPastIt)
{
    ACellAtAThresholdIsNotPastIt<EnsembleLattice>(1);
}

TEST_P(VectorLatticeTest, ACellAtAThresholdIsNotPastIt)
{
    for (const std::size_t block : {1u, 3u})
        ACellAtAThresholdIsNotPastIt<VectorLatticeUnderTest>(block);
}

// A lattice of 2^19 cells or more has its peaks cleared on two threads at every setup: a run
// after another starts with none, on a row count and a cell count that two does not divide.
TEST_P(VectorLatticeTest, EverySetupClearsEveryPeakOnTwoThreads)
{
    const int columns = 1023, rows = 513;  // 524,799 cells
    VectorLattice lattice(columns, rows, Kernel());
    lattice.SetThreads(2);
    lattice.SetThresholds({0.5, -1.0});
    SplitMix64 engine{5};
    lattice.Randomise(engine);
    for (int step = 0; step < 3; ++step)
        lattice.Step(engine);
    ASSERT_GT(lattice.WhiteCounts()[0], static_cast<std::uint64_t>(columns) * rows * 9 / 10);
    const std::uint64_t secondRun = engine.State;
    lattice.Randomise(engine);
    EXPECT_EQ(lattice.WhiteCounts(), (std::vector<std::uint64_t>{0, 0}));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            ASSERT_EQ(lattice.Peak(c, r), Extended(0.0)) << c << "," << r;
    // From there, the run is one of its own, made on one thread.
    VectorLattice fresh(columns, rows, Kernel());
    fresh.SetThresholds({0.5, -1.0});
    SplitMix64 freshEngine{secondRun};
    fresh.Randomise(freshEngine);
    ASSERT_EQ(lattice.Step(engine), fresh.Step(freshEngine));
    EXPECT_EQ(lattice.WhiteCounts(), fresh.WhiteCounts());
}

// Blocks of steps made band by band (temporal blocking) give every step's largest state and
// white counts, and in the end every state, peak and the generator, as steps made one at a
// time: for block lengths that do not divide the steps, lattices one cell wide or high, bands
// of one row, one to three threads, negative and NaN thresholds, and runs that end early.
TEST_P(VectorLatticeTest, BlocksOfStepsGiveTheBitsOfSingleSteps)
{
    const std::vector<double> thresholds = {2.5, -1.0, std::numeric_limits<double>::quiet_NaN(),
                                            3.25, 0.0, 2.0};
    const struct {
        int Columns, Rows, Steps;
        unsigned Threads;
        std::size_t Block;
    } cases[] = {
        {1, 1, 60, 1, 3},   {1, 7, 40, 1, 5},   {7, 1, 40, 1, 4},    {9, 2, 40, 1, 9},
        {13, 9, 41, 1, 8},  {13, 9, 41, 1, 2},  {135, 135, 25, 1, 8}, {203, 331, 21, 2, 8},
        {203, 331, 19, 2, 5}, {331, 301, 17, 3, 7}, {1, 1, 40, 1, 40},
    };
    int endedEarly = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Columns << "x" << c.Rows << ", " << c.Threads
                                        << " threads, blocks of " << c.Block);
        for (const std::uint64_t seed : {3u, 8u}) {
            VectorLattice single(c.Columns, c.Rows, Kernel()), blocked(c.Columns, c.Rows, Kernel());
            SplitMix64 singleEngine{seed}, blockedEngine{seed};
            for (VectorLattice* lattice : {&single, &blocked}) {
                lattice->SetThreads(c.Threads);
                lattice->SetThresholds(thresholds);
            }
            blocked.SetBlocking(c.Block, 0);
            single.Randomise(singleEngine);
            blocked.Randomise(blockedEngine);
            std::vector<std::pair<Extended, std::vector<std::uint64_t>>> expected, seen;
            for (int step = 0; step < c.Steps; ++step) {
                expected.emplace_back(single.Step(singleEngine), single.WhiteCounts());
                if (expected.back().first == Extended(0.0))
                    break;
            }
            std::size_t made = 0;
            while (made < static_cast<std::size_t>(c.Steps) &&
                   (seen.empty() || seen.back().first != Extended(0.0)))
                made += blocked.StepBlock(blockedEngine, static_cast<std::size_t>(c.Steps) - made,
                                          [&](Extended largest, const std::vector<std::uint64_t>& white) {
                                              seen.emplace_back(largest, white);
                                          });
            ASSERT_EQ(seen, expected);
            if (expected.back().first == Extended(0.0)) {
                ++endedEarly;
                continue;  // a run ends there
            }
            ASSERT_EQ(blockedEngine.State, singleEngine.State);
            for (int r = 0; r < c.Rows; ++r)
                for (int col = 0; col < c.Columns; ++col) {
                    ASSERT_EQ(blocked.State(col, r), single.State(col, r)) << col << "," << r;
                    ASSERT_EQ(blocked.Peak(col, r), single.Peak(col, r)) << col << "," << r;
                }
            // And single steps go on from there.
            ASSERT_EQ(blocked.Step(blockedEngine), single.Step(singleEngine));
        }
    }
    EXPECT_GT(endedEarly, 0);
}

// Rows that tie in a block of steps: every state 0 but one cell of row 5 at 5 · 2^-62, so that
// every new state is ±1 and the only magnitudes above 1, by 2^-62, lie in rows 4 to 6, after
// rows whose largest |hi| is 1 as theirs is. The block's first step must find the largest as a
// single step does (a later row tying on |hi| still considered), for the cell in each column.
TEST_P(VectorLatticeTest, RowsTyingOnTheirLargestHighPartInABlockGiveTheSingleStepsLargest)
{
    constexpr int side = 16;
    for (int column = 0; column < side; ++column) {
        SCOPED_TRACE(testing::Message() << "the cell in column " << column);
        VectorLattice single(side, side, Kernel()), blocked(side, side, Kernel());
        SplitMix64 singleEngine{11}, blockedEngine{11};
        for (auto [lattice, engine] : {std::pair{&single, &singleEngine},
                                       std::pair{&blocked, &blockedEngine}}) {
            lattice->SetThreads(1);
            lattice->SetThreshold(4.5);
            lattice->Randomise(*engine);
            for (int r = 0; r < side; ++r)
                for (int c = 0; c < side; ++c)
                    lattice->SetState(c, r, Extended(0.0));
            lattice->SetState(column, 5, Extended(5.0) * Extended(0x1p-62));
        }
        blocked.SetBlocking(8, 0);
        const Extended expected = single.Step(singleEngine);
        ASSERT_EQ(AbsoluteValue(expected), Extended(1.0) + Extended(0x1p-62));
        std::vector<Extended> seen;
        blocked.StepBlock(blockedEngine, 8, [&](Extended largest, const std::vector<std::uint64_t>&) {
            seen.push_back(largest);
        });
        ASSERT_EQ(seen.front(), expected);
    }
}

// The vector kernel's arithmetic where rounding is hard, against the extended arithmetic it
// stands for: sign + ((((own + left) + right) + lower) + upper) / 5, each operation rounded to
// 64 bits. Exact ties at the grid, sums that cancel to 0, sums crossing a power of two
// downward and upward, magnitudes near 2^-64, and many random states built near such edges.
TEST_P(VectorLatticeTest, HardRoundingsAgreeWithExtendedArithmetic)
{
    const Extended u = Extended(0x1p-63);  // the last bit of a state between 1 and 2
    const Extended t = Extended(0x1p-64);  // the finest grid
    struct Case {
        Extended Own, Left, Right, Lower, Upper;
        double Sign;
    };
    std::vector<Case> cases = {
        {1 + u, t, 0, 0, 0, 1},                 // a tie at the grid, to even (down)
        {1 + 3 * u, t, 0, 0, 0, -1},            // a tie, to even (up)
        {1 + u, -(1 + u), 0, 0, 0, 1},          // cancellation to 0
        {2, -t, 0, 0, 0, 1},                    // below 2: the grid halves
        {2 - u, u, t, 0, 0, -1},                // up to 2 and past it: the grid doubles
        {4 - 2 * u, u, u / 2, t, 0, 1},
        {t, t, t, t, t, 1},                     // near 2^-64
        {3 * t, -t, 0, t, -t, -1},
        {Extended(0.5) - t, t, 0, 0, 0, 1},              // the fifth below 1/2, its sum past it
        {1, 1, 1, 1, 1, -1},                    // the fifth exactly 1: −1 + 1 = 0
        {-2, -2, -Extended(0.5), 0, 0, 1},               // 1 − 0.9 with a long tail
        {Extended(0x1.fffffffffffffffep29), Extended(0x1.fffffffffffffffep29), Extended(0x1p29), -t, 1, 1},
    };
    // Random states near the edges: every exponent from the finest to the largest, mantissas
    // with long runs of ones or zeros, and neighbours that nearly cancel.
    SplitMix64 random{2024};
    const auto state = [&]() {
        const int exponent = static_cast<int>(random.Next() % 94) - 64;  // 2^-64 … 2^29
        std::uint64_t mantissa = random.Next() | (std::uint64_t{1} << 63);
        switch (random.Next() % 3) {
        case 0: mantissa |= (std::uint64_t{1} << 62) - 1; break;   // 1.111…
        case 1: mantissa &= ~((std::uint64_t{1} << 50) - 1); break;  // trailing zeros
        default: break;
        }
        Extended x = Scaled(static_cast<Extended>(mantissa), exponent - 63);
        // On the 2^-64 grid.
        x = Scaled(NearestWhole(Scaled(x, 64)), -64);
        return random.Next() % 2 ? -x : x;
    };
    for (int i = 0; i < 40000; ++i) {
        Case c{state(), state(), state(), state(), state(), random.Next() % 2 ? 1.0 : -1.0};
        if (i % 4 == 0)
            c.Left = -c.Own + (random.Next() % 2 ? t : -t) * static_cast<Extended>(i % 7);
        cases.push_back(c);
    }
    // Sums whose fifth q is tiny against the sign: q's double lies at a midpoint of the
    // result's grid while q itself lies off it, so q's bits beyond the double decide the way.
    for (const double sign : {1.0, -1.0}) {
        // The result's grid: 2^-63 just above 1, 2^-64 just below; q's double has its last bit
        // at half of that.
        const Extended half = sign > 0 ? Extended(0x1p-64) : Extended(0x1p-65);
        const Extended start = sign > 0 ? Extended(0x1p-12) : Extended(0x1p-13);
        int found = 0;
        for (Extended sum = 5 * start; found < 64; sum += t) {
            const Extended q = sum / Extended(5.0);
            const Extended rounded = static_cast<double>(q);
            const Extended units = rounded / half;
            // An odd number of half grid units.
            if (q != rounded && units == NearestWhole(units) &&
                NearestWhole(units / Extended(2.0)) * Extended(2.0) != units) {
                cases.push_back({sum, 0, 0, 0, 0, sign});
                ++found;
            }
        }
    }
    while (cases.size() % 8 != 0)
        cases.push_back({0, 0, 0, 0, 0, 1});
    std::vector<Extended> own, left, right, lower, upper, out(cases.size());
    std::vector<double> signs;
    for (const Case& c : cases) {
        own.push_back(c.Own);
        left.push_back(c.Left);
        right.push_back(c.Right);
        lower.push_back(c.Lower);
        upper.push_back(c.Upper);
        signs.push_back(c.Sign);
    }
    const Extended* const neighbours[5] = {own.data(), left.data(), right.data(),
                                               lower.data(), upper.data()};
    VectorLattice::NextStates(*Kernel(), cases.size(), neighbours, signs.data(), out.data());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        Extended sum = c.Own;
        sum += c.Left;
        sum += c.Right;
        sum += c.Lower;
        sum += c.Upper;
        const Extended expected = static_cast<Extended>(c.Sign) + sum / Extended(5.0);
        ASSERT_EQ(out[i], expected) << "case " << i << ": " << static_cast<double>(c.Own) << " "
                                    << static_cast<double>(c.Left);
    }
}

// Many thresholds counted in one pass give, for each, exactly what a lattice of the window's
// kernel counting that threshold alone gives: in any order, repeated, negative, NaN, infinite,
// or never reached, passed several at once, a sweep's dense list, and a list so fine that the
// first steps pass dozens of its thresholds at once (more than a vector's lanes of them).
template <typename Kernel>
void ManyThresholdsInOnePassCountAsEachAlone()
{
    std::vector<double> dense, fine;
    for (int i = 0; i < 32; ++i)
        dense.push_back(2.9 + 0.1 * i);
    for (int i = 0; i < 48; ++i)
        fine.push_back(0.6 + 0.02 * i);
    const std::vector<double> lists[] = {
        {4.5, -1.0, std::numeric_limits<double>::quiet_NaN(), 0.0, 1.5, 2.75, 2.75, 1e-30, 3.1,
         std::numeric_limits<double>::infinity(), 1e6},
        dense, fine};
    for (const std::vector<double>& thresholds : lists)
        for (const auto& [columns, rows] :
             {std::pair{1, 1}, std::pair{7, 5}, std::pair{24, 17}, std::pair{37, 29}}) {
            SCOPED_TRACE(testing::Message() << columns << "x" << rows << ", " << thresholds.size()
                                            << " thresholds");
            constexpr std::uint64_t seed = 77;
            Kernel sweep(columns, rows);
            SplitMix64 engine{seed};
            sweep.Randomise(engine);
            sweep.SetThresholds(thresholds);
            std::vector<EnsembleLattice> alone;
            std::vector<SplitMix64> engines;
            for (const double threshold : thresholds) {
                alone.emplace_back(columns, rows);
                engines.push_back({seed});
                alone.back().Randomise(engines.back());
                alone.back().SetThreshold(threshold);
            }
            bool between = false;
            for (int step = 1; step <= 300; ++step) {
                const Extended largest = sweep.Step(engine);
                for (std::size_t t = 0; t < thresholds.size(); ++t) {
                    ASSERT_EQ(alone[t].Step(engines[t]), largest);
                    ASSERT_EQ(sweep.WhiteCounts()[t], alone[t].WhiteCount())
                        << "step " << step << ", threshold " << thresholds[t];
                    for (int r = 0; r < rows; ++r)
                        for (int c = 0; c < columns; ++c)
                            ASSERT_EQ(sweep.IsWhite(c, r, t), alone[t].IsWhite(c, r));
                }
                between = between || (sweep.WhiteCounts()[5] > 0 &&
                                       sweep.WhiteCounts()[5] < sweep.WhiteCounts()[4]);
            }
            if (columns > 1) {
                EXPECT_TRUE(between);
            }
        }
}

TEST(EnsembleLatticeTest, ManyThresholdsInOnePassCountAsEachAlone)
{
    ManyThresholdsInOnePassCountAsEachAlone<EnsembleLattice>();
}

TEST_P(VectorLatticeTest, ManyThresholdsInOnePassCountAsEachAlone)
{
    ManyThresholdsInOnePassCountAsEachAlone<VectorLatticeUnderTest>();
}

}  // namespace

// A peak rises when the new magnitude is larger, also where both round to the same double and
// only the part below it is larger: a threshold at exactly that double is then crossed. Three
// cells, each rising that way, raised by the tally's plain reference, with one threshold and
// with several: their crossings as the tally counts them.
TEST(PeaksTest, AMagnitudeLargerOnlyBelowItsDoubleRaisesThePeak)
{
    const double at = 4.5;
    const Extended oldPeak = Extended(at) - Extended(0x1p-60);
    const double above = 0x1p-60;  // the new magnitude: just over 4.5
    for (const std::vector<double>& thresholds :
         {std::vector<double>{at}, std::vector<double>{1.0, at, 7.0}}) {
        SCOPED_TRACE(testing::Message() << thresholds.size() << " threshold(s)");
        // Two cells of positive states, one negative (its lo turned with its sign).
        const double hi[3] = {at, at, -at};
        const double lo[3] = {above, above, -above};
        WhiteTally tally(3);
        tally.SetThresholds(thresholds);
        tally.Restore(std::vector<Extended>(3, oldPeak), true);
        WhiteTally::Crossings crossed;
        tally.Prepare(crossed);
        EXPECT_EQ(tally.RaiseCells(hi, lo, 0, 3, crossed), at);
        for (std::size_t c = 0; c < 3; ++c)
            EXPECT_EQ(tally.Peak(c), Extended(at) + Extended(above)) << c;
        if (thresholds.size() == 1) {
            EXPECT_EQ(crossed.OfTheOnlyThreshold, 3u);
        } else {
            // From level 1 to 2: three peaks passed the second threshold.
            EXPECT_EQ(crossed.LevelChanges, (std::vector<std::int64_t>{0, 3, -3, 0}));
            EXPECT_EQ(tally.Levels()[0] + tally.Levels()[1] + tally.Levels()[2], 6);
        }
    }
}

// The same by the tally's reference and every vector kernel's raise: eleven cells (a vector of eight and three
// lanes of the next), whose peaks lie just under 4.5. Where the new magnitude is larger only
// below its double the peak rises, and a threshold at 4.5 is crossed where it passes it; an
// equal magnitude (the lo turned with a negative hi) or a smaller one leaves the peak as it was,
// also where only its lo is smaller (cells 7 and 8: in a whole vector, whose peaks some
// instruction sets store whole, and in the last lanes).
TEST(PeaksTest, EveryKernelRaisesATallysPeaksAsTheReference)
{
    using Raise = std::function<void(const double*, const double*, std::size_t, WhiteTally&,
                                     WhiteTally::Crossings&)>;
    std::vector<std::pair<const char*, Raise>> raises = {
        {"the reference", [](const double* hi, const double* lo, std::size_t width,
                             WhiteTally& tally, WhiteTally::Crossings& crossed) {
             tally.RaiseCells(hi, lo, 0, width, crossed);
         }}};
    for (const VectorKernel* kernel : VectorKernelsHere())
        raises.emplace_back(kernel->Name,
                            [kernel](const double* hi, const double* lo, std::size_t width,
                                     WhiteTally& tally, WhiteTally::Crossings& crossed) {
                                kernel->RaisePeaks(hi, lo, width, tally, 0, crossed);
                            });
    const double at = 4.5;
    const Extended oldPeak = Extended(4.5) - Extended(0x1p-60);
    constexpr std::size_t cells = 11;
    // Rises: cells 0, 2, 3, 9 and 10 (up past 4.5 below its double, or well past 7), and 5 (up,
    // still below 4.5).
    const double hi[cells] = {at, at, -at, 8.0, 4.0, at, -at, at, at, -at, at};
    const double lo[cells] = {0x1p-60, -0x1p-60, -0x1p-60, 0.0,      0.0,   -0x1p-61,
                              0x1p-60, -0x1p-59, -0x1p-58, -0x1p-59, 0x1p-59};
    const bool rises[cells] = {true, false, true, true, false, true, false, false, false, true, true};
    for (const std::vector<double>& thresholds :
         {std::vector<double>{at}, std::vector<double>{1.0, at, 7.0, -1.0}}) {
        for (const auto& [name, raise] : raises) {
            SCOPED_TRACE(testing::Message() << name << ", " << thresholds.size() << " thresholds");
            WhiteTally tally(cells);
            tally.SetThresholds(thresholds);
            tally.Restore(std::vector<Extended>(cells, oldPeak), true);
            WhiteTally::Crossings crossed;
            tally.Prepare(crossed);
            raise(hi, lo, cells, tally, crossed);
            tally.AddCrossings(crossed);
            tally.FinishStep();
            for (std::size_t c = 0; c < cells; ++c) {
                const Extended now = AbsoluteValue(static_cast<Extended>(hi[c]) +
                                                  static_cast<Extended>(lo[c]));
                EXPECT_EQ(tally.Peak(c), rises[c] ? now : oldPeak) << "cell " << c;
            }
            // Five peaks passed 4.5, one of them 7 as well; the negative threshold marks all.
            EXPECT_EQ(tally.Counts()[1 % thresholds.size()], 5u);
            if (thresholds.size() > 1) {
                EXPECT_EQ(tally.Counts(), (std::vector<std::uint64_t>{cells, 5, 1, cells}));
            }
        }
    }
}

TEST_P(VectorLatticeTest, ACopyStepsOnAsTheOriginalAndAloneOnItsOwnMemory)
{
    const auto states = [](const VectorLattice& lattice) {
        std::vector<Extended> all;
        for (int r = 0; r < lattice.RowCount(); ++r)
            for (int c = 0; c < lattice.ColumnCount(); ++c)
                all.push_back(lattice.State(c, r));
        return all;
    };
    // Sizes whose rows do and do not fill whole vectors; copied and assigned.
    for (const auto& [columns, rows] : {std::pair{13, 9}, {16, 5}, {135, 135}}) {
        SCOPED_TRACE(testing::Message() << columns << "x" << rows);
        const auto made = [&, columns = columns, rows = rows](SplitMix64& engine) {
            VectorLattice lattice(columns, rows, Kernel());
            lattice.SetThresholds({2.5, 3.0});
            lattice.Randomise(engine);
            for (int step = 0; step < 7; ++step)
                lattice.Step(engine);
            return lattice;
        };
        SplitMix64 engine{5}, referenceEngine{5};
        auto original = std::make_unique<VectorLattice>(made(engine));
        VectorLattice reference = made(referenceEngine);
        const std::vector<Extended> before = states(*original);
        VectorLattice copied(*original);
        VectorLattice assigned(1, 1);
        assigned = *original;
        std::vector<std::pair<Extended, std::vector<std::uint64_t>>> expected;
        for (int step = 0; step < 5; ++step)
            expected.emplace_back(reference.Step(referenceEngine), reference.WhiteCounts());
        for (VectorLattice* copy : {&copied, &assigned}) {
            SplitMix64 copyEngine = engine;
            for (int step = 0; step < 5; ++step) {
                EXPECT_EQ(copy->Step(copyEngine), expected[step].first);
                EXPECT_EQ(copy->WhiteCounts(), expected[step].second);
            }
            EXPECT_EQ(states(*copy), states(reference));
        }
        EXPECT_EQ(states(*original), before);  // stepping a copy leaves the original
        original.reset();  // and a copy holds nothing of the original's
        EXPECT_EQ(states(copied), states(reference));
    }
}
