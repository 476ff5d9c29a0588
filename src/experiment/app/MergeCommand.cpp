/*
 * Adds up the totals files named on the command line and writes tables, a plot or new totals from
 * the sum. Control runs straight down: the options are parsed and checked, the files are read and
 * merged in memory, the merged study is tested against the outputs asked for, and then the outputs
 * are opened and finished. A problem found up to the opening ends in Exit::Refused, a failure
 * while finishing in Exit::Failed.
 */
#include "experiment/app/MergeCommand.h"

#include <QCommandLineParser>
#include <cstdio>
#include <vector>

#include "experiment/run/Interruption.h"
#include "experiment/output/StatisticsPlot.h"
#include "experiment/output/StudyOutputs.h"
#include "experiment/app/ExitCodes.h"
#include "experiment/options/OptionPages.h"
#include "experiment/options/OptionParsing.h"
#include "experiment/options/ParameterLists.h"
#include "experiment/options/StudyLimits.h"
#include "experiment/formats/TotalsMerge.h"

int RunMerge(const QStringList& arguments, std::unique_ptr<QCoreApplication>& application,
             int& argc, char** argv)
{
    QCommandLineParser parser;
    AddTableOptions(parser, Command::Merge);
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Totals files."),
                                 QStringLiteral("FILE..."));
    // Both helpers hold the parser by reference and look into it when called, so they give answers
    // only after the parse below.
    const auto value = [&](std::string_view name) { return ValueOrDefault(parser, name); };
    const auto given = [&](const char* name) { return parser.isSet(QLatin1String(name)); };
    // parse() returns false on a bad option, where process() would end the program itself; the
    // message and the exit code stay in this function's hands.
    if (!parser.parse(arguments)) {
        Say(("merge: " + parser.errorText()).toStdString());
        return Exit::Refused;
    }
    // Answered before the checks on files, so that asking for help needs no FILE.
    if (given("help")) {
        std::fputs(HelpText(Command::Merge).c_str(), stdout);
        return 0;
    }
    for (const QString& problem :
         {RepeatedOption(parser, Command::Merge), EmptyFileName(parser, Command::Merge)})
        if (!problem.isEmpty()) {
            Say(("merge: " + problem).toStdString());
            return Exit::Refused;
        }
    // The first positional argument is the command word: "merge a b" leaves a and b, and "merge"
    // alone leaves an empty list, which is refused.
    const QStringList files = parser.positionalArguments().mid(1);
    if (files.isEmpty()) {
        Say("merge: no totals file given");
        return Exit::Refused;
    }
    const QString plotPath = value("plot");
    if (const QString problem = PlotNameProblem(plotPath); !problem.isEmpty()) {
        Say(Refusal{QStringLiteral("plot"), problem}.Text().toStdString());
        return Exit::Refused;
    }
    const ListReading<double> wrapFractions = ReadPassageFractions(value("wrap-fractions"));
    if (!wrapFractions.Problem.isEmpty()) {
        Say(Refusal{QStringLiteral("wrap-fractions"), wrapFractions.Problem}.Text().toStdString());
        return Exit::Refused;
    }

    // Every file read and checked before anything is written.
    std::vector<std::string> paths;
    for (const QString& name : files)
        paths.push_back(name.toStdString());
    std::optional<StudyTotals> study;
    // The optional lets the result outlive the try block. The handler returns, so from here on the
    // study holds a value and may be dereferenced.
    try {
        study = MergeTotalsFiles(paths, ORLENDA_VERSION);
    } catch (const TotalsMergeError& error) {
        Say(std::string("merge: ") + error.what());
        return Exit::Refused;
    }
    if (given("wrap-out") && !study->Percolation.AllClusterMeasures()) {
        Say("--wrap-out: the totals keep no white counts at wrap (they need --clusters, by "
            "orlenda-experiment 1.6.0 or later)");
        return Exit::Refused;
    }
    if (given("cluster-sizes-out") && study->Percolation.ClusterSizeFractions.empty()) {
        Say("--cluster-sizes-out: the totals count no clusters by size (they need "
            "--cluster-size-fractions)");
        return Exit::Refused;
    }
    // Tables speak of one set of runs: every size must cover the same.
    const bool tables = given("out") || !given("totals-out") || given("passage-out") ||
                        given("wrap-out") || given("cluster-sizes-out") || given("plot");
    // With --totals-out as the only output option, no table is wanted and sizes may cover
    // different runs. With no output option at all, a table is wanted and such sizes are refused.
    if (const std::string problem = RunsApart(*study); tables && !problem.empty()) {
        Say("merge: " + problem + "; only --totals-out can be written");
        return Exit::Refused;
    }

    Interruption::Catch();
    // Without a plot this function leaves application, argc and argv untouched.
    if (!plotPath.isEmpty())
        UseGuiApplication(application, argc, argv);
    StudyOutputs outputs;
    try {
        outputs.Open({.Table = tables ? value("out").toStdString() : std::string(),
                      .Passage = value("passage-out").toStdString(),
                      .Wrap = value("wrap-out").toStdString(),
                      .ClusterSizes = value("cluster-sizes-out").toStdString(),
                      .Plot = plotPath.toStdString(),
                      .Totals = value("totals-out").toStdString(),
                      .WrapFractions = wrapFractions.Values});
    } catch (const OutputError& error) {
        Say(error.what());
        return Exit::Refused;
    }
    Interruption::EnterLastPhase();
    // Catches every standard exception, not just OutputError: the outputs are open by now, so
    // trouble here counts as a failure and no longer as a refusal.
    try {
        outputs.Finish(HeaderOf(*study), *study);
    } catch (const std::exception& error) {
        Say(error.what());
        return Exit::Failed;
    }
    return 0;
}
