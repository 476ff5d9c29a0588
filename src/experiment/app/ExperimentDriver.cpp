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
#include "experiment/options/ExperimentOptions.h"
#include "experiment/output/OutputFiles.h"
#include "experiment/output/ExperimentTables.h"
#include "experiment/run/Interruption.h"
#include "experiment/run/ProgressReport.h"
#include "experiment/group/GroupTotals.h"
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
        study = WithFinishedSizes(std::move(study), options.Asked(), std::move(results));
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

Ending RefuseSeveralCopies(const ProcessGroup& group)
{
    if (group.Size() > 1 || !SeveralCopiesWithoutMpi())
        return std::nullopt;
    if (std::string(std::getenv("SLURM_PROCID")) == "0")
        Say("started by srun as one of several tasks without MPI's process information: "
            "every task would make every run. Use srun --mpi=pmix for one MPI job, or an "
            "array job (sbatch --array) with --first-run and orlenda-experiment merge");
    return Exit::Refused;
}

// The options, the same in every process; help and version end here.
Ending ReadOptions(ProcessGroup& group, std::optional<ExperimentOptions>& options)
{
    const MachineFacts machine = ThisMachine(group.Broadcast(ClockSeed()));
    const OptionsReading reading = ReadExperimentOptions(QCoreApplication::arguments(), machine);
    switch (reading.Result) {
    case OptionsReading::Outcome::Help:
    case OptionsReading::Outcome::Version:
        if (group.Leader())
            std::fputs(reading.Text.c_str(), stdout);
        return Exit::Done;
    case OptionsReading::Outcome::Refused:
    case OptionsReading::Outcome::Run:
        break;
    }
    // Every process reads the same options; one that differs from the leader's verdict (its
    // machine has less memory, say) says so itself.
    const bool refused = reading.Result == OptionsReading::Outcome::Refused;
    if (const Ending end = AgreeOrRefuse(group, refused ? reading.Text : std::string()))
        return end;
    options = reading.Options;
    return std::nullopt;
}

// The checkpoint a study goes on from, and what killed writes of it left behind.
Ending ResumeFrom(ProcessGroup& group, const ExperimentOptions& options, StudyTotals& resumed)
{
    if (const Ending end = Resumed(group, options, resumed))
        return end;
    if (group.Leader() && !options.Resume.empty())
        for (const std::string& path : {options.Resume, options.Checkpoint})
            if (!path.empty())
                OutputFile::RemoveStaleTemporaries(path);
    return std::nullopt;
}

// The outputs, opened by the leader before any run: one that cannot be written stops every
// process first.
Ending OpenOutputs(const ProcessGroup& group, const ExperimentOptions& options,
                   StudyOutputs& outputs, std::unique_ptr<QCoreApplication>& application,
                   int& argc, char** argv)
{
    std::string problem;
    if (group.Leader()) {
        // The picture needs fonts, which need a GUI application; no display is used.
        if (!options.Plot.empty())
            UseGuiApplication(application, argc, argv);
        try {
            outputs.Open({.Table = options.Out,
                          .Runs = options.RunsOut,
                          .Passage = options.PassageOut,
                          .Wrap = options.WrapOut,
                          .ClusterSizes = options.ClusterSizesOut,
                          .Plot = options.Plot,
                          .Totals = options.TotalsOut,
                          .WrapFractions = options.WrapFractions});
            outputs.CheckCheckpoint(options.Checkpoint);
        } catch (const OutputError& error) {
            problem = error.what();
        }
    }
    return AgreeOrRefuse(group, problem);
}

