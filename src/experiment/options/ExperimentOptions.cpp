/*
 * Turns the command line's arguments into the options of a study, or into a text to print.
 * ReadExperimentOptions parses them with a Qt parser filled from the option table, settles help,
 * version and stray arguments, and hands the values given to ReadStudyOptions, which another front
 * end can call directly. That function runs the options' own readers in table order, fills in the
 * machine's seed and thread count, and then makes the checks that span several options. Both stop
 * at the first refusal, which comes back as a value and not as an exception.
 */
#include "experiment/options/ExperimentOptions.h"
#include "experiment/options/StudyLimits.h"
#include "experiment/options/OptionPages.h"
#include "experiment/options/OptionParsing.h"
#include "experiment/options/OptionReaders.h"
#include "experiment/options/OptionTable.h"

#include <QCommandLineParser>
#include <algorithm>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include "experiment/run/LatticeKernel.h"
#include "experiment/options/ParameterLists.h"
#include "experiment/output/StatisticsPlot.h"
#include "model/RandomSource.h"


std::uint64_t PhysicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    // sysconf gives -1 for what it cannot tell, so both numbers must be positive before they are
    // cast to unsigned. Casting before multiplying forms the product in 64 bits even where long
    // has 32: 2097152 pages of 4096 bytes give 8589934592.
    return pages > 0 && pageSize > 0
               ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)
               : 0;
}

MachineFacts ThisMachine(std::uint64_t clockSeed)
{
    // hardware_concurrency may give 0 when the count is unknown; ReadStudyOptions raises that to
    // 1.
    return {clockSeed, std::thread::hardware_concurrency(), PhysicalMemory()};
}

// The order of the checks decides what wins: an unknown option is refused even beside --help,
// while --help and --version win over stray arguments, repeated options and bad values, which are
// looked at later.
OptionsReading ReadExperimentOptions(const QStringList& arguments, const MachineFacts& machine)
{
    QCommandLineParser parser;
    AddTableOptions(parser, Command::Study);
    const auto given = [&](const char* name) { return parser.isSet(QLatin1String(name)); };

    OptionsReading reading;
    const auto refuse = [&](const QString& text) {
        reading.Result = OptionsReading::Outcome::Refused;
        reading.Text = text.toStdString();
        return reading;
    };
    // parse only reports a failure, where Qt's process would print a message and end the program
    // itself.
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            const QString& name = unknown.constFirst();
            // One-letter names get one dash and longer ones two, so x is shown as '-x' and foo as
            // '--foo'.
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

    // This has to come before the values are collected, because the parser's value gives only the
    // last of several and the earlier ones would be dropped silently.
    if (const QString repeated = RepeatedOption(parser, Command::Study); !repeated.isEmpty())
        return refuse(repeated);

    GivenOptions values;
    // Only options really given enter the map, so that ReadStudyOptions can tell them from
    // defaults: "--runs 5 --clusters" gives runs with "5" and clusters with an empty text. help
    // and version cannot be set here, since both returned above.
    for (const OptionDefinition& option : ExperimentOptionTable()) {
        const QString name = QString::fromUtf8(option.Name.data(),
                                               static_cast<qsizetype>(option.Name.size()));
        if (option.Takes(Command::Study) && parser.isSet(name))
            values.emplace(option.Name, option.TakesValue() ? parser.value(name) : QString());
    }
    StudyOptionsReading study = ReadStudyOptions(values, machine);
    if (study.Refused)
        return refuse(study.Refused->Text());
    reading.Options = std::move(study.Options);
    return reading;
}

StudyOptionsReading ReadStudyOptions(const GivenOptions& given, const MachineFacts& machine)
{
    StudyOptionsReading reading;
    ExperimentOptions& options = reading.Options;
    const auto refuse = [&](std::string_view option, const QString& reason) {
        reading.Refused = Refusal{QString::fromUtf8(option.data(),
                                                    static_cast<qsizetype>(option.size())),
                                  reason};
        return reading;
    };
    // A wrong name here is a mistake of the calling code, not of the user, hence an exception.
    // help and version are in the table but have neither a reader nor a file, so they end here
    // too; a name not in the table already throws in OptionNamed.
    for (const auto& [name, text] : given)
        if (!OptionNamed(name).Takes(Command::Study) || (!OptionNamed(name).Read &&
                                                         !OptionNamed(name).NamesAFile()))
            throw std::invalid_argument("not an option of a study: " + name);

    for (const OptionDefinition& option : ExperimentOptionTable()) {
        const auto found = given.find(option.Name);
        // With neither a value nor a default the reader is not run and the field keeps its initial
        // value. A default is read by the same reader as a typed text, so it passes the same
        // checks.
        if (found == given.end() && option.Default.empty())
            continue;
        const QString text = found != given.end()
                                 ? found->second
                                 : QString::fromUtf8(option.Default.data(),
                                                     static_cast<qsizetype>(option.Default.size()));
        // A file option may also have a reader, as plot does: the empty name is refused first, and
        // the reader then checks the rest.
        if (option.NamesAFile()) {
            if (const QString problem = FileNameProblem(text); !problem.isEmpty())
                return refuse(option.Name, problem);
            options.*option.File = text.toStdString();
        }
        if (option.Read)
            if (const QString problem = option.Read(text, options); !problem.isEmpty())
                return refuse(option.Name, problem);
    }
    if (!given.contains("seed"))
        options.Seed = machine.ClockSeed;
    if (!given.contains("threads"))
        options.Threads = std::max(machine.Cores, 1u);

    // The steps are passed on as typed, beside the number: for "0999" the text stays "0999" while
    // options.Steps is 999.
    const auto steps = given.find("steps");
    const QString stepsText = steps != given.end() ? steps->second
                                                   : QString::number(options.Steps);
    if (std::optional<Refusal> problem = LimitsProblem(options, machine, stepsText)) {
        reading.Refused = std::move(problem);
        return reading;
    }
    // The rows of runs made before an interrupt are not kept: a study that is to be resumed
    // cannot promise them.
    if (given.contains("runs-out") && (given.contains("checkpoint") || given.contains("resume")))
        return refuse("runs-out", QStringLiteral("cannot go with --%1: the rows of the runs made "
                                                 "before an interrupt are not kept")
                                      .arg(given.contains("checkpoint")
                                               ? QStringLiteral("checkpoint")
                                               : QStringLiteral("resume")));
    if (given.contains("wrap-out") && !options.Percolation.Clusters)
        return refuse("wrap-out", QStringLiteral("needs --clusters: the white cells' clusters tell "
                                                 "when they wrap"));
    for (const char* option : {"cluster-size-fractions", "cluster-sizes-out"})
        if (given.contains(option) && !options.Percolation.Clusters)
            return refuse(option, QStringLiteral("needs --clusters: the white cells' clusters are "
                                                 "what it counts"));
    // Reached only when --clusters is set, since the loop above refuses cluster-sizes-out without
    // it.
    if (given.contains("cluster-sizes-out") && options.Percolation.ClusterSizeFractions.empty())
        return refuse("cluster-sizes-out", QStringLiteral("needs --cluster-size-fractions: the "
                                                          "white fractions to count them at"));
    return reading;
}
