#include "experiment/options/ExperimentOptions.h"
#include "experiment/options/StudyLimits.h"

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
    parser.setApplicationDescription(QStringLiteral(
        "Runs the Orlenda lattice model many times without a window and writes, per step, "
        "statistics of the largest magnitude and of the white fraction over the runs as CSV. "
        "With merge, adds up the totals files (--totals-out, --checkpoint) of one study made "
        "in pieces and writes its files: see orlenda-experiment merge --help."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the version."));
    parser.addOption(help);
    parser.addOption(version);
    const QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("Number of runs (100)."),
                                  QStringLiteral("N"), QStringLiteral("100"));
    const QCommandLineOption steps(QStringLiteral("steps"),
                                   QStringLiteral("Steps per run at most (999)."),
                                   QStringLiteral("T"), QStringLiteral("999"));
    const QCommandLineOption threshold(
        QStringLiteral("threshold"),
        QStringLiteral("Magnitudes past which a cell turns white, with a decimal point, "
                       "separated by commas; START:STOP:STEP for a range (4.5)."),
        QStringLiteral("X,..."), QStringLiteral("4.5"));
    const QCommandLineOption size(QStringLiteral("size"),
                                  QStringLiteral("Lattice columns x rows, separated by commas "
                                                 "(135x135)."),
                                  QStringLiteral("CxR,..."), QStringLiteral("135x135"));
    const QCommandLineOption seed(
        QStringLiteral("seed"),
        QStringLiteral("Seed of the set of runs (from the clock; written to the output)."),
        QStringLiteral("S"));
    const QCommandLineOption threads(QStringLiteral("threads"),
                                     QStringLiteral("Threads (every core: %1).").arg(machine.Cores),
                                     QStringLiteral("K"));
    const QCommandLineOption out(QStringLiteral("out"),
                                 QStringLiteral("Statistics CSV file, - for standard output (-)."),
                                 QStringLiteral("FILE"), QStringLiteral("-"));
    const QCommandLineOption runsOut(QStringLiteral("runs-out"),
                                     QStringLiteral("CSV file with one row per run and step, - "
                                                    "for standard output."),
                                     QStringLiteral("FILE"));
    const QCommandLineOption passageOut(
        QStringLiteral("passage-out"),
        QStringLiteral("CSV file of first-passage times: the step of the first white cell and of "
                       "half the cells white, per size and threshold; - for standard output."),
        QStringLiteral("FILE"));
    const QCommandLineOption passageFractions(
        QStringLiteral("passage-fractions"),
        QStringLiteral("Fractions of the cells (above 0, at most 1), separated by commas, whose "
                       "first-passage times the passage table adds as events white_P: the step "
                       "at which that fraction of the cells was first white."),
        QStringLiteral("P,..."));
    const QCommandLineOption clusters(
        QStringLiteral("clusters"),
        QStringLiteral("Follows the white cells' clusters: the statistics of the largest as a "
                       "fraction of the cells (cluster_mean, cluster_sd), and the passage events "
                       "wrap, wrap_rows, wrap_columns and wrap_both: the step at which a white "
                       "cluster first wrapped the torus (either way, along the rows, along the "
                       "columns, both ways). Takes 12 bytes a cell and threshold, and 16 a cell, for every thread."));
    const QCommandLineOption firstRun(
        QStringLiteral("first-run"),
        QStringLiteral("Number of the first run: runs N to N + runs - 1 of the study, each seeded "
                       "as in the whole study (0)."),
        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption totalsOut(
        QStringLiteral("totals-out"),
        QStringLiteral("File of the exact totals of the runs made, for orlenda-experiment merge."),
        QStringLiteral("FILE"));
    const QCommandLineOption checkpoint(
        QStringLiteral("checkpoint"),
        QStringLiteral("Totals file of every finished run, kept while the runs go on "
                       "(rewritten whole every 30 s, at an interrupt and before the other files "
                       "are written), for --resume; a regular file."),
        QStringLiteral("FILE"));
    const QCommandLineOption resume(
        QStringLiteral("resume"),
        QStringLiteral("Goes on from a checkpoint of the same command: makes only the runs it "
                       "lacks."),
        QStringLiteral("FILE"));
    const QCommandLineOption plot(QStringLiteral("plot"),
                                  QStringLiteral("Picture of the statistics, PNG or SVG by the "
                                                 "name's extension."),
                                  QStringLiteral("FILE.png|FILE.svg"));
    const QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("No progress."));
    parser.addOptions({runs, steps, threshold, size, seed, threads, out, runsOut, passageOut,
                       passageFractions, clusters, firstRun, totalsOut, checkpoint, resume, plot, quiet});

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
    if (parser.isSet(help)) {
        reading.Result = OptionsReading::Outcome::Help;
        // Named as people call it, not by the path it was started from.
        QString text = parser.helpText();
        const qsizetype lineEnd = text.indexOf(u'\n');
        text.replace(0, lineEnd,
                     QStringLiteral("Usage: orlenda-experiment [options]\n"
                                    "       orlenda-experiment merge FILE... [options]"));
        reading.Text = text.toStdString();
        return reading;
    }
    if (parser.isSet(version)) {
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

    if (const QString repeated = RepeatedOption(
            parser, {&runs, &steps, &threshold, &size, &seed, &threads, &out, &runsOut,
                     &passageOut, &passageFractions, &firstRun, &totalsOut, &checkpoint, &resume, &plot});
        !repeated.isEmpty())
        return refuse(repeated);

    ExperimentOptions& options = reading.Options;
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();

    const QString runsText = parser.value(runs);
    const auto runCount = WholeNumber(runsText, 1, MostRunsInASet);
    if (!runCount)
        return refuse(OptionRefusal(QStringLiteral("runs"), runsText,
                              QStringLiteral("is not a whole number from 1 to %1")
                                  .arg(MostRunsInASet)));
    options.Runs = *runCount;

    const QString firstRunText = parser.value(firstRun);
    const auto first = WholeNumber(firstRunText, 0, MostRunsInASet - options.Runs);
    if (!first)
        return refuse(OptionRefusal(QStringLiteral("first-run"), firstRunText,
                              QStringLiteral("is not a whole number from 0 to %1 (with --runs %2: "
                                             "the runs of a study are numbered below %3)")
                                  .arg(MostRunsInASet - options.Runs)
                                  .arg(options.Runs)
                                  .arg(MostRunsInASet)));
    options.FirstRun = *first;

    const QString stepsText = parser.value(steps);
    const auto stepCount = WholeNumber(stepsText, 1, most);
    if (!stepCount)
        return refuse(OptionRefusal(QStringLiteral("steps"), stepsText,
                              QStringLiteral("is not a whole number of at least 1")));
    options.Steps = *stepCount;

    const ListReading<double> thresholds = ReadThresholds(parser.value(threshold));
    if (!thresholds.Problem.isEmpty())
        return refuse(thresholds.Problem);
    options.Thresholds = thresholds.Values;

    if (parser.isSet(passageFractions)) {
        const ListReading<double> fractions = ReadPassageFractions(parser.value(passageFractions));
        if (!fractions.Problem.isEmpty())
            return refuse(fractions.Problem);
        options.Percolation.PassageFractions = fractions.Values;
    }
    options.Percolation.Clusters = parser.isSet(clusters);

    const QString sizeText = parser.value(size);
    const ListReading<LatticeSize> sizes = ReadSizes(sizeText, MostSide);
    if (!sizes.Problem.isEmpty())
        return refuse(sizes.Problem);
    options.Sizes = sizes.Values;

    if (parser.isSet(seed)) {
        const QString seedText = parser.value(seed);
        const auto given = WholeNumber(seedText, 0, most);
        if (!given)
            return refuse(OptionRefusal(QStringLiteral("seed"), seedText,
                                  QStringLiteral("is not a whole number from 0 to %1").arg(most)));
        options.Seed = *given;
    } else {
        options.Seed = machine.ClockSeed;
    }

    if (parser.isSet(threads)) {
        const QString threadsText = parser.value(threads);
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

    options.Out = parser.value(out).toStdString();
    options.RunsOut = parser.value(runsOut).toStdString();
    options.PassageOut = parser.value(passageOut).toStdString();
    options.TotalsOut = parser.value(totalsOut).toStdString();
    options.Checkpoint = parser.value(checkpoint).toStdString();
    options.Resume = parser.value(resume).toStdString();
    options.Plot = parser.value(plot).toStdString();
    options.Quiet = parser.isSet(quiet);
    for (const auto& [option, path] : {std::pair{QStringLiteral("out"), options.Out},
                                       std::pair{QStringLiteral("runs-out"), options.RunsOut},
                                       std::pair{QStringLiteral("passage-out"), options.PassageOut},
                                       std::pair{QStringLiteral("totals-out"), options.TotalsOut},
                                       std::pair{QStringLiteral("checkpoint"), options.Checkpoint},
                                       std::pair{QStringLiteral("resume"), options.Resume},
                                       std::pair{QStringLiteral("plot"), options.Plot}})
        if (parser.isSet(option) && path.empty())
            return refuse(QStringLiteral("--%1: the file name is empty").arg(option));
    // The rows of runs made before an interrupt are not kept: a study that is to be resumed
    // cannot promise them.
    if (!options.RunsOut.empty() && (parser.isSet(checkpoint) || parser.isSet(resume)))
        return refuse(QStringLiteral("--runs-out cannot go with --%1: the rows of the runs made "
                                     "before an interrupt are not kept")
                          .arg(parser.isSet(checkpoint) ? QStringLiteral("checkpoint")
                                                        : QStringLiteral("resume")));
    if (const QString problem = PlotNameProblem(parser.value(plot)); !problem.isEmpty())
        return refuse(problem);
    options.PlotAs = PlotFormatOf(options.Plot).value_or(PlotFormat::Png);
    return reading;
}
