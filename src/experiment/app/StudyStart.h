#pragma once

#include <cstdint>
#include <string>

#include "experiment/options/ExperimentOptions.h"
#include "experiment/formats/TotalsFile.h"
#include "experiment/group/ProcessGroup.h"

// What a study checks before its runs, in every process of the group.

// Reports a refusal once: the leader's, or that of a process that disagrees with the leader.
int Refuse(const ProcessGroup& group, bool refused, const std::string& why);

// The totals a study resumes from: none, or the checkpoint's, read by the leader and shared
// with every process. An empty string when they fit the options, else why not.
std::string Resumed(ProcessGroup& group, const ExperimentOptions& options, StudyTotals& totals);

// Refuses what srun starts as several copies without MPI's process information: each copy
// would make every run and all would write the same files.
bool SeveralCopiesWithoutMpi();
