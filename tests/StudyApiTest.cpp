#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "experiment/run/HandLattice.h"
#include "experiment/run/ModelRun.h"
#include "experiment/run/StudyRuns.h"
#include "experiment/stats/StudySummary.h"

namespace {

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
    settings.Thresholds = {3.0, -1.0};
    const std::atomic<bool> stop{false};
    RunTrace trace(2);
    ASSERT_TRUE(ModelRun(settings, LatticeKernel::X87).Run(0, stop, trace));
    HandLattice lattice(settings.Columns, settings.Rows, settings.Seed, settings.Thresholds);
    for (std::size_t i = 0; i < trace.Steps(); ++i) {
        EXPECT_EQ(std::fabs(lattice.Step()), trace.LargestAt(i)) << i;
        EXPECT_EQ(lattice.WhiteCounts()[0], trace.WhiteAt(i, 0)) << i;
    }
    std::uint64_t white = 0;
    for (int row = 0; row < settings.Rows; ++row)
        for (int column = 0; column < settings.Columns; ++column) {
            EXPECT_GE(lattice.Peak(column, row), std::fabs(lattice.State(column, row)));
            EXPECT_EQ(lattice.IsWhite(column, row, 3.0), lattice.Peak(column, row) > 3.0L);
            EXPECT_TRUE(lattice.IsWhite(column, row, -1.0));
            white += lattice.IsWhite(column, row, 3.0) ? 1 : 0;
        }
    EXPECT_EQ(white, lattice.WhiteCounts()[0]);
    EXPECT_EQ(lattice.StepCount(), trace.Steps());
    lattice.Setup();
    EXPECT_EQ(lattice.StepCount(), 0u);
    EXPECT_FALSE(lattice.IsWhite(0, 0, -1.0));
    EXPECT_EQ(std::fabs(lattice.Step()), trace.LargestAt(0));
}

// A lattice stepped by hand uses the kernel ORLENDA_KERNEL names, as runs do; on the vector
// kernel its last step is 2^29 − 1 (magnitudes below 2^30), on the x87 kernel it has no last
// step short of the counter's end.
TEST(HandLatticeTest, TheKernelChosenAndItsLastStep)
{
    const char* before = std::getenv("ORLENDA_KERNEL");
    const std::string kept = before != nullptr ? before : "";
    for (const LatticeKernel kernel : {LatticeKernel::X87, LatticeKernel::Avx512}) {
        if (!KernelRuns(kernel))
            continue;
        SCOPED_TRACE(KernelName(kernel));
        setenv("ORLENDA_KERNEL", KernelName(kernel).c_str(), 1);
        HandLattice lattice(2, 1, 3, {4.5});
        EXPECT_EQ(lattice.Kernel(), kernel);
        for (int step = 0; step < 7; ++step)
            lattice.Step();
        const std::uint64_t last = kernel == LatticeKernel::Avx512
                                       ? (std::uint64_t{1} << 29) - 1
                                       : std::numeric_limits<std::uint64_t>::max();
        EXPECT_EQ(lattice.StepCount() + lattice.StepsLeft(), last);
    }
    if (before != nullptr)
        setenv("ORLENDA_KERNEL", kept.c_str(), 1);
    else
        unsetenv("ORLENDA_KERNEL");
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
        seen.emplace_back(size, run);
    };
    watch.Progress = [&](std::size_t, const Ensemble::Progress&, double done) {
        EXPECT_GE(done, last);
        last = done;
        return true;
    };
    const StudyTotals whole = RunStudyAlone(plan, "test", watch);
    ASSERT_EQ(seen.size(), 20u);
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], (std::pair<std::size_t, std::uint64_t>{i / 10, i % 10}));
    EXPECT_DOUBLE_EQ(last, 1.0);

    StudyPlan half = plan;
    half.Runs = 4;
    half.FirstRun = 3;
    const StudyTotals part = RunStudyAlone(half, "test", {});
    const StudyTotals resumed = RunStudyAlone(plan, "test", {}, &part);
    ExpectSameTotals(resumed, whole);

    StudyWatch stopping;
    stopping.Progress = [](std::size_t, const Ensemble::Progress&, double) { return false; };
    StudyPlan longer = plan;
    longer.Runs = 1000;
    EXPECT_THROW(RunStudyAlone(longer, "test", stopping), StudyStopped);
}
