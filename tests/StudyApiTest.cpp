/*
 * Checks that the ways of running the model agree with one another: single runs, lattices stepped
 * by hand, and whole studies run in one process. The hand lattice is the common yardstick: it is
 * compared with a run's trace, with its own saved copy, and with what an observer sees inside a
 * study. Comparisons are mostly exact, since the same seed, run number and size must give the same
 * bits whatever the kernel or thread. KernelForced sets an environment variable for the whole
 * process, so a lattice has to be made while it is in scope.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>
#include <tuple>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <vector>
#include <limits>
#include <string>

#include "experiment/run/HandLattice.h"
#include "experiment/run/ModelRun.h"
#include "experiment/run/StudyRuns.h"
#include "experiment/stats/LatticeMeasures.h"
#include "experiment/stats/StudySummary.h"
#include "experiment/study/LatticeSize.h"
#include "experiment/study/NumberText.h"

namespace {

// Two sizes of 10 runs each, 30 steps long. The study tests below work out their expected counts
// and indexes from these numbers, so a change here must be carried into them.
StudyPlan SmallPlan()
{
    StudyPlan plan;
    plan.Sizes = {{9, 4}, {5, 6}};
    plan.Thresholds = {2.5, 3.25};
    plan.Steps = 30;
    plan.Seed = 31;
    plan.Runs = 10;
    plan.Threads = 2;
    return plan;
}

// Compares the summaries with == and no tolerance, because a resumed study must reproduce the same
// bits. Steps are numbered from 1. A failed ASSERT leaves only this helper, not the test that
// called it.
void ExpectSameTotals(const StudyTotals& a, const StudyTotals& b)
{
    ASSERT_EQ(a.Done, b.Done);
    for (std::size_t s = 0; s < a.Sizes.size(); ++s) {
        const SizeSummary one(a.Statistics[s]), other(b.Statistics[s]);
        ASSERT_EQ(one.Steps(), other.Steps());
        for (std::uint64_t step = 1; step <= one.Steps(); ++step) {
            EXPECT_EQ(one.Step(step).Runs, other.Step(step).Runs);
            EXPECT_EQ(one.Step(step).Mean, other.Step(step).Mean);
            EXPECT_EQ(one.Step(step).Q95, other.Step(step).Q95);
            EXPECT_EQ(one.Step(step).WhiteMean, other.Step(step).WhiteMean);
        }
    }
}

// ORLENDA_KERNEL set for a while, as it was afterwards.
class KernelForced {
public:
    explicit KernelForced(LatticeKernel kernel)
    {
        // The text is copied into a string, because the pointer getenv returns may no longer hold
        // the old value once setenv has run.
        if (const char* before = std::getenv("ORLENDA_KERNEL"))
            Before = before;
        setenv("ORLENDA_KERNEL", KernelName(kernel).c_str(), 1);
    }
    ~KernelForced()
    {
        // A variable that was not set before is removed rather than set to an empty text, which
        // would be a different environment for the tests that follow.
        if (Before)
            setenv("ORLENDA_KERNEL", Before->c_str(), 1);
        else
            unsetenv("ORLENDA_KERNEL");
    }
    // A copy would put the old value back a second time, possibly while another object still needs
    // its own kernel in force.
    KernelForced(const KernelForced&) = delete;
    KernelForced& operator=(const KernelForced&) = delete;

private:
    // Empty when the variable was not set at all, which is distinct from holding an empty string.
    std::optional<std::string> Before;
};

}  // namespace

// A lattice stepped by hand from seed S is run 0 of a set seeded with S, step for step, and its
// peaks and white cells are those the run counts.
TEST(HandLatticeTest, StepsAsRunZeroOfAStudy)
{
    RunSettings settings;
    settings.Columns = 11;
    settings.Rows = 7;
    settings.Steps = 80;
    settings.Seed = 12345;
    // A magnitude is never below 0, so with -1.0 every cell is white from the first step on, while
    // 3.0 has to be earned.
    settings.Thresholds = {3.0, -1.0};
    const std::atomic<bool> stop{false};
    RunTrace trace(2);
    // The run is held to the x87 kernel while the hand lattice below is given none, so the
    // equality must hold whichever kernel that lattice takes.
    ASSERT_TRUE(ModelRun(settings, LatticeKernel::X87).Run(0, stop, trace));
    HandLattice lattice(settings.Columns, settings.Rows, settings.Seed, settings.Thresholds);
    // Index i of the trace belongs to step i + 1: the lattice is stepped first, then compared.
    for (std::size_t i = 0; i < trace.Steps(); ++i) {
        EXPECT_EQ(AbsoluteValue(lattice.Step()), trace.LargestAt(i)) << i;
        EXPECT_EQ(lattice.WhiteCounts()[0], trace.WhiteAt(i, 0)) << i;
    }
    std::uint64_t white = 0;
    for (int row = 0; row < settings.Rows; ++row)
        for (int column = 0; column < settings.Columns; ++column) {
            EXPECT_GE(lattice.Peak(column, row), AbsoluteValue(lattice.State(column, row)));
            // White means that the peak, not the present state, lies strictly above the threshold,
            // so a cell stays white after its state has fallen back.
            EXPECT_EQ(lattice.IsWhite(column, row, 3.0), lattice.Peak(column, row) > Extended(3.0));
            EXPECT_TRUE(lattice.IsWhite(column, row, -1.0));
            white += lattice.IsWhite(column, row, 3.0) ? 1 : 0;
        }
    EXPECT_EQ(white, lattice.WhiteCounts()[0]);
    EXPECT_EQ(lattice.StepCount(), trace.Steps());
    // Setup goes back to before the first step with the same seed. No cell is white then, not even
    // for -1.0, and the next step repeats the first one of the trace.
    lattice.Setup();
    EXPECT_EQ(lattice.StepCount(), 0u);
    EXPECT_FALSE(lattice.IsWhite(0, 0, -1.0));
    EXPECT_EQ(AbsoluteValue(lattice.Step()), trace.LargestAt(0));
}

// A lattice stepped by hand uses the kernel ORLENDA_KERNEL names, as runs do; on the vector
// kernel its last step is 2^29 − 1 (magnitudes below 2^30), on the x87 kernel it has no last
// step short of the counter's end.
TEST(HandLatticeTest, TheKernelChosenAndItsLastStep)
{
    for (const LatticeKernel kernel : KernelsHere()) {
        SCOPED_TRACE(KernelName(kernel));
        const KernelForced forced(kernel);
        HandLattice lattice(2, 1, 3, {4.5});
        EXPECT_EQ(lattice.Kernel(), kernel);
        for (int step = 0; step < 7; ++step)
            lattice.Step();
        const std::uint64_t last = IsVectorKernel(kernel)
                                       ? (std::uint64_t{1} << 29) - 1
                                       : std::numeric_limits<std::uint64_t>::max();
        // Steps taken and steps left add up to the last step: after 7 steps on a vector kernel,
        // 536870904 are left of 536870911. On x87 the sum is exactly the largest 64-bit value, so
        // it does not wrap.
        EXPECT_EQ(lattice.StepCount() + lattice.StepsLeft(), last);
    }
}

// A saved lattice taken up again goes on as the original, on either kernel; states set off the
// vector kernel's grid move it to the x87 kernel, and it then steps by the model's rule.
TEST(HandLatticeTest, SavedAndTakenUpItGoesOnAsBefore)
{
    for (const LatticeKernel kernel : KernelsHere()) {
        SCOPED_TRACE(KernelName(kernel));
        const KernelForced forced(kernel);
        // The last argument is the run number. It is part of what must survive saving, since the
        // copy has to go on with the same random draws.
        HandLattice lattice(13, 9, 77, {2.5, -1.0}, 4);
        for (int step = 0; step < 25; ++step)
            lattice.Step();
        HandLattice copy(lattice.Saved());
        EXPECT_EQ(copy.Kernel(), kernel);
        // Both lattices advance within the one comparison, so they stay at the same step
        // throughout the loop.
        for (int step = 0; step < 25; ++step)
            ASSERT_EQ(copy.Step(), lattice.Step()) << step;
        EXPECT_EQ(copy.WhiteCounts(), lattice.WhiteCounts());
        for (int row = 0; row < 9; ++row)
            for (int column = 0; column < 13; ++column) {
                ASSERT_EQ(copy.State(column, row), lattice.State(column, row));
                ASSERT_EQ(copy.Peak(column, row), lattice.Peak(column, row));
            }

        // Every state 1e-30 · (cell number + 1): off the 2^-64 grid.
        std::vector<Extended> states;
        // The largest state is 117e-30, while one unit of the grid is about 5.4e-20, so none of
        // these can be rounded to the grid without being lost.
        for (int i = 0; i < 13 * 9; ++i)
            states.push_back(ExtendedFromText("1e-30") * static_cast<Extended>(i + 1));
        // Taken before the states are replaced: setting states is not a step and must leave the
        // white counts alone.
        const std::vector<std::uint64_t> white = lattice.WhiteCounts();
        lattice.SetStates(states);
        EXPECT_EQ(lattice.Kernel(), LatticeKernel::X87);
        EXPECT_EQ(lattice.WhiteCounts(), white);
        lattice.Step();
        for (int row = 0; row < 9; ++row)
            for (int column = 0; column < 13; ++column) {
                // Reads the old states on the torus. The side is added before the remainder is
                // taken because % keeps the sign in C++: row -1 becomes (-1 + 9) % 9 = 8.
                const auto at = [&](int c, int r) {
                    return states[static_cast<std::size_t>((r + 9) % 9 * 13 + (c + 13) % 13)];
                };
                // The order of the additions matters: each one rounds, and the result is compared
                // with ==, so another order could differ in the last bit.
                Extended sum = at(column, row);
                sum += at(column - 1, row);
                sum += at(column + 1, row);
                sum += at(column, row + 1);
                sum += at(column, row - 1);
                const Extended state = lattice.State(column, row);
                // The new state is a fifth of the sum plus or minus 1. The test does not know
                // which sign was drawn, so it accepts either.
                EXPECT_TRUE(state == 1 + sum / 5 || state == -1 + sum / 5) << column << "," << row;
            }
        // 1e4000 is finite as an extended real but far above the 2^1024 that a lattice's states
        // may reach.
        EXPECT_THROW(lattice.SetStates(std::vector<Extended>(13 * 9, ExtendedFromText("1e4000"))),
                     std::invalid_argument);
    }
}

// A saved lattice may come from anywhere: what is refused a new lattice is refused it, and
// states and peaks no kernel holds exactly, each with what is wrong.
TEST(HandLatticeTest, ASavedLatticeIsCheckedAsANewOneIs)
{
    HandLattice lattice(4, 3, 5, {2.0, 3.0});
    for (int step = 0; step < 3; ++step)
        lattice.Step();
    // NaN is not equal to itself, so finding it twice in a list of thresholds takes more than a
    // comparison with ==.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 2^-1020 · (1 + 2^-60): its pair of doubles would drop the 2^-1080, below every double.
    const Extended tiny = Scaled(Extended(1.0) + Scaled(Extended(1.0), -60), -1020);
    // Twelve values, one for each cell of the 4 x 3 lattice, so that the size check passes and the
    // value check is the one that refuses.
    const auto all = [](Extended value) { return std::vector<Extended>(12, value); };
    const struct {
        const char* Name;
        std::function<void(HandLatticeState&)> Edit;
        std::string Refusal;
    } cases[] = {
        {"as saved", [](HandLatticeState&) {}, ""},
        {"no columns", [](HandLatticeState& s) { s.Columns = 0; },
         "columns: '0' is not a whole number from 1 to 268435456"},
        {"too many rows", [](HandLatticeState& s) { s.Rows = MostSide + 1; },
         "rows: '268435457' is not a whole number from 1 to 268435456"},
        {"a run beyond a study's", [](HandLatticeState& s) { s.Run = MostRunsInASet; },
         "run: '268435456' is not a whole number from 0 to 268435455"},
        {"no thresholds", [](HandLatticeState& s) { s.Thresholds.clear(); },
         "thresholds: the list is empty"},
        {"too many thresholds",
         [](HandLatticeState& s) {
             s.Thresholds.clear();
             // Runs from 0 to 1000 inclusive: 1001 different thresholds, one above the limit and
             // none repeated.
             for (int t = 0; t <= 1000; ++t)
                 s.Thresholds.push_back(t);
         },
         "thresholds: 1001 are more than 1000 thresholds"},
        {"thresholds given twice", [&](HandLatticeState& s) { s.Thresholds = {nan, nan, -1, -1, 2, 2}; },
         "thresholds: nan is given more than once"},
        {"a threshold given twice", [](HandLatticeState& s) { s.Thresholds = {2, 3, 2}; },
         "thresholds: 2 is given more than once"},
        {"states of another size", [](HandLatticeState& s) { s.States.pop_back(); },
         "states: states of 11 cells and peaks of 12 for a lattice of 12"},
        {"peaks of another size", [](HandLatticeState& s) { s.Peaks.push_back(0); },
         "states: states of 12 cells and peaks of 13 for a lattice of 12"},
        {"a state its pair of doubles loses", [&](HandLatticeState& s) { s.States = all(tiny); },
         "states: a state of " + FormatReal(tiny) + " is beyond what a lattice holds exactly "
         "(finite, 0 or about 2^-1011 to 2^1024 in magnitude)"},
        {"an infinite state",
         [&](HandLatticeState& s) { s.States = all(Extended(HUGE_VAL)); },
         "states: a state of inf is beyond what a lattice holds exactly (finite, 0 or about "
         "2^-1011 to 2^1024 in magnitude)"},
        {"a negative peak", [&](HandLatticeState& s) { s.Peaks = all(-Extended(1.5)); },
         "peaks: a peak of -1.5 is no magnitude a lattice holds"},
        {"a NaN peak", [&](HandLatticeState& s) { s.Peaks = all(nan); },
         "peaks: a peak of nan is no magnitude a lattice holds"},
        {"a peak its pair of doubles loses", [&](HandLatticeState& s) { s.Peaks = all(tiny); },
         "peaks: a peak of " + FormatReal(tiny) + " is no magnitude a lattice holds"},
    };
    for (const auto& c : cases) {
        // Each case edits a fresh saved state, so that one case's damage does not reach the next.
        HandLatticeState saved = lattice.Saved();
        c.Edit(saved);
        // Stays empty when the constructor accepts the state, which is what the first case
        // expects. An exception of another type is not caught here and fails the test.
        std::string refusal;
        try {
            const HandLattice taken(saved);
            EXPECT_EQ(taken.Saved().States, saved.States) << c.Name;
        } catch (const std::invalid_argument& error) {
            refusal = error.what();
        }
        EXPECT_EQ(refusal, c.Refusal) << c.Name;
    }
}

// An observed study looks at every run at its setup and every few steps, on any number of
// threads, and a look that says no stops it.
TEST(StudyRunsTest, AnObserverSeesEveryRunAndCanStopTheStudy)
{
    StudyPlan plan = SmallPlan();
    std::mutex lock;
    std::vector<std::tuple<std::size_t, std::uint64_t, std::uint64_t, Extended>> seen;
    StudyWatch watch;
    watch.Every = 7;
    watch.Look = [&](std::size_t size, std::uint64_t run, std::uint64_t step,
                     const LatticeView& lattice) {
        // Looks come from the study's two threads, possibly at once, so the shared list is filled
        // under a lock.
        const std::lock_guard guard(lock);
        seen.emplace_back(size, run, step, lattice.State(0, 0));
        return true;
    };
    RunStudyAlone(plan, "test", watch);
    // The threads' looks arrive in no fixed order. Sorting the tuples puts them by size, then run,
    // then step, which the index arithmetic below relies on.
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(seen.size(), 2u * 10u * 5u);  // steps 0, 7, 14, 21, 28 of 30
    HandLattice byHand(plan.Sizes[1].Columns, plan.Sizes[1].Rows, plan.Seed, plan.Thresholds, 6);
    for (std::size_t i = 0; i < 5; ++i) {
        // Each size has 10 · 5 = 50 looks and each run 5, so entries 80 to 84 are the looks at run
        // 6 of the second size.
        const auto& [size, run, step, state] = seen[50 + 6 * 5 + i];
        ASSERT_EQ(std::tuple(size, run, step), std::tuple(std::size_t{1}, std::uint64_t{6}, 7 * i));
        // Catches up to the step of the look: no steps for the look at step 0, then 7 more for
        // each later one.
        while (byHand.StepCount() < step)
            byHand.Step();
        EXPECT_EQ(state, byHand.State(0, 0));
    }
    // A look that says no ends its run there; the study stops at the next progress.
    StudyWatch refusing;
    std::atomic<bool> asked{false};
    refusing.Progress = [&](std::size_t, const Ensemble::Progress&, double) {
        // Reads and clears the flag in one go: the answer is yes until the look at run 3 has set
        // it, then no.
        return !asked.exchange(false);
    };
    refusing.Look = [&](std::size_t, std::uint64_t run, std::uint64_t, const LatticeView&) {
        if (run == 3)
            asked = true;
        return run != 3;
    };
    EXPECT_THROW(RunStudyAlone(plan, "test", refusing), StudyStopped);
}

// Clusters on the torus, worked by hand: across each edge, not across a corner.
TEST(LatticeMeasuresTest, ClustersJoinAcrossTheEdges)
{
    const std::vector<std::uint8_t> marked = {1, 0, 0, 1,  //
                                              0, 0, 1, 0,  //
                                              1, 0, 1, 0};
    const Clusters found = FindClusters(marked, 4, 3);
    // Cell 0 joins cell 3 across the left and right edges and cell 8 across the top and bottom.
    // Cells 3 and 6 meet only at a corner, so 6 and 10 form a second cluster. Label 0 is an
    // unmarked cell, and label n has its size at index n - 1.
    EXPECT_EQ(found.Labels, (std::vector<std::int64_t>{1, 0, 0, 1, 0, 0, 2, 0, 1, 0, 2, 0}));
    EXPECT_EQ(found.Sizes, (std::vector<std::int64_t>{3, 2}));
    const std::vector<Extended> correlation =
        Correlation({1, -1, 1, -1, 1, -1, 1, -1}, 4, 2, 2);
    // The columns alternate and the two rows are alike. At distance 1 the neighbours along a row
    // give -1 and those along a column 1, which average to 0; at distance 2 both directions give
    // 1.
    EXPECT_EQ(correlation, (std::vector<Extended>{1, 0, 1}));
}

// A study in one process: runs seen in order, totals that a resume completes to the same bits,
// and a stop asked for by the progress.
TEST(StudyRunsTest, ResumesToTheSameTotalsAndStopsWhenAsked)
{
    const StudyPlan plan = SmallPlan();
    std::vector<std::pair<std::size_t, std::uint64_t>> seen;
    double last = 0.0;
    StudyWatch watch;
    watch.Run = [&](std::size_t size, std::uint64_t run, const RunTrace&) {
        // Appends without a lock, unlike the look above: the test relies on finished runs being
        // handed over one at a time and in order, even with two threads.
        seen.emplace_back(size, run);
    };
    watch.Progress = [&](std::size_t, const Ensemble::Progress&, double done) {
        // The share done may stand still but not fall, across both sizes, and must end at 1.
        EXPECT_GE(done, last);
        last = done;
        return true;
    };
    const StudyTotals whole = RunStudyAlone(plan, "test", watch);
    ASSERT_EQ(seen.size(), 20u);
    // Entry 13, for example, is run 3 of the second size.
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], (std::pair<std::size_t, std::uint64_t>{i / 10, i % 10}));
    EXPECT_DOUBLE_EQ(last, 1.0);

    StudyPlan half = plan;
    half.Runs = 4;
    // Runs 3 to 6, from the middle of the plan's 0 to 9, so the resumed study has to fill in runs
    // on both sides of those already done.
    half.FirstRun = 3;
    const StudyTotals part = RunStudyAlone(half, "test", {});
    const StudyTotals resumed = RunStudyAlone(plan, "test", {}, &part);
    ExpectSameTotals(resumed, whole);

    StudyWatch stopping;
    stopping.Progress = [](std::size_t, const Ensemble::Progress&, double) { return false; };
    StudyPlan longer = plan;
    longer.Runs = 1000;
    // The progress says no at its first call. The stop reaches the caller as an exception, not as
    // totals of part of the runs.
    EXPECT_THROW(RunStudyAlone(longer, "test", stopping), StudyStopped);
}
