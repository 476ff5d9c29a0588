/*
 * Checks how white clusters, wrapping and passage events are recorded during model runs, by
 * working the same answers out a second, slower way. Runs fill a RunTrace. One test compares it
 * with labellings made from the lattice after each step, another compares a run without an
 * observer with the same run observed step by step, and a third rebuilds passage histograms from
 * traces and compares them with EnsembleStatistics. Steps are counted from 1 while trace indices
 * start at 0, and a step of 0 stands for "did not happen". The last test feeds command lines to
 * the option reader and looks at its verdict and message.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

#include "ClusterLabelling.h"
#include "experiment/options/ExperimentOptions.h"
#include "experiment/run/ModelRun.h"
#include "experiment/stats/EnsembleStatistics.h"

namespace {

// The reference answer: it asks the view about single cells and keeps nothing between calls, so an
// error carried from step to step in the run's own cluster tracking cannot also appear here.
Labelling LabelWhiteCells(const LatticeView& view, double threshold)
{
    return LabelCells(view.Columns(), view.Rows(),
                      [&](int column, int row) { return view.IsWhite(column, row, threshold); });
}

// Every step of runs on lattices of several shapes (one cell wide or high among them), on every
// kernel this processor runs: the run's cluster measures and the steps at which white first
// wrapped each way, for thresholds that share a value, a negative one that whitens everything at
// the first step, NaN and 0 (the lowest level a peak can pass), against the labelling made
// afresh after every step; and the clusters by size at the first step with at least a fraction
// of the cells white.
TEST(WhiteClustersTest, EveryStepAgreesWithABreadthFirstLabelling)
{
    const std::vector<double> thresholds = {2.5, 3.0, -1.0, 3.0, std::nan(""), 3.6, 1.5, 0.0};
    const std::atomic<bool> stop{false};
    // The tuples are columns, rows, steps, runs. Labelling costs cells times thresholds at each
    // step, so the largest shape gets few steps and one run: 200 · 190 · 8 · 30 is already about 9
    // million cell visits for one kernel.
    for (const auto& [columns, rows, steps, runs] :
         {std::tuple{1, 9, 200, 3}, std::tuple{9, 1, 200, 3}, std::tuple{1, 1, 50, 6},
          std::tuple{2, 2, 100, 3}, std::tuple{2, 7, 150, 3}, std::tuple{13, 6, 250, 4},
          std::tuple{24, 24, 300, 3}, std::tuple{200, 190, 30, 1}})
        for (const LatticeKernel kernel : KernelsHere()) {
            SCOPED_TRACE(testing::Message() << columns << "x" << rows << " " << KernelName(kernel));
            RunSettings settings;
            settings.Columns = columns;
            settings.Rows = rows;
            settings.Steps = static_cast<std::uint64_t>(steps);
            settings.Seed = 17;
            settings.Thresholds = thresholds;
            settings.Percolation.Clusters = true;
            settings.Percolation.ClusterSizeFractions = {0.05, 0.3, 0.6};
            // One run object and one trace serve all the repetitions of a shape and kernel, so
            // anything left over from run r - 1 would show up as a mismatch in run r.
            ModelRun run(settings, kernel, 2);
            // The 3 has to match the number of ClusterSizeFractions above, as does the bound of
            // the loop over k below.
            RunTrace trace(thresholds.size(), true, 3);
            // Indexed as labelled[step - 1][threshold], the same order of indices as the trace's
            // ClusterAt(i, t).
            std::vector<std::vector<Labelling>> labelled;
            const RunObserver observer{1, [&](std::uint64_t, std::uint64_t step,
                                              const LatticeView& view) {
                                           // The observer is also called with step 0, before any
                                           // step is made. That call marks a new run and empties
                                           // the labellings of the previous one; it adds no entry,
                                           // so entry 0 belongs to step 1.
                                           if (step == 0)
                                               labelled.clear();
                                           else
                                               labelled.emplace_back();
                                           // At step 0 the list is empty and back() would be
                                           // undefined, hence the test on the step before it is
                                           // used.
                                           for (const double threshold : thresholds)
                                               if (step > 0)
                                                   labelled.back().push_back(
                                                       LabelWhiteCells(view, threshold));
                                           return true;
                                       }};
            std::size_t wrapped = 0;
            for (int r = 0; r < runs; ++r) {
                ASSERT_TRUE(run.Run(static_cast<std::uint64_t>(r), stop, trace, &observer));
                // Must hold before the loops below index both by the same i; it also shows that
                // the observer saw each recorded step once.
                ASSERT_EQ(labelled.size(), trace.Steps());
                for (std::size_t t = 0; t < thresholds.size(); ++t) {
                    // First steps at which the reference wraps each way, counted from 1; 0 stays
                    // where it never does, which is what WrapStep is expected to give too.
                    std::uint64_t rowsStep = 0, columnsStep = 0;
                    for (std::size_t i = 0; i < trace.Steps(); ++i) {
                        const Labelling& expected = labelled[i][t];
                        // The four measures are compared as one tuple, so a failure prints them
                        // together and shows whether one or several went wrong.
                        const std::tuple measures{
                            trace.ClusterAt(i, t, ClusterMeasure::Largest),
                            trace.ClusterAt(i, t, ClusterMeasure::Count),
                            trace.ClusterAt(i, t, ClusterMeasure::Wrapping),
                            trace.ClusterAt(i, t, ClusterMeasure::SquaresBesideLargest)};
                        ASSERT_EQ(measures, std::tuple(expected.Largest, expected.Count,
                                                       expected.Wrapping,
                                                       expected.SquaresBesideLargest))
                            << "run " << r << ", step " << i + 1 << ", threshold " << t;
                        if (expected.Rows && rowsStep == 0)
                            rowsStep = i + 1;
                        if (expected.Columns && columnsStep == 0)
                            columnsStep = i + 1;
                    }
                    for (std::size_t k = 0; k < 3; ++k) {
                        // The least number of white cells that makes up the fraction: for 13x6 (78
                        // cells) and 0.3 it is 24, as 23 falls short of 23.4.
                        const std::uint64_t needed = FewestCells(
                            settings.Percolation.ClusterSizeFractions[k], settings.Cells(), true);
                        std::size_t i = 0;
                        // Stops at the first step with enough white cells, whatever later steps
                        // hold. If none has enough, i ends at trace.Steps(), and the trace must
                        // then say that it took no sizes.
                        while (i < trace.Steps() && trace.WhiteAt(i, t) < needed)
                            ++i;
                        ASSERT_EQ(trace.ClusterSizesTaken(t, k), i < trace.Steps()) << r << t << k;
                        if (i < trace.Steps()) {
                            // The length compared comes from the reference's Bins; the trace's
                            // sizes are read through a bare start position, so they must hold at
                            // least as many.
                            ASSERT_TRUE(std::equal(labelled[i][t].Bins.begin(),
                                                   labelled[i][t].Bins.end(),
                                                   trace.ClusterSizes(t, k)))
                                << "run " << r << ", threshold " << t << ", fraction " << k;
                        }
                    }
                    EXPECT_EQ(trace.WrapStep(t, WrapWay::Rows), rowsStep) << "run " << r << " " << t;
                    EXPECT_EQ(trace.WrapStep(t, WrapWay::Columns), columnsStep)
                        << "run " << r << " " << t;
                    // Adds 1 for a threshold above 0 whose white cells wrapped along the rows. The
                    // comparison is false for NaN, -1 and 0, so those cannot satisfy the check
                    // after the loop on their own.
                    wrapped += rowsStep > 0 && thresholds[t] > 0.0;
                }
            }
            // Each shape sees some threshold's white cells wrap (not only the negative one's).
            EXPECT_GT(wrapped, 0u);
        }
}

// A lattice large enough for the vector kernel's blocks of steps (which an observer at every
// step cuts to single steps) and for its steps' crossings to be followed a batch at a time, on
// two threads: the same cluster measures, clusters by size and wrap steps in blocks as step by
// step, each step's crossings recorded as it is made.
TEST(WhiteClustersTest, BlocksOfStepsFollowTheClustersOfEveryStep)
{
    // Blocks of steps exist only in the vector kernels; with another kernel both runs below would
    // go step by step and the comparison would prove nothing.
    if (!IsVectorKernel(FastestKernel()))
        GTEST_SKIP() << "no vector kernel here";
    RunSettings settings;
    settings.Columns = 521;
    settings.Rows = 512;
    settings.Steps = 40;
    settings.Seed = 2;
    settings.Thresholds = {1.5, 2.5, -1.0, 2.5, std::nan("")};
    settings.Percolation.Clusters = true;
    settings.Percolation.ClusterSizeFractions = {0.3};
    const std::size_t thresholds = settings.Thresholds.size();
    const std::atomic<bool> stop{false};
    // The two traces are filled by the same run number of the same ModelRun, so they describe the
    // same random history and may differ only through the way the steps are grouped.
    RunTrace blocked(thresholds, true, 1), single(thresholds, true, 1);
    ModelRun run(settings, FastestKernel(), 2);
    // Without an observer nothing cuts the blocks short.
    ASSERT_TRUE(run.Run(0, stop, blocked));
    const RunObserver everyStep{1, [](std::uint64_t, std::uint64_t, const LatticeView&) {
                                    return true;
                                }};
    ASSERT_TRUE(run.Run(0, stop, single, &everyStep));
    ASSERT_EQ(blocked.Steps(), single.Steps());
    for (std::size_t t = 0; t < thresholds; ++t) {
        for (std::size_t i = 0; i < blocked.Steps(); ++i)
            for (std::size_t m = 0; m < ClusterMeasureCount; ++m) {
                // Walks the measures by number, so a measure added to the enumeration is compared
                // as well, provided the values run from 0 to ClusterMeasureCount - 1 without gaps.
                const auto measure = static_cast<ClusterMeasure>(m);
                ASSERT_EQ(blocked.ClusterAt(i, t, measure), single.ClusterAt(i, t, measure))
                    << "step " << i + 1 << ", threshold " << t << ", measure " << m;
            }
        ASSERT_EQ(blocked.ClusterSizesTaken(t, 0), single.ClusterSizesTaken(t, 0));
        // Compared even where no sizes were taken (as the check above allows), so the bins of such
        // a threshold must agree between the traces too.
        EXPECT_TRUE(std::equal(blocked.ClusterSizes(t, 0),
                               blocked.ClusterSizes(t, 0) + RunTrace::SizeBins,
                               single.ClusterSizes(t, 0)));
        for (const WrapWay way : {WrapWay::Rows, WrapWay::Columns})
            EXPECT_EQ(blocked.WrapStep(t, way), single.WrapStep(t, way));
    }
    // Guards against an empty comparison: threshold 1.5 must wrap, and later than the first step,
    // so the wrap step is neither the "never" value nor the trivial one.
    EXPECT_GT(single.WrapStep(0, WrapWay::Rows), 1u);
    // Likewise for the sizes: 0.3 of 521 · 512 = 266,752 cells is 80,025.6, so at least 80,026
    // cells must have turned white.
    EXPECT_TRUE(single.ClusterSizesTaken(0, 0));
}

// The passage events of a run, worked out step by step from its trace: the white fractions
// (exactly, as white / cells ≥ P) and the wrap steps, against the statistics' histograms.
TEST(WhiteClustersTest, PassageEventsFollowFromEachRunsTrace)
{
    RunSettings settings;
    settings.Columns = 11;
    settings.Rows = 7;
    settings.Steps = 200;
    settings.Seed = 3;
    settings.Thresholds = {2.8, 3.4};
    // With 77 cells none of these fractions but 1.0 falls on a whole count: 0.25 needs 20 cells
    // (19.25), a third needs 26 (25.67), and 1.0 needs all 77.
    settings.Percolation = {{0.1, 0.25, 1.0 / 3.0, 0.5, 0.9, 1.0}, true};
    EnsembleStatistics statistics(settings.Steps, settings.Cells(), 2, settings.Percolation);
    const std::vector<PassageEvent>& events = statistics.PassageEvents();
    // Two events come first, then the six fractions above, then the four ways of wrapping. The
    // third fraction therefore sits at index 2 + 2 = 4, which the next check confirms by name.
    ASSERT_EQ(events.size(), 2u + 6u + 4u);
    EXPECT_EQ(events[4].Name, "white_0.3333333333333333");
    // expected[threshold][event][step] is the number of runs in which the event first happened at
    // that step.
    std::vector<std::vector<std::map<std::uint64_t, std::uint64_t>>> expected(
        2, std::vector<std::map<std::uint64_t, std::uint64_t>>(events.size()));
    ModelRun run(settings);
    RunTrace trace(2, true);
    const std::atomic<bool> stop{false};
    for (std::uint64_t r = 0; r < 30; ++r) {
        ASSERT_TRUE(run.Run(r, stop, trace));
        // Has to follow its own run directly, since the next one refills the same trace.
        statistics.Add(trace);
        for (std::size_t t = 0; t < 2; ++t)
            for (std::size_t e = 0; e < events.size(); ++e) {
                const PassageEvent& event = events[e];
                const std::uint64_t rows = trace.WrapStep(t, WrapWay::Rows);
                const std::uint64_t columns = trace.WrapStep(t, WrapWay::Columns);
                std::uint64_t step = 0;
                if (event.Kind == PassageKind::WhiteCells) {
                    // The condition on step ends the search at the first hit. Fraction 0 needs its
                    // own test: white ≥ 0 holds with no white cell at all and would put the event
                    // at step 1 in every run. For the others, a double's 53 bits times 77 (7 bits)
                    // fit an Extended's 64, so the product is not rounded.
                    for (std::size_t i = 0; i < trace.Steps() && step == 0; ++i)
                        if (event.Fraction == 0.0
                                ? trace.WhiteAt(i, t) > 0
                                : static_cast<Extended>(trace.WhiteAt(i, t)) >=
                                      static_cast<Extended>(event.Fraction) * settings.Cells())
                            step = i + 1;
                } else if (event.Kind == PassageKind::WrapRows) {
                    step = rows;
                } else if (event.Kind == PassageKind::WrapColumns) {
                    step = columns;
                } else if (event.Kind == PassageKind::Wrap) {
                    // Wrapping either way, whichever came first. A plain minimum would take 0
                    // ("never") for the earliest step: rows 0 and columns 12 must give 12, and 0
                    // comes out only when both are 0.
                    step = rows == 0 ? columns : columns == 0 ? rows : std::min(rows, columns);
                } else {
                    // Wrapping both ways, complete at the later of the two: 9 and 12 give 12,
                    // while 0 and 12 give 0 because one way is still missing.
                    step = rows == 0 || columns == 0 ? 0 : std::max(rows, columns);
                }
                // Runs without the event leave no entry. The maps are compared whole below, so a
                // stored count of zero would already make them differ.
                if (step > 0)
                    ++expected[t][e][step];
            }
    }
    std::size_t reachedSome = 0;
    for (std::size_t t = 0; t < 2; ++t)
        for (std::size_t e = 0; e < events.size(); ++e) {
            EXPECT_EQ(statistics.PassageCounts(t, e), expected[t][e]) << t << " " << events[e].Name;
            reachedSome += !expected[t][e].empty();
        }
    // Of the 24 pairs of threshold and event, at least 13 must have happened in some run. One
    // threshold has only 12 events, so both must contribute, and empty histograms cannot pass as
    // agreement.
    EXPECT_GT(reachedSome, events.size());
}

// What the command line refuses of the new options, and what it takes.
TEST(WhiteClustersTest, OptionsRefusedAndTaken)
{
    // Fixed facts instead of the real computer's, so the memory cases below are weighed against 4
    // GiB wherever the test runs.
    const MachineFacts machine{7, 2, std::uint64_t{1} << 32};
    const struct {
        QStringList Arguments;
        // A piece of the expected message, not the whole of it: it is searched for anywhere in the
        // text, which lets a case leave out numbers that vary.
        const char* Refusal;  // nullptr: taken
    } cases[] = {
        {{"--passage-fractions", "0.1,0.25,1"}, nullptr},
        {{"--passage-fractions", "0"}, "--passage-fractions: 0 is not a fraction above 0"},
        {{"--passage-fractions", "-0.5"}, "is not a fraction above 0 and at most 1"},
        {{"--passage-fractions", "1.5"}, "1.5 is not a fraction above 0 and at most 1"},
        {{"--passage-fractions", "nan"}, "nan is not a fraction"},
        {{"--passage-fractions", "0.1,,0.2"}, "'' (item 2 of '0.1,,0.2') is not a fraction"},
        {{"--passage-fractions", "0.5,0.50"}, "0.5 given twice"},
        {{"--passage-fractions", "a"}, "'a' is not a fraction such as 0.25"},
        {{"--passage-fractions", "0.5:0.7:0.1,0.9"}, nullptr},
        {{"--passage-fractions", "0.5:0.7:0.1,0.6"}, "0.6 given twice"},
        {{"--passage-fractions", "0:1:0.5"}, "0 is not a fraction above 0"},
        {{"--passage-fractions", "0.001:1:0.0001"}, "'0.001:1:0.0001' gives more than 1000 fractions"},
        {{"--wrap-fractions", "0.5:0.2:0.1"}, "--wrap-fractions: '0.5:0.2:0.1' runs backwards"},
        {{"--wrap-fractions", "1.01"}, "--wrap-fractions: 1.01 is not a fraction above 0"},
        {{"--wrap-out", "w.csv"}, "--wrap-out: needs --clusters"},
        {{"--cluster-size-fractions", "0.5"}, "--cluster-size-fractions: needs --clusters"},
        {{"--cluster-sizes-out", "n.csv", "--clusters"},
         "--cluster-sizes-out: needs --cluster-size-fractions"},
        {{"--cluster-sizes-out", "n.csv", "--clusters", "--cluster-size-fractions", "0.1:1:0.1"},
         nullptr},
        {{"--wrap-out", "w.csv", "--clusters", "--wrap-fractions", "0.5:0.7:0.001"}, nullptr},
        // Two lattices of 16 million cells, in 4 GiB; with 4 bytes a cell for each distinct
        // threshold (and 16 for a step's crossings, 6 for a thread's clusters), fourteen fit and
        // twenty do not.
        {{"--clusters", "--size", "4000x4000", "--threads", "2", "--threshold", "1:14:1,-1,nan"},
         nullptr},
        {{"--clusters", "--size", "4000x4000", "--threads", "2", "--threshold", "1:20:1"},
         // (the MiB depend on the kernel's row padding: AVX-512's rows are wider than AVX2's)
         " MiB for 2 lattice(s) and their clusters (--clusters: 4 bytes a cell and threshold, "
         "and 6 a cell for each thread that follows them)"},
        {{"--size", "4000x4000", "--threads", "2", "--threshold", "1:20:1"}, nullptr},
        {{"--clusters", "--size", "65536x32768", "--threads", "1"},
         "has too many cells for clusters"},
    };
    for (const auto& c : cases) {
        QStringList arguments = c.Arguments;
        // The reader gets a full argument list, in which the program's own name comes first.
        arguments.prepend(QStringLiteral("orlenda-experiment"));
        const OptionsReading reading = ReadExperimentOptions(arguments, machine);
        // Names the failing case by its arguments, as the table has no other label for it.
        SCOPED_TRACE(c.Arguments.join(u' ').toStdString());
        if (c.Refusal == nullptr) {
            EXPECT_EQ(reading.Result, OptionsReading::Outcome::Run) << reading.Text;
        } else {
            EXPECT_EQ(reading.Result, OptionsReading::Outcome::Refused);
            EXPECT_NE(reading.Text.find(c.Refusal), std::string::npos) << reading.Text;
        }
    }
}

}  // namespace
