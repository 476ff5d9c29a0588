#include "experiment/app/ExperimentDriver.h"
#include "experiment/app/ExitCodes.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>

#include "experiment/run/Ensemble.h"
#include "experiment/app/ExperimentOptions.h"
#include "experiment/output/ExperimentOutputs.h"
#include "experiment/output/ExperimentTables.h"
#include "experiment/run/Interruption.h"
#include "experiment/run/ProgressReport.h"
#include "experiment/group/RunsRelay.h"
#include "experiment/output/StatisticsPlot.h"
#include "experiment/output/StudyOutputs.h"
#include "experiment/formats/ByteFormat.h"
#include "experiment/app/MergeCommand.h"
#include "experiment/formats/TotalsFile.h"
#include "model/RandomSource.h"

namespace {



std::uint64_t PhysicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && pageSize > 0
               ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)
               : 0;
}


// Reports a refusal once: the leader's, or that of a process that disagrees with the leader.
int Refuse(const ProcessGroup& group, bool refused, const std::string& why)
{
    const bool leaderRefused = group.Broadcast(refused ? 1 : 0) != 0;
    if (refused && (group.Leader() || !leaderRefused))
        Say(group.Leader() ? why : "process " + std::to_string(group.Rank()) + ": " + why);
    return Exit::Refused;
}

// Where the sweep stands, for the progress shown: the runs of this size that a checkpoint
// resumed from holds, and the work (runs × cells) of the sizes done before this one and of all
// of them, so that the time left is right across sizes.
struct SweepProgress {
    ProgressReport& Report;
    std::uint64_t RunsBefore = 0;
    long double WorkBefore = 0.0L;
    long double WorkPerRun = 1.0L;
    long double TotalWork = 0.0L;  // above 0: every size has runs and cells

    void Update(const ProcessGroup::Round& round, std::chrono::steady_clock::duration elapsed)
    {
        const long double work =
            WorkBefore + WorkPerRun * static_cast<long double>(round.RunsDone);
        Report.Update({RunsBefore + round.RunsDone, round.StepsDone, elapsed},
                      static_cast<double>(work / TotalWork));
    }
};

// Keeps a totals file of every run finished so far while a study goes on: at most
// `Interval` behind, and at an interrupt. Every process sends the totals of its finished runs to
// the leader, which adds what the sizes already done and the checkpoint resumed from hold, and
// writes the file whole under its name.
class CheckpointKeeper {
public:
    static constexpr std::chrono::seconds Interval{30};

    CheckpointKeeper(ProcessGroup& group, const QString& path, const StudyTotals& resumed,
                     const ExperimentOptions& options)
        : Group(group), Path(path), Resumed(resumed), Options(options),
          Last(std::chrono::steady_clock::now())
    {
    }

    bool Wanted() const { return !Path.isEmpty(); }
    // On the leader: whether the next round should ask for the totals.
    bool Due() const
    {
        return Wanted() && Group.Leader() && std::chrono::steady_clock::now() - Last >= Interval;
    }

    // Collective: the totals of size `current`'s runs so far from every process, and the
    // finished sizes' totals, into the file.
    void Take(const Ensemble& ensemble, std::size_t current,
              const std::vector<EnsembleStatistics>& finished)
    {
        // Each copy of a sweep's totals can take hundreds of megabytes: every one is let go as
        // soon as it has been passed on.
        std::vector<unsigned char> bytes;
        {
            const EnsembleStatistics& shape = ensemble.Statistics();
            EnsembleStatistics totals(shape.Steps(), shape.Cells(), shape.Thresholds());
            RunSet done;
            ensemble.Snapshot(totals, done);
            ByteWriter out(bytes);
            WriteSizeTotals(out, done, totals);
        }
        auto all = Group.GatherBytes(std::move(bytes));
        Last = std::chrono::steady_clock::now();
        if (!Group.Leader())
            return;
        StudyTotals study = Resumed;
        for (std::size_t s = 0; s < current; ++s) {
            study.Done[s] = RunSet::Span(Options.FirstRun, Options.Runs);
            study.Statistics[s] = finished[s];
        }
        for (std::vector<unsigned char>& part : all) {
            ByteReader in(part);
            ReadSizeTotals(in, study.Done[current], study.Statistics[current]);
            std::vector<unsigned char>().swap(part);
        }
        Keep(study);
    }

    // On the leader: the totals into the file, whole under its name.
    void Keep(const StudyTotals& study) const
    {
        WriteWholeFile("checkpoint", Path, TotalsFileBytes(study));
    }

