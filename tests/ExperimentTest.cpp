#include <gtest/gtest.h>

#include <QDir>
#include <QFontMetricsF>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <tuple>

#include "window/ModelWindow.h"
#include "experiment/stats/EnsembleStatistics.h"
#include "model/RandomSource.h"
#include "experiment/options/ExperimentOptions.h"
#include "experiment/options/OptionPages.h"
#include "experiment/options/OptionParsing.h"
#include "experiment/run/ModelRun.h"
#include "experiment/options/ParameterLists.h"
#include "experiment/formats/StatisticsBytes.h"
#include "experiment/output/PlotPanels.h"
#include "experiment/output/StatisticsPlot.h"
#include "text/LocaleNumbers.h"

namespace {

using Summary = EnsembleStatistics::Summary;

// One step of a run made up for a test: its largest magnitude and white cells (one threshold).
struct StepRecord {
    Extended Largest = Extended(0.0);
    std::uint64_t White = 0;
};

RunTrace TraceOf(const std::vector<StepRecord>& steps)
{
    RunTrace trace;
    for (const StepRecord& step : steps)
        trace.Add(step.Largest, {step.White});
    return trace;
}

// Three runs on a lattice of 4 cells, worked by hand. Step 1 sees magnitudes 1, 3 and 2 with
// 0, 2 and 0 white cells; step 2 sees 2 and 4 (the third run ended), with 1 and 4 white; no run
// reaches step 3.
TEST(EnsembleStatisticsTest, SmallSetWorkedByHand)
{
    const std::vector<std::vector<StepRecord>> runs = {
        {{Extended(1.0), 0}, {Extended(2.0), 1}}, {{Extended(3.0), 2}, {Extended(4.0), 4}}, {{Extended(2.0), 0}}};
    EnsembleStatistics statistics(3, 4);
    for (const auto& run : runs)
        statistics.Add(TraceOf(run));

    const Summary first = statistics.Summarise(1);
    EXPECT_EQ(first.Runs, 3u);
    EXPECT_EQ(*first.Mean, Extended(2.0));
    EXPECT_EQ(*first.Deviation, Extended(1.0));  // ((1 + 1 + 0) / 2)^½
    EXPECT_EQ(*first.Min, Extended(1.0));
    EXPECT_EQ(*first.Max, Extended(3.0));
    // Nearest rank: the ceil(3·5/100) = 1st, ceil(1.5) = 2nd, ceil(2.85) = 3rd smallest.
    EXPECT_EQ(*first.Q05, Extended(1.0));
    EXPECT_EQ(*first.Q50, Extended(2.0));
    EXPECT_EQ(*first.Q95, Extended(3.0));
    EXPECT_EQ(*first.WhiteMean[0], Extended(1.0) / Extended(6.0));
    // Fractions 0, 1/2, 0 about 1/6: ((1/36 + 4/36 + 1/36) / 2)^½ = (1/12)^½.
    EXPECT_EQ(*first.WhiteDeviation[0], SquareRoot(Extended(1.0) / Extended(12.0)));

    const Summary second = statistics.Summarise(2);
    EXPECT_EQ(second.Runs, 2u);
    EXPECT_EQ(*second.Mean, Extended(3.0));
    EXPECT_EQ(*second.Deviation, SquareRoot(Extended(2.0)));
    EXPECT_EQ(*second.Q05, Extended(2.0));
    EXPECT_EQ(*second.Q50, Extended(2.0));
    EXPECT_EQ(*second.Q95, Extended(4.0));
    EXPECT_EQ(*second.WhiteMean[0], Extended(5.0) / Extended(8.0));

    const Summary third = statistics.Summarise(3);
    EXPECT_EQ(third.Runs, 0u);
    EXPECT_FALSE(third.Mean || third.Deviation || third.Min || third.Q50 || third.WhiteMean[0]);

    // One run: no spread.
    EnsembleStatistics single(1, 4);
    single.Add(TraceOf(runs[0]));
    EXPECT_EQ(*single.Summarise(1).Mean, Extended(1.0));
    EXPECT_FALSE(single.Summarise(1).Deviation);
    EXPECT_FALSE(single.Summarise(1).WhiteDeviation[0]);
}

// Sums that would round in any floating-point order: a huge spread of magnitudes added one way
// and merged the other way round must agree to the last bit.
TEST(EnsembleStatisticsTest, OrderOfRunsAndMergesChangesNothing)
{
    std::vector<std::vector<StepRecord>> runs;
    SplitMix64 engine{99};
    for (int run = 0; run < 40; ++run) {
        const auto bits = static_cast<Extended>(engine.Next() >> 11);
        runs.push_back({{Scaled(Extended(1.0) + bits * Extended(0x1p-53), run % 7 * 20 - 60), engine.Next() % 9}});
    }
    EnsembleStatistics forward(1, 9);
    for (const auto& run : runs)
        forward.Add(TraceOf(run));
    EnsembleStatistics odd(1, 9), even(1, 9);
    for (std::size_t i = runs.size(); i-- > 0;)
        (i % 2 ? odd : even).Add(TraceOf(runs[i]));
    even.Merge(odd);
    const Summary a = forward.Summarise(1);
    const Summary b = even.Summarise(1);
    EXPECT_EQ(a.Runs, b.Runs);
    for (auto field : {&Summary::Mean, &Summary::Deviation, &Summary::Min, &Summary::Q05,
                       &Summary::Q50, &Summary::Q95, &Summary::Max})
        EXPECT_EQ(*(a.*field), *(b.*field));
    EXPECT_EQ(*a.WhiteMean[0], *b.WhiteMean[0]);
    EXPECT_EQ(*a.WhiteDeviation[0], *b.WhiteDeviation[0]);
    Extended naive = Extended(0.0);
    for (const auto& run : runs)
        naive += run[0].Largest;
    EXPECT_LT(AbsoluteValue(*a.Mean - naive / 40) / *a.Mean, Extended(1e-15));
}

// A set of runs that never reached a step brings nothing to it when merged: not its extremes,
// not its counts; in memory and through the bytes processes exchange.
TEST(EnsembleStatisticsTest, MergingSkipsStepsOneSideNeverReached)
{
    const std::vector<StepRecord> longer = {{Extended(2.0), 1}, {Extended(3.0), 2}, {Extended(5.0), 3}};
    const std::vector<StepRecord> shorter = {{Extended(4.0), 0}};
    EnsembleStatistics together(3, 4), first(3, 4), second(3, 4);
    together.Add(TraceOf(longer));
    together.Add(TraceOf(shorter));
    first.Add(TraceOf(longer));
    second.Add(TraceOf(shorter));
    EnsembleStatistics viaBytes(3, 4);
    MergeStatisticsBytes(viaBytes, StatisticsBytes(first));
    MergeStatisticsBytes(viaBytes, StatisticsBytes(second));
    EnsembleStatistics reached(3, 4), unreached(3, 4);
    reached.Add(TraceOf(longer));
    unreached.Add(TraceOf(shorter));
    reached.Merge(unreached);
    unreached.Merge(first);
    // Totals made for steps its runs never reached (as asking for a step's totals does).
    EnsembleStatistics padded(3, 4), withPadded(3, 4);
    padded.Add(TraceOf(shorter));
    padded.Totals(3);
    withPadded.Add(TraceOf(longer));
    withPadded.Merge(padded);
    for (const EnsembleStatistics* merged : {&viaBytes, &reached, &unreached, &withPadded})
        for (std::uint64_t step = 1; step <= 3; ++step) {
            const Summary a = together.Summarise(step);
            const Summary b = merged->Summarise(step);
            EXPECT_EQ(a.Runs, b.Runs);
            for (auto field : {&Summary::Mean, &Summary::Deviation, &Summary::Min, &Summary::Q05,
                               &Summary::Q50, &Summary::Q95, &Summary::Max})
                EXPECT_EQ(a.*field, b.*field) << "step " << step;
            EXPECT_EQ(a.WhiteMean, b.WhiteMean) << "step " << step;
            EXPECT_EQ(a.WhiteDeviation, b.WhiteDeviation) << "step " << step;
        }
    EXPECT_EQ(*reached.Summarise(3).Min, Extended(5.0));
    // Bytes cut short or left over are refused.
    std::vector<unsigned char> bytes = StatisticsBytes(first);
    bytes.pop_back();
    EXPECT_THROW(MergeStatisticsBytes(viaBytes, bytes), std::runtime_error);
    bytes = StatisticsBytes(first);
    bytes.push_back(0);
    EXPECT_THROW(MergeStatisticsBytes(viaBytes, bytes), std::runtime_error);
}

// The picture's band runs from the 5 % to the 95 % quantile, inside the extremes' envelope.
TEST(StatisticsPlotTest, BandRunsBetweenTheFiveAndNinetyFivePercentQuantiles)
{
    EnsembleStatistics statistics(1, 1);
    for (int run = 1; run <= 40; ++run)
        statistics.Add(TraceOf({{static_cast<Extended>(run), 0}}));
    const std::vector<PlotPoint> points = PlotPoints(SizeSummary(statistics));
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].Low, 2.0);    // the ceil(40·0.05) = 2nd smallest
    EXPECT_EQ(points[0].High, 38.0);  // the ceil(40·0.95) = 38th
    EXPECT_EQ(points[0].Min, 1.0);
    EXPECT_EQ(points[0].Max, 40.0);
    EXPECT_EQ(points[0].Mean, 20.5);
}

