#include "experiment/app/MergeCommand.h"

#include <QCommandLineParser>
#include <cstdio>
#include <vector>

#include "experiment/run/Interruption.h"
#include "experiment/output/StatisticsPlot.h"
#include "experiment/output/StudyOutputs.h"
#include "experiment/app/ExitCodes.h"
#include "experiment/options/StudyLimits.h"
#include "experiment/formats/TotalsMerge.h"

int RunMerge(const QStringList& arguments, std::unique_ptr<QCoreApplication>& application,
             int& argc, char** argv)
{
    QCommandLineParser parser;
    const QCommandLineOption out(QStringLiteral("out"),
                                 QStringLiteral("Statistics CSV file, - for standard output (-)."),
                                 QStringLiteral("FILE"), QStringLiteral("-"));
    const QCommandLineOption passageOut(QStringLiteral("passage-out"),
                                        QStringLiteral("CSV file of first-passage times."),
                                        QStringLiteral("FILE"));
    const QCommandLineOption plot(QStringLiteral("plot"),
                                  QStringLiteral("Picture, PNG or SVG by the extension."),
                                  QStringLiteral("FILE"));
    const QCommandLineOption totalsOut(QStringLiteral("totals-out"),
                                       QStringLiteral("Totals file of all the runs merged."),
                                       QStringLiteral("FILE"));
    const QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("No progress."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help."));
    parser.setApplicationDescription(QStringLiteral(
        "Adds up totals files (--totals-out, --checkpoint) of one study, made by this version "
        "with the same seed, steps, thresholds and sizes, whose runs do not overlap, and writes "
        "the files one command making all those runs would have written. A file with no "
        "finished run is refused."));
    parser.addOptions({help, out, passageOut, plot, totalsOut, quiet});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Totals files."),
                                 QStringLiteral("FILE..."));
    if (!parser.parse(arguments)) {
        Say(("merge: " + parser.errorText()).toStdString());
        return Exit::Refused;
    }
    if (parser.isSet(help)) {
        QString text = parser.helpText();
        text.replace(0, text.indexOf(u'\n'),
                     QStringLiteral("Usage: orlenda-experiment merge FILE... [options]"));
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (const QString repeated = RepeatedOption(parser, {&out, &passageOut, &plot, &totalsOut});
        !repeated.isEmpty()) {
        Say(("merge: " + repeated).toStdString());
        return Exit::Refused;
    }
    const QStringList files = parser.positionalArguments().mid(1);
    if (files.isEmpty()) {
        Say("merge: no totals file given");
        return Exit::Refused;
    }
    const QString plotPath = parser.value(plot);
    if (const QString problem = PlotNameProblem(plotPath); !problem.isEmpty()) {
        Say(problem.toStdString());
        return Exit::Refused;
    }

    // Every file read and checked before anything is written.
    std::vector<std::string> paths;
    for (const QString& name : files)
        paths.push_back(name.toStdString());
    std::optional<StudyTotals> study;
    try {
        study = MergeTotalsFiles(paths, ORLENDA_VERSION);
    } catch (const TotalsMergeError& error) {
        Say(std::string("merge: ") + error.what());
        return Exit::Refused;
    }
    // Tables speak of one set of runs: every size must cover the same.
    const bool tables = parser.isSet(out) || !parser.isSet(totalsOut) ||
                        parser.isSet(passageOut) || parser.isSet(plot);
    if (const std::string problem = RunsApart(*study); tables && !problem.empty()) {
        Say("merge: " + problem + "; only --totals-out can be written");
        return Exit::Refused;
    }

    Interruption::Catch();
    if (!plotPath.isEmpty())
        UseGuiApplication(application, argc, argv);
    StudyOutputs outputs;
    try {
        outputs.Open(tables ? parser.value(out).toStdString() : std::string(), std::string(),
                     parser.value(passageOut).toStdString(), plotPath.toStdString(),
                     parser.value(totalsOut).toStdString());
    } catch (const OutputError& error) {
        Say(error.what());
        return Exit::Refused;
    }
    Interruption::EnterLastPhase();
    try {
        outputs.Finish(HeaderOf(*study), *study);
    } catch (const std::exception& error) {
        Say(error.what());
        return Exit::Failed;
    }
    return 0;
}