    // What a message adds when the program ends with the checkpoint kept.
    std::string KeptNote() const
    {
        return "; the runs finished are kept in '" + Path.toStdString() + "'";
    }

private:
    ProcessGroup& Group;
    QString Path;
    const StudyTotals& Resumed;
    const ExperimentOptions& Options;
    std::chrono::steady_clock::time_point Last;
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
                     std::chrono::steady_clock::time_point started, CheckpointKeeper& checkpoint,
                     std::size_t sizeIndex, const std::vector<EnsembleStatistics>& finished)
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
            relay.Keep(run - options.FirstRun, RunRows(size, options.Thresholds, run, trace));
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
        outcome.Last = group.Exchange({checkpoint.Due(), now.RunsDone, now.StepsDone,
                                       Interruption::Signal() != 0, outcome.Failure != nullptr,
                                       done});
        if (outcome.Last.Stop())
            stop = true;
        else if (outcome.Last.Checkpoint && !outcome.Failure) {
            try {
                checkpoint.Take(ensemble, sizeIndex, finished);
            } catch (...) {
                outcome.Failure = std::current_exception();
            }
        }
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

// The totals a study resumes from: none, or the checkpoint's, read by the leader and shared
// with every process. An empty string when they fit the options, else why not.
std::string Resumed(ProcessGroup& group, const ExperimentOptions& options, StudyTotals& totals)
{
    if (options.Resume.isEmpty())
        return {};
    const std::string name = "--resume: '" + options.Resume.toStdString() + "'";
    std::vector<unsigned char> bytes;
    std::string problem;
    if (group.Leader()) {
        try {
            bytes = ReadWholeFile(options.Resume.toStdString());
        } catch (const std::exception& error) {
            problem = name + ": " + error.what();
        }
    }
    if (group.Largest(problem.empty() ? 0 : 1) != 0)
        return problem.empty() ? std::string("-") : problem;
    bytes = group.BroadcastBytes(std::move(bytes));
    try {
        const StudyTotals file = ReadTotalsFile(bytes);
        if (const std::string mismatch = totals.Mismatch(file); !mismatch.empty())
            return name + " is " + mismatch;
        const RunSet asked = RunSet::Span(options.FirstRun, options.Runs);
        for (std::size_t s = 0; s < file.Sizes.size(); ++s)
            if (!file.Done[s].Minus(asked).Empty())
                return name + " holds runs " + file.Done[s].Text() + ", not all among the runs " +
                       asked.Text() + " asked for";
        totals = file;
    } catch (const TotalsFileError& error) {
        return name + " is " + error.what();
    }
    return {};
}

// Refuses what srun starts as several copies without MPI's process information: each copy
// would make every run and all would write the same files.
bool SeveralCopiesWithoutMpi()
{
    const char* tasks = std::getenv("SLURM_STEP_NUM_TASKS");
    if (tasks == nullptr || std::strtoull(tasks, nullptr, 10) < 2 ||
        std::getenv("SLURM_PROCID") == nullptr)
        return false;
    for (const char* name : {"PMIX_RANK", "PMI_RANK", "OMPI_COMM_WORLD_SIZE"})
        if (std::getenv(name) != nullptr)
            return false;
    return true;
}

// The last phase, on the leader: every run is finished. The checkpoint is written first, on its
// own, so that every run stays kept whatever becomes of the outputs; from then on an interrupt
// ends the program at once, leaving none of them.
int WriteStudy(const ExperimentOptions& options, const ExperimentHeader& header,
               StudyTotals study, std::vector<EnsembleStatistics> results,
               StudyOutputs& outputs, const CheckpointKeeper& checkpoint)
{
    std::string kept;
    try {
        for (std::size_t s = 0; s < options.Sizes.size(); ++s) {
            study.Done[s] = RunSet::Span(options.FirstRun, options.Runs);
            study.Statistics[s] = std::move(results[s]);
        }
        results.clear();
        if (checkpoint.Wanted()) {
            checkpoint.Keep(study);
            kept = checkpoint.KeptNote();
            Interruption::SetEndingNote(kept);
        }
        Interruption::EnterLastPhase();
        outputs.Finish(header, study);
    } catch (const std::exception& error) {
        Say(Reason(std::current_exception()) + kept);
        return Exit::Failed;
    }
    return 0;
}