// A legend is as wide as its longest text in the font it is drawn in, lies within its panel
// (a text running past the panel's edge would be painted over by the next panel) and beside
// the plotting area, covering no curve.
TEST(StatisticsPlotTest, LegendTextsFitTheirBoxBesideTheArea)
{
    const QStringList texts = {QStringLiteral("threshold -1e-05"),
                               QStringLiteral("threshold 0.123456789"),
                               QStringLiteral("threshold 1234567.5"),
                               QStringLiteral("threshold 1.2345678901234567e-300")};
    for (const bool rightAxis : {false, true}) {
        const PanelLayout layout = LayOutPanel(texts, rightAxis);
        const QFontMetricsF metrics(layout.Font);
        ASSERT_EQ(layout.Texts.size(), static_cast<std::size_t>(texts.size()));
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const QRectF& text = layout.Texts[static_cast<std::size_t>(i)];
            EXPECT_LE(metrics.horizontalAdvance(texts[i]), text.width()) << texts[i].toStdString();
            EXPECT_TRUE(layout.Box.contains(text)) << texts[i].toStdString();
        }
        EXPECT_GE(layout.Box.left(), layout.Area.right());
        EXPECT_LE(layout.Box.right(), PlotPanelWidth);
        EXPECT_GT(layout.Area.width(), PlotPanelWidth / 3);
    }
}

