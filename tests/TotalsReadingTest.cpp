#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "experiment/formats/ByteFormat.h"
#include "experiment/formats/StatisticsBytes.h"
#include "experiment/formats/TotalsFile.h"
#include "experiment/stats/EnsembleStatistics.h"

namespace {

using Passage = EnsembleStatistics::Passage;

// Runs of 6 cells, of 3, 3 and 1 steps (steps 2 and 3 are reached by fewer runs than there
// are, step 4 by none), with the same white cells for each threshold.
EnsembleStatistics ThreeRuns(std::size_t thresholds = 1)
{
    EnsembleStatistics statistics(4, 6, thresholds);
    const std::vector<std::vector<std::pair<Extended, std::uint64_t>>> runs = {
        {{Extended(1.5), 0}, {Extended(2.25), 1}, {Extended(3.0), 4}},
        {{Extended(1.0), 0}, {Extended(1.75), 0}, {Extended(2.0), 1}},
        {{Extended(2.5), 2}},
    };
    for (const auto& steps : runs) {
        RunTrace trace(thresholds);
        for (const auto& [largest, white] : steps)
            trace.Add(largest, std::vector<std::uint64_t>(thresholds, white));
        statistics.Add(trace);
    }
    return statistics;
}

// Ten runs of 6 cells and one step, the first `whiteRuns` with `white` white cells, the
// others none.
EnsembleStatistics TenRunsOfOneStep(std::uint64_t white = 1, int whiteRuns = 5)
{
    EnsembleStatistics statistics(1, 6, 1);
    for (int run = 0; run < 10; ++run) {
        RunTrace trace(1);
        trace.Add(Extended(1.5), {run < whiteRuns ? white : 0});
        statistics.Add(trace);
    }
    return statistics;
}

// Why the bytes of these statistics are refused, or "" where they are taken.
std::string Refusal(const EnsembleStatistics& statistics)
{
    EnsembleStatistics into(statistics.Steps(), statistics.Cells(), statistics.Thresholds());
    try {
        MergeStatisticsBytes(into, StatisticsBytes(statistics));
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

}  // namespace

// Totals that no runs can give are refused, each with its reason; each edit is the smallest
// that breaks one rule, so a check that is looser than the rule lets it through.
TEST(TotalsReadingTest, TotalsNoRunsCanGiveAreRefused)
{
    using Totals = EnsembleStatistics::StepTotals;
    const auto step = [](std::uint64_t k, const std::function<void(Totals&)>& edit) {
        return [k, edit](EnsembleStatistics& s) { edit(s.Totals(k)); };
    };
    const struct {
        const char* Name;
        std::function<void(EnsembleStatistics&)> Edit;
        std::string Refusal;
    } cases[] = {
        {"as made", [](EnsembleStatistics&) {}, ""},
        // Step 4 by three runs: no more than the 3 of the totals, but more than the 2 of step 3.
        {"a later step reached by more runs than the one before",
         step(4, [](Totals& t) { t.Runs = 3; }),
         "step 4: reached by 3 runs, more than the 2 of the step before"},
        {"a step reached by more runs than the totals", step(1, [](Totals& t) { t.Runs = 4; }),
         "step 1: reached by 4 runs, more than the 3 runs of the totals"},
        {"a smallest magnitude of 0", step(1, [](Totals& t) { t.Min = 0; }),
         "step 1: the smallest magnitude is not between 0 and the largest"},
        {"an infinite largest magnitude",
         step(1, [](Totals& t) { t.Max = Extended(HUGE_VAL); }),
         "step 1: the smallest magnitude is not between 0 and the largest"},
        {"a sum above runs times the largest",
         step(2, [](Totals& t) { t.Sum = 2 * EnsembleStatistics::SumUnits(t.Max) + 1; }),
         "step 2: the mean magnitude is not between the smallest and the largest"},
        {"a sum below runs times the smallest",
         step(2, [](Totals& t) { t.Sum = 2 * EnsembleStatistics::SumUnits(t.Min) - 1; }),
         "step 2: the mean magnitude is not between the smallest and the largest"},
        {"squares too small for the sum (a negative variance)",
         step(2, [](Totals& t) {
             // Σx = 4, so n·Σx² ≥ 16 needs Σx² ≥ 8: one unit less, yet above 2 · min².
             t.Sum = 4 * EnsembleStatistics::SumUnits(1);
             t.Squares = 8 * EnsembleStatistics::SquareUnits(1) - 1;
         }),
         "step 2: the squares of the magnitudes do not fit their sum and extremes"},
        {"squares above runs times the largest's square",
         step(1, [](Totals& t) { t.Squares = 3 * EnsembleStatistics::SquareUnits(t.Max) + 1; }),
         "step 1: the squares of the magnitudes do not fit their sum and extremes"},
        {"magnitudes counted for more runs than reached the step",
         step(1, [](Totals& t) { t.Rounded.Add(Extended(2.0)); }),
         "step 1: 4 magnitudes counted for 3 runs"},
        {"magnitudes counted for fewer runs than reached the step",
         step(2, [](Totals& t) { t.Rounded = RoundedCounts(); t.Rounded.Add(Extended(2.0)); }),
         "step 2: 1 magnitudes counted for 2 runs"},
        {"white cells above cells times runs", step(1, [](Totals& t) { t.White[0] = 19; }),
         "step 1: more white cells than the runs have"},
        {"white squares that do not fit the white cells",
         step(3, [](Totals& t) { t.WhiteSquares[0] = 0; }),
         "step 3: the squares of the white counts do not fit their sum"},
        // Each bound of the white squares alone: ten runs whose white counts add up to 5 have
        // squares of at least 5 (whole counts), though 3 would do for n·Σw² ≥ (Σw)²; and no more
        // than runs · cells².
        {"white squares below the white cells", [](EnsembleStatistics& s) {
             s = TenRunsOfOneStep();
             s.Totals(1).WhiteSquares[0] = 3;
         },
         "step 1: the squares of the white counts do not fit their sum"},
        {"white squares above runs times cells squared",
         step(1, [](Totals& t) { t.WhiteSquares[0] = 3 * 6 * 6 + 1; }),
         "step 1: the squares of the white counts do not fit their sum"},
        {"white squares at runs times cells squared",
         [](EnsembleStatistics& s) { s = TenRunsOfOneStep(6, 10); }, ""},
        {"passage counts that add up to more than the runs",
         [](EnsembleStatistics& s) {
             auto& counts = s.PassageCounts(0, Passage::FirstWhite);
             counts.clear();
             counts[1] = 2;
             counts[2] = 2;
         },
         "passage times of more runs than the 3 of the totals"},
    };
    for (const auto& c : cases) {
        EnsembleStatistics statistics = ThreeRuns();
        c.Edit(statistics);
        EXPECT_EQ(Refusal(statistics), c.Refusal) << c.Name;
    }
}

namespace {

// Two sizes and two thresholds; the first size holds the three runs, the second none.
StudyTotals SmallStudy()
{
    StudyTotals totals = StudyTotals::For("1.4.0", 7, 4, {1.5, 2}, {{3, 2}, {2, 2}});
    totals.Done[0].Add(0, 3);
    totals.Statistics[0] = ThreeRuns(2);
    return totals;
}

std::string FileRefusal(const std::vector<unsigned char>& bytes)
{
    try {
        ReadTotalsFile(bytes);
    } catch (const TotalsFileError& error) {
        return error.what();
    }
    return {};
}

// Where the u64 that counts a file's sizes lies.
std::size_t SizeCountAt(const StudyTotals& totals)
{
    return 8 + 8 + 8 + totals.Version.size() + 8 + 8 + 8 + 8 * totals.Thresholds.size();
}

void Put(std::vector<unsigned char>& bytes, std::size_t at, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

// What the command line refuses, a file may not hold either; and a file's counts are checked
// against its bytes before anything is made for them.
TEST(TotalsReadingTest, FilesGetTheCommandLinesRefusals)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* Name;
        std::function<void(StudyTotals&)> Edit;
        std::string Refusal;
    } cases[] = {
        {"as made", [](StudyTotals&) {}, ""},
        {"a size given twice", [](StudyTotals& t) { t.Sizes[1] = t.Sizes[0]; },
         "garbled: size 3x2 given twice"},
        {"a threshold given twice", [](StudyTotals& t) { t.Thresholds = {2, 2}; },
         "garbled: threshold 2 given twice"},
        {"NaN given twice", [nan](StudyTotals& t) { t.Thresholds = {nan, -nan}; },
         "garbled: threshold nan given twice"},
        {"fewer runs in the totals than its ranges cover",
         [](StudyTotals& t) { t.Done[0].Add(5); },
         "garbled: totals of another number of runs than it covers"},
        {"runs in the ranges that the totals do not count", [](StudyTotals& t) { t.Done[1].Add(9); },
         "garbled: totals of another number of runs than it covers"},
    };
    for (const auto& c : cases) {
        StudyTotals totals = SmallStudy();
        c.Edit(totals);
        EXPECT_EQ(FileRefusal(TotalsFileBytes(totals)), c.Refusal) << c.Name;
    }

    // A size with no runs beside one with runs: the file holds runs.
    const StudyTotals read = ReadTotalsFile(TotalsFileBytes(SmallStudy()));
    EXPECT_FALSE(read.NoRunDone());
    EXPECT_EQ(read.Done[0].Text(), "0-2");

    // More sizes than the bytes can hold: 10,000 sizes in a file of two are refused before
    // anything is made for them (each size of 1,000 thresholds took 128 kB at once).
    StudyTotals many = SmallStudy();
    std::vector<unsigned char> bytes = TotalsFileBytes(many);
    Put(bytes, SizeCountAt(many), 10000);
    SealTotalsBytes(bytes);
    EXPECT_EQ(FileRefusal(bytes), "garbled: no sizes, or more than its bytes can hold");
}

// Ranges of runs within one size that overlap are refused, as --first-run and --runs never make
// them.
TEST(TotalsReadingTest, OverlappingRangesWithinASizeAreRefused)
{
    const EnsembleStatistics statistics = ThreeRuns();
    for (const auto& [ranges, refusal] :
         std::vector<std::pair<std::vector<std::pair<std::uint64_t, std::uint64_t>>, std::string>>{
             {{{0, 2}, {2, 3}}, ""},
             {{{0, 2}, {1, 2}}, "runs 1-1 overlap runs 0-1 of the same size"},
             {{{4, 6}, {0, 5}}, "runs 0-4 overlap runs 4-5 of the same size"},
         }) {
        std::vector<unsigned char> bytes;
        ByteWriter out(bytes);
        out.Whole(ranges.size());
        for (const auto& [first, end] : ranges) {
            out.Whole(first);
            out.Whole(end);
        }
        out.Bytes(StatisticsBytes(statistics));
        ByteReader in(bytes);
        RunSet runs;
        EnsembleStatistics into(statistics.Steps(), statistics.Cells(), 1);
        std::string why;
        try {
            ReadSizeTotals(in, runs, into);
        } catch (const std::runtime_error& error) {
            why = error.what();
        }
        EXPECT_EQ(why, refusal);
    }
}

// A sum of white counts no study can reach (2^192: more than every count of 2^64 runs, squared)
// is refused as it is read, never wrapped round.
TEST(TotalsReadingTest, ASumOfCountsBeyondAnyStudysIsRefused)
{
    std::vector<unsigned char> bytes;
    ByteWriter out(bytes);
    out.Whole(1);  // steps
    out.Whole(1);  // thresholds
    out.Whole(1);  // runs
    out.Whole(1);  // runs of step 1
    out.Real(Extended(1.0));
    out.Real(Extended(1.0));
    out.Big(EnsembleStatistics::SumUnits(Extended(1.0)));
    out.Big(EnsembleStatistics::SquareUnits(Extended(1.0)));
    out.Big(mpz_class(1) << 192);
    EnsembleStatistics into(1, 6, 1);
    try {
        MergeStatisticsBytes(into, bytes);
        ADD_FAILURE() << "read";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "garbled totals: a sum of counts beyond any study's");
    }
}
