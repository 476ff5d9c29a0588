#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "experiment/app/Checkpoint.h"
#include "experiment/options/ExperimentOptions.h"
#include "experiment/group/ProcessGroup.h"
#include "experiment/output/OutputFiles.h"
#include "experiment/run/Ensemble.h"
#include "experiment/run/ProgressReport.h"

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
                     std::size_t sizeIndex, const std::vector<EnsembleStatistics>& finished);

// What a failure says: its text, or "out of memory".
std::string Reason(const std::exception_ptr& failure);