// The command line's numbers: every bound given is accepted and the next refused, and a
// threshold is read with a decimal point whatever the user's locale.
TEST(ExperimentOptionsTest, BoundsAndThresholdsAreReadAlike)
{
    const MachineFacts machine{7, 2, std::uint64_t{1} << 50};
    const auto read = [&](QStringList arguments) {
        arguments.prepend(QStringLiteral("orlenda-experiment"));
        return ReadExperimentOptions(arguments, machine);
    };
    const struct {
        QStringList Arguments;
        bool Accepted;
    } cases[] = {
        {{"--runs", "268435456"}, true},
        {{"--runs", "268435457"}, false},
        {{"--threads", "1024"}, true},
        {{"--threads", "1025"}, false},
        {{"--steps", "3770615"}, true},
        {{"--steps", "3770616"}, false},
        {{"--size", "268435456x1", "--steps", "255"}, true},
        {{"--size", "268435456x1", "--steps", "256"}, false},
        {{"--size", "268435457x1", "--steps", "1"}, false},
        {{"--out", ""}, false},
        {{"--plot", "p.PNG"}, true},
        {{"--plot", "p.svg"}, true},
        {{"--plot", "p.png.gz"}, false},
        {{"--threshold", "inf"}, true},
        {{"--threshold", "-Infinity"}, true},
    };
    for (const auto& c : cases) {
        const OptionsReading reading = read(c.Arguments);
        EXPECT_EQ(reading.Result == OptionsReading::Outcome::Run, c.Accepted)
            << c.Arguments.join(u' ').toStdString() << ": " << reading.Text;
    }

    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    LocaleNumbers::Reload();
    const OptionsReading reading = read({"--threshold", "4.5"});
    // A comma separates thresholds, whatever the locale.
    const OptionsReading comma = read({"--threshold", "4,5"});
    QLocale::setDefault(previous);
    LocaleNumbers::Reload();
    ASSERT_EQ(reading.Result, OptionsReading::Outcome::Run) << reading.Text;
    EXPECT_EQ(reading.Options.Thresholds, std::vector<double>{4.5});
    EXPECT_EQ(comma.Options.Thresholds, (std::vector<double>{4, 5}));
}

// Every option in the one table is taken by its commands' parsers and written in each text made
// from the table; no other option is.
TEST(ExperimentOptionsTest, TheOptionTableMakesTheParsersHelpManualAndReference)
{
    const std::string studyHelp = HelpText(Command::Study);
    const std::string mergeHelp = HelpText(Command::Merge);
    const std::string manual = ManualPage("9.9.9");
    const std::string reference = ReferencePage();
    for (const OptionDefinition& option : ExperimentOptionTable()) {
        const std::string name(option.Name);
        std::string roff;
        for (const char c : "--" + name)
            roff += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(manual.find(roff), std::string::npos) << name;
        EXPECT_NE(reference.find("--" + name), std::string::npos) << name;
        EXPECT_EQ(studyHelp.find("--" + name + (option.TakesValue() ? " <" : "")) !=
                      std::string::npos,
                  option.Takes(Command::Study)) << name;
        EXPECT_EQ(mergeHelp.find("--" + name + (option.TakesValue() ? " <" : "")) !=
                      std::string::npos,
                  option.Takes(Command::Merge)) << name;
        for (const Command command : {Command::Study, Command::Merge}) {
            QCommandLineParser parser;
            AddTableOptions(parser, command);
            QStringList arguments{QStringLiteral("orlenda-experiment"),
                                  QStringLiteral("--") + QString::fromStdString(name)};
            if (option.TakesValue())
                arguments << QStringLiteral("x");
            EXPECT_EQ(parser.parse(arguments), option.Takes(command)) << name;
        }
    }
    // Lines that fit a terminal (but for the examples' commands, which are copied whole).
    for (const std::string* text : {&studyHelp, &mergeHelp}) {
        std::istringstream lines(*text);
        for (std::string line; std::getline(lines, line);) {
            if (line.find("orlenda-experiment --") == std::string::npos) {
                EXPECT_LE(line.size(), 79u) << line;
            }
        }
    }
    EXPECT_NE(manual.find(".SH EXIT STATUS"), std::string::npos);
    EXPECT_NE(studyHelp.find("ORLENDA_KERNEL"), std::string::npos);
}

