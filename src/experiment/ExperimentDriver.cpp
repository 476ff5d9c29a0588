#include "experiment/ExperimentDriver.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>

#include "experiment/Ensemble.h"
#include "experiment/ExperimentOptions.h"
#include "experiment/ExperimentOutputs.h"
#include "experiment/ExperimentTables.h"
#include "experiment/Interruption.h"
#include "experiment/ProgressReport.h"
#include "experiment/RunsRelay.h"
#include "experiment/StatisticsPlot.h"
#include "model/RandomSource.h"

namespace {

constexpr int ExitRefused = 2;
constexpr int ExitFailed = 1;

void Say(const std::string& text)
{
    std::fprintf(stderr, "orlenda-experiment: %s\n", text.c_str());
}

std::uint64_t PhysicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && pageSize > 0
               ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)
               : 0;
}

// Qt's own chatter while it sets up a screen that is never shown.
void Silent(QtMsgType, const QMessageLogContext&, const QString&) {}

// Reports a refusal once: the leader's, or that of a process that disagrees with the leader.
int Refuse(const ProcessGroup& group, bool refused, const std::string& why)
{
    const bool leaderRefused = group.Broadcast(refused ? 1 : 0) != 0;
    if (refused && (group.Leader() || !leaderRefused))
        Say(group.Leader() ? why : "process " + std::to_string(group.Rank()) + ": " + why);
    return ExitRefused;
}

// The outputs the leader writes: opened before the runs, so that a file that cannot be
// written stops the program before it has run.
struct Outputs {
    ExperimentOutputs Set;
    OutputFile* Table = nullptr;
    OutputFile* Runs = nullptr;
    OutputFile* Passage = nullptr;
    OutputFile* Plot = nullptr;

    void Open(const ExperimentOptions& options)
    {
        Table = &Set.Add("out", options.Out.toStdString());
        if (!options.RunsOut.isEmpty())
            Runs = &Set.Add("runs-out", options.RunsOut.toStdString());
        if (!options.PassageOut.isEmpty())
            Passage = &Set.Add("passage-out", options.PassageOut.toStdString());
        if (!options.Plot.isEmpty())
            Plot = &Set.Add("plot", options.Plot.toStdString());
    }
};

// Where the sweep stands, for the progress shown: the runs of the sizes done before this one,
// and the work (runs × cells) all of them take, so that the time left is right across sizes.
struct SweepProgress {
    ProgressReport& Report;
    std::uint64_t RunsBefore = 0;
    long double WorkBefore = 0.0L;
    long double WorkPerRun = 1.0L;
    long double TotalWork = 1.0L;

    void Update(const ProcessGroup::Round& round, std::chrono::steady_clock::duration elapsed)
    {
        const long double work =
            WorkBefore + WorkPerRun * static_cast<long double>(round.RunsDone);
        Report.Update({RunsBefore + round.RunsDone, round.StepsDone, elapsed},
                      static_cast<double>(work / TotalWork));
    }
};

// How the runs ended in this process and in the group.
struct RunsOutcome {
    ProcessGroup::Round Last;
    // This process's own failure, to be reported by it.
    std::exception_ptr Failure;
};

