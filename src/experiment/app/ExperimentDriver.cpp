#include "experiment/app/ExperimentDriver.h"
#include "experiment/app/RunShare.h"
#include "experiment/app/StudyStart.h"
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