// Thresholds and sizes as lists and ranges: the values each gives, or the refusal's words.
TEST(ExperimentOptionsTest, ThresholdAndSizeListsAndRanges)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        QString Text;
        std::vector<double> Values;
        QString Refusal;
    } thresholds[] = {
        {"4.5", {4.5}, {}},
        {"3,4.5,6", {3, 4.5, 6}, {}},
        {"2:6:0.5", {2, 2.5, 3, 3.5, 4, 4.5, 5, 5.5, 6}, {}},
        // Formed in decimal, then read: 0.1 + 2·0.1 is the double nearest 0.3, not 0.1 + 0.1 + 0.1.
        {"0.1:0.35:0.1", {0.1, 0.2, 0.3}, {}},
        {"-1:1:1,nan,inf", {-1, 0, 1, nan, std::numeric_limits<double>::infinity()}, {}},
        {"1e-1:3e-1:1e-1", {0.1, 0.2, 0.3}, {}},
        // A range that starts where it stops holds its one value.
        {"2:2:0.5", {2}, {}},
        {"4.5:4.5:1,7", {4.5, 7}, {}},
        // A comma that looks like a thousands separator, and commas that do not.
        {"1,000.5", {}, "--threshold: '1,000.5' looks like a number with a thousands separator, "
                        "but commas separate thresholds: write 1000.5 for one threshold, or "
                        "1.0,000.5 for two"},
        {"3,-12,500", {}, "--threshold: '-12,500' looks like a number with a thousands "
                          "separator, but commas separate thresholds: write -12500 for one "
                          "threshold, or -12.0,500 for two"},
        {"1.0,000.5", {1, 0.5}, {}},
        {"4,5,0.25,1000", {4, 5, 0.25, 1000}, {}},
        {"3,,6", {}, "--threshold: item 2 of '3,,6' is empty"},
        {"3,", {}, "--threshold: item 2 of '3,' is empty"},
        {"3,abc", {}, "--threshold: 'abc' (item 2 of '3,abc') is not a number such as 4.5"},
        {"6:2:0.5", {}, "--threshold: '6:2:0.5' runs backwards: STOP must be at least START"},
        {"2:6:0", {}, "--threshold: '2:6:0' has a STEP that is not above 0"},
        {"2:6:-1", {}, "--threshold: '2:6:-1' has a STEP that is not above 0"},
        {"2:6", {}, "--threshold: '2:6' is not a range START:STOP:STEP"},
        {"2:x:1", {}, "--threshold: '2:x:1' is not a range START:STOP:STEP of decimal numbers "
                      "such as 2:6:0.5"},
        {"0:1:0.0001", {}, "--threshold: '0:1:0.0001' gives more than 1000 thresholds"},
        // Zero is on every grid, trailing zeros set no grid, and ends no double can reach are
        // refused before any value is formed.
        {"0e-999999:1:0.50", {0, 0.5, 1}, {}},
        {"0:100:10", {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, {}},
        {"-2e1:0:1e1", {-20, -10, 0}, {}},
        {"-0.5:0.5:0.5e0", {-0.5, 0, 0.5}, {}},
        {"2.5000:3.0e0:0.500", {2.5, 3}, {}},
        {"1e-400:1e-400:1", {0}, {}},
        {"3e-999999:81:0.2", {}, "--threshold: '3e-999999:81:0.2' has a number beyond the reach "
                                 "of doubles: write each of START, STOP and STEP as 0 or from "
                                 "1e-400 to 1e400 in size"},
        {"1:2:1e999999", {}, "--threshold: '1:2:1e999999' has a number beyond the reach of "
                             "doubles: write each of START, STOP and STEP as 0 or from 1e-400 to "
                             "1e400 in size"},
        {"1e-401:1:1", {}, "--threshold: '1e-401:1:1' has a number beyond the reach of doubles: "
                           "write each of START, STOP and STEP as 0 or from 1e-400 to 1e400 in "
                           "size"},
        {"3,4,3.0", {}, "--threshold: 3 is given more than once in '3,4,3.0'"},
        {"nan,NaN", {}, "--threshold: nan is given more than once in 'nan,NaN'"},
    };
    for (const auto& c : thresholds) {
        const ListReading<double> reading = ReadThresholds(c.Text);
        // The reading names the item; the option is named by its caller.
        EXPECT_EQ(reading.Problem.isEmpty() ? QString() : "--threshold: " + reading.Problem, c.Refusal)
            << c.Text.toStdString();
        ASSERT_EQ(reading.Values.size(), c.Refusal.isEmpty() ? c.Values.size() : reading.Values.size())
            << c.Text.toStdString();
        if (c.Refusal.isEmpty()) {
            for (std::size_t i = 0; i < c.Values.size(); ++i)
                EXPECT_TRUE(reading.Values[i] == c.Values[i] ||
                            (std::isnan(reading.Values[i]) && std::isnan(c.Values[i])))
                    << c.Text.toStdString() << " item " << i;
        }
    }
    const struct {
        QString Text;
        std::vector<LatticeSize> Values;
        QString Refusal;
    } sizes[] = {
        {"45x45", {{45, 45}}, {}},
        {"45x45,90x30,1x1", {{45, 45}, {90, 30}, {1, 1}}, {}},
        {"45x45,,9x9", {}, "--size: item 2 of '45x45,,9x9' is empty"},
        {"45x45,9y9", {}, "--size: '9y9' (item 2 of '45x45,9y9') is not COLUMNSxROWS, each a whole "
                          "number from 1 to 100, such as 135x135"},
        {"101x1", {}, "--size: '101x1' is not COLUMNSxROWS, each a whole number from 1 to 100, "
                      "such as 135x135"},
        {"9x9,9x9", {}, "--size: 9x9 is given more than once in '9x9,9x9'"},
    };
    for (const auto& c : sizes) {
        const ListReading<LatticeSize> reading = ReadSizes(c.Text, 100);
        EXPECT_EQ(reading.Problem.isEmpty() ? QString() : "--size: " + reading.Problem, c.Refusal)
            << c.Text.toStdString();
        if (c.Refusal.isEmpty()) {
            EXPECT_EQ(reading.Values, c.Values) << c.Text.toStdString();
        }
    }
}

