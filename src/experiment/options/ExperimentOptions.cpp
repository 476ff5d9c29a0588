#include "experiment/options/ExperimentOptions.h"
#include "experiment/options/StudyLimits.h"
#include "experiment/options/OptionPages.h"
#include "experiment/options/OptionParsing.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <thread>
#include <unistd.h>

#include "experiment/run/LatticeKernel.h"
#include "experiment/options/ParameterLists.h"
#include "experiment/output/StatisticsPlot.h"
#include "model/RandomSource.h"

namespace {

// A whole number of plain ASCII digits, from low to high.
std::optional<std::uint64_t> WholeNumber(const QString& text, std::uint64_t low,
                                         std::uint64_t high)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

}  // namespace

std::uint64_t PhysicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && pageSize > 0
               ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)
               : 0;
}

MachineFacts ThisMachine(std::uint64_t clockSeed)
{
    return {clockSeed, std::thread::hardware_concurrency(), PhysicalMemory()};
}

OptionsReading ReadExperimentOptions(const QStringList& arguments, const MachineFacts& machine)
{
    QCommandLineParser parser;
    AddTableOptions(parser, Command::Study);
    const auto value = [&](std::string_view name) { return ValueOrDefault(parser, name); };
    const auto given = [&](const char* name) { return parser.isSet(QLatin1String(name)); };

    OptionsReading reading;
    const auto refuse = [&](const QString& text) {
        reading.Result = OptionsReading::Outcome::Refused;
        reading.Text = text.toStdString();
        return reading;
    };
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            const QString& name = unknown.constFirst();
            return refuse(QStringLiteral("unknown option '%1%2'")
                              .arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"),
                                   name));
        }
        return refuse(parser.errorText());
    }
    if (given("help")) {
        reading.Result = OptionsReading::Outcome::Help;
        reading.Text = HelpText(Command::Study);
        return reading;
    }
    if (given("version")) {
        reading.Result = OptionsReading::Outcome::Version;
        reading.Text = std::string("orlenda-experiment ") + ORLENDA_VERSION + "\nkernel: " +
                       KernelName(ChosenKernel()) + "\n";
        return reading;
    }
    if (!parser.positionalArguments().isEmpty()) {
        const QString stray = parser.positionalArguments().constFirst();
        return refuse(QStringLiteral("unexpected argument '%1'%2")
                          .arg(stray, stray == QStringLiteral("merge")
                                          ? QStringLiteral(": the command merge comes first, "
                                                           "as in orlenda-experiment merge "
                                                           "FILE... --quiet")
                                          : QString()));
    }

    if (const QString repeated = RepeatedOption(parser, Command::Study); !repeated.isEmpty())
        return refuse(repeated);
    if (const QString empty = EmptyFileName(parser, Command::Study); !empty.isEmpty())
        return refuse(empty);

    ExperimentOptions& options = reading.Options;
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();

    const QString runsText = value("runs");
    const auto runCount = WholeNumber(runsText, 1, MostRunsInASet);
    if (!runCount)
        return refuse(OptionRefusal(QStringLiteral("runs"), runsText,
                              QStringLiteral("is not a whole number from 1 to %1")
                                  .arg(MostRunsInASet)));
    options.Runs = *runCount;

    const QString firstRunText = value("first-run");
    const auto first = WholeNumber(firstRunText, 0, MostRunsInASet - options.Runs);
    if (!first)
        return refuse(OptionRefusal(QStringLiteral("first-run"), firstRunText,
                              QStringLiteral("is not a whole number from 0 to %1 (with --runs %2: "
                                             "the runs of a study are numbered below %3)")
                                  .arg(MostRunsInASet - options.Runs)
                                  .arg(options.Runs)
                                  .arg(MostRunsInASet)));
    options.FirstRun = *first;

    const QString stepsText = value("steps");
    const auto stepCount = WholeNumber(stepsText, 1, most);
    if (!stepCount)
        return refuse(OptionRefusal(QStringLiteral("steps"), stepsText,
                              QStringLiteral("is not a whole number of at least 1")));
    options.Steps = *stepCount;

    const ListReading<double> thresholds = ReadThresholds(value("threshold"));
    if (!thresholds.Problem.isEmpty())
        return refuse(thresholds.Problem);
    options.Thresholds = thresholds.Values;

    if (given("passage-fractions")) {
        const ListReading<double> fractions = ReadPassageFractions(value("passage-fractions"));
        if (!fractions.Problem.isEmpty())
            return refuse(fractions.Problem);
        options.Percolation.PassageFractions = fractions.Values;
    }
    options.Percolation.Clusters = given("clusters");

    const QString sizeText = value("size");
    const ListReading<LatticeSize> sizes = ReadSizes(sizeText, MostSide);
    if (!sizes.Problem.isEmpty())
        return refuse(sizes.Problem);
    options.Sizes = sizes.Values;

    if (given("seed")) {
        const QString seedText = value("seed");
        const auto given = WholeNumber(seedText, 0, most);
        if (!given)
            return refuse(OptionRefusal(QStringLiteral("seed"), seedText,
                                  QStringLiteral("is not a whole number from 0 to %1").arg(most)));
        options.Seed = *given;
    } else {
        options.Seed = machine.ClockSeed;
    }

    if (given("threads")) {
        const QString threadsText = value("threads");
        const auto given = WholeNumber(threadsText, 1, MaxThreads);
        if (!given)
            return refuse(OptionRefusal(QStringLiteral("threads"), threadsText,
                                  QStringLiteral("is not a whole number from 1 to %1")
                                      .arg(MaxThreads)));
        options.Threads = static_cast<unsigned>(*given);
    } else {
        options.Threads = std::max(machine.Cores, 1u);
    }

    if (const QString problem = LimitsProblem(options, machine, stepsText); !problem.isEmpty())
        return refuse(problem);

    options.Out = value("out").toStdString();
    options.RunsOut = value("runs-out").toStdString();
    options.PassageOut = value("passage-out").toStdString();
    options.TotalsOut = value("totals-out").toStdString();
    options.Checkpoint = value("checkpoint").toStdString();
    options.Resume = value("resume").toStdString();
    options.Plot = value("plot").toStdString();
    options.Quiet = given("quiet");
    // The rows of runs made before an interrupt are not kept: a study that is to be resumed
    // cannot promise them.
    if (!options.RunsOut.empty() && (given("checkpoint") || given("resume")))
        return refuse(QStringLiteral("--runs-out cannot go with --%1: the rows of the runs made "
                                     "before an interrupt are not kept")
                          .arg(given("checkpoint") ? QStringLiteral("checkpoint")
                                                        : QStringLiteral("resume")));
    if (const QString problem = PlotNameProblem(value("plot")); !problem.isEmpty())
        return refuse(problem);
    options.PlotAs = PlotFormatOf(options.Plot).value_or(PlotFormat::Png);
    return reading;
}