// How the runs of a size ended where they did not all finish: a failure (this process's own
// said once) or an interrupt, with every run finished so far in the checkpoint.
int EndRuns(const ProcessGroup& group, const RunsOutcome& outcome, CheckpointKeeper& checkpoint,
            const std::optional<Ensemble>& ensemble, std::size_t size,
            const std::vector<EnsembleStatistics>& results)
{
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
    std::string kept;
    if (checkpoint.Wanted() && ensemble) {
        try {
            checkpoint.Take(*ensemble, size, results);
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

// The runs of every size, one size after the other, only those the checkpoint resumed from
// lacks; each size's totals (on the leader, with the resumed ones) into `results`.
Ending RunSizes(ProcessGroup& group, const ExperimentOptions& options, const StudyTotals& resumed,
                const ExperimentHeader& header, StudyOutputs& outputs,
                CheckpointKeeper& checkpoint, std::vector<EnsembleStatistics>& results)
{
    const ProgressReport::Style style = options.Quiet || !group.Leader()
                                            ? ProgressReport::Style::Quiet
                                        : isatty(STDERR_FILENO) ? ProgressReport::Style::Bar
                                                                : ProgressReport::Style::Lines;
    ProgressReport report(style, options.Runs, options.Sizes.size());
    SweepProgress progress{report};
    for (const LatticeSize& size : options.Sizes)
        progress.TotalWork += static_cast<long double>(options.Runs) *
                              static_cast<long double>(options.RunFor(size).Cells());
    const auto started = std::chrono::steady_clock::now();
    if (outputs.Runs != nullptr)
        outputs.Runs->Write(RunsTableHeader(header));
    const RunSet asked = options.Asked();
    for (std::size_t s = 0; s < options.Sizes.size(); ++s) {
        const RunSettings settings = options.RunFor(options.Sizes[s]);
        progress.WorkPerRun = static_cast<long double>(settings.Cells());
        progress.RunsBefore = resumed.Done[s].Count();
        report.StartSize(s);
        const Ensemble::Share share{asked.Minus(resumed.Done[s]),
                                    static_cast<std::uint64_t>(group.Rank()),
                                    static_cast<std::uint64_t>(group.Size()), options.Threads};
        std::optional<Ensemble> ensemble;
        RunsOutcome outcome;
        try {
            ensemble.emplace(settings, share);
            outcome = RunShare(group, options, options.Sizes[s], *ensemble, share, outputs.Runs,
                               progress, started, checkpoint, s, results);
        } catch (...) {
            // The runs' own failures are shared with the group before RunShare returns; one
            // that comes before them (no memory for the lattices, say) ends the whole group.
            outcome.Failure = std::current_exception();
            if (group.Size() > 1) {
                Say("process " + std::to_string(group.Rank()) + ": " + Reason(outcome.Failure));
                group.Abort(Exit::Failed);
            }
        }
        if (outcome.Failure || outcome.Last.Stop()) {
            report.Finish();
            return EndRuns(group, outcome, checkpoint, ensemble, s, results);
        }
        GatherTotalsOnLeader(group, ensemble->Statistics());
        EnsembleStatistics& totals = ensemble->Statistics();
        if (group.Leader())
            totals.Merge(resumed.Statistics[s]);
        results.push_back(std::move(totals));
        progress.WorkBefore += progress.WorkPerRun * static_cast<long double>(options.Runs);
    }
    report.Finish();
    return std::nullopt;
}

// The study command, as its phases.
int Experiment(ProcessGroup& group, int& argc, char** argv)
{
    if (const Ending end = RefuseSeveralCopies(group))
        return *end;
    auto application = std::make_unique<QCoreApplication>(argc, argv);
    if (QCoreApplication::arguments().value(1) == QStringLiteral("merge"))
        return group.Leader() ? RunMerge(QCoreApplication::arguments(), application, argc, argv)
                              : Exit::Done;
    std::optional<ExperimentOptions> read;
    if (const Ending end = ReadOptions(group, read))
        return *end;
    const ExperimentOptions& options = *read;
    Interruption::Catch();
    if (!group.Leader())
        Interruption::Silence();
    StudyTotals resumed = StudyTotals::For(ORLENDA_VERSION, options.Seed, options.Steps,
                                           options.Thresholds, options.Sizes, options.Percolation);
    if (const Ending end = ResumeFrom(group, options, resumed))
        return *end;
    StudyOutputs outputs;
    if (const Ending end = OpenOutputs(group, options, outputs, application, argc, argv))
        return *end;
    const ExperimentHeader header = PlannedHeader(ORLENDA_VERSION, options);
    CheckpointKeeper checkpoint(group, options.Checkpoint, resumed, options);
    std::vector<EnsembleStatistics> results;
    if (const Ending end =
            RunSizes(group, options, resumed, header, outputs, checkpoint, results))
        return *end;
    if (!group.Leader())
        return Exit::Done;
    return WriteStudy(options, header, std::move(resumed), std::move(results), outputs,
                      checkpoint);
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