// First-passage times worked by hand: four cells, three runs. Run A's white cells go 0, 1, 2,
// 2 (first white at step 2, half white at step 3); run B's 1, 1, 1 (first at 1, never half);
// run C ends after two steps with none white.
TEST(EnsembleStatisticsTest, FirstPassageTimesWorkedByHand)
{
    EnsembleStatistics statistics(5, 4);
    statistics.Add(TraceOf({{1, 0}, {1, 1}, {1, 2}, {1, 2}}));
    statistics.Add(TraceOf({{1, 1}, {1, 1}, {1, 1}}));
    statistics.Add(TraceOf({{1, 0}, {1, 0}}));
    EnsembleStatistics merged(5, 4);
    MergeStatisticsBytes(merged, StatisticsBytes(statistics));
    for (const EnsembleStatistics* totals : {&statistics, &merged}) {
        using Passage = EnsembleStatistics::Passage;
        const auto first = totals->SummarisePassage(0, Passage::FirstWhite);
        EXPECT_EQ(first.Runs, 3u);
        EXPECT_EQ(first.Reached, 2u);
        EXPECT_EQ(first.Never, 1u);
        EXPECT_EQ(*first.Mean, Extended(1.5));
        EXPECT_EQ(*first.Deviation, SquareRoot(Extended(0.5)));
        // Nearest ranks among the two that got there: the 1st, 1st and 2nd smallest.
        EXPECT_EQ(*first.Q05, 1u);
        EXPECT_EQ(*first.Q50, 1u);
        EXPECT_EQ(*first.Q95, 2u);
        const auto half = totals->SummarisePassage(0, Passage::HalfWhite);
        EXPECT_EQ(half.Reached, 1u);
        EXPECT_EQ(half.Never, 2u);
        EXPECT_EQ(*half.Mean, Extended(3.0));
        EXPECT_FALSE(half.Deviation);
        EXPECT_EQ(*half.Q05, 3u);
        EXPECT_EQ(*half.Q95, 3u);
    }
    // An odd number of cells: half of three is two. The run's last step is where it gets there.
    EnsembleStatistics odd(3, 3);
    odd.Add(TraceOf({{1, 0}, {1, 1}, {1, 2}}));
    const auto oddHalf = odd.SummarisePassage(0, EnsembleStatistics::Passage::HalfWhite);
    EXPECT_EQ(oddHalf.Reached, 1u);
    EXPECT_EQ(*oddHalf.Q50, 3u);
    // One cell never white is never half white.
    EnsembleStatistics single(2, 1);
    single.Add(TraceOf({{1, 0}, {1, 0}}));
    EXPECT_EQ(single.SummarisePassage(0, EnsembleStatistics::Passage::HalfWhite).Reached, 0u);
    // Nobody got there: counts alone.
    EnsembleStatistics none(3, 4);
    none.Add(TraceOf({{1, 0}}));
    const auto never = none.SummarisePassage(0, EnsembleStatistics::Passage::HalfWhite);
    EXPECT_EQ(never.Never, 1u);
    EXPECT_FALSE(never.Mean || never.Q50);
}