// Runs this process's share of the runs, with progress and, where asked, every run's rows;
// every process stops when any is interrupted or fails.
RunsOutcome RunShare(ProcessGroup& group, const ExperimentOptions& options,
                     const LatticeSize& size, Ensemble& ensemble, const Ensemble::Share& share,
                     OutputFile* runsOut, SweepProgress& progress,
                     std::chrono::steady_clock::time_point started)
{
    RunsOutcome outcome;
    const auto writeRows = [&](const std::string& rows) { runsOut->Write(rows); };
    // One process writes each run's rows as it is handed on; several bring them to the
    // leader, which writes them in the same order.
    const bool rowsWanted = !options.RunsOut.isEmpty();
    const bool relaying = rowsWanted && group.Size() > 1;
    RunsRelay relay(group, options.Runs, writeRows);
    Ensemble::RunConsumer consumer;
    if (relaying)
        consumer = [&](std::uint64_t run, const RunTrace& trace) {
            relay.Keep(run, RunRows(size, options.Thresholds, run, trace));
        };
    else if (rowsWanted)
        consumer = [&](std::uint64_t run, const RunTrace& trace) {
            writeRows(RunRows(size, options.Thresholds, run, trace));
        };

    // Every process reports at the same pace, and all stop together: when one has been
    // interrupted or has failed, or when all are done. A failure here keeps this process in
    // the rounds until the others know of it.
    std::atomic<bool> stop{false};
    const std::uint64_t mine = Ensemble::RunsIn(share);
    const auto report = [&](const Ensemble::Progress& now) {
        bool done = now.RunsDone == mine;
        if (relaying && !outcome.Failure) {
            try {
                relay.Move();
            } catch (...) {
                outcome.Failure = std::current_exception();
            }
            done = done && relay.Done();
        }
        outcome.Last = group.Exchange({now.RunsDone, now.StepsDone, Interruption::Signal() != 0,
                                       outcome.Failure != nullptr, done});
        if (outcome.Last.Stop())
            stop = true;
        progress.Update(outcome.Last, std::chrono::steady_clock::now() - started);
    };
    // Rows on their way keep the processes' talks brisk.
    const std::chrono::milliseconds pace =
        relaying ? std::chrono::milliseconds(5) : Ensemble::ProgressInterval;
    try {
        ensemble.Run(stop, consumer, report, pace,
                     relaying ? std::function<bool()>([&] { return relay.MayStart(); })
                              : std::function<bool()>());
    } catch (...) {
        if (!outcome.Failure)
            outcome.Failure = std::current_exception();
    }
    while (!outcome.Last.AllDone && !outcome.Last.Stop()) {
        if (group.Size() == 1 && outcome.Failure)
            break;
        std::this_thread::sleep_for(pace);
        report({mine, ensemble.Statistics().TotalSteps(),
                std::chrono::steady_clock::now() - started});
    }
    if (outcome.Failure || outcome.Last.Stop())
        group.SettleRows();
    return outcome;
}

std::string Reason(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "an unknown failure";
    }
}

