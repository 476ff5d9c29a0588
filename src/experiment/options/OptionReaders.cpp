/*
 * Turns the text of each study option into a field of the options, or into the reason it is
 * refused. Whole numbers go through WholeNumber with a range, lists through the list readers, and
 * switches simply set their flag. ReadStudyOptions calls the readers in table order, which
 * ReadFirstRun depends on.
 */
#include "experiment/options/OptionReaders.h"

#include <QRegularExpression>
#include <limits>
#include <optional>

#include "experiment/options/ParameterLists.h"
#include "experiment/options/StudyLimits.h"
#include "experiment/output/StatisticsPlot.h"
#include "model/RandomSource.h"

namespace {

constexpr std::uint64_t Most = std::numeric_limits<std::uint64_t>::max();

// A whole number of plain ASCII digits, from low to high.
std::optional<std::uint64_t> WholeNumber(const QString& text, std::uint64_t low,
                                         std::uint64_t high)
{
    // The digits are checked before the conversion, which alone would ignore spaces around a
    // number. Leading zeros are allowed: "007" gives 7.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok);
    // ok is false when the digits do not fit in 64 bits, so 18446744073709551616 is refused and
    // does not wrap round to 0.
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

QString NotWhole(const QString& text, std::uint64_t low, std::uint64_t high)
{
    return QStringLiteral("'%1' is not a whole number from %2 to %3").arg(text).arg(low).arg(high);
}

}  // namespace

QString ReadRuns(const QString& text, ExperimentOptions& options)
{
    const auto runs = WholeNumber(text, 1, MostRunsInASet);
    if (!runs)
        return NotWhole(text, 1, MostRunsInASet);
    options.Runs = *runs;
    return {};
}

QString ReadFirstRun(const QString& text, ExperimentOptions& options)
{
    // options.Runs must already be read. It is at most MostRunsInASet, so the subtraction cannot
    // wrap, and the last run stays below the limit: with 2^28 as the limit and 100 runs, the
    // highest first run is 268435356 and the last run is 268435455.
    const auto first = WholeNumber(text, 0, MostRunsInASet - options.Runs);
    if (!first)
        return NotWhole(text, 0, MostRunsInASet - options.Runs) +
               QStringLiteral(" (with %1 run%2: the runs of a study are numbered below %3)")
                   .arg(options.Runs)
                   .arg(options.Runs == 1 ? QString() : QStringLiteral("s"))
                   .arg(MostRunsInASet);
    options.FirstRun = *first;
    return {};
}

QString ReadSteps(const QString& text, ExperimentOptions& options)
{
    // Bounded only by the 64-bit range here; LimitsProblem is called later, once all the options
    // are read.
    const auto steps = WholeNumber(text, 1, Most);
    if (!steps)
        return QStringLiteral("'%1' is not a whole number of at least 1").arg(text);
    options.Steps = *steps;
    return {};
}

QString ReadThresholdList(const QString& text, ExperimentOptions& options)
{
    ListReading<double> thresholds = ReadThresholds(text);
    // The values are stored before the problem is known, so the options are fit for use only when
    // no reader refused.
    options.Thresholds = std::move(thresholds.Values);
    return thresholds.Problem;
}

QString ReadPassageFractionList(const QString& text, ExperimentOptions& options)
{
    ListReading<double> fractions = ReadPassageFractions(text);
    options.Percolation.PassageFractions = std::move(fractions.Values);
    return fractions.Problem;
}

QString ReadClusters(const QString&, ExperimentOptions& options)
{
    // The text of a switch is ignored. This runs only when the switch is given, as it has no
    // default in the table.
    options.Percolation.Clusters = true;
    return {};
}

QString ReadClusterSizeFractionList(const QString& text, ExperimentOptions& options)
{
    ListReading<double> fractions = ReadPassageFractions(text);
    options.Percolation.ClusterSizeFractions = std::move(fractions.Values);
    return fractions.Problem;
}

QString ReadWrapFractionList(const QString& text, ExperimentOptions& options)
{
    ListReading<double> fractions = ReadPassageFractions(text);
    options.WrapFractions = std::move(fractions.Values);
    return fractions.Problem;
}

QString ReadSizeList(const QString& text, ExperimentOptions& options)
{
    ListReading<LatticeSize> sizes = ReadSizes(text, MostSide);
    options.Sizes = std::move(sizes.Values);
    return sizes.Problem;
}

QString ReadSeed(const QString& text, ExperimentOptions& options)
{
    const auto seed = WholeNumber(text, 0, Most);
    if (!seed)
        return NotWhole(text, 0, Most);
    options.Seed = *seed;
    return {};
}

QString ReadThreads(const QString& text, ExperimentOptions& options)
{
    const auto threads = WholeNumber(text, 1, MaxThreads);
    if (!threads)
        return NotWhole(text, 1, MaxThreads);
    // The cast loses nothing, since the number is at most MaxThreads.
    options.Threads = static_cast<unsigned>(*threads);
    return {};
}

QString ReadPlotName(const QString& text, ExperimentOptions& options)
{
    if (const QString problem = PlotNameProblem(text); !problem.isEmpty())
        return problem;
    // ReadStudyOptions stores the file name itself; this reader adds only the picture's format.
    // PNG stands in if the name gives no format.
    options.PlotAs = PlotFormatOf(text.toStdString()).value_or(PlotFormat::Png);
    return {};
}

QString ReadQuiet(const QString&, ExperimentOptions& options)
{
    options.Quiet = true;
    return {};
}

QString FileNameProblem(const QString& name)
{
    return name.isEmpty() ? QStringLiteral("the file name is empty") : QString();
}