int Experiment(ProcessGroup& group, int& argc, char** argv)
{
    if (group.Size() == 1 && SeveralCopiesWithoutMpi()) {
        if (std::string(std::getenv("SLURM_PROCID")) == "0")
            Say("started by srun as one of several tasks without MPI's process information: "
                "every task would make every run. Use srun --mpi=pmix for one MPI job, or an "
                "array job (sbatch --array) with --first-run and orlenda-experiment merge");
        return Exit::Refused;
    }
    auto application = std::make_unique<QCoreApplication>(argc, argv);
    if (QCoreApplication::arguments().value(1) == QStringLiteral("merge")) {
        if (!group.Leader())
            return 0;
        return RunMerge(QCoreApplication::arguments(), application, argc, argv);
    }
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
    StudyTotals resumed = StudyTotals::For(ORLENDA_VERSION, options.Seed, options.Steps,
                                           options.Thresholds, options.Sizes);
    if (const std::string problem = Resumed(group, options, resumed); !problem.empty()) {
        if (group.Leader())
            Say(problem);
        return Exit::Refused;
    }
    // What writes of the checkpoint killed on the way (SIGKILL) left beside it.
    if (group.Leader() && !options.Resume.isEmpty())
        for (const QString& path : {options.Resume, options.Checkpoint})
            if (!path.isEmpty())
                OutputFile::RemoveStaleTemporaries(path.toStdString());
    StudyOutputs outputs;
    std::string problem;
    if (group.Leader()) {
        // The picture needs fonts, which need a GUI application; no display is used.
        if (!options.Plot.isEmpty())
            UseGuiApplication(application, argc, argv);
        try {
            outputs.Open(options.Out, options.RunsOut, options.PassageOut, options.Plot,
                         options.TotalsOut);
            outputs.CheckCheckpoint(options.Checkpoint);
        } catch (const OutputError& error) {
            problem = error.what();
        }
    }
    if (group.Largest(problem.empty() ? 0 : 1) != 0) {
        if (group.Leader())
            Say(problem);
        return Exit::Refused;
    }

    const RunSet asked = RunSet::Span(options.FirstRun, options.Runs);
    const ExperimentHeader header{ORLENDA_VERSION, options.Seed,       options.Runs,
                                  asked.Text(),    options.Steps,      options.Thresholds,
                                  options.Sizes};
    const ProgressReport::Style style = options.Quiet || !group.Leader()
                                            ? ProgressReport::Style::Quiet
                                        : isatty(STDERR_FILENO) ? ProgressReport::Style::Bar
                                                                : ProgressReport::Style::Lines;
    ProgressReport report(style, options.Runs, options.Sizes.size());
    SweepProgress progress{report};
    for (const LatticeSize& size : options.Sizes)
        progress.TotalWork += static_cast<long double>(options.Runs) *
                              static_cast<long double>(options.RunFor(size).Cells());
    CheckpointKeeper checkpoint(group, options.Checkpoint, resumed, options);
    // One ensemble per size, one after the other; the totals of each are kept for the tables.
    std::vector<EnsembleStatistics> results;
    const auto started = std::chrono::steady_clock::now();
    if (outputs.Runs != nullptr)
        outputs.Runs->Write(RunsTableHeader(header));
    for (std::size_t s = 0; s < options.Sizes.size(); ++s) {
        const LatticeSize& size = options.Sizes[s];
        const RunSettings settings = options.RunFor(size);
        progress.WorkPerRun = static_cast<long double>(settings.Cells());
        report.StartSize(s);
        // Only the runs a checkpoint resumed from lacks.
        const Ensemble::Share share{asked.Minus(resumed.Done[s]),
                                    static_cast<std::uint64_t>(group.Rank()),
                                    static_cast<std::uint64_t>(group.Size()), options.Threads};
        progress.RunsBefore = resumed.Done[s].Count();
        std::optional<Ensemble> ensemble;
        RunsOutcome outcome;
        try {
            ensemble.emplace(settings, share);
            outcome = RunShare(group, options, size, *ensemble, share, outputs.Runs, progress,
                               started, checkpoint, s, results);
        } catch (...) {
            // The runs' own failures are shared with the group before RunShare returns; one
            // that comes before them (no memory for the lattices, say) ends the whole group.
            outcome.Failure = std::current_exception();
            if (group.Size() > 1) {
                Say("process " + std::to_string(group.Rank()) + ": " + Reason(outcome.Failure));
                group.Abort(Exit::Failed);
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
            return Exit::Failed;
        }
        if (outcome.Last.Failed) {
            Interruption::Silence();
            return Exit::Failed;
        }
        if (outcome.Last.Interrupted) {
            std::string kept;
            if (checkpoint.Wanted()) {
                // Every run finished so far goes into the checkpoint.
                try {
                    checkpoint.Take(*ensemble, s, results);
                    kept = checkpoint.KeptNote();
                } catch (const std::exception& error) {
                    kept = std::string("; the checkpoint could not be kept: ") + error.what();
                }
            }
            if (group.Leader())
                Say("interrupted; no file written" + kept);
            Interruption::Silence();
            return Interruption::Signal() != 0 ? Interruption::ExitCode() : Exit::Interrupted;
        }
        group.GatherOnLeader(ensemble->Statistics());
        EnsembleStatistics& totals = ensemble->Statistics();
        if (group.Leader()) {
            totals.Merge(resumed.Statistics[s]);
        }
        results.push_back(std::move(totals));
        progress.WorkBefore += progress.WorkPerRun * static_cast<long double>(options.Runs);
    }
    report.Finish();
    if (!group.Leader())
        return 0;
    return WriteStudy(options, header, std::move(resumed), std::move(results), outputs, checkpoint);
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
            group.Abort(Exit::Failed);
        return Exit::Failed;
    }
}