// On a 1 × 1 lattice every neighbour is the cell itself: a step adds the sign to the state (5x / 5
// is x for whole numbers), a walk from ±1 that ends for good when it reaches 0.
// Every kernel this processor runs gives a run the same trace; a run of more steps than the
// vector lattice's split holds magnitudes for steps on the x87 lattice.
TEST(ModelRunTest, EveryKernelGivesTheSameRunAndTooManyStepsFallBackToX87)
{
    RunSettings settings;
    settings.Seed = 9;
    settings.Thresholds = {2.5, -1.0, 4.0};
    const std::atomic<bool> stop{false};
    // A small lattice, and one the vector kernel steps in blocks, on two threads, with and
    // without an observer (whose looks end the blocks).
    for (const auto& [columns, rows, steps] : {std::tuple{17, 5, 150}, std::tuple{521, 512, 23}}) {
        settings.Columns = columns;
        settings.Rows = rows;
        settings.Steps = static_cast<std::uint64_t>(steps);
        RunTrace reference(3), trace(3);
        ModelRun x87(settings, LatticeKernel::X87);
        ASSERT_TRUE(x87.Run(4, stop, reference));
        // What each look saw (the step, a state, the white counts), per gap, on the x87 kernel.
        using Look = std::tuple<std::uint64_t, Extended, std::vector<std::uint64_t>>;
        std::map<std::uint64_t, std::vector<Look>> x87Looks;
        // Gaps longer than a block (8 steps) that the steps do not divide, too.
        for (const std::uint64_t every : {0u, 5u, 10u, 13u})
            for (const LatticeKernel kernel : KernelsHere()) {
                SCOPED_TRACE(testing::Message() << columns << "x" << rows << " "
                                                << KernelName(kernel) << ", looks every " << every);
                ModelRun run(settings, kernel, 2);
                EXPECT_EQ(run.Kernel(), kernel);
                std::vector<Look> looked;
                const RunObserver observer{every, [&](std::uint64_t, std::uint64_t step,
                                                      const LatticeView& view) {
                                               looked.emplace_back(step, view.State(columns - 1, 1),
                                                                   view.WhiteCounts());
                                               return true;
                                           }};
                ASSERT_TRUE(run.Run(4, stop, trace, every > 0 ? &observer : nullptr));
                ASSERT_EQ(trace.Steps(), reference.Steps());
                for (std::size_t i = 0; i < trace.Steps(); ++i) {
                    ASSERT_EQ(trace.LargestAt(i), reference.LargestAt(i)) << i;
                    for (std::size_t t = 0; t < 3; ++t)
                        ASSERT_EQ(trace.WhiteAt(i, t), reference.WhiteAt(i, t)) << i;
                }
                if (every > 0) {
                    ASSERT_EQ(looked.size(), trace.Steps() / every + 1);
                    for (std::size_t i = 0; i < looked.size(); ++i)
                        EXPECT_EQ(std::get<0>(looked[i]), i * every);
                    if (kernel == LatticeKernel::X87)
                        x87Looks[every] = looked;
                    else
                        EXPECT_EQ(looked, x87Looks[every]);
                }
            }
    }
    EXPECT_EQ(ModelRun(settings).Kernel(), ChosenKernel());
    settings.Steps = VectorLattice::MostSteps - 1;
    EXPECT_EQ(ModelRun(settings).Kernel(), ChosenKernel());
    settings.Steps = VectorLattice::MostSteps;
    EXPECT_EQ(KernelForSteps(settings.Steps), LatticeKernel::X87);
    EXPECT_EQ(ModelRun(settings).Kernel(), LatticeKernel::X87);
}

TEST(ModelRunTest, ARunEndsWhereItsLargestMagnitudeIsZero)
{
    RunSettings settings;
    settings.Columns = settings.Rows = 1;
    settings.Steps = 12;
    settings.Seed = 5;
    ModelRun lattice(settings);
    const std::atomic<bool> stop{false};
    RunTrace trace;
    std::size_t ended = 0, full = 0;
    for (std::uint64_t run = 0; run < 16; ++run) {
        ASSERT_TRUE(lattice.Run(run, stop, trace));
        SplitMix64 signs{RunSeed(settings.Seed, run)};
        Extended state = signs.Sign();
        std::vector<StepRecord> expected;
        for (std::uint64_t step = 0; step < settings.Steps; ++step) {
            state += signs.Sign();
            if (state == 0)
                break;
            expected.push_back({AbsoluteValue(state), 0});
        }
        ASSERT_EQ(trace.Steps(), expected.size()) << "run " << run;
        for (std::size_t i = 0; i < trace.Steps(); ++i)
            EXPECT_EQ(trace.LargestAt(i), expected[i].Largest) << "run " << run << " step " << i + 1;
        (expected.size() < settings.Steps ? ended : full) += 1;
    }
    EXPECT_GT(ended, 0u);
    EXPECT_GT(full, 0u);
    EXPECT_EQ(RunSeed(settings.Seed, 0), settings.Seed);
}