int Experiment(ProcessGroup& group, int& argc, char** argv)
{
    auto application = std::make_unique<QCoreApplication>(argc, argv);
    const MachineFacts machine{group.Broadcast(ClockSeed()), std::thread::hardware_concurrency(),
                               PhysicalMemory()};
    const OptionsReading reading = ReadExperimentOptions(QCoreApplication::arguments(), machine);
    switch (reading.Result) {
    case OptionsReading::Outcome::Help:
    case OptionsReading::Outcome::Version:
        if (group.Leader())
            std::fputs(reading.Text.toLocal8Bit().constData(), stdout);
        return 0;
    case OptionsReading::Outcome::Refused:
    case OptionsReading::Outcome::Run:
        break;
    }
    // Every process reads the same options; one that differs from the leader's verdict (its
    // machine has less memory, say) says so itself.
    const bool refused = reading.Result == OptionsReading::Outcome::Refused;
    if (group.Largest(refused ? 1 : 0) != 0)
        return Refuse(group, refused, reading.Text.toLocal8Bit().toStdString());
    const ExperimentOptions& options = reading.Options;

    Interruption::Catch();
    if (!group.Leader())
        Interruption::Silence();
    Outputs outputs;
    std::string problem;
    if (group.Leader()) {
        // The picture needs fonts, which need a GUI application; no display is used.
        if (!options.Plot.isEmpty()) {
            application.reset();
            qputenv("QT_QPA_PLATFORM", "offscreen");
            const QtMessageHandler previous = qInstallMessageHandler(Silent);
            application = std::make_unique<QGuiApplication>(argc, argv);
            qInstallMessageHandler(previous);
        }
        try {
            outputs.Open(options);
        } catch (const OutputError& error) {
            problem = error.what();
        }
    }
    if (group.Largest(problem.empty() ? 0 : 1) != 0) {
        if (group.Leader())
            Say(problem);
        return ExitRefused;
    }

    const ExperimentHeader header{ORLENDA_VERSION, options.Seed,       options.Runs,
                                  options.Steps,   options.Thresholds, options.Sizes};
    const Ensemble::Share share{options.Runs, static_cast<std::uint64_t>(group.Rank()),
                                static_cast<std::uint64_t>(group.Size()), options.Threads};
    const ProgressReport::Style style = options.Quiet || !group.Leader()
                                            ? ProgressReport::Style::Quiet
                                        : isatty(STDERR_FILENO) ? ProgressReport::Style::Bar
                                                                : ProgressReport::Style::Lines;
    ProgressReport report(style, options.Runs * options.Sizes.size());
    SweepProgress progress{report};
    for (const LatticeSize& size : options.Sizes)
        progress.TotalWork += static_cast<long double>(options.Runs) *
                              static_cast<long double>(options.RunFor(size).Cells());
    progress.TotalWork -= 1.0L;
    // One ensemble per size, one after the other; the totals of each are kept for the tables.
    std::vector<EnsembleStatistics> results;
    const auto started = std::chrono::steady_clock::now();
    if (outputs.Runs != nullptr)
        outputs.Runs->Write(RunsTableHeader(header));
    for (const LatticeSize& size : options.Sizes) {
        const RunSettings settings = options.RunFor(size);
        progress.WorkPerRun = static_cast<long double>(settings.Cells());
        std::optional<Ensemble> ensemble;
        RunsOutcome outcome;
        try {
            ensemble.emplace(settings, share);
            outcome = RunShare(group, options, size, *ensemble, share, outputs.Runs, progress,
                               started);
        } catch (...) {
            // The runs' own failures are shared with the group before RunShare returns; one
            // that comes before them (no memory for the lattices, say) ends the whole group.
            outcome.Failure = std::current_exception();
            if (group.Size() > 1) {
                Say("process " + std::to_string(group.Rank()) + ": " + Reason(outcome.Failure));
                group.Abort(ExitFailed);
            }
        }
        if (outcome.Failure || outcome.Last.Stop())
            report.Finish();
        // One message says how the program ends; a launcher's interrupts that follow while the
        // processes wind down add none.
        if (outcome.Failure) {
            Say(group.Leader() ? Reason(outcome.Failure)
                               : "process " + std::to_string(group.Rank()) + ": " +
                                     Reason(outcome.Failure));
            Interruption::Silence();
            return ExitFailed;
        }
        if (outcome.Last.Failed) {
            Interruption::Silence();
            return ExitFailed;
        }
        if (outcome.Last.Interrupted) {
            if (group.Leader())
                Say("interrupted; no file written");
            Interruption::Silence();
            return Interruption::Signal() != 0 ? Interruption::ExitCode() : 130;
        }
        group.GatherOnLeader(ensemble->Statistics());
        results.push_back(std::move(ensemble->Statistics()));
        progress.RunsBefore += options.Runs;
        progress.WorkBefore += progress.WorkPerRun * static_cast<long double>(options.Runs);
    }
    report.Finish();
    if (!group.Leader())
        return 0;
    // From here an interrupt ends the program at once, leaving no file.
    Interruption::EnterLastPhase();
    try {
        outputs.Table->Write(StatisticsTable(header, results));
        if (outputs.Passage != nullptr)
            outputs.Passage->Write(PassageTable(header, results));
        if (outputs.Plot != nullptr) {
            const QByteArray picture = PlotStatistics(results, header, options.PlotAs);
            outputs.Plot->Write(std::string_view(picture.constData(),
                                                 static_cast<std::size_t>(picture.size())));
        }
        outputs.Set.Complete();
    } catch (const std::bad_alloc&) {
        Say("out of memory");
        return ExitFailed;
    } catch (const std::exception& error) {
        Say(error.what());
        return ExitFailed;
    }
    return 0;
}
}  // namespace

int RunExperiment(ProcessGroup& group, int& argc, char** argv)
{
    try {
        return Experiment(group, argc, argv);
    } catch (const std::exception& error) {
        // The group cannot agree any more (MPI itself failed): end every process.
        Say(error.what());
        if (group.Size() > 1)
            group.Abort(ExitFailed);
        return ExitFailed;
    }
}