// The magnitudes behind the quantiles are rounded to nearest on 12 significant bits, ties to
// even; a value rounded up past its octave's last grid value carries into the next octave.
TEST(RoundedCountsTest, RoundsToNearestOnTwelveSignificantBits)
{
    const struct {
        Extended Magnitude, Rounded;
    } cases[] = {
        {Extended(1.0), Extended(1.0)},
        {Extended(1.0) + Extended(0x1p-20), Extended(1.0)},                       // down
        {Extended(1.0) + Extended(0x1p-12) + Extended(0x1p-40), Extended(1.0) + Extended(0x1p-11)},  // up, past half a grid step
        {ExtendedFromText("1.72"), Extended(1.72021484375)},                       // up
        {ExtendedFromText("5.6180339887"), Extended(5.6171875)},                   // down: steps of 2^-9 between 4 and 8
        {Extended(1.0) + Extended(0x1p-12), Extended(1.0)},                       // tie, to the even neighbour below
        {Extended(1.0) + 3 * Extended(0x1p-12), Extended(1.0) + Extended(0x1p-10)},        // tie, to the even neighbour above
        {Extended(2.0) - Extended(0x1p-13), Extended(2.0)},                       // carry into the next octave
        {Extended(0x1.fffp-1) + Extended(0x1p-14), Extended(1.0)},                // carry at the octave below 1
        {Extended(0x1.234567p-64), Extended(0x1.234p-64)},               // the smallest magnitudes a state has
        {Scaled(Extended(1.0), -16445), Scaled(Extended(1.0), -16445)},  // the smallest extended real
        {Extended(1000.0), Extended(1000.0)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoundedCounts::Round(c.Magnitude), c.Rounded) << static_cast<double>(c.Magnitude);
}

// Quantiles are exact ones rounded to a few significant bits, and never leave the extremes.
TEST(EnsembleStatisticsTest, QuantilesAreRoundedRanksWithinTheExtremes)
{
    const Extended odd = Extended(1.0) + Extended(0x1p-20);
    EnsembleStatistics statistics(1, 1);
    statistics.Add(TraceOf({{odd, 0}}));
    statistics.Add(TraceOf({{odd, 0}}));
    EXPECT_EQ(*statistics.Summarise(1).Q50, odd);
}

// An extended real as an exact rational.
mpq_class Exactly(Extended x)
{
    int exponent = 0;
    const Extended fraction = Fraction(x, exponent);
    mpq_class value(mpz_class(static_cast<unsigned long>(static_cast<std::uint64_t>(Scaled(fraction, 64)))));
    if (exponent >= 64)
        mpq_mul_2exp(value.get_mpq_t(), value.get_mpq_t(), static_cast<unsigned long>(exponent - 64));
    else
        mpq_div_2exp(value.get_mpq_t(), value.get_mpq_t(), static_cast<unsigned long>(64 - exponent));
    return value;
}

// The next extended real toward 0 from r ≥ 0 (0 itself from 0).
Extended TowardZero(Extended r)
{
    return r == 0 ? r : NextDown(r);
}

// Whether r is x rounded to the nearest extended real, ties to even: x lies between the
// midpoints of r and its neighbours.
testing::AssertionResult RoundsTo(const mpq_class& x, Extended r)
{
    const mpq_class below = (Exactly(TowardZero(r)) + Exactly(r)) / 2;
    const mpq_class above = (Exactly(r) + Exactly(NextUp(r))) / 2;
    int exponent = 0;
    const bool even =
        static_cast<std::uint64_t>(Scaled(Fraction(r, exponent), 64)) % 2 == 0;
    if ((x > below || (x == below && even)) && (x < above || (x == above && even)))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "not the nearest: " << static_cast<double>(r);
}

// The white fraction's mean and spread are the exact values rounded once to the nearest extended
// real, whether the counts fit in 64 bits (one extended division, a narrower root) or not (wide
// arithmetic throughout): checked against exact rationals at the edges of 64 bits and on random
// counts.
TEST(EnsembleStatisticsTest, WhiteMeansAndSpreadsAreCorrectlyRoundedEitherSideOf64Bits)
{
    struct Case {
        mpz_class Sum, Squares;
        std::uint64_t Runs, Cells;
    };
    const mpz_class top = (mpz_class(1) << 64) - 1;
    std::vector<Case> cases = {
        {top, top * top, 1, 3},
        {top + 1, (top + 1) * (top + 1), 1, 3},
        {top - 2, (top - 2) * (top - 2), 7, 0x2492492492492493u},  // 7 · cells just above 2^64
        {mpz_class(1) << 63, mpz_class(1) << 120, 4294967297u, 4294967295u},  // runs · cells = 2^64 − 1
        {(mpz_class(1) << 53) + 1, mpz_class(1) << 107, 3, 1u << 30},
        {mpz_class(12345678901234567ul), mpz_class(1) << 100, 1u << 20, 1u << 31},
        {mpz_class(3), mpz_class(5), 2, 1},  // a spread of exactly 1/√2
    };
    SplitMix64 engine{99};
    for (int i = 0; i < 2000; ++i) {
        const std::uint64_t cells = 1 + (engine.Next() >> (24 + engine.Next() % 40));
        const std::uint64_t runs = 2 + (engine.Next() >> (40 + engine.Next() % 24));
        const mpz_class most = mpz_class(static_cast<unsigned long>(runs)) * static_cast<unsigned long>(cells);
        const mpz_class sum = (mpz_class(static_cast<unsigned long>(engine.Next())) << 64 |
                               static_cast<unsigned long>(engine.Next())) % (most + 1);
        // Squares from the least the sum allows (sum² / runs) up.
        const mpz_class squares = (sum * sum + runs - 1) / runs +
                                  mpz_class(static_cast<unsigned long>(engine.Next())) % (sum * cells + 1);
        cases.push_back({sum, squares, runs, cells});
    }
    for (const Case& c : cases) {
        EnsembleStatistics statistics(1, c.Cells);
        EnsembleStatistics::StepTotals& totals = statistics.Totals(1);
        totals.Runs = c.Runs;
        totals.White[0] = *CountSum::Of(c.Sum);
        totals.WhiteSquares[0] = *CountSum::Of(c.Squares);
        const EnsembleStatistics::Summary summary = statistics.Summarise(1);
        const mpz_class runs(static_cast<unsigned long>(c.Runs)), cells(static_cast<unsigned long>(c.Cells));
        SCOPED_TRACE(testing::Message() << c.Sum.get_str() << ", " << c.Squares.get_str() << ", "
                                        << c.Runs << " runs of " << c.Cells << " cells");
        mpq_class mean(c.Sum, runs * cells);
        mean.canonicalize();
        ASSERT_TRUE(RoundsTo(mean, *summary.WhiteMean[0]));
        if (c.Runs < 2)
            continue;
        // The spread's square: (n·Q − S²) / (n(n − 1)·cells²), whose root is checked squared.
        mpq_class variance(runs * c.Squares - c.Sum * c.Sum, runs * (runs - 1) * cells * cells);
        variance.canonicalize();
        const Extended spread = *summary.WhiteDeviation[0];
        const mpq_class below = (Exactly(TowardZero(spread)) + Exactly(spread)) / 2;
        const mpq_class above = (Exactly(spread) + Exactly(NextUp(spread))) / 2;
        ASSERT_LE(below * below, variance);
        ASSERT_LE(variance, above * above);
    }
}

std::vector<QList<QByteArray>> ReadRows(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    std::vector<QList<QByteArray>> rows;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (!line.startsWith('#'))
            rows.push_back(line.split(','));
    }
    return rows;
}

// The window and orlenda-experiment, started from the same seed, give the same largest
// magnitude and the same number of white cells at every step, to the last bit.
TEST(ExperimentTest, ReplaysTheWindowsRunBitForBit)
{
#ifdef ORLENDA_EMULATOR
    // Under QEMU's user-mode emulator a process cannot start another (Qt's fork fails there).
    // The program's runs are compared with this machine's by the cross-build's script.
    GTEST_SKIP() << "no processes started under " << ORLENDA_EMULATOR;
#endif

    constexpr std::uint64_t seed = 424242;
    constexpr int ticks = 300;
    ModelWindow window([] { return seed; });
    window.Stop();
    std::vector<Extended> largest;
    std::vector<long> white;
    for (int tick = 0; tick < ticks; ++tick) {
        window.Step();
        Extended magnitude = Extended(0.0);
        long marked = 0;
        for (const Cell& cell : window.Cells()) {
            magnitude = std::max(magnitude, AbsoluteValue(cell.State()));
            marked += cell.IsWhite();
        }
        largest.push_back(magnitude);
        white.push_back(marked);
    }

    QTemporaryDir folder;
    const QString runs = folder.filePath(QStringLiteral("runs.csv"));
    QProcess experiment;
    experiment.start(QStringLiteral(ORLENDA_EXPERIMENT),
                     {QStringLiteral("--runs"), QStringLiteral("1"), QStringLiteral("--seed"),
                      QString::number(seed), QStringLiteral("--steps"), QString::number(ticks),
                      QStringLiteral("--quiet"), QStringLiteral("--out"),
                      folder.filePath(QStringLiteral("statistics.csv")),
                      QStringLiteral("--runs-out"), runs});
    ASSERT_TRUE(experiment.waitForFinished(60000)) << experiment.errorString().toStdString();
    ASSERT_EQ(experiment.exitCode(), 0) << experiment.readAllStandardError().toStdString();

    const auto rows = ReadRows(runs);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(ticks) + 1);
    // width,height,threshold,run,step,largest_magnitude,white_cells,white_fraction
    EXPECT_EQ(rows[0][5], QByteArray("largest_magnitude"));
    int whiteSeen = 0;
    for (int tick = 0; tick < ticks; ++tick) {
        const auto& row = rows[static_cast<std::size_t>(tick) + 1];
        EXPECT_EQ(row[4].toLong(), tick + 1);
        ASSERT_EQ(std::strtold(row[5].constData(), nullptr), largest[static_cast<std::size_t>(tick)])
            << "step " << tick + 1;
        ASSERT_EQ(row[6].toLong(), white[static_cast<std::size_t>(tick)]) << "step " << tick + 1;
        whiteSeen += white[static_cast<std::size_t>(tick)] > 0;
    }
    EXPECT_GT(whiteSeen, 0);
}

}  // namespace
